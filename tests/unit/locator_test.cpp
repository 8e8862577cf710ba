// The node search over real directories, files and links.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/executable_path.h"
#include "supervision/locator.h"

namespace fs = std::filesystem;

namespace {

// Each locator test builds a small tree of files, directories and links under a fresh scratch
// root, runs the node search over it and compares the path returned. Table cases hand the search
// their four inputs directly, while the environment test sets real variables and calls the variant
// that reads them. Working directory and environment belong to the whole process, so the fixture
// saves both before a test and restores both after it. Two plain tests cover the path join rule
// and the running program's own path.
enum class kind { executable, not_executable, directory, link_to_executable, dangling_link };

struct entry {
    const char* path;  // relative to the scratch root
    kind what;
};

// A scratch root with "cwd" as the working directory for relative lookups.
class locator : public ::testing::Test {
protected:
    // The old working directory has to be read before the change into "cwd", or TearDown would
    // return to the scratch tree. A variable that is unset gets no record, which is how TearDown
    // knows to leave it unset.
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vantle-locator.XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "cwd");
        saved_cwd = fs::current_path();
        fs::current_path(root / "cwd");
        for (const char* name : searched_variables)
            if (const char* value = std::getenv(name)) saved_env.emplace_back(name, value);
    }
    // The variables go back as they were: later tests in this process start
    // programs along PATH.
    void TearDown() override {
        // Unsetting all of them first removes values a test left in variables that had none
        // before; setting the saved ones alone would miss those.
        for (const char* name : searched_variables) ::unsetenv(name);
        for (const auto& [name, value] : saved_env) ::setenv(name.c_str(), value.c_str(), 1);
        // The process leaves the scratch tree before it is deleted, so that later tests do not run
        // in a directory that is gone.
        fs::current_path(saved_cwd);
        fs::remove_all(root);
    }
    // SetUp and TearDown both walk this list, so a test that changes another variable must add it
    // here or the change leaks into later tests.
    static constexpr const char* searched_variables[] = {"VANTLE_NODE_BIN", "HOME", "PATH"};
    // Holds copies, since the pointer getenv returns may not survive a later setenv or unsetenv.
    std::vector<std::pair<std::string, std::string>> saved_env;

    // Parent directories are made on the way, so a case can name a deep path such as
    // "home/.local/bin/vantle-node" without listing its directories.
    void make(const entry& e) {
        const fs::path p = root / e.path;
        fs::create_directories(p.parent_path());
        switch (e.what) {
            case kind::directory:
                fs::create_directories(p);
                break;
            case kind::executable:
            case kind::not_executable:
                // The unnamed stream is closed at the end of this statement, so the file is
                // complete before chmod names its mode. chmod is not subject to the umask, which
                // could otherwise take bits away.
                std::ofstream(p) << "#!/bin/sh\n";
                ::chmod(p.c_str(), e.what == kind::executable ? 0755 : 0644);
                break;
            case kind::link_to_executable:
                // The target has its own directory and another file name, so a search that
                // resolved the link would return a visibly different path, ending in
                // "targets/real-node".
                make({"targets/real-node", kind::executable});
                fs::create_symlink(root / "targets/real-node", p);
                break;
            case kind::dangling_link:
                // A symbolic link can be made without its target, and no case creates "nowhere",
                // so the link stays dangling.
                fs::create_symlink(root / "nowhere", p);
                break;
        }
    }

    // "@" stands for the scratch root.
    std::optional<std::string> expand(const char* text) const {
        // Null stays apart from the empty string: null means the variable is unset, "" means it is
        // set to nothing, and the search treats the two differently for HOME and PATH.
        if (!text) return std::nullopt;
        std::string out = text;
        // Replaces every mark, so with a root of /tmp/r the text "@/p:@/q" becomes
        // "/tmp/r/p:/tmp/r/q". Searching from the start again ends only because the root's own
        // name contains no "@".
        for (auto at = out.find('@'); at != std::string::npos; at = out.find('@')) out.replace(at, 1, root.string());
        return out;
    }

    fs::path root;
    fs::path saved_cwd;
};

}  // namespace

// One slash separates the parts whether or not the base ends in one, an empty base adds none, and
// an absolute part replaces the base altogether.
TEST(join_path, follows_the_join_rule) {
    static const struct {
        const char* base;
        const char* part;
        const char* joined;
    } cases[] = {
        {"/opt/bin", "vantle-node", "/opt/bin/vantle-node"},
        {"/opt/bin/", "vantle-node", "/opt/bin/vantle-node"},
        {"", "vantle-node", "vantle-node"},
        {"/home/u", ".local/bin", "/home/u/.local/bin"},
        {"/home/u", "/abs", "/abs"},
        {"/", "vantle-node", "/vantle-node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.part);
        EXPECT_EQ(vantle::join_path(c.base, c.part), c.joined);
    }
}

// Most cases either put programs in several places to show which wins, or spoil one place to show
// that the search moves on to the next. The initialisers are positional, so the order of these
// fields is the order of the values in each case.
TEST_F(locator, searches_the_four_places_in_order) {
    static const struct {
        const char* name;
        std::vector<entry> files;
        const char* node_bin;
        // Path of the shell itself, of which only the directory matters:
        // "@/shell/vantle-node-desktop" leads to "@/shell/vantle-node". No case creates the
        // shell's file.
        const char* executable;
        const char* home;
        const char* path;
        const char* expected;  // nullptr: nothing found
    } cases[] = {
        {"VANTLE_NODE_BIN wins over every other place",
         {{"custom/node", kind::executable},
          {"shell/vantle-node", kind::executable},
          {"p/vantle-node", kind::executable}},
         "@/custom/node",
         "@/shell/vantle-node-desktop",
         "@/home",
         "@/p",
         "@/custom/node"},
        {"VANTLE_NODE_BIN missing: skipped silently",
         {{"shell/vantle-node", kind::executable}},
         "@/missing",
         "@/shell/vantle-node-desktop",
         nullptr,
         nullptr,
         "@/shell/vantle-node"},
        {"VANTLE_NODE_BIN a directory: skipped",
         {{"dir", kind::directory}, {"p/vantle-node", kind::executable}},
         "@/dir",
         nullptr,
         nullptr,
         "@/p",
         "@/p/vantle-node"},
        {"VANTLE_NODE_BIN a dangling link: skipped",
         {{"dangling", kind::dangling_link}, {"p/vantle-node", kind::executable}},
         "@/dangling",
         nullptr,
         nullptr,
         "@/p/vantle-node"},
        {"VANTLE_NODE_BIN empty: skipped",
         {{"p/vantle-node", kind::executable}},
         "",
         nullptr,
         nullptr,
         "@/p",
         "@/p/vantle-node"},
        {"VANTLE_NODE_BIN with a tilde is taken literally, under the working directory",
         {{"cwd/~/bin/node", kind::executable}},
         "~/bin/node",
         nullptr,
         "@/home",
         nullptr,
         "~/bin/node"},
        {"execute permission is not the locator's business",
         {{"custom/node", kind::not_executable}},
         "@/custom/node",
         nullptr,
         nullptr,
         nullptr,
         "@/custom/node"},
        {"a link is accepted under its own path, not its target's",
         {{"p/vantle-node", kind::link_to_executable}},
         nullptr,
         nullptr,
         nullptr,
         "@/p",
         "@/p/vantle-node"},
        {"beside the shell wins over ~/.local/bin and PATH",
         {{"shell/vantle-node", kind::executable},
          {"home/.local/bin/vantle-node", kind::executable},
          {"p/vantle-node", kind::executable}},
         nullptr,
         "@/shell/vantle-node-desktop",
         "@/home",
         "@/p",
         "@/shell/vantle-node"},
        {"~/.local/bin wins over PATH",
         {{"home/.local/bin/vantle-node", kind::executable}, {"p/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         "@/home",
         "@/p",
         "@/home/.local/bin/vantle-node"},
        {"HOME ending in a slash gives no doubled slash",
         {{"home/.local/bin/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         "@/home/",
         nullptr,
         "@/home/.local/bin/vantle-node"},
        {"HOME empty means the working directory",
         {{"cwd/.local/bin/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         "",
         nullptr,
         ".local/bin/vantle-node"},
        {"HOME unset: place skipped",
         {{"cwd/.local/bin/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         nullptr},
        {"PATH unset and nothing elsewhere: nothing", {}, nullptr, nullptr, "@/home", nullptr, nullptr},
        {"PATH set but empty tests the working directory",
         {{"cwd/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         nullptr,
         "",
         "vantle-node"},
        {"a leading colon tests the working directory first",
         {{"cwd/vantle-node", kind::executable}, {"p/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         nullptr,
         ":@/p",
         "vantle-node"},
        {"a trailing colon tests the working directory last",
         {{"cwd/vantle-node", kind::executable}, {"p/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         nullptr,
         "@/p:",
         "@/p/vantle-node"},
        {"two colons in a row test the working directory in their place",
         {{"cwd/vantle-node", kind::executable}, {"q/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         nullptr,
         "@/p::@/q",
         "vantle-node"},
        {"the first PATH match wins",
         {{"q/vantle-node", kind::executable}, {"r/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         nullptr,
         "@/p:@/q:@/r",
         "@/q/vantle-node"},
        {"a PATH entry that is a directory named vantle-node is passed over",
         {{"p/vantle-node", kind::directory}, {"q/vantle-node", kind::executable}},
         nullptr,
         nullptr,
         nullptr,
         "@/p:@/q",
         "@/q/vantle-node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty tree; a "p/vantle-node" left by an earlier case could
        // otherwise satisfy a later one.
        fs::remove_all(root);
        fs::create_directories(root / "cwd");
        fs::current_path(root / "cwd");  // the old one went with the tree
        for (const auto& e : c.files) make(e);
        const auto found = vantle::locate_node_program_in({
            .node_bin = expand(c.node_bin),
            .executable_path = expand(c.executable),
            .home = expand(c.home),
            .path = expand(c.path),
        });
        // Both sides are optionals, so a null expectation matches only an empty result. Finds
        // under the working directory are expected as relative paths, such as "vantle-node", and
        // not made absolute.
        EXPECT_EQ(found, expand(c.expected));
    }
}

TEST_F(locator, reads_the_environment_and_treats_non_utf8_node_bin_as_unset) {
    // The byte 0xff cannot occur in UTF-8, which makes the whole name invalid.
    const std::string bad_name = (root / "node\xff").string();
    make({"p/vantle-node", kind::executable});
    // The file really exists, so passing it over can only come from its name and not from a failed
    // lookup.
    std::ofstream(bad_name) << "x";
    ::setenv("VANTLE_NODE_BIN", bad_name.c_str(), 1);
    ::setenv("PATH", (root / "p").c_str(), 1);
    ::unsetenv("HOME");
    const auto found = vantle::locate_node_program();
    ::unsetenv("VANTLE_NODE_BIN");
    EXPECT_EQ(found, (root / "p/vantle-node").string());

    // The counterpart: a name outside ASCII but valid in UTF-8 is accepted. PATH still leads to a
    // program, so this result also shows the variable taking precedence.
    const std::string good_name = (root / "nöde").string();
    std::ofstream(good_name) << "x";
    ::setenv("VANTLE_NODE_BIN", good_name.c_str(), 1);
    EXPECT_EQ(vantle::locate_node_program(), good_name);
    ::unsetenv("VANTLE_NODE_BIN");
}

TEST(running_executable, is_an_absolute_path_to_this_test) {
    const auto self = vantle::running_executable_path();
    // Stops the test here when there is no path, because the lines below dereference the optional.
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->front(), '/');
    // Tied to the file name of the test program; renaming that program means changing this text.
    EXPECT_EQ(fs::path(*self).filename(), "vantle_unit_tests");
}
