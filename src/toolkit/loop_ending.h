#pragma once

// How the toolkit ends its loop when the shell ends, whatever runs inside
// it: the loops inside the main one end first, the innermost first, since
// wx's request to end a loop reaches only its own. A decision that needs no
// toolkit, so that every platform takes the same one and a test without a
// display reaches it.

namespace vantle::toolkit {

struct running_loops {
    // A loop of the toolkit's own inside the main one (a modal dialog's).
    bool nested_toolkit_loop = false;
    // A modal run the toolkit did not start, inside its innermost loop: on
    // macOS AppKit's modal session (a page's alert or confirm), on Linux a
    // GTK dialog's own loop.
    bool foreign_modal = false;
    // The ending answered a dialog of the page's (page_dialogs.h), and the
    // page has not yet had its turn to act on that answer.
    bool page_answer_unseen = false;
};

enum class ending_step {
    end_foreign_modal,   // then the ending is carried on from the loop it returns to
    end_innermost_loop,  // its end turns the loop outside it, which carries the ending on
    let_page_act,        // the ending is carried on once the page has had its turn
    end_main_loop,
};

ending_step next_ending_step(const running_loops& loops);

}  // namespace vantle::toolkit
