#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantle {

struct semantic_version {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    friend bool operator==(const semantic_version&, const semantic_version&) = default;
};

// What the toolkit keeps about the running application.
struct package_info {
    std::string_view name;
    semantic_version version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

struct raw_icon {
    unsigned width = 0;
    unsigned height = 0;
    std::span<const std::uint8_t> rgba;  // rows top to bottom, alpha not premultiplied
};

struct embedded_page {
    std::string_view path;  // "/index.html"
    // The bare type and the text encoding apart: WebKit on macOS takes a
    // response's type only as a bare type and its encoding on its own.
    std::string_view mime_type;      // "text/html"
    std::string_view text_encoding;  // "utf-8"
    std::span<const std::uint8_t> bytes;
};

// Which native operations pages may call. The shell grants none; the type
// exists so that a grant would have to be written down here to exist.
struct capability_set {
    std::span<const std::string_view> granted_operations;
};

struct application_context {
    std::string_view identifier;
    package_info package;
    raw_icon default_window_icon;
    // The same icon at the sizes windows carry, made at build time.
    std::span<const raw_icon> window_icons;
    std::span<const std::uint8_t> application_icon_png;
    std::string_view page_scheme;  // the application's own origin
    std::span<const embedded_page> pages;
    capability_set capabilities;
};

}  // namespace vantle
