#include <dlfcn.h>
#include <unistd.h>

#include "base/module_folders.h"
#include "toolkit/toolkit.h"

namespace vantle::toolkit {

namespace {
constexpr const char* module_name = "vantle-toolkit.so";
}

outcome<std::unique_ptr<toolkit>> load_toolkit(const application_context& context) {
    const auto folders = module_folders();
    if (folders.empty()) return failure("cannot tell where the executable is");
    std::string why;
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + module_name;
        // Its own symbols stay its own; it stays loaded for the process's
        // life. On Linux its libraries are bound lazily, as the loader binds
        // them at exec: binding all of GTK's and wx's at once costs a start
        // time for symbols it never calls (the module itself is linked to
        // bind at load). macOS's dyld binds as it always does, whichever
        // mode is asked for.
        void* module = ::dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module) {
            // What went wrong with a module that is there says the most.
            const char* error = ::dlerror();
            if (why.empty() || ::access(candidate.c_str(), F_OK) == 0) why = error ? error : candidate;
            continue;
        }
        const auto make = reinterpret_cast<make_toolkit_entry>(::dlsym(module, make_toolkit_symbol));
        if (!make) {
            why = candidate + " has no toolkit entry";
            continue;
        }
        return std::unique_ptr<toolkit>(make(context));
    }
    return failure("cannot load the toolkit module: " + why);
}

}  // namespace vantle::toolkit
