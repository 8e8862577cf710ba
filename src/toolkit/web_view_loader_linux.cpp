#include <dlfcn.h>

#include "base/executable_path.h"
#include "toolkit/web_view.h"

namespace vantle::toolkit {
namespace {

struct module_entries {
    start_web_engine_entry start = nullptr;
    create_web_view_entry create = nullptr;
};

// Beside the executable (a build tree), then where an install puts it.
std::expected<module_entries, std::string> load_module() {
    const auto self = running_executable_path();
    if (!self) return std::unexpected("cannot tell where the executable is");
    const std::string dir = self->substr(0, self->find_last_of('/'));
    std::string why;
    for (const std::string& candidate :
         {dir + "/vantle-webview.so", dir + "/" VANTLE_WEBVIEW_FROM_BINDIR "/vantle-webview.so"}) {
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            if (why.empty()) why = ::dlerror();
            continue;
        }
        module_entries entries{
            reinterpret_cast<start_web_engine_entry>(::dlsym(module, start_web_engine_symbol)),
            reinterpret_cast<create_web_view_entry>(::dlsym(module, create_web_view_symbol)),
        };
        if (entries.start && entries.create) return entries;
        why = candidate + " has no web view entry";
    }
    return std::unexpected("cannot load the web view module: " + why);
}

const std::expected<module_entries, std::string>& module() {
    static const auto entries = load_module();
    return entries;
}

}  // namespace

void start_web_engine(const application_context& context) {
    if (const auto& entries = module()) entries->start(context);
}

std::expected<wxWindow*, std::string> create_web_view(wxWindow* parent, const std::string& url,
                                                      const application_context& context) {
    const auto& entries = module();
    if (!entries) return std::unexpected(entries.error());
    std::string error;
    wxWindow* view = entries->create(parent, url, context, error);
    if (!view) return std::unexpected(error);
    return view;
}

}  // namespace vantle::toolkit
