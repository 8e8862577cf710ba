#include "main/assembly.h"

#include <memory>

#include "guard/launch_message.h"
#include "manifest/identity.h"
#include "supervision/notice.h"
#include "toolkit/single_instance.h"
#include "window/second_launch.h"

namespace vantle {

void add_plugins(toolkit::builder& builder, int argc, char** argv) {
    builder.plugin(std::make_unique<toolkit::single_instance_guard>(
        manifest::identifier, guard::current_launch(argc, argv), on_second_launch, print_desktop_notice));
}

}  // namespace vantle
