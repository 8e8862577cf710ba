#include "toolkit/launch_message.h"

#include <algorithm>

#include "base/utf8.h"

namespace vantle::toolkit {

std::string encode_launch_message(const launch_message& message) {
    std::string out = is_valid_utf8(message.working_directory) ? message.working_directory : std::string();
    out.append(2, '\0');
    for (size_t i = 0; i < message.arguments.size(); ++i) {
        if (i > 0) out.push_back('\0');
        out += to_valid_utf8(message.arguments[i]);
    }
    return out;
}

std::optional<launch_message> decode_launch_message(std::string_view bytes, std::size_t most_arguments) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    const auto separator = bytes.find(std::string_view("\0\0", 2));
    if (separator == std::string_view::npos) return std::nullopt;
    std::string_view rest = bytes.substr(separator + 2);
    const auto count = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\0')) + 1;
    if (count > most_arguments) return std::nullopt;
    launch_message message;
    message.working_directory = std::string(bytes.substr(0, separator));
    message.arguments.reserve(count);
    for (;;) {
        const auto zero = rest.find('\0');
        message.arguments.emplace_back(rest.substr(0, zero));
        if (zero == std::string_view::npos) break;
        rest.remove_prefix(zero + 1);
    }
    return message;
}

}  // namespace vantle::toolkit
