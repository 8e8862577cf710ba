#include "base/utf8.h"

namespace vantle {
namespace {

// Length of the well-formed sequence at `at`, or 0; `prefix` is then how
// many bytes of it were still a valid beginning (at least 1).
size_t sequence_length(std::string_view s, size_t at, size_t& prefix) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(at);
    prefix = 1;
    if (b0 < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds for the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= s.size()) return 0;
        const unsigned char b = byte(at + i);
        const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return 0;
        prefix = i + 1;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t prefix;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = sequence_length(bytes, at, prefix);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t prefix;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = sequence_length(bytes, at, prefix);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            at += prefix;
        } else {
            out.append(bytes.substr(at, n));
            at += n;
        }
    }
    return out;
}

}  // namespace vantle
