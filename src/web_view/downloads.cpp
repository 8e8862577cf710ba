#include "web_view/downloads.h"

#include <filesystem>
#include <system_error>

#include "base/utf8.h"

namespace vantle::web_view {
namespace {

// The code points of valid UTF-8, one at a time.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
    at += length;
    return cp;
}

// Control characters, and those that reorder how a name reads (a name
// that shows as "report.pdf" but is "report<RLO>fdp.exe").
bool dropped(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return true;
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `bytes` of `text`, never cutting a character in two.
std::string_view cut(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && is_continuation(text[bytes])) --bytes;
    return text.substr(0, bytes);
}

std::string_view trimmed(std::string_view text, std::string_view at_start, std::string_view at_end) {
    while (!text.empty() && at_start.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && at_end.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

constexpr std::string_view blanks_and_dots = " \t.";

std::string size_words(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    const long tenths = static_cast<long>(value * 10 + 0.5);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

}  // namespace

bool response_is_download(bool engine_can_show, std::string_view content_disposition) {
    std::string kind(trimmed(content_disposition.substr(0, content_disposition.find(';')), " \t", " \t"));
    for (char& c : kind) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return !engine_can_show || kind == "attachment";
}

std::string safe_file_name(std::string_view suggested) {
    const std::string valid = to_valid_utf8(suggested);
    std::string name;
    for (std::size_t at = 0; at < valid.size();) {
        const std::size_t begin = at;
        const char32_t cp = next_code_point(valid, at);
        if (dropped(cp)) continue;
        if (cp == '/' || cp == '\\')
            name += '_';
        else
            name.append(valid, begin, at - begin);
    }
    // No "..": a run of dots is one.
    for (std::size_t at; (at = name.find("..")) != std::string::npos;) name.erase(at, 1);
    std::string_view kept = trimmed(name, blanks_and_dots, blanks_and_dots);
    std::string bounded(kept);
    if (kept.size() > most_name_bytes) {
        // The extension says what the file is: it stays whole, where it is
        // short enough to be one.
        const auto dot = kept.rfind('.');
        const std::string_view extension =
            dot != std::string_view::npos && kept.size() - dot <= 16 ? kept.substr(dot) : std::string_view{};
        const std::string_view base =
            trimmed(cut(kept.substr(0, kept.size() - extension.size()), most_name_bytes - extension.size()), "",
                    blanks_and_dots);
        bounded = std::string(base) + std::string(extension);
    }
    return bounded.empty() || bounded.front() == '.' ? std::string(fallback_name) : bounded;
}

std::string temporary_name(std::string_view chosen_name, std::string_view unique) {
    // Whatever the user typed: a name may be up to 255 bytes, and the
    // engine may add a suffix of its own to this one.
    return "." + std::string(cut(chosen_name, most_name_bytes)) + "." + std::string(cut(unique, 16)) + ".part";
}

std::string download_folder(const std::optional<std::string>& desktop_downloads, std::string_view home) {
    std::error_code error;
    if (desktop_downloads && !desktop_downloads->empty() && std::filesystem::is_directory(*desktop_downloads, error))
        return *desktop_downloads;
    return std::string(home);
}

std::string shown_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string download_progress_words(std::string_view name, std::uint64_t received, std::optional<std::uint64_t> size) {
    const std::string saving = "Saving " + std::string(name) + ": ";
    if (!size || *size == 0) return saving + size_words(received) + " so far";
    const std::uint64_t percent = std::min<std::uint64_t>(received, *size) * 100 / *size;
    return saving + std::to_string(percent) + "% of " + size_words(*size);
}

std::string download_saved_words(std::string_view name) { return "Saved " + std::string(name); }

std::string download_failed_words(std::string_view name, std::string_view why) {
    return "Could not save " + std::string(name) + (why.empty() ? std::string() : ": " + std::string(why));
}

std::string download_stopped_words(std::string_view name) {
    return "Stopped saving " + std::string(name) + "; nothing was kept";
}

}  // namespace vantle::web_view
