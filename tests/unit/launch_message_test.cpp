#include <gtest/gtest.h>

#include "guard/launch_message.h"

using vantle::guard::decode_launch_message;
using vantle::guard::encode_launch_message;
using vantle::guard::launch_message;

namespace {
std::string bytes(const char* data, size_t size) { return std::string(data, size); }
}  // namespace

TEST(launch_message, round_trips) {
    static const launch_message cases[] = {
        {"/home/u", {"/usr/bin/vantle-node-desktop"}},
        {"", {"vantle-node-desktop"}},
        {"/home/u/my projects", {"./shell", "--flag", "two words", "n\xC3\xB6" "de \xE2\x80\xA6"}},
        {"/", {"a", "", "b"}},
    };
    for (const auto& message : cases) {
        SCOPED_TRACE(message.working_directory);
        EXPECT_EQ(decode_launch_message(encode_launch_message(message)), message);
    }
}

TEST(launch_message, wire_form_and_decoding_rules) {
    static const struct {
        std::string wire;
        std::optional<launch_message> decoded;
    } cases[] = {
        {bytes("/d\0\0prog\0x", 10), launch_message{"/d", {"prog", "x"}}},
        {bytes("\0\0prog", 6), launch_message{"", {"prog"}}},
        // The split is at the first pair: a third zero starts the arguments
        // with an empty one.
        {bytes("/d\0\0\0prog", 9), launch_message{"/d", {"", "prog"}}},
        {bytes("/d\0\0", 4), launch_message{"/d", {""}}},
        {"no separator at all", std::nullopt},
        {bytes("/d\0prog", 7), std::nullopt},
        {bytes("/d\0\0pr\xFFog", 9), std::nullopt},      // not UTF-8: dropped
        {bytes("\xC0\xAF\0\0prog", 8), std::nullopt},     // overlong form
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.wire));
        EXPECT_EQ(decode_launch_message(c.wire), c.decoded);
    }
    EXPECT_EQ(encode_launch_message({"/d", {"prog", "x"}}), bytes("/d\0\0prog\0x", 10));
}

TEST(launch_message, bytes_that_are_not_text_are_mended_when_sending) {
    const auto wire = encode_launch_message({"/bad\xFF", {"prog", "ar\xFFg"}});
    EXPECT_EQ(wire, bytes("\0\0prog\0ar\xEF\xBF\xBD" "g", 13));
    EXPECT_TRUE(decode_launch_message(wire).has_value());
}
