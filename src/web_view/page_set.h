#pragma once

#include <span>
#include <string>
#include <string_view>

#include "context/application_context.h"

namespace vantle::web_view {

// The built-in page that `uri` names under `scheme`, or nothing. Only the
// path counts ("scheme://host/path?query#fragment" -> "/path"), and only the
// page set's own paths match: no aliases, no decoding, no files.
const embedded_page* find_page(std::span<const embedded_page> pages, std::string_view scheme, std::string_view uri);

// The page's type as an HTTP Content-Type says it: "text/html; charset=utf-8".
std::string content_type(const embedded_page& page);

}  // namespace vantle::web_view
