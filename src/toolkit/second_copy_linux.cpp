// The X11 start-up sequence's end, as a second copy sends it: through
// libxcb, loaded only when there is a sequence to end, rather than a
// toolkit, which would cost the second copy more than the rest of its life.

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "toolkit/second_copy.h"

namespace vantle::toolkit {
namespace {

// The few calls this needs, looked up in the library once it is loaded.
struct xcb_calls {
    decltype(&xcb_connect) connect = nullptr;
    decltype(&xcb_connection_has_error) has_error = nullptr;
    decltype(&xcb_get_setup) get_setup = nullptr;
    decltype(&xcb_setup_roots_iterator) roots = nullptr;
    decltype(&xcb_screen_next) next_screen = nullptr;
    decltype(&xcb_generate_id) generate_id = nullptr;
    decltype(&xcb_create_window) create_window = nullptr;
    decltype(&xcb_intern_atom) intern_atom = nullptr;
    decltype(&xcb_intern_atom_reply) intern_atom_reply = nullptr;
    decltype(&xcb_send_event) send_event = nullptr;
    decltype(&xcb_get_input_focus) get_input_focus = nullptr;
    decltype(&xcb_get_input_focus_reply) get_input_focus_reply = nullptr;
    decltype(&xcb_disconnect) disconnect = nullptr;

    bool load(void* library) {
        const auto find = [library](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(library, name));
            return call != nullptr;
        };
        return find(connect, "xcb_connect") && find(has_error, "xcb_connection_has_error") &&
               find(get_setup, "xcb_get_setup") && find(roots, "xcb_setup_roots_iterator") &&
               find(next_screen, "xcb_screen_next") && find(generate_id, "xcb_generate_id") &&
               find(create_window, "xcb_create_window") && find(intern_atom, "xcb_intern_atom") &&
               find(intern_atom_reply, "xcb_intern_atom_reply") && find(send_event, "xcb_send_event") &&
               find(get_input_focus, "xcb_get_input_focus") &&
               find(get_input_focus_reply, "xcb_get_input_focus_reply") && find(disconnect, "xcb_disconnect");
    }
};

// The protocol's message: a space, a quote or a backslash in a value is
// escaped with a backslash.
std::string removal_message(const char* id) {
    std::string message = "remove: ID=";
    for (const char* c = id; *c; ++c) {
        if (*c == ' ' || *c == '"' || *c == '\\') message += '\\';
        message += *c;
    }
    return message;
}

xcb_atom_t atom(const xcb_calls& x, xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        x.intern_atom_reply(connection, x.intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

void send_removal(const xcb_calls& x, xcb_connection_t* connection, int screen_number, const char* id) {
    xcb_screen_iterator_t screens = x.roots(x.get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) x.next_screen(&screens);
    if (screens.rem <= 0) return;
    const xcb_window_t root = screens.data->root;
    // The pieces of one message are told apart from others' by the window
    // they come from: one of this copy's own, never shown.
    const xcb_window_t window = x.generate_id(connection);
    const std::uint32_t override_redirect = 1;
    x.create_window(connection, XCB_COPY_FROM_PARENT, window, root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
    const xcb_atom_t begin = atom(x, connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(x, connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;

    // In pieces of 20 bytes, the first under its own type; the closing zero
    // byte is part of the message.
    const std::string message = removal_message(id);
    const std::size_t length = message.size() + 1;
    for (std::size_t offset = 0; offset < length; offset += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = offset == 0 ? begin : more;
        std::memcpy(event.data.data8, message.c_str() + offset, std::min<std::size_t>(20, length - offset));
        x.send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    // A round trip: the process ends right after, and the message must be
    // through before its connection goes.
    std::free(x.get_input_focus_reply(connection, x.get_input_focus(connection), nullptr));
}

}  // namespace

void complete_startup_notification() {
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    if (!id || !*id) return;
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    xcb_calls x;
    if (!x.load(library)) return;
    int screen_number = 0;
    xcb_connection_t* connection = x.connect(nullptr, &screen_number);
    if (!x.has_error(connection)) send_removal(x, connection, screen_number, id);
    x.disconnect(connection);
}

// The launch's token, which the first copy presents with, is the
// hand-over on Linux.
bool yield_activation_to(pid_t) { return false; }

}  // namespace vantle::toolkit
