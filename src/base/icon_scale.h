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

}  // namespace vantle
