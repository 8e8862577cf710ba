#pragma once

// The bar across the top of the window, as browsers have one: what the
// shell refused the page, or could not do for it, in one short sentence
// by kind, never with the address (which is the page's to make up). One
// at a time; the same again while the bar is up counts up instead of
// stacking. It never takes the keyboard and never opens a dialog; it
// closes on a click and by itself a few seconds after it last changed.

#include <chrono>
#include <optional>
#include <string>

namespace vantle::web_view {

enum class refusal {
    popup,                // a window the page opened on its own
    move_elsewhere,       // the page moving to another site on its own
    link_kind,            // a link of a kind nothing here opens (`scheme`)
    desktop_failed,       // the desktop could not open a link (`scheme`)
    page_reloaded,        // the page's process ended, and the page was loaded again
    page_over_memory,     // the same, the engine having ended it past its memory limit
    download_unasked,     // a download with no click or key of the user's behind it
    download_impossible,  // this system cannot save a download
};

struct bar_news {
    refusal what;
    std::string scheme;  // "ssh", "mailto": for the kinds that say one
    bool operator==(const bar_news&) const = default;
};

// The sentence for `count` of the same news.
std::string bar_sentence(const bar_news& news, int count);

class notice_bar {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds shown_for{8};

    // The bar hears `news`: the sentence it shows from now until
    // `shown_for` on (or a click).
    std::string heard(const bar_news& news, clock::time_point now);
    // The user closed it.
    void closed() { shown_.reset(); }

private:
    struct shown {
        bar_news news;
        int count = 0;
        clock::time_point until;
    };
    std::optional<shown> shown_;
};

}  // namespace vantle::web_view
