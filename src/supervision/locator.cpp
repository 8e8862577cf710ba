#include "supervision/locator.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/executable_path.h"
#include "base/text.h"
#include "base/utf8.h"

namespace vantle {
namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string_view node_file_name() { return "vantle-node"; }

bool is_regular_file(const std::string& candidate) {
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string join_path(std::string_view base, std::string_view part) {
    if (!part.empty() && part.front() == '/') return std::string(part);
    std::string out(base);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
    return out;
}

std::optional<std::string> locate_node_program_in(const locator_inputs& in) {
    // A value with a NUL byte cannot name a file; it can only come from a
    // caller, never from the environment.
    const auto accept = [](const std::string& candidate) {
        return candidate.find('\0') == std::string::npos && is_regular_file(candidate);
    };

    if (in.node_bin && is_valid_utf8(*in.node_bin) && accept(*in.node_bin)) return *in.node_bin;

    if (in.executable_path) {
        if (auto dir = folder_of(*in.executable_path)) {
            auto candidate = join_path(*dir, node_file_name());
            if (accept(candidate)) return candidate;
        }
    }

    if (in.home) {
        auto candidate = join_path(join_path(*in.home, ".local/bin"), node_file_name());
        if (accept(candidate)) return candidate;
    }

    if (in.path) {
        std::string_view rest = *in.path;
        for (;;) {
            const auto colon = rest.find(':');
            auto candidate = join_path(rest.substr(0, colon), node_file_name());
            if (accept(candidate)) return candidate;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string> locate_node_program() {
    return locate_node_program_in({
        .node_bin = environment("VANTLE_NODE_BIN"),
        .executable_path = running_executable_path(),
        .home = environment("HOME"),
        .path = environment("PATH"),
    });
}

}  // namespace vantle
