#pragma once

// The page's own dialogs (alert, confirm, prompt) as the shell's ending
// meets them. A quit answers an open one as its Cancel would, and the
// shell ends only once the page has had its turn to act on that answer (a
// page that reports what it got gets it reported), or a second on. What
// each engine calls a dialog being shown and answered is translated into
// this; what it means is decided here, so that every platform does the
// same.

#include <optional>
#include <string>

namespace vantle::web_view {

// What a page's prompt() gets: the text only when the user chose OK; on
// Cancel, on closing the dialog, and on a quit, null.
std::optional<std::string> prompt_answer(bool chose_ok, std::string typed);

class page_dialog_watch {
public:
    // A dialog of the page's is to be shown. False once the shell is
    // ending: the view answers it at once as Cancel, and shows nothing.
    bool shown();
    // Its answer has gone to the page (the user's, or the ending's).
    void answered();

    // The shell begins to end (the first call only). True when a dialog is
    // open: where it has no loop of its own (WebKitGTK draws it in the
    // view), the view answers it as Cancel now; one shown in a modal run is
    // answered as the ending ends that run.
    bool ending_begins();

    // Whether an answer went to the page since the ending began that the
    // page has not yet had its turn to act on.
    bool answer_unseen() const { return unseen_; }
    // The page has had its turn (or the time for it is over). It gets one:
    // a page that answers a dialog with another never holds the ending.
    void page_acted() {
        unseen_ = false;
        acted_ = true;
    }

private:
    bool open_ = false;
    bool ending_ = false;
    bool unseen_ = false;
    bool acted_ = false;
};

}  // namespace vantle::web_view
