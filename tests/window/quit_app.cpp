// The shell as main assembles it, whose user chooses Quit from the default
// application menu a moment after the window has opened. Where no menu is
// shown (Linux) the toolkit carries out the menu's Quit all the same.

#include <chrono>
#include <thread>

#include "main/application_context.h"
#include "main/assembly.h"
#include "main/process_startup.h"
#include "supervision/sequence.h"
#include "toolkit/toolkit.h"
#include "window/main_window.h"

int main(int argc, char** argv) {
    vantle::prepare_process();
    vantle::toolkit::builder builder;
    vantle::add_plugins(builder, argc, argv);
    builder.setup([](vantle::toolkit::application& app) {
        auto opened = vantle::open_main_window(app, vantle::ensure_node_running());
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
