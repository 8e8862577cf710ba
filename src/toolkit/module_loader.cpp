#include "base/module_loader.h"
#include "manifest/build_stamp.h"
#include "toolkit/toolkit.h"

namespace vantle::toolkit {

outcome<std::unique_ptr<toolkit>> load_toolkit(const application_context& context) {
    const module_loading how{
        .file_name = "vantle-toolkit.so", .what = "the toolkit module", .stamp = VANTLE_BUILD_STAMP};
    const auto module = load_module(how);
    if (!module) return std::unexpected(module.error());
    const auto make = module_entry(how, *module, make_toolkit_symbol);
    if (!make) return std::unexpected(make.error());
    return std::unique_ptr<toolkit>(reinterpret_cast<make_toolkit_entry>(*make)(context));
}

}  // namespace vantle::toolkit
