#include <dlfcn.h>

#include "base/executable_path.h"
#include "toolkit/web_view.h"

namespace vantle::toolkit {
namespace {

// Beside the executable (a build tree), then where an install puts it.
std::expected<create_web_view_entry, std::string> load_entry() {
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
        if (void* entry = ::dlsym(module, create_web_view_symbol))
            return reinterpret_cast<create_web_view_entry>(entry);
        why = candidate + " has no web view entry";
    }
    return std::unexpected("cannot load the web view module: " + why);
}

}  // namespace

std::expected<wxWindow*, std::string> create_web_view(wxWindow* parent, const std::string& url,
                                                      const application_context& context) {
    static const auto entry = load_entry();
    if (!entry) return std::unexpected(entry.error());
    std::string error;
    wxWindow* view = (*entry)(parent, url, context, error);
    if (!view) return std::unexpected(error);
    return view;
}

}  // namespace vantle::toolkit
