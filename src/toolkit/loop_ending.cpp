#include "toolkit/loop_ending.h"

namespace vantle::toolkit {

ending_step next_ending_step(const running_loops& loops) {
    // A foreign modal run sits inside the innermost loop of the toolkit's:
    // it goes first, and the toolkit's loop cannot even see the request
    // to end while it runs.
    if (loops.foreign_modal) return ending_step::end_foreign_modal;
    if (loops.nested_toolkit_loop) return ending_step::end_innermost_loop;
    // Only with every loop ended has every answer reached the page.
    if (loops.page_answer_unseen) return ending_step::let_page_act;
    return ending_step::end_main_loop;
}

}  // namespace vantle::toolkit
