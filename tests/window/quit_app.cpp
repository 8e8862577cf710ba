// The shell as main assembles it, whose user chooses Quit from the default
// application menu a moment after the window has opened. Where no menu is
// shown (Linux) the toolkit carries out the menu's Quit all the same.

#include <chrono>
#include <memory>
#include <thread>

#include "guard/launch_message.h"
#include "main/application_context.h"
#include "main/process_startup.h"
#include "manifest/identity.h"
#include "supervision/sequence.h"
#include "toolkit/single_instance.h"
#include "toolkit/toolkit.h"
#include "web_view/web_view.h"
#include "window/main_window.h"
#include "window/second_launch.h"

int main(int argc, char** argv) {
    vantle::prepare_process();
    vantle::web_view::prepare_web_engine_environment();
    vantle::toolkit::builder builder;
    builder.plugin(std::make_unique<vantle::toolkit::single_instance_guard>(
        vantle::manifest::identifier, vantle::guard::current_launch(argc, argv), vantle::on_second_launch));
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
