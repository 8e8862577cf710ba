#include "main/manifest_context.h"

#include <charconv>
#include <string>
#include <vector>

#include "main/embedded_assets.h"
#include "manifest/identity.h"

namespace vantle {

outcome<semantic_version> parse_semantic_version(std::string_view text) {
    auto bad = [&] { return failure("invalid version '" + std::string(text) + "'"); };
    unsigned parts[3] = {};
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        const auto end = i < 2 ? rest.find('.') : rest.size();
        if (end == std::string_view::npos || end == 0) return bad();
        const std::string_view digits = rest.substr(0, end);
        // Semantic versions forbid leading zeros in a number.
        if (digits.size() > 1 && digits.front() == '0') return bad();
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
        if (ec != std::errc{} || ptr != digits.data() + digits.size()) return bad();
        rest.remove_prefix(i < 2 ? end + 1 : end);
    }
    return semantic_version{parts[0], parts[1], parts[2]};
}

namespace {

std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

const embedded_page page_set[] = {
    {"/index.html", "text/html", "utf-8", bytes(assets::index_html, assets::index_html_size)},
    {"/tokens.css", "text/css", "utf-8", bytes(assets::tokens_css, assets::tokens_css_size)},
};

// The window icons as views into the embedded bytes.
std::span<const raw_icon> window_icons() {
    static const std::vector<raw_icon> icons = [] {
        std::vector<raw_icon> out;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < assets::window_icon_count; ++i) {
            const unsigned side = assets::window_icon_sides[i];
            const std::size_t size = std::size_t{side} * side * 4;
            out.push_back({side, side, bytes(assets::window_icons_rgba + offset, size)});
            offset += size;
        }
        return out;
    }();
    return icons;
}

}  // namespace

std::span<const embedded_page> built_in_pages() { return page_set; }

outcome<application_context> make_application_context() {
    auto version = parse_semantic_version(manifest::version_text);
    if (!version) return std::unexpected(version.error());
    application_context context{};
    context.identifier = manifest::identifier;
    context.package = {
        .name = manifest::product_name,
        .version = *version,
        .authors = manifest::authors,
        .description = manifest::description,
        .package_name = manifest::package_name,
    };
    context.default_window_icon = {
        .width = assets::default_window_icon_width,
        .height = assets::default_window_icon_height,
        .rgba = bytes(assets::default_window_icon_rgba, assets::default_window_icon_rgba_size),
    };
    context.window_icons = window_icons();
    context.application_icon_png = bytes(assets::application_icon_png, assets::application_icon_png_size);
    context.page_scheme = application_page_scheme;
    context.pages = page_set;
    context.capabilities = {};  // no page is granted any native operation
    return context;
}

}  // namespace vantle
