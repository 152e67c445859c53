#pragma once
// The camera and board settings that change a simulated image, reduced to
// what the fill needs per frame: the test pattern in effect and two tone
// tables over 8-bit component values. The sensor stage (exposure and gain,
// saturating at full scale) applies to the scene and replayed frames only;
// the board stage (contrast as gain and brightness as offset about mid grey,
// then the lookup table) applies to every generated image. At the published
// defaults both tables are the identity and images are as without them.
#include <cstdint>
#include <vector>

namespace vexsim {

// Settings as the FIFO holds them (seconds, fractions), with the values at
// which they leave the image as it is.
struct ToneSettings {
    double exposure = 0.005, exposureRef = 0.005; // seconds
    bool highGain = false;                        // digital high gain: twice the signal
    double contrast = 0.6, contrastRef = 0.6;     // gain about mid grey: contrast / contrastRef
    double brightness = 0.4, brightnessRef = 0.4; // offset: (brightness - brightnessRef) * 255
    std::vector<uint8_t> lut;                     // 256 entries, or empty for none
};

struct ImageControls {
    double exposure = 0;      // seconds sent through setting 1000; 0: none sent
    int32_t testPattern = 0;  // 0: the configured fill; 1..kTestPatterns: a test pattern
    bool boardIdentity = true; // board[] maps every value to itself
    bool fullIdentity = true;  // full[] maps every value to itself
    uint8_t board[256] = {};   // contrast, brightness, lookup table
    uint8_t full[256] = {};    // exposure and gain, then board[]
};

// The tables of a set of settings.
ImageControls makeImageControls(const ToneSettings& s, int32_t testPattern);

} // namespace vexsim
