#include "base/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include "base/module_folders.h"

namespace vantle {
namespace {

void* open_with_system_loader(const std::string& path, std::string& why) {
    // Its own symbols stay its own; it stays loaded for the process's
    // life. On Linux its libraries are bound lazily, as the loader binds
    // them at exec: binding all of GTK's and wx's at once costs a start
    // time for symbols it never calls (the module itself is linked to
    // bind at load). macOS's dyld binds as it always does, whichever mode
    // is asked for.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        why = error ? error : path;
    }
    return module;
}

void* find_with_system_loader(void* module, const char* symbol) { return ::dlsym(module, symbol); }

}  // namespace

outcome<loaded_module> load_module(const module_loading& how) {
    const auto open = how.open ? how.open : open_with_system_loader;
    const auto find = how.find ? how.find : find_with_system_loader;
    const auto folders = module_folders();
    if (folders.empty()) return failure("cannot tell where the executable is");
    std::string why;
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + how.file_name;
        std::string opening_failed;
        void* handle = open(candidate, opening_failed);
        if (!handle) {
            // What went wrong with a module that is there says the most.
            if (why.empty() || ::access(candidate.c_str(), F_OK) == 0) why = opening_failed;
            continue;
        }
        const auto stamp = reinterpret_cast<module_stamp_entry>(find(handle, module_stamp_symbol));
        const char* its_stamp = stamp ? stamp() : nullptr;
        if (!its_stamp || how.stamp != its_stamp)
            return failure(candidate +
                           " is from another build of the shell; install the shell and its modules "
                           "together");
        return loaded_module{handle, candidate};
    }
    return failure("cannot load " + how.what + ": " + why);
}

outcome<void*> module_entry(const module_loading& how, const loaded_module& module, const char* symbol) {
    const auto find = how.find ? how.find : find_with_system_loader;
    if (void* entry = find(module.handle, symbol)) return entry;
    return failure(module.path + " has no entry " + symbol);
}

}  // namespace vantle
