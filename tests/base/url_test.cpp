#include <gtest/gtest.h>

#include "base/url.h"

TEST(control_url, parses_to_the_root_path_of_the_node) {
    const auto url = vantle::parse_absolute_http_url("http://127.0.0.1:7070");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, "http://127.0.0.1:7070/");
}

TEST(control_url, serializes_like_the_url_standard) {
    static const struct {
        const char* text;
        const char* serialized;  // nullptr: must be rejected
    } cases[] = {
        {"HTTP://LocalHost:80/a?b#c", "http://localhost/a?b#c"},
        {"https://example.test:443", "https://example.test/"},
        {"http://127.0.0.1:7070?x", "http://127.0.0.1:7070/?x"},
        {"http://127.0.0.1:/", "http://127.0.0.1/"},
        {"127.0.0.1:7070", nullptr},
        {"http:127.0.0.1", nullptr},
        {"http://", nullptr},
        {"http://127.0.0.1:70700", nullptr},
        {"http://user@127.0.0.1", nullptr},
        {"file:///etc/passwd", nullptr},
        {"http://a b/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = vantle::parse_absolute_http_url(c.text);
        if (c.serialized) {
            ASSERT_TRUE(url.has_value()) << url.error().description;
            EXPECT_EQ(*url, c.serialized);
        } else {
            EXPECT_FALSE(url.has_value());
        }
    }
}
