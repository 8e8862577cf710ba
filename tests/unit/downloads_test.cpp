// What a saved file may be called, where its data waits until it is whole,
// what the window says of it, and the bar that says what was refused.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/processes.h"
#include "web_view/downloads.h"
#include "web_view/notice_bar.h"

namespace vantle::web_view {
namespace {

// A name comes from the server or the page: a fault here writes outside the
// folder the user chose, hides the file, or shows it under a name that
// reads as something else.
TEST(downloads, a_suggested_name_becomes_a_plain_file_name) {
    const std::string long_base(300, 'a');
    const std::string long_accented = std::string(150, 'a') + "\xC3\xA9\xC3\xA9";  // é at the cut
    static const struct {
        const char* what;
        std::string suggested;
        std::string safe;
    } cases[] = {
        {"a plain name", "backup.tar", "backup.tar"},
        {"folder separators", "../../etc/passwd", "_._etc_passwd"},
        {"dots in a row", "a..b...c", "a.b.c"},
        {"a backslash", "..\\windows\\win.ini", "_windows_win.ini"},
        {"only dots", "..", "download"},
        {"a leading dot", ".bashrc", "bashrc"},
        {"control characters", "re\x01po\nrt\x7F.pdf", "report.pdf"},
        {"a bidirectional override",
         "invoice\xE2\x80\xAE"
         "fdp.exe",
         "invoicefdp.exe"},
        {"an isolate and a mark",
         "a\xE2\x81\xA6"
         "b\xE2\x80\x8F.txt",
         "ab.txt"},
        {"C1 controls", "x\xC2\x85y.txt", "xy.txt"},
        {"empty", "", "download"},
        {"blanks and dots only", " . . ", "download"},
        {"trailing blanks and dots", "notes.txt. ", "notes.txt"},
        {"non-ASCII kept", "Übersicht – café.csv", "Übersicht – café.csv"},
        {"not UTF-8", "bad\xFF.bin", "bad\xEF\xBF\xBD.bin"},
        {"very long, the extension kept", long_base + ".tar.gz", std::string(197, 'a') + ".gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string safe = safe_file_name(c.suggested);
        EXPECT_EQ(safe, c.safe);
        EXPECT_LE(safe.size(), most_name_bytes);
    }
    // Never a character cut in two.
    const std::string cut = safe_file_name(long_accented + std::string(100, 'b'));
    EXPECT_LE(cut.size(), most_name_bytes);
    EXPECT_EQ(safe_file_name(cut), cut);
}

TEST(downloads, the_data_waits_under_a_hidden_name_beside_the_chosen_one) {
    EXPECT_EQ(temporary_name("backup.tar", "1f2e"), ".backup.tar.1f2e.part");
    // A name the user typed may be as long as a file system allows; with
    // the engine's own suffix the hidden one still fits in 255 bytes.
    EXPECT_LE(temporary_name(std::string(255, 'x'), "0123456789abcdef0123").size() + std::string(".wkdownload").size(),
              255u);
}

TEST(downloads, a_file_to_save_is_an_attachment_or_a_type_the_engine_cannot_show) {
    EXPECT_TRUE(response_is_download(true, "attachment; filename=\"a.json\""));
    EXPECT_TRUE(response_is_download(true, " Attachment "));
    EXPECT_TRUE(response_is_download(false, ""));
    EXPECT_FALSE(response_is_download(true, "inline; filename=\"a.pdf\""));
    EXPECT_FALSE(response_is_download(true, ""));
    EXPECT_FALSE(response_is_download(true, "attachmentish"));
}

TEST(downloads, the_save_dialog_opens_in_the_desktops_downloads_folder_or_the_home) {
    const auto home = testing::make_temp_dir();
    std::filesystem::create_directories(home / "Downloads");
    EXPECT_EQ(download_folder((home / "Downloads").string(), home.string()), (home / "Downloads").string());
    EXPECT_EQ(download_folder((home / "Gone").string(), home.string()), home.string()) << "named but missing";
    EXPECT_EQ(download_folder(std::nullopt, home.string()), home.string());
    EXPECT_EQ(download_folder("", home.string()), home.string());
}

TEST(downloads, the_window_says_how_far_a_download_is_and_how_it_ended) {
    EXPECT_EQ(download_progress_words("backup.tar", 943719, 2097152), "Saving backup.tar: 45% of 2.1 MB");
    EXPECT_EQ(download_progress_words("backup.tar", 2097152, 2097152), "Saving backup.tar: 100% of 2.1 MB");
    EXPECT_EQ(download_progress_words("log.txt", 1234, std::nullopt), "Saving log.txt: 1.2 kB so far");
    EXPECT_EQ(download_progress_words("log.txt", 12, std::nullopt), "Saving log.txt: 12 bytes so far");
    EXPECT_EQ(download_saved_words("backup.tar"), "Saved backup.tar");
    EXPECT_EQ(download_failed_words("backup.tar", "Connection terminated"),
              "Could not save backup.tar: Connection terminated");
    EXPECT_EQ(download_stopped_words("backup.tar"), "Stopped saving backup.tar; nothing was kept");
}

// The same refusal again while the bar is up counts up instead of
// stacking; once the bar has gone, or the user closed it, it starts over.
TEST(notice_bar, the_same_refusal_counts_up_while_the_bar_is_up) {
    using namespace std::chrono_literals;
    notice_bar bar;
    const auto t = notice_bar::clock::now();
    const bar_news popup{.what = refusal::popup};
    EXPECT_EQ(bar.heard(popup, t), "Pop-up refused: the page opened a window on its own.");
    EXPECT_EQ(bar.heard(popup, t + 2s), "2 pop-ups refused: the page opened windows on its own.");
    EXPECT_EQ(bar.heard(popup, t + 9s), "3 pop-ups refused: the page opened windows on its own.")
        << "each one keeps the bar up";
    const bar_news ssh{.what = refusal::link_kind, .scheme = "ssh"};
    EXPECT_EQ(bar.heard(ssh, t + 10s), "This window does not open ssh: links.") << "another kind replaces it";
    EXPECT_EQ(bar.heard(ssh, t + 11s), "This window does not open ssh: links (2 times).");
    EXPECT_EQ(bar.heard(ssh, t + 30s), "This window does not open ssh: links.") << "the bar had gone";
    bar.closed();
    EXPECT_EQ(bar.heard(ssh, t + 31s), "This window does not open ssh: links.") << "the user closed it";
    EXPECT_EQ(bar.heard({.what = refusal::link_kind, .scheme = "file"}, t + 32s),
              "This window does not open file: links.");
}

}  // namespace
}  // namespace vantle::web_view
