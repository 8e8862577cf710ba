#include "main/application_context.h"

#include <charconv>
#include <string>

#include "manifest/identity.h"

namespace vantle {

std::expected<toolkit::semantic_version, toolkit::error> parse_semantic_version(std::string_view text) {
    auto bad = [&] {
        return std::unexpected(toolkit::error{"invalid version '" + std::string(text) + "'"});
    };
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
    return toolkit::semantic_version{parts[0], parts[1], parts[2]};
}

std::expected<toolkit::application_context, toolkit::error> make_application_context() {
    auto version = parse_semantic_version(manifest::version_text);
    if (!version) return std::unexpected(version.error());
    toolkit::application_context context{};
    context.identifier = manifest::identifier;
    context.package = {
        .name = manifest::product_name,
        .version = *version,
        .authors = manifest::authors,
        .description = manifest::description,
        .package_name = manifest::package_name,
    };
    return context;
}

}  // namespace vantle
