#pragma once
// Pel types beyond the built-in integers: a colour packed into one 16-bit
// word (red bits 11-15, green 5-10, blue 0-4), one packed into a 32-bit word
// (bytes blue, green, red, unused), and the tag of three-plane images.
#include <cstdint>

struct ccPackedRGB16Pel {
    uint16_t value = 0;
    friend bool operator==(ccPackedRGB16Pel a, ccPackedRGB16Pel b) { return a.value == b.value; }
};
static_assert(sizeof(ccPackedRGB16Pel) == 2);

struct ccPackedRGB32Pel {
    uint32_t value = 0;
    friend bool operator==(ccPackedRGB32Pel a, ccPackedRGB32Pel b) { return a.value == b.value; }
};
static_assert(sizeof(ccPackedRGB32Pel) == 4);

// Three separate 8-bit planes (red, green, blue).
struct cc3PlanePel {};
