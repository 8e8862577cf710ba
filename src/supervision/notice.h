#pragma once

#include <string_view>

namespace vantle {

// One line on standard error: "[desktop] ", the message, a newline.
// Written at once; dropped silently when standard error is closed or broken.
void print_desktop_notice(std::string_view message);

}  // namespace vantle
