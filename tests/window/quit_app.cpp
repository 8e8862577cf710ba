// The shell as main assembles it, whose user quits a moment after the window
// has opened: by default from the application menu's Quit (where no menu is
// shown, on Linux, the toolkit carries out the menu's Quit all the same);
// with the argument "in-a-dialog", while a modal dialog of wx's is open
// (a page's prompt on macOS), or with "in-a-gtk-dialog" while GTK runs a
// dialog in a loop of its own that wx does not know (as AppKit runs a page's
// alert on macOS), by the system's request, which the test sends once it
// reads "in a modal loop" on standard error; with "while-waiting", from the
// menu two seconds into the wait for the node it started, while the window
// shows that wait; with "after-a-toolkit-error", from the menu three
// seconds after wx logged an error of its own; with "on-usr1", from the menu
// each time it gets SIGUSR1 (the bench's way to choose Quit).

#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "main/process_startup.h"
#include "main/run_shell.h"
#include "window/main_window.h"

int main(int argc, char** argv) {
    vantle::prepare_process();
    const std::string_view how = argc > 1 ? argv[1] : "";
    if (how == "on-usr1") {
        // Blocked before any other thread exists, so that only the waiter
        // takes it.
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
        std::thread([usr1] {
            for (int got = 0;;)
                if (sigwait(&usr1, &got) == 0 && wxTheApp)
                    wxTheApp->QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT));
        }).detach();
    }
    const bool in_a_dialog = how == "in-a-dialog";
    const bool in_a_gtk_dialog = how == "in-a-gtk-dialog";
    vantle::shell_steps steps = vantle::standard_steps();
    if (how == "while-waiting") {
        steps.ensure_node = [](const vantle::node_reports& reports) {
            std::thread([] {
                // Past the first look (1.2 s without a node): the node is started.
                std::this_thread::sleep_for(std::chrono::seconds(2));
                wxTheApp->QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT));
            }).detach();
            return vantle::ensure_node_running({.reports = reports});
        };
    }
    steps.open_window = [in_a_dialog, in_a_gtk_dialog, how, open = steps.open_window](
                            vantle::toolkit::toolkit& toolkit, const vantle::node_report& start) {
        auto opened = open(toolkit, start);
        if (how == "while-waiting" || how == "on-usr1") return opened;
        if (in_a_gtk_dialog) {
            wxTheApp->CallAfter([] {
                GtkWidget* dialog =
                    gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "a dialog");
                wxTheApp->CallAfter([] { std::fprintf(stderr, "in a modal loop\n"); });
                gtk_dialog_run(GTK_DIALOG(dialog));
                gtk_widget_destroy(dialog);
            });
            return opened;
        }
        if (how == "after-a-toolkit-error") {
            wxTheApp->CallAfter([] {
                wxLogError("an error of the toolkit's own");
                std::fprintf(stderr, "logged an error\n");
                std::thread([] {
                    std::this_thread::sleep_for(std::chrono::seconds(3));
                    wxTheApp->QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT));
                }).detach();
            });
            return opened;
        }
        if (in_a_dialog) {
            wxTheApp->CallAfter([] {
                wxDialog dialog(nullptr, wxID_ANY, "a dialog");
                // Runs inside the dialog's own loop.
                wxTheApp->CallAfter([] { std::fprintf(stderr, "in a modal loop\n"); });
                dialog.ShowModal();
            });
            return opened;
        }
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // The menu's Quit, as choosing it sends it.
            wxTheApp->QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_EXIT));
        }).detach();
        return opened;
    };
    vantle::run_shell(argc, argv, steps);
}
