#pragma once

// A file the user saves from the node's page: when a response is a file to
// save rather than a page to show, what the file may be called, where its
// data goes until it is whole, and what the window says of it meanwhile
// and at its end. The page never learns where a file went: a download is
// no way for it to reach the disk.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::web_view {

// Whether a response the window was about to show is a file to save: the
// server sends it as an attachment (Content-Disposition), or the engine
// cannot show its type.
bool response_is_download(bool engine_can_show, std::string_view content_disposition);

// The name the server or the page suggests, made a plain file name in the
// folder the user chooses: no folder separators and no "..", no control or
// bidirectional-override character, no leading dot (a hidden file), at
// most most_name_bytes of UTF-8 with its extension kept; fallback_name
// when nothing is left.
inline constexpr std::size_t most_name_bytes = 200;
inline constexpr std::string_view fallback_name = "download";
std::string safe_file_name(std::string_view suggested);

// Where the data goes until it is whole: a hidden name beside the chosen
// one, unique by `unique`, renamed to the chosen name only once complete.
std::string temporary_name(std::string_view chosen_name, std::string_view unique);

// The folder the Save dialog opens in: the desktop's own Downloads folder
// where it has one that exists, else the home.
std::string download_folder(const std::optional<std::string>& desktop_downloads, std::string_view home);

// The file's last path component: what the window calls a download.
std::string shown_name(std::string_view path);

// What the window says of a download: its progress (a percentage where the
// size is known), and its end.
std::string download_progress_words(std::string_view name, std::uint64_t received, std::optional<std::uint64_t> size);
std::string download_saved_words(std::string_view name);
std::string download_failed_words(std::string_view name, std::string_view why);
std::string download_stopped_words(std::string_view name);

// Progress shows only for a download that has lasted this long: a short
// one says only that it was saved.
inline constexpr std::chrono::milliseconds progress_shown_after{1000};
// How often the progress is told again.
inline constexpr std::chrono::milliseconds progress_every{250};

}  // namespace vantle::web_view
