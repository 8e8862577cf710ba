#pragma once

// What a person with a screen reader gets of a program: its accessible
// objects on the desktop's accessibility bus, the web page's among them.
// The tests read a page's own text this way, and follow its links as that
// person does, without a script in the page.

#include <string>

namespace vantle::testing {

// The names and text of every accessible object of the application that
// calls itself `application` (GTK: the program name), one a line; empty
// when there is no such application.
std::string accessible_text(const std::string& application);

// Follows the link named `name` in that application, as a click would;
// false when there is none.
bool follow_link(const std::string& application, const std::string& name);

}  // namespace vantle::testing
