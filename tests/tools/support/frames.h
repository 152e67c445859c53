#pragma once
// Reading back what vexacq grab writes: PNG files decoded to rows, the
// simulating module's stamp at the start of row 0 (ticket, trigger number,
// board, port, little endian), and the files of a folder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace toolrig {

struct Png {
    int32_t width = 0, height = 0, depth = 0, channels = 0;
    int32_t significantBits = 0; // the grey sBIT value, 0 without the chunk
    // Rows as decoded (values shifted back down by sBIT when present);
    // 16-bit samples in the machine's order.
    std::vector<std::vector<uint8_t>> rows;
    uint8_t byte(int32_t x, int32_t y) const { return rows.at(static_cast<size_t>(y)).at(static_cast<size_t>(x)); }
    uint16_t sample16(int32_t x, int32_t y) const {
        uint16_t v;
        std::memcpy(&v, &rows.at(static_cast<size_t>(y)).at(static_cast<size_t>(2 * x)), 2);
        return v;
    }
};

// False when bytes are no valid PNG.
bool decodePng(const std::string& bytes, Png* out);

// The file decoded; a failed (non-fatal) test assertion when it is missing
// or damaged.
Png decodeFile(const std::string& path);

struct Stamp {
    int32_t ticket = 0, trigger = 0, board = 0, port = 0;
};
// The stamp from the first 16 bytes of a raw row.
Stamp stampOf(const uint8_t* bytes);

// The names of the entries of a folder, sorted.
std::vector<std::string> filesIn(const std::string& dir);

} // namespace toolrig
