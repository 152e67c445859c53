/*
 * Allocates each BSTR as one malloc block: a 32-bit byte length, the payload, then three zero
 * bytes, with the returned pointer just past the length. Freeing and the length queries step back
 * kPrefix bytes to reach that length, so only pointers from allocBytes may be passed to them. A
 * relaxed atomic counter tracks live strings for liveBstrCount.
 */
#include "platform/com/base/bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace plat::com {

namespace {

std::atomic<long long> g_live{0};

constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* header(BSTR s) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

BSTR allocBytes(const void* src, size_t bytes) {
    // Keeps the byte length within the 32-bit header.
    if (bytes > 0xFFFFFFF0u) return nullptr;
    // prefix + payload + a two-byte terminator (and one more when odd).
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + 3));
    if (!block) return nullptr;
    uint32_t len = static_cast<uint32_t>(bytes);
    std::memcpy(block, &len, sizeof len);
    char* data = block + kPrefix;
    if (src)
        std::memcpy(data, src, bytes);
    else
        std::memset(data, 0, bytes);
    // Three zero bytes leave a whole zero 16-bit unit even after an odd length: for 3 bytes, zeros
    // at 3, 4 and 5 make the unit at 4 and 5 zero.
    data[bytes] = 0;
    data[bytes + 1] = 0;
    data[bytes + 2] = 0;
    g_live.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<BSTR>(data);
}

size_t unitLength(const OLECHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

} // namespace

BSTR SysAllocString(const OLECHAR* s) {
    if (!s) return nullptr;
    return allocBytes(s, unitLength(s) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* s, UINT len) {
    return allocBytes(s, static_cast<size_t>(len) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* s, UINT len) { return allocBytes(s, len); }

void SysFreeString(BSTR s) {
    if (!s) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(header(s));
}

// Integer division drops the last byte of an odd byte length, so 5 bytes give 2 characters.
UINT SysStringLen(BSTR s) { return s ? *header(s) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR s) { return s ? *header(s) : 0; }

BOOL SysReAllocString(BSTR* p, const OLECHAR* s) {
    if (!p) return 0;
    BSTR n = SysAllocString(s);
    // A null s gives a null n without failing; only a failed allocation for a non-null s keeps the
    // old string.
    if (s && !n) return 0;
    SysFreeString(*p);
    *p = n;
    return 1;
}

BOOL SysReAllocStringLen(BSTR* p, const OLECHAR* s, UINT len) {
    if (!p) return 0;
    BSTR n = SysAllocStringLen(s, len);
    if (!n) return 0;
    SysFreeString(*p);
    *p = n;
    return 1;
}

BSTR allocBstr(std::u16string_view s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

long long liveBstrCount() { return g_live.load(std::memory_order_relaxed); }

} // namespace plat::com
