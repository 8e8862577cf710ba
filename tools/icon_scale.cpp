#include "icon_scale.h"

#include <algorithm>

namespace vantle {

// Works in small buffers: on some machines each fresh page of memory costs
// more than the arithmetic.
rgba_image shrink(std::span<const std::uint8_t> from, int from_side, int side) {
    rgba_image out{side, std::vector<std::uint8_t>(size_t(side) * side * 4)};
    const double scale = static_cast<double>(from_side) / side;
    for (int ty = 0; ty < side; ++ty)
        for (int tx = 0; tx < side; ++tx) {
            const double x0 = tx * scale, x1 = (tx + 1) * scale, y0 = ty * scale, y1 = (ty + 1) * scale;
            double colour[3] = {0, 0, 0}, coverage = 0;
            for (int sy = static_cast<int>(y0); sy < y1 && sy < from_side; ++sy) {
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (int sx = static_cast<int>(x0); sx < x1 && sx < from_side; ++sx) {
                    const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    const std::uint8_t* p = &from[(size_t(sy) * from_side + sx) * 4];
                    const double a = w * p[3];
                    for (int c = 0; c < 3; ++c) colour[c] += a * p[c];
                    coverage += a;
                }
            }
            std::uint8_t* t = &out.px[(size_t(ty) * side + tx) * 4];
            for (int c = 0; c < 3; ++c) t[c] = coverage > 0 ? static_cast<std::uint8_t>(colour[c] / coverage + 0.5) : 0;
            t[3] = static_cast<std::uint8_t>(std::min(255.0, coverage / (scale * scale) + 0.5));
        }
    return out;
}

std::vector<rgba_image> window_icon_sizes(std::span<const std::uint8_t> rgba, int side) {
    std::vector<rgba_image> sizes;
    if (side < 256 || rgba.size() != std::size_t(side) * side * 4) return sizes;
    rgba_image current = shrink(rgba, side, 256);
    for (;;) {
        sizes.push_back(current);
        if (current.side == 64) sizes.push_back(shrink(current.px, 64, 48));
        if (current.side == 16) return sizes;
        current = shrink(current.px, current.side, current.side / 2);
    }
}

}  // namespace vantle
