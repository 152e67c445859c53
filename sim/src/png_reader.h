#pragma once
// Reading PNG files for replay through libpng.
#include <cstdint>
#include <string>
#include <vector>

namespace vexsim {

// Decoded samples: width x height pels of `channels` (1 grey, 3 red green
// blue) samples of `bits` (8 or 16); palettes and grey below 8 bits are
// widened to 8 bits, alpha is dropped.
struct DecodedImage {
    int32_t width = 0, height = 0, channels = 1, bits = 8;
    std::vector<uint16_t> samples; // row by row, channels per pel
};

// Empty on success, else the problem.
std::string readPng(const std::string& path, DecodedImage* out);

} // namespace vexsim
