#pragma once

// The toolkit's default application menu, as data: the menus a Mac user
// expects of any application, their items, what each item does (its role)
// and its shortcut. The shell installs it as the toolkit starts, before the
// loop first turns. Where the platform shows menus in a menu bar (macOS)
// platform_macos.mm maps it onto wx; a GTK window of this kind has no menu bar,
// so on Linux nothing is shown, and copy and paste work through the web
// engine's own key bindings.

#include <span>
#include <string>
#include <string_view>

namespace vantle::toolkit {

enum class menu_role {
    separator,
    about,
    hide,
    hide_others,
    show_all,
    quit,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    minimize,
    zoom,
    close_window,
};

struct menu_item {
    menu_role role;
    // "%s" stands for the application's name.
    std::string_view label;
    // As wx writes accelerators: "Ctrl" is the Command key on macOS.
    std::string_view shortcut;
};

struct menu {
    // Empty for the application menu, which carries the application's name.
    std::string_view title;
    std::span<const menu_item> items;
};

// The application menu, Edit and Window, in that order.
std::span<const menu> default_application_menu();

// The item of `role` in the default menu, or nothing.
const menu_item* find_menu_item(menu_role role);

// The item's label as the menu shows it: the application's name in place of
// "%s" ("About vantle node").
std::string menu_label(const menu_item& item, std::string_view application_name);

// The toolkit's command for a menu role (wxID_EXIT for quit, ...).
int command_id(menu_role role);

}  // namespace vantle::toolkit
