// The shell as main assembles it, whose user quits a moment after the window
// has opened: by default from the application menu's Quit (where no menu is
// shown, on Linux, the toolkit carries out the menu's Quit all the same);
// with the argument "in-a-dialog", while a modal dialog is open (as a page's
// alert is on macOS), by the system's request, which the test sends once it
// reads "in a modal loop" on standard error.

#include <wx/app.h>
#include <wx/dialog.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "main/application_context.h"
#include "main/assembly.h"
#include "main/process_startup.h"
#include "supervision/sequence.h"
#include "toolkit/toolkit.h"
#include "window/main_window.h"

int main(int argc, char** argv) {
    vantle::prepare_process();
    const bool in_a_dialog = argc > 1 && std::string_view(argv[1]) == "in-a-dialog";
    vantle::toolkit::builder builder;
    vantle::add_plugins(builder, argc, argv);
    builder.setup([in_a_dialog](vantle::toolkit::application& app) {
        auto opened = vantle::open_main_window(app, vantle::ensure_node_running());
        if (in_a_dialog) {
            wxTheApp->CallAfter([] {
                wxDialog dialog(nullptr, wxID_ANY, "a dialog");
                // Runs inside the dialog's own loop.
                wxTheApp->CallAfter([] { std::fprintf(stderr, "in a modal loop\n"); });
                dialog.ShowModal();
            });
            return opened;
        }
        std::thread([handle = app.handle()] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            handle.perform(vantle::toolkit::menu_role::quit);
        }).detach();
        return opened;
    });
    const auto context = vantle::make_application_context();
    if (!context) return 2;
    builder.build_and_run(*context, argv[0]);
    return 3;
}
