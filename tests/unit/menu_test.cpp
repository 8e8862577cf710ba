// The default application menu as data: what a Mac user expects of any
// application, with the keys they expect.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/menu.h"

using namespace vantle::toolkit;

TEST(default_menu, has_the_application_edit_and_window_menus_with_the_standard_keys) {
    const auto menus = default_application_menu();
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0].title, "") << "the application menu carries the application's name";
    EXPECT_EQ(menus[1].title, "Edit");
    EXPECT_EQ(menus[2].title, "Window");

    static const struct {
        menu_role role;
        const char* label;
        const char* shortcut;
        size_t menu;
    } expected[] = {
        {menu_role::about, "About %s", "", 0},
        {menu_role::hide, "Hide %s", "Ctrl+H", 0},
        {menu_role::hide_others, "Hide Others", "Alt+Ctrl+H", 0},
        {menu_role::show_all, "Show All", "", 0},
        {menu_role::quit, "Quit %s", "Ctrl+Q", 0},
        {menu_role::undo, "Undo", "Ctrl+Z", 1},
        {menu_role::redo, "Redo", "Shift+Ctrl+Z", 1},
        {menu_role::cut, "Cut", "Ctrl+X", 1},
        {menu_role::copy, "Copy", "Ctrl+C", 1},
        {menu_role::paste, "Paste", "Ctrl+V", 1},
        {menu_role::select_all, "Select All", "Ctrl+A", 1},
        {menu_role::minimize, "Minimize", "Ctrl+M", 2},
        {menu_role::zoom, "Zoom", "", 2},
        {menu_role::close_window, "Close", "Ctrl+W", 2},
    };
    size_t listed = 0;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.label);
        const menu_item* item = find_menu_item(e.role);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->label, e.label);
        EXPECT_EQ(item->shortcut, e.shortcut);
        bool in_its_menu = false;
        for (const auto& i : menus[e.menu].items) in_its_menu |= &i == item;
        EXPECT_TRUE(in_its_menu);
    }
    // No item beyond these, and no key given twice.
    std::vector<std::string> keys;
    for (const auto& m : menus)
        for (const auto& item : m.items) {
            if (item.role == menu_role::separator) continue;
            ++listed;
            if (item.shortcut.empty()) continue;
            for (const auto& k : keys) EXPECT_NE(k, item.shortcut) << item.label;
            keys.emplace_back(item.shortcut);
        }
    EXPECT_EQ(listed, std::size(expected));
    EXPECT_EQ(find_menu_item(menu_role::separator), nullptr);
}

// What a Mac user reads: the application's name in its items, About among
// them, and the window's Close with its key.
TEST(default_menu, labels_carry_the_applications_name) {
    static const struct {
        menu_role role;
        const char* shown;
    } cases[] = {
        {menu_role::about, "About vantle node"},
        {menu_role::hide, "Hide vantle node"},
        {menu_role::quit, "Quit vantle node"},
        {menu_role::close_window, "Close"},
        {menu_role::select_all, "Select All"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const menu_item* item = find_menu_item(c.role);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(menu_label(*item, "vantle node"), c.shown);
    }
}
