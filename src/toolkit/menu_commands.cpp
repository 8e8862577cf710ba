// The toolkit's command for each menu role: wx's identifiers are constants
// of its headers, so this needs the toolkit's headers but not its code.

#include <wx/defs.h>

#include "toolkit/menu.h"

namespace vantle::toolkit {

int command_id(menu_role role) {
    switch (role) {
        case menu_role::separator:
            return wxID_SEPARATOR;
        case menu_role::about:
            return wxID_ABOUT;
        case menu_role::hide:
            return wxID_OSX_HIDE;
        case menu_role::hide_others:
            return wxID_OSX_HIDEOTHERS;
        case menu_role::show_all:
            return wxID_OSX_SHOWALL;
        case menu_role::quit:
            return wxID_EXIT;
        case menu_role::undo:
            return wxID_UNDO;
        case menu_role::redo:
            return wxID_REDO;
        case menu_role::cut:
            return wxID_CUT;
        case menu_role::copy:
            return wxID_COPY;
        case menu_role::paste:
            return wxID_PASTE;
        case menu_role::select_all:
            return wxID_SELECTALL;
        case menu_role::minimize:
            return wxID_ICONIZE_FRAME;
        case menu_role::zoom:
            return wxID_MAXIMIZE_FRAME;
        case menu_role::close_window:
            return wxID_CLOSE;
    }
    return wxID_NONE;
}

}  // namespace vantle::toolkit
