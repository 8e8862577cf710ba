#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vantle::testing {

struct size2 {
    int width = 0;
    int height = 0;
    friend bool operator==(const size2&, const size2&) = default;
    friend std::ostream& operator<<(std::ostream& out, const size2& s) { return out << s.width << "x" << s.height; }
};

// The test's own connection to the X server that the shell runs on, and
// what a user (or the window manager) sees of its windows.
class x_display {
public:
    // The display named (":8"), or the one DISPLAY names.
    explicit x_display(const char* name = nullptr);
    ~x_display();
    x_display(const x_display&) = delete;
    x_display& operator=(const x_display&) = delete;

    // Top-level client windows the window manager manages, with this title.
    std::vector<Window> windows_titled(const std::string& title);
    // The titles of every window the window manager lists.
    std::vector<std::string> client_titles();
    std::optional<Window> wait_for_window(const std::string& title, std::chrono::milliseconds at_most);

    std::string title(Window w);
    // A UTF8_STRING property (_NET_STARTUP_ID, ...), or "".
    std::string text_property(Window w, const char* name);
    size2 inner_size(Window w);
    std::optional<size2> min_size(Window w);
    bool is_minimised(Window w);
    Window active_window();
    // _NET_WM_ICON: (width, height) of each icon image it carries.
    std::vector<size2> icon_sizes(Window w);
    std::vector<unsigned long> icon_data(Window w);
    // WM_CLASS: instance and class.
    std::pair<std::string, std::string> wm_class(Window w);
    // The running window manager's name (_NET_SUPPORTING_WM_CHECK), or "".
    std::string window_manager_name();
    // For a window manager that knows only ICCCM (no _NET_CLIENT_LIST, no
    // _NET_WM_STATE): the client window titled `title`, wherever the
    // manager put it; its WM_STATE is iconic; the window with the keyboard.
    std::optional<Window> find_client_window(const std::string& title);
    bool is_iconic(Window w);
    bool has_wm_state(Window w);
    Window input_focus();
    // Whether `w` is `ancestor` or lies within it.
    bool is_within(Window w, Window ancestor);
    // Whether the root's _NET_SUPPORTED lists `hint`: what the window
    // manager says it offers, and what GTK believes of it.
    bool window_manager_offers(const char* hint);

    // Start-up notification as a launcher sees it: messages broadcast on
    // the root window ("new: ID=...", "remove: ID=...").
    void broadcast_startup_message(const std::string& message);
    // Every message broadcast since the first call, in order.
    std::vector<std::string> startup_messages();

    // A plain top-level window of another program, shown and made active.
    Window open_other_window(const std::string& title);
    // The colour of one pixel of the window's content, as 0xRRGGBB.
    unsigned long pixel(Window w, int x, int y);
    void minimise(Window w);
    void activate(Window w);
    void request_size(Window w, size2 size);
    void close(Window w);  // as the title bar's close button does
    // What the window manager then sends the window itself: the close
    // reaches the window's program with nothing in between.
    void deliver_close(Window w);
    void sync();

private:
    Atom atom(const char* name);
    std::vector<unsigned long> cardinal_property(Window w, const char* name, Atom type);
    void client_message(Window w, const char* type, std::vector<long> data);

    Display* display_ = nullptr;
    bool watching_startup_ = false;
    std::map<Window, std::string> partial_startup_;
    std::vector<std::string> startup_messages_;
};

}  // namespace vantle::testing
