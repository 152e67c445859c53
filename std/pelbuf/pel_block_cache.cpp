#include "std/pelbuf/pel_block_cache.h"

#include <array>
#include <mutex>
#include <vector>

namespace ccPelBlockCache {
namespace {

struct Kept {
    uint8_t* block;
    size_t capacity;
};

struct Cache {
    std::mutex lock;
    std::vector<Kept> kept; // oldest first; never more than kMaxBlocks
    size_t bytes = 0;

    Cache() { kept.reserve(kMaxBlocks); }
};

Cache& cache() {
    // Roots held by static objects may give their blocks back during exit,
    // after any static cache would be gone: this one is made on first use
    // and left to the end of the process.
    static Cache* c = new Cache;
    return *c;
}

} // namespace

uint8_t* take(size_t bytes, size_t& capacity) {
    if (bytes >= kMinBytes) {
        Cache& c = cache();
        std::lock_guard<std::mutex> hold(c.lock);
        size_t best = c.kept.size();
        for (size_t i = 0; i < c.kept.size(); ++i) {
            const size_t cap = c.kept[i].capacity;
            if (cap < bytes || cap - bytes > bytes / 4) continue;
            if (best == c.kept.size() || cap < c.kept[best].capacity) best = i;
        }
        if (best != c.kept.size()) {
            const Kept k = c.kept[best];
            c.kept.erase(c.kept.begin() + static_cast<ptrdiff_t>(best));
            c.bytes -= k.capacity;
            capacity = k.capacity;
            return k.block;
        }
    }
    uint8_t* block = new uint8_t[bytes];
    capacity = bytes;
    return block;
}

void give(uint8_t* block, size_t capacity) noexcept {
    if (block == nullptr) return;
    if (capacity < kMinBytes || capacity > kMaxBytes) {
        delete[] block;
        return;
    }
    std::array<uint8_t*, kMaxBlocks> evicted{};
    size_t drop = 0;
    {
        Cache& c = cache();
        std::lock_guard<std::mutex> hold(c.lock);
        // The oldest blocks make room (the reserved vector never grows here).
        while (drop < c.kept.size() && (c.kept.size() - drop >= kMaxBlocks || c.bytes + capacity > kMaxBytes)) {
            evicted[drop] = c.kept[drop].block;
            c.bytes -= c.kept[drop].capacity;
            ++drop;
        }
        c.kept.erase(c.kept.begin(), c.kept.begin() + static_cast<ptrdiff_t>(drop));
        c.kept.push_back({block, capacity});
        c.bytes += capacity;
    }
    for (size_t i = 0; i < drop; ++i) delete[] evicted[i];
}

void trim() noexcept {
    std::array<uint8_t*, kMaxBlocks> all{};
    size_t n = 0;
    {
        Cache& c = cache();
        std::lock_guard<std::mutex> hold(c.lock);
        for (const Kept& k : c.kept) all[n++] = k.block;
        c.kept.clear();
        c.bytes = 0;
    }
    for (size_t i = 0; i < n; ++i) delete[] all[i];
}

size_t keptBlocks() noexcept {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.kept.size();
}

size_t keptBytes() noexcept {
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.bytes;
}

} // namespace ccPelBlockCache
