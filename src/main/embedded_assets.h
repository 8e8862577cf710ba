#pragma once

#include <cstddef>
#include <cstdint>

// The manifest's icon and pages, compiled in (made at build time from
// manifest/icons and manifest/ui).
namespace vantle::assets {

extern const unsigned default_window_icon_width;
extern const unsigned default_window_icon_height;
extern const std::uint8_t default_window_icon_rgba[512 * 512 * 4];
extern const std::size_t default_window_icon_rgba_size;
// The sizes windows carry (256 down to 16), square, one after another.
extern const unsigned window_icon_sides[];
extern const std::size_t window_icon_count;
extern const std::uint8_t window_icons_rgba[];
extern const std::size_t window_icons_rgba_size;
extern const std::uint8_t application_icon_png[];
extern const std::size_t application_icon_png_size;
extern const std::uint8_t index_html[];
extern const std::size_t index_html_size;
extern const std::uint8_t tokens_css[];
extern const std::size_t tokens_css_size;

}  // namespace vantle::assets
