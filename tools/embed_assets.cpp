// Build-time tool: turns the manifest's icon and pages into a C++ source
// file, so that the shell reads nothing from disk at run time.
//   embed_assets OUT.cpp ICON.png INDEX.html TOKENS.css
// The icon is decoded here, with libpng, into the raw RGBA default window
// icon and shrunk into the sizes windows carry; its PNG bytes are also kept
// unchanged as the application icon.

#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "icon_scale.h"

namespace {

std::vector<unsigned char> read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "embed_assets: cannot read %s\n", path);
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void emit_array(std::FILE* out, const char* name, const std::vector<unsigned char>& bytes) {
    std::fprintf(out, "alignas(16) const std::uint8_t %s[%zu] = {", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, i % 32 ? "%u," : "\n%u,", bytes[i]);
    std::fprintf(out, "\n};\nconst std::size_t %s_size = %zu;\n", name, bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: embed_assets OUT.cpp ICON.png INDEX.html TOKENS.css\n");
        return 2;
    }
    const auto png = read_all(argv[2]);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        std::fprintf(stderr, "embed_assets: %s: %s\n", argv[2], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;  // 8-bit, straight (not premultiplied) alpha
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "embed_assets: %s: %s\n", argv[2], image.message);
        return 1;
    }

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "embed_assets: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made by tools/embed_assets from the manifest. Do not edit.\n");
    std::fprintf(out, "#include \"main/embedded_assets.h\"\n\nnamespace vantle::assets {\n\n");
    std::fprintf(out, "const unsigned default_window_icon_width = %u;\n", image.width);
    std::fprintf(out, "const unsigned default_window_icon_height = %u;\n", image.height);
    emit_array(out, "default_window_icon_rgba", rgba);
    // The sizes windows carry, made here so that nothing is shrunk at start.
    const auto sizes = vantle::window_icon_sizes(rgba, static_cast<int>(image.width));
    std::vector<unsigned char> all;
    std::fprintf(out, "const unsigned window_icon_sides[] = {");
    for (const auto& size : sizes) {
        std::fprintf(out, "%d,", size.side);
        all.insert(all.end(), size.px.begin(), size.px.end());
    }
    std::fprintf(out, "};\nconst std::size_t window_icon_count = %zu;\n", sizes.size());
    emit_array(out, "window_icons_rgba", all);
    emit_array(out, "application_icon_png", png);
    emit_array(out, "index_html", read_all(argv[3]));
    emit_array(out, "tokens_css", read_all(argv[4]));
    std::fprintf(out, "\n}  // namespace vantle::assets\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
