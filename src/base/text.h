#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantle {

// A TCP port written in decimal: digits only (leading zeros allowed), at
// most 65535. Anything but digits (or none) is an "invalid port", a larger
// number a "port out of range".
outcome<unsigned> parse_port(std::string_view digits);

// The folder that holds `path`: "/a/b" -> "/a", "/a" -> "/"; nothing for a
// path with no slash or for "/" itself.
std::optional<std::string> folder_of(std::string_view path);

// `text` as HTML text or attribute value: &, <, >, " and ' as entities.
std::string html_escaped(std::string_view text);

// For calls that fill a buffer of a given size and cannot say how large it
// must be (readlink, getcwd, named `call`): `fill` gets ever larger
// buffers, up to `largest` bytes, and returns how many bytes it wrote, the
// buffer's size if it may have been cut short, or -1 to give up with errno
// set (ENAMETOOLONG when even `largest` is too small).
sys::result<std::string> read_into_growing_buffer(std::string_view call,
                                                  const std::function<long(char*, std::size_t)>& fill,
                                                  std::size_t largest = std::size_t{1} << 20);

}  // namespace vantle
