#include "sim/src/image.h"

#include <cstring>

namespace vexsim {

bool imageLayout(int32_t kind, int32_t w, int32_t h, ImageLayout* out) {
    if (w <= 0 || h <= 0) return false;
    ImageLayout l;
    l.kind = kind;
    l.height = h;
    switch (kind) {
    case 0: // grey 8
    case 4: // Bayer 8
        l.rowBytes = w;
        break;
    case 9:  // grey 16
    case 12: // 10 bits in 16
    case 13: // 12 bits in 16
    case 14: // 16 bits big-endian
    case 16: // 14 bits in 16
        l.rowBytes = 2 * w;
        l.bytesPerUnit = 1;
        break;
    case 3: // UYVY: U Y V Y per two pels
        if (w % 2 != 0) return false;
        l.rowBytes = 2 * w;
        break;
    case 5: // UYYVYY per four pels
        if (w % 4 != 0) return false;
        l.rowBytes = w * 3 / 2;
        break;
    case 6:  // UYV
    case 7:  // RGB24
    case 15: // BGR24
        l.rowBytes = 3 * w;
        break;
    case 8: // packed RGB16: reported in pels
        l.rowBytes = 2 * w;
        l.unitBytes = false;
        l.bytesPerUnit = 2;
        l.poolKind = 8;
        break;
    case 1: // packed RGB32: reported in pels
        l.rowBytes = 4 * w;
        l.unitBytes = false;
        l.bytesPerUnit = 4;
        l.poolKind = 1;
        break;
    case 2: // three planes R, G, B
        l.rowBytes = w;
        l.storage = 3;
        l.planes = 3;
        l.unitBytes = false;
        l.poolKind = 2;
        break;
    case 17: // two pels in three bytes (10 or 12 bits): reported in pels
    case 18:
        if (w % 2 != 0) return false;
        l.rowBytes = w * 3 / 2;
        l.unitBytes = false;
        l.bytesPerUnit = 0;
        break;
    default:
        return false;
    }
    l.width = l.unitBytes ? l.rowBytes : w;
    if (l.poolKind == 8 || l.poolKind == 1) {
        l.poolWidth = w;
        l.poolHeight = h;
    } else if (l.poolKind == 2) {
        l.poolWidth = w;
        l.poolHeight = 3 * h;
    } else {
        l.poolWidth = l.rowBytes;
        l.poolHeight = h;
    }
    *out = l;
    return true;
}

int32_t rowLengthFor(const ImageLayout& l, int32_t rowBytes) {
    if (l.unitBytes || l.planes == 3) return rowBytes;
    if (l.bytesPerUnit == 0) return rowBytes * 2 / 3; // packed pairs: pels
    return rowBytes / l.bytesPerUnit;
}

uint8_t patternByte(int32_t ticket, int32_t planeIndex, int32_t x, int32_t y) {
    return static_cast<uint8_t>(static_cast<uint32_t>(ticket) * 7u + static_cast<uint32_t>(planeIndex) * 85u +
                                static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * 3u);
}

std::vector<uint8_t> patternRamp(int32_t rowBytes) {
    std::vector<uint8_t> ramp(static_cast<size_t>(rowBytes) + 256);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
    return ramp;
}

void fillPattern(const ImageLayout& l, uint8_t* plane, int32_t pitchBytes, int32_t planeIndex, int32_t ticket,
                 const uint8_t* ramp) {
    // Containers of fewer than 16 significant bits keep their high bits clear.
    uint8_t highMask = 0xFF;
    if (l.kind == 12) highMask = 0x03;
    else if (l.kind == 13) highMask = 0x0F;
    else if (l.kind == 16) highMask = 0x3F;
    for (int32_t y = 0; y < l.height; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(pitchBytes);
        std::memcpy(row, ramp + patternByte(ticket, planeIndex, 0, y), static_cast<size_t>(l.rowBytes));
        if (highMask != 0xFF)
            for (int32_t x = 1; x < l.rowBytes; x += 2) row[x] &= highMask;
    }
}

void writeStamp(uint8_t* plane0, size_t bytes, int32_t ticket, int32_t trigger, int32_t board, int32_t port) {
    uint8_t stamp[16];
    const int32_t values[4] = {ticket, trigger, board, port};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            stamp[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(values[i]) >> (8 * b));
    std::memcpy(plane0, stamp, bytes < sizeof stamp ? bytes : sizeof stamp);
}

} // namespace vexsim
