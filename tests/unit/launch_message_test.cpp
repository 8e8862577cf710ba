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
        {"/home/u/my projects",
         {"./shell", "--flag", "two words",
          "n\xC3\xB6"
          "de \xE2\x80\xA6"}},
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
        {bytes("/d\0\0pr\xFFog", 9), std::nullopt},    // not UTF-8: dropped
        {bytes("\xC0\xAF\0\0prog", 8), std::nullopt},  // overlong form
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
    EXPECT_EQ(wire, bytes("\0\0prog\0ar\xEF\xBF\xBD"
                          "g",
                          13));
    EXPECT_TRUE(decode_launch_message(wire).has_value());
}

// The activation rides at the end of the arguments: this build reads it back
// out, and a first copy of an older build, which splits the same bytes by
// the documented rules and ignores the arguments, still has a whole launch.
TEST(launch_message, the_activation_travels_as_trailing_arguments_an_older_copy_ignores) {
    const launch_message sent{
        "/home/u", {"/usr/bin/vantle-node-desktop", "two words"}, {"tok-123", "launcher-1_TIME42"}};
    const std::string wire = encode_launch_message(sent);
    EXPECT_EQ(wire, bytes("/home/u\0\0/usr/bin/vantle-node-desktop\0two words\0--vantle-activation-token=tok-123\0"
                          "--vantle-startup-id=launcher-1_TIME42",
                          119));
    EXPECT_EQ(decode_launch_message(wire), sent);

    // The documented rules, as an older first copy applies them.
    const auto separator = wire.find(std::string("\0\0", 2));
    ASSERT_NE(separator, std::string::npos);
    EXPECT_EQ(wire.substr(0, separator), "/home/u");
    EXPECT_EQ(wire.substr(separator + 2, wire.find('\0', separator + 2) - separator - 2),
              "/usr/bin/vantle-node-desktop");
}

TEST(launch_message, activation_entries_are_read_only_where_they_belong) {
    static const struct {
        std::string wire;
        launch_message decoded;
    } cases[] = {
        // Only one kind given.
        {bytes("/d\0\0prog\0--vantle-startup-id=x_TIME1", 36), {"/d", {"prog"}, {"", "x_TIME1"}}},
        // Not at the end: an ordinary argument.
        {bytes("/d\0\0prog\0--vantle-activation-token=t\0more", 41),
         {"/d", {"prog", "--vantle-activation-token=t", "more"}, {}}},
        // Argument zero is the program, whatever it is called.
        {bytes("/d\0\0--vantle-activation-token=t", 31), {"/d", {"--vantle-activation-token=t"}, {}}},
        // A value that cannot be handed on is dropped, the launch kept.
        {bytes("/d\0\0prog\0--vantle-activation-token=a\tb", 38), {"/d", {"prog"}, {}}},
        {bytes("/d\0\0prog\0--vantle-activation-token=", 35), {"/d", {"prog"}, {}}},
        {"/d" + std::string(2, '\0') + "prog" + std::string(1, '\0') +
             "--vantle-activation-token=" + std::string(vantle::guard::most_activation_length + 1, 'a'),
         {"/d", {"prog"}, {}}},
        // The last of each kind counts once.
        {bytes("/d\0\0prog\0--vantle-activation-token=a\0--vantle-activation-token=b", 64),
         {"/d", {"prog"}, {"b", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.wire));
        EXPECT_EQ(decode_launch_message(c.wire), c.decoded);
    }
    // What is not a value is not sent either.
    EXPECT_EQ(encode_launch_message({"/d", {"prog"}, {"bad\ntoken", ""}}), bytes("/d\0\0prog", 8));
}

// Tokens and start-up ids are strings as launchers make them: each travels
// whole, both ways, and only what cannot be handed on safely is dropped,
// with a word on why. A fault here is a launch whose window stays behind
// (GNOME Shell's ids hold the program's name, spaces and all).
TEST(launch_message, activation_values_travel_whole_unless_they_cannot_be_handed_on) {
    using vantle::guard::check_activation_value;
    static const struct {
        const char* what;
        std::string value;
        bool handed_on;
    } cases[] = {
        {"GNOME Shell's start-up id", "gnome-shell/vantle node/25567-1-vm_TIME4652169", true},
        {"a program named in another language", "gnome-shell/\xE3\x83\x8E\xE3\x83\xBC\xE3\x83\x89 \xC3\xA9/1-2_TIME7",
         true},
        {"mutter's token", "mutter-activation-token-5f3c9a", true},
        {"KWin's token", "{1b6d3f0e-2a4c-4d8e-9f10-0a1b2c3d4e5f}", true},
        {"an X11 launcher's id", "xdg-launch/vantle-1234-host-5_TIME99", true},
        {"quotes and backslashes", "a \"quoted\" \\ id", true},
        {"the longest allowed", std::string(vantle::guard::most_activation_length, 'x'), true},
        {"empty", "", false},
        {"a newline", "id\nremove: ID=other", false},
        {"a tab", "id\tx", false},
        {"DEL", "id\x7f", false},
        {"a C1 control", "id\xC2\x85x", false},
        {"not UTF-8", "id\xFFx", false},
        {"over-long", std::string(vantle::guard::most_activation_length + 1, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool as_token : {true, false}) {
            launch_message sent{"/d", {"prog"}, {}};
            (as_token ? sent.activation.token : sent.activation.startup_id) = c.value;
            const auto received = decode_launch_message(encode_launch_message(sent));
            ASSERT_TRUE(received.has_value()) << "the launch itself must never be lost";
            EXPECT_EQ(received->arguments, sent.arguments);
            if (c.handed_on) {
                EXPECT_EQ(received->activation, sent.activation);
            } else {
                EXPECT_TRUE(received->activation.empty());
            }
            // Said only where something was there to hand on.
            const std::string said = vantle::guard::dropped_activation_description(sent.activation);
            EXPECT_EQ(said.empty(), c.handed_on || c.value.empty()) << said;
        }
        EXPECT_EQ(check_activation_value(c.value).has_value(), c.handed_on || c.value.empty());
    }
    // Both dropped: one line that names both.
    const std::string both = vantle::guard::dropped_activation_description({"a\nb", "c\x01"});
    EXPECT_NE(both.find("XDG_ACTIVATION_TOKEN"), std::string::npos);
    EXPECT_NE(both.find("DESKTOP_STARTUP_ID"), std::string::npos);
    EXPECT_EQ(both.find('\n'), std::string::npos);
}
