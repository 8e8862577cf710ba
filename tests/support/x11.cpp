#include "support/x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <thread>

#include "support/wait.h"

namespace vantle::testing {

x_display::x_display(const char* name) {
    display_ = XOpenDisplay(name);
    if (!display_) throw std::runtime_error(std::string("cannot open the X display ") + (name ? name : "of DISPLAY"));
    // Windows come and go under the test's feet (a killed shell's, say); a
    // request about one that is gone must read as "nothing", not end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

x_display::~x_display() { XCloseDisplay(display_); }

Atom x_display::atom(const char* name) { return XInternAtom(display_, name, False); }

std::vector<unsigned long> x_display::cardinal_property(Window w, const char* name, Atom type) {
    Atom actual_type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display_, w, atom(name), 0, 1 << 22, False, type, &actual_type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        auto* values = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

std::string x_display::title(Window w) { return text_property(w, "_NET_WM_NAME"); }

std::string x_display::text_property(Window w, const char* name) {
    Atom actual_type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, w, atom(name), 0, 1024, False, atom("UTF8_STRING"), &actual_type, &format, &count,
                           &after, &data) == Success &&
        data)
        out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
}

std::vector<Window> x_display::windows_titled(const std::string& wanted) {
    std::vector<Window> out;
    for (unsigned long w : cardinal_property(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW))
        if (title(w) == wanted) out.push_back(w);
    return out;
}

std::vector<std::string> x_display::client_titles() {
    std::vector<std::string> out;
    for (unsigned long w : cardinal_property(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW))
        out.push_back(title(w));
    return out;
}

std::optional<Window> x_display::wait_for_window(const std::string& wanted, std::chrono::milliseconds at_most) {
    std::vector<Window> found;
    if (!wait_until(at_most, [&] { return !(found = windows_titled(wanted)).empty(); })) return std::nullopt;
    return found.front();
}

size2 x_display::inner_size(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    return {a.width, a.height};
}

std::optional<size2> x_display::min_size(Window w) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize)) return std::nullopt;
    return size2{hints.min_width, hints.min_height};
}

bool x_display::is_minimised(Window w) {
    for (unsigned long state : cardinal_property(w, "_NET_WM_STATE", XA_ATOM))
        if (state == atom("_NET_WM_STATE_HIDDEN")) return true;
    return false;
}

Window x_display::active_window() {
    auto values = cardinal_property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return values.empty() ? None : values.front();
}

std::vector<unsigned long> x_display::icon_data(Window w) { return cardinal_property(w, "_NET_WM_ICON", XA_CARDINAL); }

std::vector<size2> x_display::icon_sizes(Window w) {
    std::vector<size2> out;
    const auto data = icon_data(w);
    for (size_t i = 0; i + 2 <= data.size();) {
        const size2 s{static_cast<int>(data[i]), static_cast<int>(data[i + 1])};
        out.push_back(s);
        i += 2 + static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    }
    return out;
}

void x_display::client_message(Window w, const char* type, std::vector<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    for (size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display_);
}

Window x_display::open_other_window(const std::string& title) {
    const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1000, 1000, 0, 0, 0xffffff);
    Xutf8SetWMProperties(display_, w, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
    XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XMapRaised(display_, w);
    XSync(display_, False);
    wait_until(std::chrono::seconds(2), [&] { return !windows_titled(title).empty(); });
    activate(w);
    wait_until(std::chrono::seconds(2), [&] { return active_window() == w; });
    return w;
}

unsigned long x_display::pixel(Window w, int x, int y) {
    XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0UL;
    const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
}

void x_display::minimise(Window w) {
    XIconifyWindow(display_, w, DefaultScreen(display_));
    XFlush(display_);
}

void x_display::activate(Window w) { client_message(w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0}); }

void x_display::request_size(Window w, size2 size) {
    // gravity default, width and height given, from a pager-like source
    client_message(w, "_NET_MOVERESIZE_WINDOW", {(1L << 10) | (1L << 11) | (2L << 12), 0, 0, size.width, size.height});
}

void x_display::close(Window w) { client_message(w, "_NET_CLOSE_WINDOW", {CurrentTime, 2}); }

void x_display::deliver_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    // Once this returns, the event waits in the window's connection.
    XSync(display_, False);
}

void x_display::sync() { XSync(display_, False); }

std::pair<std::string, std::string> x_display::wm_class(Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display_, w, &hint)) return {};
    std::pair<std::string, std::string> out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
}

std::string x_display::window_manager_name() {
    const auto check = cardinal_property(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return check.empty() ? "" : title(check.front());
}

std::optional<Window> x_display::find_client_window(const std::string& title_wanted) {
    std::vector<Window> pending{DefaultRootWindow(display_)};
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        if (w != DefaultRootWindow(display_) && title(w) == title_wanted) return w;
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &count) && children) {
            pending.insert(pending.end(), children, children + count);
            XFree(children);
        }
    }
    return std::nullopt;
}

bool x_display::is_iconic(Window w) {
    const auto state = cardinal_property(w, "WM_STATE", atom("WM_STATE"));
    return !state.empty() && state.front() == IconicState;
}

bool x_display::has_wm_state(Window w) { return !cardinal_property(w, "WM_STATE", atom("WM_STATE")).empty(); }

bool x_display::is_within(Window w, Window ancestor) {
    for (int depth = 0; w != None && depth < 64; ++depth) {
        if (w == ancestor) return true;
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (w == root) return false;
        w = parent;
    }
    return false;
}

Window x_display::input_focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

bool x_display::window_manager_offers(const char* hint) {
    const Atom wanted = atom(hint);
    for (const unsigned long a : cardinal_property(DefaultRootWindow(display_), "_NET_SUPPORTED", XA_ATOM))
        if (a == wanted) return true;
    return false;
}

void x_display::broadcast_startup_message(const std::string& message) {
    // As the startup-notification protocol has it: 20 bytes an event from a
    // window of the sender's, the first marked as the beginning, the text
    // ended by a zero byte.
    const Window sender = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -100, -100, 1, 1, 0, 0, 0);
    const std::string text = message + std::string(1, '\0');
    for (size_t at = 0; at < text.size(); at += 20) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = sender;
        e.xclient.message_type = atom(at == 0 ? "_NET_STARTUP_INFO_BEGIN" : "_NET_STARTUP_INFO");
        e.xclient.format = 8;
        text.copy(e.xclient.data.b, 20, at);
        XSendEvent(display_, DefaultRootWindow(display_), False, PropertyChangeMask, &e);
    }
    XDestroyWindow(display_, sender);
    XSync(display_, False);
}

std::vector<std::string> x_display::startup_messages() {
    if (!watching_startup_) {
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        XSync(display_, False);
        watching_startup_ = true;
    }
    const Atom begin = atom("_NET_STARTUP_INFO_BEGIN"), more = atom("_NET_STARTUP_INFO");
    while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type != ClientMessage || (e.xclient.message_type != begin && e.xclient.message_type != more)) continue;
        std::string& text = partial_startup_[e.xclient.window];
        if (e.xclient.message_type == begin) text.clear();
        const std::string chunk(e.xclient.data.b, 20);
        const auto end = chunk.find('\0');
        text += chunk.substr(0, end);
        if (end != std::string::npos) {
            startup_messages_.push_back(text);
            partial_startup_.erase(e.xclient.window);
        }
    }
    return startup_messages_;
}

}  // namespace vantle::testing
