/*
 * Implements the shared helpers and the reference counting declared with Object: printf-style
 * formatting into a std::string, UTF-8 and UTF-16 conversion, the per-thread last-error store, the
 * two-call text copy, and the count that every face forwards to. Each failure helper records an
 * exception class and a text under the calling thread's token, and lastError later returns a copy
 * of that record. All faces of an object share its one atomic count. queryFrom adds to it,
 * releaseFrom subtracts and runs lastReleased at zero, and tryAddRef refuses once zero has been
 * reached.
 */
#include "genicam/src/object.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace vexgc {

std::atomic<int> g_liveObjects{0};

namespace {
// A token per thread that is never reused. Plain data in static TLS: the
// module is loaded and unloaded at run time.
__attribute__((tls_model("initial-exec"))) thread_local uint64_t t_token = 0;
// Starts at 1, so that 0 in t_token can mean that the thread has no token yet.
std::atomic<uint64_t> g_nextToken{1};
uint64_t threadToken() {
    // The first call on a thread draws the next number, and later calls on that thread return the
    // same one. A thread created later never gets that number, even if it reuses the same system
    // thread.
    if (t_token == 0) t_token = g_nextToken.fetch_add(1);
    return t_token;
}
// Guards g_errors, which calls from every thread read and write.
std::mutex g_errorMutex;
// Destroyed when the module unloads (no module thread is left by then).
std::map<uint64_t, LastError> g_errors;
std::map<uint64_t, LastError>& errors() { return g_errors; }
} // namespace

std::string strf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // vsnprintf consumes the va_list, so a copy is kept for the second, writing pass.
    va_copy(ap2, ap);
    // This is the measuring pass: with a null buffer and size 0, vsnprintf returns the length
    // needed, not counting the NUL.
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    // An empty result, or a formatting error (negative n), leaves out empty.
    if (n > 0) {
        // The extra char holds the NUL that vsnprintf always writes, and the resize below drops it
        // again. For example, "%d" with 42 gives n 2, a buffer of 3, then a string of 2.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

std::u16string widen(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Anything not decoded below stays '?' and advances one byte. This covers a stray
        // continuation byte, a lead byte above 0xF7, and a sequence cut short by the end of the
        // string.
        uint32_t cp = '?';
        size_t n = 1;
        // Lead bits 110, 1110 and 11110 select sequences of 2, 3 and 4 bytes, and continuation
        // bytes are only masked to their low 6 bits. For C3 A9, cp = (3 << 6) | 0x29 = 0xE9.
        if (c < 0x80) cp = c;
        else if ((c >> 5) == 6 && i + 1 < s.size()) cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F), n = 2;
        else if ((c >> 4) == 14 && i + 2 < s.size())
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F), n = 3;
        else if ((c >> 3) == 30 && i + 3 < s.size())
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3F), n = 4;
        // A code point beyond the 16-bit range becomes a surrogate pair. For 0x1F600, subtracting
        // 0x10000 leaves 0xF600, which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string narrow(std::u16string_view t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t cp = t[i];
        // A high surrogate followed by another unit is joined with it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < t.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (t[++i] - 0xDC00);
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Code points from 0x10000 up take four bytes, so 0x1F600 becomes F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

void setLastError(LastError e) {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    // Replaces any earlier record for this thread.
    errors()[threadToken()] = std::move(e);
}

// Returns a copy taken under the lock, or nullopt when this thread has never recorded a failure.
std::optional<LastError> lastError() {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    auto it = errors().find(threadToken());
    if (it == errors().end()) return std::nullopt;
    return it->second;
}

Status fail(Status st, const char* exception, const std::string& text) {
    setLastError({exception, text});
    return st;
}

Status copyText(const std::u16string& text, int32_t* length, char16_t* buffer) {
    if (length == nullptr) return nullArgument("length");
    const auto size = static_cast<int32_t>(text.size());
    if (buffer == nullptr) {
        *length = size;
        return kModOk;
    }
    // A negative capacity is refused before anything is written.
    if (*length < 0) return badParams(strf("negative length %d", *length));
    const int32_t n = std::min(*length, size);
    std::memcpy(buffer, text.data(), static_cast<size_t>(n) * sizeof(char16_t));
    // A NUL is written only when room is left. For "Mono8", a *length of 3 gets "Mon" with no NUL,
    // and a *length of 8 gets five units and a NUL, with *length becoming 5.
    if (n < *length) buffer[n] = u'\0';
    *length = n;
    return kModOk;
}

Status answer(int32_t* out, int32_t v) {
    if (out == nullptr) return nullArgument("out");
    *out = v;
    return kModOk;
}

Status answer(double* out, double v) {
    if (out == nullptr) return nullArgument("out");
    *out = v;
    return kModOk;
}

// *out is written before the test, so an id with no face leaves it null. The reference added goes
// to the object's single count, which all its faces share.
Status Object::queryFrom(void** out, int32_t id) {
    if (out == nullptr) return nullArgument("out");
    ccIUnknown* f = face(id);
    *out = f;
    if (f == nullptr) return notSupported(strf("interface %d is not offered", id));
    refs_.fetch_add(1);
    return kModOk;
}

int32_t Object::releaseFrom() {
    // n is the count after the decrement. Below zero means more releases than references, and the
    // process is ended.
    const int32_t n = refs_.fetch_sub(1) - 1;
    if (n < 0) {
        std::fprintf(stderr, "vexgenicam: an object was released once too often\n");
        std::abort();
    }
    // At zero, lastReleased runs, which by default deletes the object, so only the local n is used
    // after it.
    if (n == 0) lastReleased();
    return n;
}

bool Object::tryAddRef() {
    // On failure, compare_exchange_weak reloads n, so the loop retries with the fresh count and
    // stops once another thread has brought it to 0.
    int32_t n = refs_.load();
    while (n > 0)
        if (refs_.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

} // namespace vexgc
