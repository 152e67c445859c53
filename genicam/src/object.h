#pragma once
// The object model of the GenICam module: one identity and one reference
// count per object, one face per interface id (every face answers every id
// of its object), the per-thread last error the library reads after a
// failure, and the small text helpers the faces share.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "acq/module/module_interface.h"

namespace vexgc {

using namespace vexmod;

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// UTF-8 <-> UTF-16 (camera texts are ASCII in practice; bad bytes become '?').
std::u16string widen(const std::string& utf8);
std::string narrow(std::u16string_view text);

// The calling thread's last failure: an exception class and its text.
struct LastError {
    std::string exception; // e.g. "ccBoard::BadParams"
    std::string text;
};
void setLastError(LastError e);
std::optional<LastError> lastError();
// Records the failure for this thread and returns st.
Status fail(Status st, const char* exception, const std::string& text);
inline Status badParams(const std::string& text) { return fail(kModStatusFailed, "ccBoard::BadParams", text); }
inline Status notSupported(const std::string& text) { return fail(kModStatusFailed, "ccBoard::NotSupported", text); }
inline Status nullArgument(const char* what) { return badParams(strf("null %s", what)); }
// A camera that stopped answering.
inline Status deviceError(const std::string& text) {
    return fail(kModStatusFailed, "ccBoard::HardwareNotResponding", text);
}

// The two-call text protocol: a null buffer gives the length; otherwise at
// most *length units are written, NUL-terminated when room is left.
Status copyText(const std::u16string& text, int32_t* length, char16_t* buffer);
Status answer(int32_t* out, int32_t v);
Status answer(double* out, double v);

// Live module objects, so that unloading can tell whether any is left.
extern std::atomic<int> g_liveObjects;

class Object {
public:
    Object() { g_liveObjects.fetch_add(1); }
    virtual ~Object() { g_liveObjects.fetch_sub(1); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Status queryFrom(void** out, int32_t id);
    int32_t addRefFrom() { return refs_.fetch_add(1) + 1; }
    int32_t releaseFrom();
    // Adds a reference unless the count already reached 0.
    bool tryAddRef();

protected:
    // The face for an id, or null; no reference added.
    virtual ccIUnknown* face(int32_t id) = 0;
    virtual void lastReleased() { delete this; }
    // A recycled object (count 0) gets its first reference again.
    void revive() { refs_.store(1); }

private:
    std::atomic<int32_t> refs_{1};
};

template <class I>
class Face : public I {
public:
    explicit Face(Object* owner) : owner_(owner) {}
    Status query(void** out, int32_t id) override { return owner_->queryFrom(out, id); }
    int32_t addRef() override { return owner_->addRefFrom(); }
    int32_t release() override { return owner_->releaseFrom(); }

protected:
    Object* owner_;
};

// A face with only the three common operations (identity, presence ids).
class PlainFace final : public Face<ccIUnknown> {
public:
    using Face<ccIUnknown>::Face;
};

} // namespace vexgc
