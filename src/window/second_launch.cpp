#include "window/second_launch.h"

namespace vantle {

void on_second_launch(const toolkit::shell_handle& shell, const guard::launch_message& launch) {
    shell.bring_forward(launch.activation);
}

}  // namespace vantle
