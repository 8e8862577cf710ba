#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/error.h"
#include "base/module_folders.h"
#include "base/stderr_line.h"
#include "base/text.h"
#include "web_view/engine_environment.h"

namespace vantle::web_view {
namespace {

constexpr const char* module_name = "vantle-webview.so";
// The loopback resolver, in gio/ beside the module (loopback_proxy_linux.c).
constexpr const char* resolver_module = "gio/libvantle-loopback-proxy.so";
// Its name among GIO's proxy resolvers, and where it finds the user's choice.
constexpr const char* resolver_name = "vantle-loopback";
constexpr const char* user_resolver_variable = "VANTLE_USER_PROXY_RESOLVER";

// Without it the engine still runs, but not as this shell means it to (its
// loopback could go through a proxy): the user hears of it.
void set_or_say(std::string_view name, std::string_view value) {
    if (const auto set = set_own_variable(name, value); !set)
        write_report("[desktop] could not set " + std::string(name) + " for the web engine: " + set.error().words());
}

// wxGTK names GTK's file-name encoding as it starts, adding the variable
// G_FILENAME_ENCODING if it is missing. Adding one may move the whole
// environment while the engine's loading thread reads it; replacing one
// happens in place. So it exists first, with what an unset one means to
// GLib, and wx writes its choice over it. Can go when the engine's code no
// longer loads beside the toolkit's start, or wx no longer writes it.
void keep_environment_in_place_for_the_engine() {
    constexpr const char* variable = "G_FILENAME_ENCODING";
    if (!std::getenv(variable)) set_or_say(variable, "@locale");
}

// Mesa's shader cache writes from a thread of its own at the lowest
// priority; a process ends only once each of its threads has run, and on a
// machine whose cores are busy that thread runs last, holding a quit up for
// most of a second. The cache saved nothing measurable on a start here.
// A user's own choice stays.
void leave_mesa_shader_cache_off() {
    if (!user_variable("MESA_SHADER_CACHE_DISABLE")) set_or_say("MESA_SHADER_CACHE_DISABLE", "true");
}

}  // namespace

void prepare_web_engine_environment() {
    keep_environment_in_place_for_the_engine();
    leave_mesa_shader_cache_off();
    for (const std::string& folder : module_folders()) {
        if (::access((folder + "/" + module_name).c_str(), R_OK) != 0) continue;
        const std::string resolver = folder + "/" + resolver_module;
        if (::access(resolver.c_str(), R_OK) != 0) return;
        const std::string gio = *folder_of(resolver);
        const char* user_modules = user_variable("GIO_EXTRA_MODULES");
        set_or_say("GIO_EXTRA_MODULES", user_modules && *user_modules ? gio + ":" + user_modules : gio);
        // A resolver named by the user would be taken instead of ours; ours
        // asks that one about every other host.
        if (const char* chosen = user_variable("GIO_USE_PROXY_RESOLVER")) set_or_say(user_resolver_variable, chosen);
        set_or_say("GIO_USE_PROXY_RESOLVER", resolver_name);
        return;
    }
}

}  // namespace vantle::web_view
