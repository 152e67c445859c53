#pragma once
// The camera's test patterns (setting 3004, numbers 1..kTestPatterns): each
// one a distinct synthetic image, given as red, green, blue per pel and
// encoded in the FIFO's pixel kind like the scene. Pattern 0 is the
// configured fill (the byte pattern, the scene or a replayed sequence).
#include <cstdint>

namespace vexsim {

constexpr int32_t kTestPatterns = 15;

// A short name of pattern n (1..kTestPatterns), for the call log.
const char* testPatternName(int32_t n);

// The colour of pel (x, y) of a W x H image in pattern n for a ticket.
void testPatternPel(int32_t n, int32_t x, int32_t y, int32_t width, int32_t height, int32_t ticket, uint8_t rgb[3]);

} // namespace vexsim
