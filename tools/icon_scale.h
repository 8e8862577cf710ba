#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantle {

// A square RGBA image, straight alpha, rows top to bottom.
struct rgba_image {
    int side = 0;
    std::vector<std::uint8_t> px;
};

// Area-weighted resampling to a smaller side, weighting colour by alpha so
// that transparent pixels lend none: every source pixel counts by the part
// of it that each target pixel covers.
rgba_image shrink(std::span<const std::uint8_t> from, int from_side, int side);

// The icon as windows carry it, largest first: 256 made from the full image,
// then each half of the one before (16 the smallest), and 48 from 64; each
// shrinks the one before in a small step, which keeps thin strokes. Nothing
// for an image that is not a square of at least 256. X11 holds at most 256K
// pixels in a window's icon property, just under one 512 × 512 image, so
// the full image is left out. Made at build time.
std::vector<rgba_image> window_icon_sizes(std::span<const std::uint8_t> rgba, int side);

}  // namespace vantle
