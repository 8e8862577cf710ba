#pragma once

// What a person with a screen reader gets of a program: its accessible
// objects on the desktop's accessibility bus, the web page's among them.
// The tests read a page's own text this way, and follow its links as that
// person does, without a script in the page.

#include <chrono>
#include <string>

namespace vantle::testing {

// The names and text of every accessible object of the application that
// calls itself `application` (GTK: the program name), one a line; empty
// when there is no such application.
std::string accessible_text(const std::string& application);

// The same, of the objects the screen shows now only: a bar that has
// closed is gone from it.
std::string shown_text(const std::string& application);

// The application's text once it holds `words`, waiting for it at most
// `at_most`; all of it either way, so that a failure shows what it said.
std::string wait_for_accessible_text(const std::string& application, const std::string& words,
                                     std::chrono::milliseconds at_most = std::chrono::seconds(10));

// Follows the link named `name` in that application with a click where it
// shows (X11), once there is one on the screen (a few seconds at most);
// false when there is none.
bool follow_link(const std::string& application, const std::string& name);

// Presses the button named `name` in that application with a click where
// it shows, as follow_link does.
bool press_button(const std::string& application, const std::string& name);

// Chooses the item named `name` of a menu the application shows (a
// context menu that a right click opened); false when there is none that
// can be chosen.
bool choose_menu_item(const std::string& application, const std::string& name);

}  // namespace vantle::testing
