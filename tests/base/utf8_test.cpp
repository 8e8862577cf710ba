#include <gtest/gtest.h>

#include "base/utf8.h"

TEST(utf8, validity_and_replacement_follow_unicode) {
    static const struct {
        std::string bytes;
        bool valid;
        std::string repaired;
    } cases[] = {
        {"", true, ""},
        {"plain /usr/bin", true, "plain /usr/bin"},
        {"n\xC3\xB6"
         "de \xE2\x80\xA6 \xF0\x9F\x99\x82",
         true,
         "n\xC3\xB6"
         "de \xE2\x80\xA6 \xF0\x9F\x99\x82"},
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong '/'
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xE2\x80", false, "\xEF\xBF\xBD"},                                              // cut short: one replacement
        {"\xE2\x80x", false, "\xEF\xBF\xBDx"},
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(vantle::is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(vantle::to_valid_utf8(c.bytes), c.repaired);
    }
}
