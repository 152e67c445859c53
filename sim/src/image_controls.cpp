/*
 * Reduces tone settings to two 256-entry tables: board applies contrast about mid grey, the
 * brightness offset and an optional lookup table, while full first scales by the exposure ratio
 * and high gain, clamps, then looks the value up in board. The identity flags record when a table
 * changes nothing.
 */
#include "sim/src/image_controls.h"

#include <cmath>

namespace vexsim {

namespace {

uint8_t clampRound(double v) {
    if (!(v > 0)) return 0; // also NaN
    if (v >= 255) return 255;
    return static_cast<uint8_t>(std::lround(v));
}

} // namespace

ImageControls makeImageControls(const ToneSettings& s, int32_t testPattern) {
    ImageControls c;
    c.testPattern = testPattern;
    const double sensorGain = (s.exposureRef > 0 ? s.exposure / s.exposureRef : 1.0) * (s.highGain ? 2.0 : 1.0);
    const double contrastGain = s.contrastRef > 0 ? s.contrast / s.contrastRef : 1.0;
    const double offset = (s.brightness - s.brightnessRef) * 255.0;
    // A lookup table of any other size is ignored.
    const bool useLut = s.lut.size() == 256;
    for (int v = 0; v < 256; ++v) {
        uint8_t b = clampRound((v - 128.0) * contrastGain + 128.0 + offset);
        if (useLut) b = s.lut[b];
        c.board[v] = b;
        c.boardIdentity = c.boardIdentity && b == v;
    }
    for (int v = 0; v < 256; ++v) {
        // With exposure twice the reference, value 200 clamps to 255 before the board lookup.
        const uint8_t f = c.board[clampRound(v * sensorGain)];
        c.full[v] = f;
        c.fullIdentity = c.fullIdentity && f == v;
    }
    return c;
}

} // namespace vexsim
