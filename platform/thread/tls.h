#pragma once
// Thread-local slots allocated at run time. A newly allocated slot reads
// null on every thread, also when its index was used and freed before.
// tlsGet and tlsSet take no lock.
#include <cstdint>

namespace plat {

inline constexpr uint32_t tlsOutOfIndexes = 0xFFFFFFFF;
inline constexpr uint32_t tlsSlotCount = 64;

// A free slot index, or tlsOutOfIndexes.
uint32_t tlsAlloc();
// false when the index is not allocated.
bool tlsFree(uint32_t index);
// The calling thread's value; null when never set or the index is not allocated.
void* tlsGet(uint32_t index);
// false when the index is not allocated.
bool tlsSet(uint32_t index, void* value);

} // namespace plat
