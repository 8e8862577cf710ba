#include "support/shell_fixture.h"

namespace vantle::testing {

void shell_test::SetUp() {
    dir = make_temp_dir();
    record = dir / "node-record";
    stderr_path = dir / "shell-stderr";
    std::filesystem::create_directories(dir / "home");
    x = std::make_unique<x_display>();
}

std::map<std::string, std::optional<std::string>> shell_test::base_env() const {
    return {
        {"VANTLE_NODE_BIN", std::nullopt},     {"VANTLE_CONTROL_OPEN", std::nullopt},
        {"HOME", (dir / "home").string()},     {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"FAKE_NODE_RECORD", record.string()},
    };
}

child_process& shell_test::start_fake_node(std::map<std::string, std::optional<std::string>> extra) {
    auto env = base_env();
    for (auto& [k, v] : extra) env[k] = v;
    nodes.emplace_back(spawn_options{.argv = {fake_node_binary.string()}, .env = env});
    return nodes.back();
}

void shell_test::wait_until_node_listens() {
    ASSERT_TRUE(wait_for_event(record, "listening", "", 5s)) << "the fake node never listened";
}

child_process shell_test::start_shell(std::map<std::string, std::optional<std::string>> env_changes,
                                      const std::filesystem::path& binary, const std::filesystem::path& stderr_to) {
    auto env = base_env();
    for (auto& [k, v] : env_changes) env[k] = v;
    return child_process(spawn_options{
        .argv = {binary.string()},
        .env = env,
        .cwd = dir,
        .stderr_to = stderr_to.empty() ? stderr_path : stderr_to,
    });
}

std::filesystem::path copy_executable(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec);
    return to;
}

std::filesystem::path copy_shell(const std::filesystem::path& dir) {
    for (const char* name : {"vantle-toolkit.so", "vantle-webview.so"}) {
        const auto module = shell_binary.parent_path() / name;
        if (std::filesystem::exists(module)) copy_executable(module, dir / module.filename());
    }
    const auto gio = shell_binary.parent_path() / "gio";
    if (std::filesystem::exists(gio)) std::filesystem::copy(gio, dir / "gio", std::filesystem::copy_options::recursive);
    return copy_executable(shell_binary, dir / shell_binary.filename());
}

}  // namespace vantle::testing
