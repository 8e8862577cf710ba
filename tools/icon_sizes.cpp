// Build-time tool: the application icon at the sizes desktops look up in
// the hicolor theme, each made from the one 512 × 512 drawing by
// area-weighted resampling, so small sizes are not left to a desktop's own
// blurry scaling of the large image.
//   icon_sizes ICON.png OUTPUT_DIR SIZE...   writes OUTPUT_DIR/SIZE.png

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "icon_scale.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: icon_sizes ICON.png OUTPUT_DIR SIZE...\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "icon_sizes: %s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (image.width != image.height || !png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "icon_sizes: %s: not a square image that can be read\n", argv[1]);
        return 1;
    }
    const int from_side = static_cast<int>(image.width);
    for (int i = 3; i < argc; ++i) {
        const int side = std::atoi(argv[i]);
        if (side <= 0 || side > from_side) {
            std::fprintf(stderr, "icon_sizes: size %s is not between 1 and %d\n", argv[i], from_side);
            return 2;
        }
        const vantle::rgba_image scaled =
            side == from_side ? vantle::rgba_image{side, rgba} : vantle::shrink(rgba, from_side, side);
        png_image out{};
        out.version = PNG_IMAGE_VERSION;
        out.width = static_cast<png_uint_32>(side);
        out.height = static_cast<png_uint_32>(side);
        out.format = PNG_FORMAT_RGBA;
        const std::string path = std::string(argv[2]) + "/" + std::to_string(side) + ".png";
        if (!png_image_write_to_file(&out, path.c_str(), 0, scaled.px.data(), 0, nullptr)) {
            std::fprintf(stderr, "icon_sizes: %s: %s\n", path.c_str(), out.message);
            return 1;
        }
    }
    return 0;
}
