/*
 * Words what the bar says and counts repeats: heard() decides whether news continues the line that
 * is up or replaces it, then has bar_sentence() phrase the result.
 */
#include "web_view/notice_bar.h"

namespace vantle::web_view {

std::string bar_sentence(const bar_news& news, int count) {
    const std::string n = std::to_string(count);
    // Zero counts as one, so the singular wording never shows a number.
    const bool one = count <= 1;
    const std::string times = one ? "" : " (" + n + " times)";
    switch (news.what) {
        case refusal::popup:
            return one ? "Pop-up refused: the page opened a window on its own."
                       : n + " pop-ups refused: the page opened windows on its own.";
        case refusal::move_elsewhere:
            return "The page tried to go to another site on its own and stays here" + times + ".";
        case refusal::link_kind:
            return news.scheme.empty() ? "This window does not open links without a scheme" + times + "."
                                       : "This window does not open " + news.scheme + ": links" + times + ".";
        case refusal::desktop_failed:
            return "The desktop has no program that could open this " + news.scheme + ": link" + times + ".";
        case refusal::page_reloaded:
            return "The page stopped and was loaded again" + times + ".";
        case refusal::page_over_memory:
            return "The page used too much memory and was loaded again" + times + ".";
        case refusal::download_unasked:
            return one ? "Download refused: the page started it without a click of yours."
                       : n + " downloads refused: the page started them without a click of yours.";
        case refusal::download_impossible:
            return "This system cannot save the page's downloads" + times + ".";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {};
}

std::string notice_bar::heard(const bar_news& news, clock::time_point now) {
    // Kind and scheme must both match, so a refused "ssh" link after a "mailto" one starts at 1
    // again.
    if (shown_ && shown_->news == news && now < shown_->until)
        ++shown_->count;
    else
        shown_ = shown{.news = news, .count = 1};
    // Each repeat renews the full time: the same news at 0 s and 5 s counts 2 and lasts until 13
    // s; at 13 s exactly it starts over at 1.
    shown_->until = now + shown_for;
    return bar_sentence(shown_->news, shown_->count);
}

}  // namespace vantle::web_view
