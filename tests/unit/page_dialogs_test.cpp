// The page's dialogs as a quit meets them: what a prompt answers, and when
// the shell waits for the page to act on an answer before it ends.

#include "web_view/page_dialogs.h"

#include <gtest/gtest.h>

namespace vantle::web_view {
namespace {

TEST(page_dialogs, a_prompt_gives_the_page_text_only_for_ok) {
    EXPECT_EQ(prompt_answer(true, "typed"), "typed");
    EXPECT_EQ(prompt_answer(true, ""), "") << "OK on an empty field is an empty string, not null";
    EXPECT_EQ(prompt_answer(false, "typed"), std::nullopt) << "Cancel is null, whatever the field held";
    EXPECT_EQ(prompt_answer(false, ""), std::nullopt);
}

// Each row: what happened before the shell began to end, and what the
// ending then does.
TEST(page_dialogs, the_ending_answers_an_open_dialog_and_lets_the_page_act_once) {
    enum class before { nothing, open, answered_by_user };
    const struct {
        const char* what;
        before state;
        bool answer_now;
    } cases[] = {
        {"no dialog", before::nothing, false},
        {"a dialog open", before::open, true},
        {"a dialog the user answered", before::answered_by_user, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page_dialog_watch watch;
        if (c.state != before::nothing) {
            EXPECT_TRUE(watch.shown());
        }
        if (c.state == before::answered_by_user) watch.answered();
        EXPECT_FALSE(watch.answer_unseen()) << "an answer before the ending needs no wait";
        EXPECT_EQ(watch.ending_begins(), c.answer_now);
        EXPECT_FALSE(watch.ending_begins()) << "the ending begins once";
        if (c.answer_now) watch.answered();
        EXPECT_EQ(watch.answer_unseen(), c.answer_now);
        watch.page_acted();
        EXPECT_FALSE(watch.answer_unseen()) << "the page gets one turn, so the ending goes on";
    }
}

// On macOS a dialog runs in a modal loop that the ending ends: its answer
// comes after the ending began, and the page gets its turn for it.
TEST(page_dialogs, an_answer_from_a_modal_loop_the_ending_ended_waits_for_the_page) {
    page_dialog_watch watch;
    EXPECT_TRUE(watch.shown());
    EXPECT_TRUE(watch.ending_begins());
    EXPECT_FALSE(watch.answer_unseen()) << "not until the loop has given the answer";
    watch.answered();
    EXPECT_TRUE(watch.answer_unseen());
}

// A page that answers a dialog with another (if (!confirm(…)) alert(…), or
// a loop of them) shows nothing more once the shell ends, and holds the
// ending for one turn only.
TEST(page_dialogs, a_dialog_after_the_ending_began_is_never_shown_and_never_holds_the_ending) {
    page_dialog_watch watch;
    EXPECT_TRUE(watch.shown());
    EXPECT_TRUE(watch.ending_begins());
    watch.answered();
    watch.page_acted();
    for (int again = 0; again < 3; ++again) {
        EXPECT_FALSE(watch.shown()) << "answered at once as Cancel, unseen";
        watch.answered();
        EXPECT_FALSE(watch.answer_unseen()) << "the page had its turn";
    }
}

}  // namespace
}  // namespace vantle::web_view
