#include "toolkit/menu.h"

namespace vantle::toolkit {
namespace {

constexpr menu_item application_items[] = {
    {menu_role::about, "About %s", ""},     {menu_role::separator, "", ""},
    {menu_role::hide, "Hide %s", "Ctrl+H"}, {menu_role::hide_others, "Hide Others", "Alt+Ctrl+H"},
    {menu_role::show_all, "Show All", ""},  {menu_role::separator, "", ""},
    {menu_role::quit, "Quit %s", "Ctrl+Q"},
};

constexpr menu_item edit_items[] = {
    {menu_role::undo, "Undo", "Ctrl+Z"},
    {menu_role::redo, "Redo", "Shift+Ctrl+Z"},
    {menu_role::separator, "", ""},
    {menu_role::cut, "Cut", "Ctrl+X"},
    {menu_role::copy, "Copy", "Ctrl+C"},
    {menu_role::paste, "Paste", "Ctrl+V"},
    {menu_role::select_all, "Select All", "Ctrl+A"},
};

constexpr menu_item window_items[] = {
    {menu_role::minimize, "Minimize", "Ctrl+M"},
    {menu_role::zoom, "Zoom", ""},
    {menu_role::separator, "", ""},
    {menu_role::close_window, "Close", "Ctrl+W"},
};

constexpr menu menus[] = {
    {"", application_items},
    {"Edit", edit_items},
    {"Window", window_items},
};

}  // namespace

std::span<const menu> default_application_menu() { return menus; }

const menu_item* find_menu_item(menu_role role) {
    for (const menu& m : menus)
        for (const menu_item& item : m.items)
            if (item.role == role && role != menu_role::separator) return &item;
    return nullptr;
}

std::string menu_label(const menu_item& item, std::string_view application_name) {
    std::string label(item.label);
    if (const auto at = label.find("%s"); at != std::string::npos) label.replace(at, 2, application_name);
    return label;
}

}  // namespace vantle::toolkit
