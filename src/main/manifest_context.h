#pragma once

#include <expected>

#include "base/error.h"
#include "context/application_context.h"

namespace vantle {

// The scheme under which the toolkit serves the built-in pages: the
// application's own origin.
inline constexpr std::string_view application_page_scheme = "vantle";

std::span<const embedded_page> built_in_pages();

// The manifest as the toolkit takes it. Built once per start; only the
// version text is parsed, and the manifest's own text always parses.
outcome<application_context> make_application_context();

// "MAJOR.MINOR.PATCH" with no pre-release or build part.
outcome<semantic_version> parse_semantic_version(std::string_view text);

}  // namespace vantle
