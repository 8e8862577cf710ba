#pragma once

// The shell's own modules, found and opened in one way: in the folders
// module_folders() names, in order, and only when the module carries this
// build's stamp. A module of another build (a stale one an older install
// left, or one copied from elsewhere) has types that may not match this
// build's: it is refused, with its path, before any of its entries is
// called (loading it has run its static initialisers, as any load does).

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantle {

// The one function every module exports with plain C types, so that any
// build can call it: its build's stamp.
using module_stamp_entry = const char* (*)();
inline constexpr const char* module_stamp_symbol = "vantle_module_stamp";

struct module_loading {
    std::string file_name;  // "vantle-toolkit.so"
    std::string what;       // "the toolkit module", for the reports
    std::string stamp;      // this build's
    // How a file is opened, and a symbol found in it: the system's loader
    // unless a module needs another. `open` says why it failed in `why`.
    std::function<void*(const std::string& path, std::string& why)> open;
    std::function<void*(void* module, const char* symbol)> find;
};

struct loaded_module {
    void* handle = nullptr;
    std::string path;
};

// The first of the folders' files that opens. A missing or unloadable one
// is passed over for the next folder; one that opens but is of another
// build is a failure at once.
outcome<loaded_module> load_module(const module_loading& how);

// `symbol` of a loaded module, or a failure that names the module.
outcome<void*> module_entry(const module_loading& how, const loaded_module& module, const char* symbol);

}  // namespace vantle
