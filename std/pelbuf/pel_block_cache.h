#pragma once
// Storage of large owned pel roots.
//
// A converted image is a new root of several megabytes, made and dropped once
// per frame. The C heap hands a freed block of that size back to the system
// under its own trim rules, and the next root then faults every page in again
// (tens of milliseconds for a 12 MB colour image in a virtual machine, ten
// times the conversion itself). This cache keeps a few recently freed large
// blocks and hands one to the next request it fits, so a steady stream of
// conversions runs on warm memory.
//
// Process-wide and thread-safe (one short lock; blocks are freed outside it).
// It keeps at most kMaxBlocks blocks and kMaxBytes bytes; the oldest go first.
// Blocks smaller than kMinBytes are never kept: the heap serves them well.
#include <cstddef>
#include <cstdint>

namespace ccPelBlockCache {

constexpr size_t kMinBytes = size_t{1} << 20;
constexpr size_t kMaxBytes = size_t{64} << 20;
constexpr size_t kMaxBlocks = 8;

// A block of at least `bytes` bytes; its size is stored in `capacity` and
// must be passed back to give(). A kept block is reused only when it wastes
// at most a quarter of the request. Throws std::bad_alloc.
uint8_t* take(size_t bytes, size_t& capacity);

// Hands a block from take() back (null is ignored).
void give(uint8_t* block, size_t capacity) noexcept;

// Frees every kept block.
void trim() noexcept;

// The blocks and bytes kept now.
size_t keptBlocks() noexcept;
size_t keptBytes() noexcept;

} // namespace ccPelBlockCache
