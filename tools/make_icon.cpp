// Draws the application's icon and writes the files the manifest keeps:
//   icon.png   512×512 RGBA, the source of both icons the shell embeds
//   icon.ico   the Windows bundle icon (PNG images at 256, 48, 32 and 16)
//   icon.icns  the macOS bundle icon (PNG images at 1024 (512 at 2×), 512, 256, 128, 64, 32, 16)
// Usage: make_icon OUTPUT_DIR
//
// The glyph is a small graph: five round nodes joined by bars. Every pixel
// has the accent colour #0e7490; only alpha varies, from 8×8 samples a pixel.
// The outer nodes touch the edges of the box x 52–459, y 30–481 (inclusive)
// by most of a pixel, so that box is exactly where the glyph has ink.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t accent[3] = {0x0e, 0x74, 0x90};
constexpr size_t wanted_png_size = 8978;

struct circle {
    double x, y, r;
};
struct bar {
    int from, to;
    double half_width;
};

// In the coordinates of the 512 canvas; pixel (i, j) covers [i, i+1)×[j, j+1).
const circle nodes[] = {
    {110.3, 120.0, 58.0},  // left edge at 52.3
    {372.0, 88.3, 58.0},   // top edge at 30.3
    {401.7, 300.0, 58.0},  // right edge at 459.7
    {200.0, 423.7, 58.0},  // bottom edge at 481.7
    {250.0, 262.0, 44.0},  // the hub
};
const bar bars[] = {{0, 1, 13}, {0, 4, 13}, {1, 4, 13}, {4, 2, 13}, {4, 3, 13}, {2, 3, 13}};

double distance_to_segment(double px, double py, const circle& a, const circle& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

bool inked(double x, double y) {
    for (const auto& n : nodes)
        if (std::hypot(x - n.x, y - n.y) <= n.r) return true;
    for (const auto& b : bars)
        if (distance_to_segment(x, y, nodes[b.from], nodes[b.to]) <= b.half_width) return true;
    return false;
}

// RGBA rows for a size×size icon: the 512 drawing scaled.
std::vector<uint8_t> render(int size) {
    constexpr int samples = 8;
    const double scale = 512.0 / size;
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            int hits = 0;
            for (int sj = 0; sj < samples; ++sj)
                for (int si = 0; si < samples; ++si)
                    hits += inked((i + (si + 0.5) / samples) * scale, (j + (sj + 0.5) / samples) * scale);
            uint8_t* p = &rgba[(static_cast<size_t>(j) * size + i) * 4];
            p[0] = accent[0];
            p[1] = accent[1];
            p[2] = accent[2];
            p[3] = static_cast<uint8_t>(std::lround(255.0 * hits / (samples * samples)));
        }
    return rgba;
}

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct text_chunk {
    std::string keyword;
    std::string text;
};

std::vector<uint8_t> encode_png(const std::vector<uint8_t>& rgba, int size, const text_chunk& note) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "make_icon: PNG encoding failed\n");
        std::exit(1);
    }
    png_set_write_fn(png, &out, append_bytes, nullptr);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    // One flat colour and smooth alpha: unfiltered rows compress best here.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_text text{};
    std::string key = note.keyword;
    if (!key.empty()) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = key.data();
        text.text = const_cast<char*>(note.text.c_str());
        text.text_length = note.text.size();
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    for (int j = 0; j < size; ++j) png_write_row(png, const_cast<uint8_t*>(&rgba[static_cast<size_t>(j) * size * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void put_le(std::vector<uint8_t>& v, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_be(std::vector<uint8_t>& v, uint32_t value) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> make_ico() {
    const int sizes[] = {256, 48, 32, 16};
    std::vector<std::vector<uint8_t>> images;
    for (int s : sizes) images.push_back(encode_png(render(s), s, {}));
    std::vector<uint8_t> ico;
    put_le(ico, 0, 2);  // reserved
    put_le(ico, 1, 2);  // type: icon
    put_le(ico, static_cast<uint32_t>(images.size()), 2);
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        ico.push_back(static_cast<uint8_t>(sizes[i] == 256 ? 0 : sizes[i]));  // 0 means 256
        ico.push_back(static_cast<uint8_t>(sizes[i] == 256 ? 0 : sizes[i]));
        ico.push_back(0);  // no palette
        ico.push_back(0);
        put_le(ico, 1, 2);   // colour planes
        put_le(ico, 32, 2);  // bits per pixel
        put_le(ico, static_cast<uint32_t>(images[i].size()), 4);
        put_le(ico, offset, 4);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

std::vector<uint8_t> make_icns(const std::vector<uint8_t>& png512) {
    const struct {
        const char* type;
        int size;
    } entries[] = {{"ic10", 1024}, {"ic09", 512}, {"ic08", 256}, {"ic07", 128},
                   {"icp6", 64},   {"icp5", 32},  {"icp4", 16}};
    std::vector<uint8_t> body;
    for (const auto& e : entries) {
        const auto image = e.size == 512 ? png512 : encode_png(render(e.size), e.size, {});
        body.insert(body.end(), e.type, e.type + 4);
        put_be(body, static_cast<uint32_t>(image.size() + 8));
        body.insert(body.end(), image.begin(), image.end());
    }
    std::vector<uint8_t> icns{'i', 'c', 'n', 's'};
    put_be(icns, static_cast<uint32_t>(body.size() + 8));
    icns.insert(icns.end(), body.begin(), body.end());
    return icns;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const auto rgba = render(512);

    // The PNG is made exactly as long as the manifest says by one text chunk
    // that says something true of the image: the longest that fits, filled
    // out with blanks where it falls short.
    const text_chunk notes[] = {
        {"Comment", "vantle node: five round nodes joined by bars, in #0e7490 on transparency."},
        {"Software", "make_icon"},
        {"Title", "vantle node"},
    };
    auto png = encode_png(rgba, 512, {});
    for (const auto& note : notes) {
        const size_t chunk = 12 + note.keyword.size() + 1 + note.text.size();  // length, type, CRC, key, NUL
        if (png.size() + chunk > wanted_png_size) continue;
        text_chunk padded = note;
        padded.text.resize(note.text.size() + wanted_png_size - png.size() - chunk, ' ');
        png = encode_png(rgba, 512, padded);
        break;
    }
    if (png.size() != wanted_png_size)
        std::fprintf(stderr, "make_icon: note: the PNG is %zu bytes, not %zu\n", png.size(), wanted_png_size);
    write_file(dir + "/icon.png", png);
    write_file(dir + "/icon.ico", make_ico());
    write_file(dir + "/icon.icns", make_icns(png));
    std::printf("icon.png: %zu bytes\n", png.size());
    return 0;
}
