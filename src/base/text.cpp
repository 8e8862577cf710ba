#include "base/text.h"

#include <cerrno>
#include <charconv>

namespace vantle {

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

outcome<unsigned> parse_port(std::string_view digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return failure("invalid port");
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range || value > 65535) return failure("port out of range");
    return static_cast<unsigned>(value);
}

std::optional<std::string> folder_of(std::string_view path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (slash == 0) return path.size() > 1 ? std::optional<std::string>("/") : std::nullopt;
    return std::string(path.substr(0, slash));
}

sys::result<std::string> read_into_growing_buffer(std::string_view call,
                                                  const std::function<long(char*, std::size_t)>& fill,
                                                  std::size_t largest) {
    std::string buffer(256, '\0');
    for (;;) {
        const long n = fill(buffer.data(), buffer.size());
        if (n < 0) return sys::failed(call, errno);
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (buffer.size() >= largest) return sys::failed(call, ENAMETOOLONG);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vantle
