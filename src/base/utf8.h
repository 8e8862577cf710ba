#pragma once

#include <string>
#include <string_view>

namespace vantle {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The text with every ill-formed part replaced by U+FFFD, one replacement
// for each maximal ill-formed subpart, as Unicode recommends.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace vantle
