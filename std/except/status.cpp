/*
 * Turns a failing status code into an exception. Handlers are kept in one list under integer keys.
 * cfCheckStatusFailed computes a key from the low 16 bits of the status and calls every handler
 * with that key, in registration order. A handler that recognises the status throws; if none does,
 * ccUnknownError is thrown. This file registers its own handlers during static initialisation.
 */
#include "std/except/status.h"

#include <new>
#include <vector>

#include "std/except/errors.h"

namespace {

struct Handler {
    int key;
    ccStatusHandler fn;
};

// Filled during static initialisation; read without a lock afterwards.
std::vector<Handler>& handlers() {
    // Constructed on first use, so registrations from any file's static initialisation find the
    // list whatever the initialisation order.
    static auto* list = new std::vector<Handler>();
    return *list;
}

constexpr int32_t st(uint32_t v) { return static_cast<int32_t>(v); }

void memoryHandler(int32_t s) {
    if (s == st(0x80000023)) throw std::bad_alloc();
}

void timeoutHandler(int32_t s) {
    if (s == st(0x80000061)) throw ccTimeoutDefs::Expired();
    if (s == st(0x80000062)) throw ccTimeoutDefs::Cancel();
    if (s == st(0x80000064)) throw ccTimeoutDefs::InternalExpired();
}

void pelHandler(int32_t s) {
    if (s == st(0x800003C3)) throw ccPelDefs::UnboundWindow();
    if (s == st(0x800003CA)) throw ccPelDefs::NonlinearXform();
}

void xformHandler(int32_t s) {
    if (s == st(0x80000582) || s == st(0x80000583)) throw ccMathError::Singular();
    if (s == st(0x80000585)) throw ccPelDefs::NonlinearXform();
    if (s == st(0x80000586)) throw cc2XformDefs::NotImplemented();
    if (s == st(0x80000587)) throw cc2XformDeformDefs::BadParams(u"Bad Params: Negative smoothness");
    if (s == st(0x80000588)) throw cc2XformDeformDefs::BadParams(u"Bad Params: Less than 3 points");
    if (s == st(0x8000058C)) throw cc2XformCalib2Defs::BadParams(u"Bad Points");
}

void pelFuncHandler(int32_t s) {
    if (s == st(0x800006A1)) throw ccPelFuncDefs::Overlap();
    if (s >= st(0x800006A2) && s <= st(0x800006A5)) throw ccPelFuncDefs::BadParams();
}

[[maybe_unused]] const bool g_registered = [] {
    cfRegisterStatusHandler(1, memoryHandler);
    cfRegisterStatusHandler(3, timeoutHandler);
    cfRegisterStatusHandler(30, pelHandler);
    cfRegisterStatusHandler(44, xformHandler);
    cfRegisterStatusHandler(53, pelFuncHandler);
    return true;
}();

} // namespace

void cfRegisterStatusHandler(int key, ccStatusHandler handler) { handlers().push_back(Handler{key, handler}); }

void cfCheckStatusFailed(int32_t status) {
    // For example 0x800006A1 has low bits 0x06A1 = 1697, and 1697 >> 5 gives key 53, the key of
    // pelFuncHandler.
    const int key = static_cast<int>((static_cast<uint32_t>(status) & 0xFFFFu) >> 5);
    for (const Handler& h : handlers()) {
        // A handler that does not recognise the status returns, and the loop goes on to the next
        // handler.
        if (h.key == key) h.fn(status);
    }
    throw ccUnknownError(status);
}
