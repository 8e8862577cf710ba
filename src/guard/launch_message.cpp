#include "guard/launch_message.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/text.h"
#include "base/utf8.h"

namespace vantle::guard {
namespace {

constexpr std::string_view token_prefix = "--vantle-activation-token=";
constexpr std::string_view startup_id_prefix = "--vantle-startup-id=";

bool is_activation_value(std::string_view value) { return !value.empty() && check_activation_value(value); }

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8).
bool holds_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return true;
    }
    return false;
}

}  // namespace

outcome<> check_activation_value(std::string_view value) {
    if (value.size() > most_activation_length) return failure("it is longer than 512 bytes");
    if (!is_valid_utf8(value)) return failure("it is not UTF-8 text");
    if (holds_control_character(value)) return failure("it holds a control character");
    return {};
}

std::string dropped_activation_description(const launch_activation& activation) {
    std::string out;
    const auto describe = [&](std::string_view what, std::string_view value) {
        const auto checked = check_activation_value(value);
        if (checked) return;
        out += out.empty() ? "" : "; ";
        out += std::string(what) + " was not handed to the open window: " + checked.error().description;
    };
    describe("the launcher's activation token (XDG_ACTIVATION_TOKEN)", activation.token);
    describe("the launcher's start-up id (DESKTOP_STARTUP_ID)", activation.startup_id);
    return out;
}

std::string encode_launch_message(const launch_message& message) {
    std::vector<std::string> arguments = message.arguments;
    const auto& activation = message.activation;
    if (is_activation_value(activation.token)) arguments.push_back(std::string(token_prefix) + activation.token);
    if (is_activation_value(activation.startup_id))
        arguments.push_back(std::string(startup_id_prefix) + activation.startup_id);
    std::string out = is_valid_utf8(message.working_directory) ? message.working_directory : std::string();
    out.append(2, '\0');
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) out.push_back('\0');
        out += to_valid_utf8(arguments[i]);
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
    // The activation's entries close the list; argument zero is never one.
    while (message.arguments.size() > 1) {
        const std::string_view last = message.arguments.back();
        std::string* into = last.starts_with(token_prefix)        ? &message.activation.token
                            : last.starts_with(startup_id_prefix) ? &message.activation.startup_id
                                                                  : nullptr;
        if (!into) break;
        const std::string_view value = last.substr(last.find('=') + 1);
        if (into->empty() && is_activation_value(value)) *into = value;
        message.arguments.pop_back();
    }
    return message;
}

launch_message current_launch(int argc, char** argv) {
    launch_message launch;
    const auto cwd = read_into_growing_buffer(
        "getcwd",
        [](char* buffer, std::size_t size) -> long {
            if (::getcwd(buffer, size)) return static_cast<long>(std::char_traits<char>::length(buffer));
            return errno == ERANGE ? static_cast<long>(size) : -1;
        },
        std::size_t{1} << 16);
    launch.working_directory = cwd && is_valid_utf8(*cwd) ? *cwd : std::string();
    for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
    // Read before the toolkit starts: it takes both out of the environment.
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) launch.activation.token = token;
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) launch.activation.startup_id = id;
    return launch;
}

}  // namespace vantle::guard
