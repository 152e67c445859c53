#pragma once
// ccModRef<T>: one counted reference to a module object, released when the
// holder goes. The holder owns exactly the reference it was given.
#include <utility>

#include "acq/module/module_interface.h"

template <class T>
class ccModRef {
public:
    ccModRef() noexcept = default;
    // Adopts a reference the caller already owns.
    explicit ccModRef(T* adopt) noexcept : p_(adopt) {}
    ccModRef(const ccModRef& other) noexcept : p_(other.p_) {
        if (p_) p_->addRef();
    }
    ccModRef(ccModRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ccModRef& operator=(ccModRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ccModRef() { reset(); }

    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->release();
    }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // For operations that hand out a new reference: the old one is released.
    T** out() noexcept {
        reset();
        return &p_;
    }
    // Gives up ownership without releasing.
    T* detach() noexcept { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Asks an object for a face; an empty holder when the object (or the face) is
// absent or the query fails.
template <class T>
ccModRef<T> cfModQuery(vexmod::ccIUnknown* object, int32_t id) {
    if (object == nullptr) return {};
    void* out = nullptr;
    if (object->query(&out, id) != vexmod::kModOk || out == nullptr) return {};
    return ccModRef<T>(static_cast<T*>(out));
}

// Whether the object answers the id (the face is released at once).
inline bool cfModAnswers(vexmod::ccIUnknown* object, int32_t id) {
    return static_cast<bool>(cfModQuery<vexmod::ccIUnknown>(object, id));
}
