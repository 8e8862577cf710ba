#include "support/accessibility.h"

#include <atspi/atspi.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "support/wait.h"

namespace vantle::testing {
namespace {

void ensure_started() {
    static const bool started = [] {
        atspi_init();
        return true;
    }();
    (void)started;
}

std::string text_of(AtspiAccessible* object) {
    std::string out;
    if (gchar* name = atspi_accessible_get_name(object, nullptr)) {
        if (*name) out += std::string(name) + "\n";
        g_free(name);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
        const gint count = atspi_text_get_character_count(text, nullptr);
        if (gchar* all = atspi_text_get_text(text, 0, count, nullptr)) {
            if (*all) out += std::string(all) + "\n";
            g_free(all);
        }
        g_object_unref(text);
    }
    return out;
}

// Visits the object and everything below it, deepest last; stops where
// `visit` says so.
bool walk(AtspiAccessible* object, const std::function<bool(AtspiAccessible*)>& visit, int depth = 0) {
    if (depth > 64) return true;
    if (!visit(object)) return false;
    const gint children = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child) continue;
        const bool go_on = walk(child, visit, depth + 1);
        g_object_unref(child);
        if (!go_on) return false;
    }
    return true;
}

// The application's object on the desktop, or nothing.
AtspiAccessible* application_named(const std::string& application) {
    ensure_started();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        gchar* name = atspi_accessible_get_name(app, nullptr);
        if (name && application == name)
            found = app;
        else
            g_object_unref(app);
        g_free(name);
    }
    g_object_unref(desktop);
    return found;
}

}  // namespace

namespace {

bool showing(AtspiAccessible* object) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states) g_object_unref(states);
    return shown;
}

std::string text_below(const std::string& application, bool only_shown) {
    AtspiAccessible* app = application_named(application);
    if (!app) return "";
    std::string out;
    walk(app, [&](AtspiAccessible* object) {
        // Within a hidden object, nothing shows either.
        if (only_shown && atspi_accessible_get_role(object, nullptr) != ATSPI_ROLE_APPLICATION && !showing(object))
            return true;
        out += text_of(object);
        return true;
    });
    g_object_unref(app);
    return out;
}

}  // namespace

std::string accessible_text(const std::string& application) { return text_below(application, false); }

std::string shown_text(const std::string& application) { return text_below(application, true); }

std::string wait_for_accessible_text(const std::string& application, const std::string& words,
                                     std::chrono::milliseconds at_most) {
    std::string said;
    wait_until(
        at_most, [&] { return (said = accessible_text(application)).find(words) != std::string::npos; },
        std::chrono::milliseconds(100));
    return said;
}

namespace {

// Calls `visit` for each of the application's objects of `role` named
// `name`, until it says to stop.
void visit_named(const std::string& application, AtspiRole role, const std::string& name,
                 const std::function<bool(AtspiAccessible*)>& visit) {
    AtspiAccessible* app = application_named(application);
    if (!app) return;
    walk(app, [&](AtspiAccessible* object) {
        if (atspi_accessible_get_role(object, nullptr) != role) return true;
        gchar* own = atspi_accessible_get_name(object, nullptr);
        const bool wanted = own && name == own;
        g_free(own);
        return !wanted || visit(object);
    });
    g_object_unref(app);
}

// Does the first action of the object of `role` named `name` that can be
// acted on.
bool act_on(const std::string& application, AtspiRole role, const std::string& name) {
    bool done = false;
    visit_named(application, role, name, [&](AtspiAccessible* object) {
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        const bool enabled = !states || atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE);
        if (states) g_object_unref(states);
        if (!enabled) return true;
        if (AtspiAction* action = atspi_accessible_get_action_iface(object)) {
            done = atspi_action_do_action(action, 0, nullptr);
            g_object_unref(action);
        }
        return false;
    });
    return done;
}

// Clicks the middle of the object of `role` named `name`, where the screen
// shows it; false when there is none with a place on the screen.
bool click_where_shown(const std::string& application, AtspiRole role, const std::string& name) {
    std::optional<std::pair<int, int>> middle;
    visit_named(application, role, name, [&](AtspiAccessible* object) {
        if (AtspiComponent* component = atspi_accessible_get_component_iface(object)) {
            if (AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                if (box->width > 0 && box->height > 0)
                    middle = std::pair{box->x + box->width / 2, box->y + box->height / 2};
                g_free(box);
            }
            g_object_unref(component);
        }
        return !middle;
    });
    if (!middle) return false;
    const std::string click =
        "xdotool mousemove " + std::to_string(middle->first) + " " + std::to_string(middle->second) + " click 1";
    return std::system(click.c_str()) == 0;
}

}  // namespace

bool follow_link(const std::string& application, const std::string& name) {
    // A real click where the link is: the accessibility bus's own action
    // on a link was seen to fail for seconds on a busy machine. A page just
    // put up may show its text a moment before its links have a place.
    return wait_until(
        std::chrono::seconds(5), [&] { return click_where_shown(application, ATSPI_ROLE_LINK, name); },
        std::chrono::milliseconds(100));
}

bool press_button(const std::string& application, const std::string& name) {
    return wait_until(
        std::chrono::seconds(5), [&] { return click_where_shown(application, ATSPI_ROLE_PUSH_BUTTON, name); },
        std::chrono::milliseconds(100));
}

bool choose_menu_item(const std::string& application, const std::string& name) {
    return act_on(application, ATSPI_ROLE_MENU_ITEM, name);
}

}  // namespace vantle::testing
