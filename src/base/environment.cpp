#include "base/environment.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace vantle {
namespace {

struct own_variable {
    std::string name;
    std::optional<std::string> user_value;
};

// Written before threads exist, only read afterwards.
std::vector<own_variable>& own_variables() {
    static std::vector<own_variable> variables;
    return variables;
}

const own_variable* find_own(std::string_view name) {
    for (const auto& v : own_variables())
        if (v.name == name) return &v;
    return nullptr;
}

}  // namespace

sys::result<void> set_own_variable(std::string_view name, std::string_view value) {
    const std::string key(name);
    if (!find_own(name)) {
        const char* before = std::getenv(key.c_str());
        own_variables().push_back({key, before ? std::optional<std::string>(before) : std::nullopt});
    }
    if (::setenv(key.c_str(), std::string(value).c_str(), 1) != 0) return sys::failed("setenv", errno);
    return {};
}

const char* user_variable(std::string_view name) {
    if (const own_variable* own = find_own(name)) return own->user_value ? own->user_value->c_str() : nullptr;
    return std::getenv(std::string(name).c_str());
}

std::vector<std::pair<std::string, std::optional<std::string>>> users_own_values() {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& v : own_variables()) out.emplace_back(v.name, v.user_value);
    return out;
}

std::vector<std::string> user_environment(char** environment) {
    std::vector<std::string> out;
    for (char** entry = environment; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (find_own(text.substr(0, text.find('=')))) continue;
        out.emplace_back(text);
    }
    for (const auto& v : own_variables())
        if (v.user_value) out.push_back(v.name + "=" + *v.user_value);
    return out;
}

}  // namespace vantle
