/*
 * Tracks a page dialog from shown to answered, and whether the ending must wait for it.
 */
#include "web_view/page_dialogs.h"

#include <utility>

namespace vantle::web_view {

std::optional<std::string> prompt_answer(bool chose_ok, std::string typed) {
    if (!chose_ok) return std::nullopt;
    return typed;
}

bool page_dialog_watch::shown() {
    if (ending_) return false;
    open_ = true;
    return true;
}

void page_dialog_watch::answered() {
    open_ = false;
    if (ending_ && !acted_) unseen_ = true;
}

bool page_dialog_watch::ending_begins() {
    // The flag is set before an open dialog is answered, so answered() then counts that answer as
    // unseen.
    if (std::exchange(ending_, true)) return false;
    return open_;
}

}  // namespace vantle::web_view
