/*
 * Finds a built-in page by the path in its address, and words its content type.
 */
#include "web_view/page_set.h"

#include <string>

namespace vantle::web_view {

const embedded_page* find_page(std::span<const embedded_page> pages, std::string_view scheme, std::string_view uri) {
    const std::string prefix = std::string(scheme) + "://";
    // substr() clamps, so an address shorter than the prefix simply fails to match.
    if (uri.substr(0, prefix.size()) != prefix) return nullptr;
    const auto slash = uri.find('/', prefix.size());
    std::string_view path = "/";
    if (slash != std::string_view::npos) {
        const auto end = uri.find_first_of("?#", slash);
        path = uri.substr(slash, end == std::string_view::npos ? std::string_view::npos : end - slash);
    }
    for (const auto& page : pages)
        if (page.path == path) return &page;
    return nullptr;
}

std::string content_type(const embedded_page& page) {
    std::string type(page.mime_type);
    if (!page.text_encoding.empty()) type += "; charset=" + std::string(page.text_encoding);
    return type;
}

}  // namespace vantle::web_view
