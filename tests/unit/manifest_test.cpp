// The application's identity, icons, property list and pages as the built
// program carries them.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "icon_scale.h"
#include "main/embedded_assets.h"
#include "main/manifest_context.h"
#include "manifest/identity.h"
#include "web_view/page_set.h"

namespace {

// Compares what the build embedded with what it was made from: the identity constants, the page
// and icon files in the source tree, and the full-size icon. Most tests read the assets and
// application context linked into this test program, but the property list is extracted from the
// built shell executable and the desktop entry is read from its file. Source files come in through
// one helper and outside tools through another, and both report failure only as text, so the
// assertions on that text catch it. The tests share no changing state and can run in any order.
const std::string source_dir = VANTLE_SOURCE_DIR;

// Binary mode keeps every byte as it is, which the comparisons with embedded data need. A file
// that cannot be opened gives an empty string and no error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the command's standard output only: the exit status is dropped, and a command that
// cannot be started gives an empty string. A caller that needs the status or the error text must
// have the command print them.
std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    // The text may contain zero bytes, since each block was appended with its length; the property
    // list section relies on that.
    return out;
}

std::string as_text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

TEST(manifest, package_information_carries_the_identity) {
    const auto context = vantle::make_application_context();
    ASSERT_TRUE(context.has_value());
    // As the build has it from manifest/manifest.cmake.
    EXPECT_EQ(context->package.name, vantle::manifest::product_name);
    EXPECT_EQ(context->package.version, *vantle::parse_semantic_version(vantle::manifest::version_text));
    EXPECT_EQ(context->package.authors, vantle::manifest::authors);
    EXPECT_EQ(context->package.description, vantle::manifest::description);
    EXPECT_EQ(context->package.package_name, vantle::manifest::package_name);
    // regex_match has to cover the whole identifier, so there are exactly four labels, the last
    // two fixed: "org.example.vantle.node" would pass, and a fifth label would fail.
    EXPECT_TRUE(std::regex_match(std::string(context->identifier), std::regex("[a-z0-9]+\\.[a-z0-9]+\\.vantle\\.node")))
        << context->identifier;
    EXPECT_TRUE(context->capabilities.granted_operations.empty());
}

// Accepts exactly three numbers separated by dots, with no sign, suffix, empty part or leading
// zero. "10.0.12" shows that a lone zero and several digits are still fine.
TEST(manifest, semantic_versions_parse_strictly) {
    static const struct {
        const char* text;
        bool ok;
    } cases[] = {{"3.2.0", true},      {"10.0.12", true}, {"3.2", false}, {"3.2.0.1", false}, {"03.2.0", false},
                 {"3.2.0-rc1", false}, {"3.2.x", false},  {"", false},    {"3..0", false},    {"+3.2.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vantle::parse_semantic_version(c.text).has_value(), c.ok);
    }
}

TEST(manifest, embedded_property_list_has_exactly_the_three_keys_in_order) {
    // The section is taken from the shell's executable file, not from this test program. Writing
    // to /dev/stdout lets the helper collect it, and the quotes keep a path with spaces in one
    // piece.
    const std::string section =
        run("objcopy -O binary --only-section=vantle_info_plist '" + std::string(VANTLE_SHELL_BIN) + "' /dev/stdout");
    ASSERT_FALSE(section.empty()) << "no vantle_info_plist section in the executable";
    // Keeps the text before the first zero byte; without one, find gives npos and the whole
    // section is kept.
    const std::string plist = section.substr(0, section.find('\0'));
    // With position 0, rfind can match only at the very start, so this tests a prefix.
    EXPECT_EQ(plist.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(plist.find("<plist version=\"1.0\">"), std::string::npos);

    std::vector<std::pair<std::string, std::string>> entries;
    // Matches a key followed directly by a string value. A key with a value of another type would
    // slip past it, which is why the tags are counted as well.
    const std::regex entry("<key>([^<]*)</key>\\s*<string>([^<]*)</string>");
    for (std::sregex_iterator it(plist.begin(), plist.end(), entry), end; it != end; ++it)
        entries.emplace_back((*it)[1], (*it)[2]);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CFBundleName", std::string(vantle::manifest::product_name)},
        {"CFBundleShortVersionString", std::string(vantle::manifest::version_text)},
        {"CFBundleVersion", std::string(vantle::manifest::version_text)},
    };
    // Comparing vectors checks the order as well as the names and values.
    EXPECT_EQ(entries, expected);
    const auto count = [&](const std::string& tag) {
        size_t n = 0;
        for (auto at = plist.find(tag); at != std::string::npos; at = plist.find(tag, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<key>"), 3u) << "nothing else in the dictionary";
    EXPECT_EQ(count("<dict>"), 1u);
}

TEST(manifest, page_set_is_exactly_the_two_pages_with_their_types) {
    const auto pages = vantle::built_in_pages();
    // Stops the test before the indexing below if a page is missing. The order matters too, since
    // other tests take page 0 as the HTML and page 1 as the style sheet.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].path, "/index.html");
    // The bare type and the encoding apart (WebKit on macOS reads them
    // so), and together as a Content-Type where one is sent (Linux).
    EXPECT_EQ(pages[0].mime_type, "text/html");
    EXPECT_EQ(pages[0].text_encoding, "utf-8");
    EXPECT_EQ(vantle::web_view::content_type(pages[0]), "text/html; charset=utf-8");
    EXPECT_EQ(as_text(pages[0].bytes), slurp(source_dir + "/manifest/ui/index.html"));
    EXPECT_EQ(pages[1].path, "/tokens.css");
    EXPECT_EQ(pages[1].mime_type, "text/css");
    EXPECT_EQ(pages[1].text_encoding, "utf-8");
    EXPECT_EQ(vantle::web_view::content_type(pages[1]), "text/css; charset=utf-8");
    EXPECT_EQ(as_text(pages[1].bytes), slurp(source_dir + "/manifest/ui/tokens.css"));
}

// The page is the file (above); what it must never do is run a script, and
// it takes its look from the tokens beside it.
TEST(manifest, placeholder_page_runs_no_script_and_takes_the_tokens) {
    const std::string html = as_text(vantle::built_in_pages()[0].bytes);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("<link rel=\"stylesheet\" href=\"./tokens.css\">"), std::string::npos);
}

// A query or fragment does not hinder the match, but the scheme and the path must fit exactly:
// "vantlex" is refused though it begins with "vantle", and dot segments, plain or escaped, lead to
// no page.
TEST(manifest, page_scheme_serves_the_two_pages_and_nothing_else) {
    static const struct {
        const char* uri;
        const char* mime;  // nullptr: not served
        size_t page;
    } cases[] = {
        {"vantle://app/index.html", "text/html", 0},
        {"vantle://app/", nullptr, 0},  // only the two paths, no aliases
        {"vantle://app/tokens.css?v=1", "text/css", 1},
        {"vantle://app/tokens.css#top", "text/css", 1},
        {"vantle://app/other.html", nullptr, 0},
        {"vantle://app/../../etc/passwd", nullptr, 0},
        {"vantle://app/%2e%2e/etc/passwd", nullptr, 0},
        {"file:///etc/passwd", nullptr, 0},
        {"vantlex://app/index.html", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto* page = vantle::web_view::find_page(vantle::built_in_pages(), "vantle", c.uri);
        if (!c.mime) {
            EXPECT_EQ(page, nullptr);
            // For an address that is not served there is no page to look into, so the checks that
            // dereference it are skipped.
            continue;
        }
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->mime_type, c.mime);
        // The type alone would not prove that the right page came back, so the content is compared
        // too.
        EXPECT_EQ(as_text(page->bytes), as_text(vantle::built_in_pages()[c.page].bytes));
    }
}

TEST(manifest, default_window_icon_is_the_decoded_png) {
    EXPECT_EQ(vantle::assets::default_window_icon_width, 512u);
    EXPECT_EQ(vantle::assets::default_window_icon_height, 512u);
    // 512 * 512 pixels at 4 bytes each make 1048576. The size is asserted, not just expected,
    // because the pixel reads below depend on it.
    ASSERT_EQ(vantle::assets::default_window_icon_rgba_size, 1048576u);
    const auto pixel = [](int x, int y) {
        // Rows follow each other without padding, so pixel (100, 100) starts at byte (100 * 512 +
        // 100) * 4 = 205200.
        const std::uint8_t* p = &vantle::assets::default_window_icon_rgba[(y * 512 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // A fully transparent pixel still carries the colour, so the values are not multiplied by
    // alpha; if they were, this would be four zeros.
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0x0e, 0x74, 0x90, 0}));
    EXPECT_EQ(pixel(100, 100), (std::vector<int>{0x0e, 0x74, 0x90, 255}));

    // The application icon is the PNG file, byte for byte.
    const std::string png = slurp(source_dir + "/manifest/icons/icon.png");
    // The length is passed explicitly because a PNG contains zero bytes, at which a plain C string
    // would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vantle::assets::application_icon_png),
                          vantle::assets::application_icon_png_size),
              png);
}

// The sizes windows carry are embedded at build time, so that nothing is
// decoded or shrunk at start: they must be the full image shrunk, exactly.
TEST(manifest, embedded_window_icons_are_the_full_image_shrunk) {
    const auto context = vantle::make_application_context();
    ASSERT_TRUE(context);
    // Shrinks the full image again at test time, to have something to hold the embedded copies
    // against; 512 is the side of the source image.
    const auto expected = vantle::window_icon_sizes(
        std::span(vantle::assets::default_window_icon_rgba, vantle::assets::default_window_icon_rgba_size), 512);
    std::vector<unsigned> sides;
    for (const auto& icon : context->window_icons) sides.push_back(icon.width);
    // Largest first, and without the full 512 size.
    EXPECT_EQ(sides, (std::vector<unsigned>{256, 128, 64, 48, 32, 16}));
    // Equal counts keep the index valid for both lists in the loop below.
    ASSERT_EQ(context->window_icons.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].side);
        const auto& icon = context->window_icons[i];
        EXPECT_EQ(icon.width, static_cast<unsigned>(expected[i].side));
        EXPECT_EQ(icon.height, icon.width);
        // Given both ends of both ranges, std::equal also compares their lengths, so a buffer that
        // is cut short fails.
        EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), expected[i].px.begin(), expected[i].px.end()));
    }
}

TEST(manifest, icon_png_has_the_stated_form_and_its_glyph_inside_a_margin) {
    const std::string png = slurp(source_dir + "/manifest/icons/icon.png");
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4),
    // so beyond 33 bytes every fixed offset used below exists.
    ASSERT_GT(png.size(), 33u);
    // The application's icon is the file, byte for byte.
    const auto context = vantle::make_application_context();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(as_text(context->application_icon_png), png);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // PNG stores numbers with the high byte first: 00 00 02 00 is 2 << 8 = 512. The casts keep
    // bytes from 0x80 up from turning negative where char is signed.
    const auto u32 = [&](size_t at) {
        return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 | (unsigned char)png[at + 2] << 8 |
               (unsigned char)png[at + 3];
    };
    EXPECT_EQ(u32(16), 512u);
    EXPECT_EQ(u32(20), 512u);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 6);  // RGBA
    EXPECT_EQ(png[28], 0);  // not interlaced

    const auto* rgba = vantle::assets::default_window_icon_rgba;
    // The bounds start inside out, so the first visible pixel sets all four. An image with none
    // leaves 512 and -1, and the comparisons of minimum with maximum fail.
    int min_x = 512, max_x = -1, min_y = 512, max_y = -1;
    bool one_colour = true;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const std::uint8_t* p = &rgba[(y * 512 + x) * 4];
            // Stands before the skip of transparent pixels, so their hidden colour is checked as
            // well.
            one_colour &= p[0] == 0x0e && p[1] == 0x74 && p[2] == 0x90;
            // Any alpha above zero counts as glyph, so faint edge pixels also have to keep clear
            // of the margin.
            if (p[3] == 0) continue;
            min_x = std::min(min_x, x), max_x = std::max(max_x, x);
            min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    EXPECT_TRUE(one_colour) << "every pixel is #0e7490; only alpha varies";
    // A glyph, clear of the edges: a transparent margin all round, as the
    // platforms' icon shapes want.
    EXPECT_LT(min_x, max_x);
    EXPECT_LT(min_y, max_y);
    // Each value is the number of clear rows or columns on one side, 511 being the last index:
    // max_x = 495 leaves 16 and passes, 496 leaves 15 and fails.
    for (const int edge : {min_x, min_y, 511 - max_x, 511 - max_y}) EXPECT_GE(edge, 16);
}

TEST(manifest, linux_desktop_entry_is_valid) {
    const std::string entry = VANTLE_DESKTOP_ENTRY;
    // The helper drops the exit status, so the shell prints it as text. Error output is merged in,
    // so the exact comparison below also fails on a mere warning.
    const std::string verdict = run("desktop-file-validate '" + entry + "' 2>&1; echo status=$?");
    EXPECT_EQ(verdict, "status=0\n");
    const std::string text = slurp(entry);
    // The newlines on both sides make this match a whole line, so neither a key that merely ends
    // in "Name" nor a longer value can satisfy it.
    EXPECT_NE(text.find("\nName=" + std::string(vantle::manifest::product_name) + "\n"), std::string::npos);
    // One identity: the entry is named after the identifier, and so are its
    // icon and the window class it groups the window under (the shell's
    // app_id and WM_CLASS, checked on real desktops); a launcher shows the
    // start going on until the window is there.
    const std::string id(vantle::manifest::identifier);
    EXPECT_EQ(std::filesystem::path(entry).filename(), id + ".desktop");
    EXPECT_NE(text.find("\nIcon=" + id + "\n"), std::string::npos);
    EXPECT_NE(text.find("\nStartupWMClass=" + id + "\n"), std::string::npos);
    EXPECT_NE(text.find("\nStartupNotify=true\n"), std::string::npos);
}
