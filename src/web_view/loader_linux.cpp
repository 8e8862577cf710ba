#include <gmodule.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <vector>

#include "base/module_loader.h"
#include "manifest/build_stamp.h"
#include "web_view/web_view.h"

namespace vantle::web_view {
namespace {

struct module_entries {
    start_web_engine_entry start = nullptr;
    warm_web_engine_entry warm = nullptr;
    create_web_view_entry create = nullptr;
};

// Through GLib's module loader, not dlopen itself: it holds GLib's module
// lock while the engine's libraries run their initialisers, and one of
// those (libsoup's) opens a module through GLib. Were the load to take the
// system loader's lock first, a GTK or GIO module that the main thread opens
// meanwhile (GLib's lock first, then the loader's) would deadlock the two.
outcome<module_entries> load_web_view_module() {
    const module_loading how{
        .file_name = "vantle-webview.so",
        .what = "the web view module",
        .stamp = VANTLE_BUILD_STAMP,
        .open = [](const std::string& path, std::string& why) -> void* {
            GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
            if (!module) why = g_module_error();
            return module;
        },
        .find = [](void* module, const char* symbol) -> void* {
            gpointer found = nullptr;
            return g_module_symbol(static_cast<GModule*>(module), symbol, &found) ? found : nullptr;
        },
    };
    const auto module = load_module(how);
    if (!module) return std::unexpected(module.error());
    const auto start = module_entry(how, *module, start_web_engine_symbol);
    if (!start) return std::unexpected(start.error());
    const auto warm = module_entry(how, *module, warm_web_engine_symbol);
    if (!warm) return std::unexpected(warm.error());
    const auto create = module_entry(how, *module, create_web_view_symbol);
    if (!create) return std::unexpected(create.error());
    g_module_make_resident(static_cast<GModule*>(module->handle));
    return module_entries{reinterpret_cast<start_web_engine_entry>(*start),
                          reinterpret_cast<warm_web_engine_entry>(*warm),
                          reinterpret_cast<create_web_view_entry>(*create)};
}

// Loaded once; whoever asks first loads it, a later caller waits for that.
const outcome<module_entries>& module() {
    static const auto entries = load_web_view_module();
    return entries;
}

}  // namespace

void begin_loading_web_engine() {
    // The thread only loads code; nothing of the engine runs on it. If it
    // cannot be had, the load happens when the engine starts.
    try {
        std::thread([] { module(); }).detach();
    } catch (const std::system_error&) {}
}

void start_web_engine(const application_context& context) {
    if (const auto& entries = module()) entries->start(context);
}

void warm_web_engine() {
    if (const auto& entries = module()) entries->warm();
}

outcome<made_view> create_web_view(wxWindow* parent, view_options options, const application_context& context) {
    const auto& entries = module();
    if (!entries) return std::unexpected(entries.error());
    outcome<made_view> made = failure("the web view module made no view");
    entries->create(parent, options, context, made);
    return made;
}

}  // namespace vantle::web_view
