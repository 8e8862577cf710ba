#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/wait.h"
#include "support/x11.h"

namespace vantle::testing {

// The shell under test: the build's, or an installed one named by
// VANTLE_SHELL_UNDER_TEST.
inline const std::filesystem::path shell_binary = [] {
    const char* installed = std::getenv("VANTLE_SHELL_UNDER_TEST");
    return std::filesystem::path(installed && *installed ? installed : VANTLE_SHELL_BIN);
}();
inline const std::filesystem::path fake_node_binary = VANTLE_FAKE_NODE_BIN;
inline constexpr const char* window_title = "vantle";

// One test's world: a scratch directory, an environment in which no node can
// be found unless the test puts one somewhere, and the fake node's record.
class shell_test : public ::testing::Test {
protected:
    void SetUp() override;

    // The environment a user's shell would have, minus any node.
    std::map<std::string, std::optional<std::string>> base_env() const;

    // Starts the fake node directly (as a node already running would be).
    child_process& start_fake_node(std::map<std::string, std::optional<std::string>> extra = {});
    // Waits until the node's record says it listens.
    void wait_until_node_listens();

    child_process start_shell(std::map<std::string, std::optional<std::string>> env_changes = {},
                              const std::filesystem::path& binary = shell_binary,
                              const std::filesystem::path& stderr_to = {});

    std::vector<node_event> events() const { return read_node_record(record); }
    std::string shell_stderr() const { return read_file(stderr_path); }

    std::filesystem::path dir;
    std::filesystem::path record;
    std::filesystem::path stderr_path;
    std::unique_ptr<x_display> x;
    std::vector<child_process> nodes;
};

// Copies an executable to `to` (for "beside the shell" cases).
std::filesystem::path copy_executable(const std::filesystem::path& from, const std::filesystem::path& to);
// Installs the shell (its executable and its web view modules) into `dir`;
// returns the executable's path.
std::filesystem::path copy_shell(const std::filesystem::path& dir);

}  // namespace vantle::testing
