#pragma once
// Counted handles to reps. A handle holds one rep pointer (or none); copying
// it shares the rep with one atomic increment and no allocation. A handle to
// a derived rep converts to a handle to its base, and a handle to a const
// handle, sharing the same count. Dereferencing a null handle throws
// ccBadPointer.
//
// A single handle object is not synchronised: components that replace a
// shared handle guard it with their own lock and copy it under that lock.
#include <type_traits>
#include <utility>

#include "std/except/general_errors.h"
#include "std/handle/rep_base.h"

template <class T>
class ccPtrHandle_const : protected cc_PtrHandleBase_RepAccessor {
public:
    using RepType = T;

    ccPtrHandle_const() noexcept = default;
    ccPtrHandle_const(std::nullptr_t) noexcept {}
    ccPtrHandle_const(const T* rep) noexcept : rep_(const_cast<T*>(rep)) { retain(); }
    ccPtrHandle_const(const ccPtrHandle_const& other) noexcept : rep_(other.rep_) { retain(); }
    ccPtrHandle_const(ccPtrHandle_const&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    template <class D, class = std::enable_if_t<std::is_convertible_v<D*, T*>>>
    ccPtrHandle_const(const ccPtrHandle_const<D>& other) noexcept : rep_(const_cast<D*>(other.rep())) {
        retain();
    }
    virtual ~ccPtrHandle_const() { release(); }

    ccPtrHandle_const& operator=(const ccPtrHandle_const& other) noexcept { return assign(other.rep_); }
    ccPtrHandle_const& operator=(ccPtrHandle_const&& other) noexcept {
        if (this != &other) {
            release();
            rep_ = std::exchange(other.rep_, nullptr);
        }
        return *this;
    }
    ccPtrHandle_const& operator=(const T* rep) noexcept { return assign(const_cast<T*>(rep)); }
    ccPtrHandle_const& operator=(std::nullptr_t) noexcept { return assign(nullptr); }

    const T* operator->() const { return checked(); }
    const T& operator*() const { return *checked(); }
    const T* rep() const noexcept { return rep_; }

    explicit operator bool() const noexcept { return rep_ != nullptr; }
    bool isNull() const noexcept { return rep_ == nullptr; }
    friend bool operator==(const ccPtrHandle_const& a, std::nullptr_t) noexcept { return a.rep_ == nullptr; }
    template <class U>
    bool operator==(const ccPtrHandle_const<U>& other) const noexcept {
        return static_cast<const void*>(rep_) == static_cast<const void*>(other.rep());
    }

protected:
    T* mutableRep() const noexcept { return rep_; }
    T* checkedMutable() const {
        if (rep_ == nullptr) throw ccBadPointer();
        return rep_;
    }

private:
    const T* checked() const { return checkedMutable(); }
    void retain() noexcept {
        if (rep_ != nullptr) addRef(rep_);
    }
    void release() noexcept {
        if (rep_ != nullptr && releaseRef(rep_)) ccDisposeRep(rep_);
        rep_ = nullptr;
    }
    ccPtrHandle_const& assign(T* rep) noexcept {
        if (rep == rep_) return *this;
        release();
        rep_ = rep;
        retain();
        return *this;
    }

    T* rep_ = nullptr;
};

// A handle with non-const access; usable wherever a const handle to the same
// type, or a (const) handle to one of its bases, is expected.
template <class T>
class ccPtrHandle : public ccPtrHandle_const<T> {
    using Base = ccPtrHandle_const<T>;

public:
    ccPtrHandle() noexcept = default;
    ccPtrHandle(std::nullptr_t) noexcept {}
    ccPtrHandle(T* rep) noexcept : Base(rep) {}
    ccPtrHandle(const ccPtrHandle&) noexcept = default;
    ccPtrHandle(ccPtrHandle&&) noexcept = default;
    template <class D, class = std::enable_if_t<std::is_convertible_v<D*, T*>>>
    ccPtrHandle(const ccPtrHandle<D>& other) noexcept : Base(other) {}
    ccPtrHandle& operator=(const ccPtrHandle&) noexcept = default;
    ccPtrHandle& operator=(ccPtrHandle&&) noexcept = default;
    ccPtrHandle& operator=(T* rep) noexcept {
        Base::operator=(rep);
        return *this;
    }
    ccPtrHandle& operator=(std::nullptr_t) noexcept {
        Base::operator=(nullptr);
        return *this;
    }

    T* operator->() const { return this->checkedMutable(); }
    T& operator*() const { return *this->checkedMutable(); }
    T* rep() const noexcept { return this->mutableRep(); }
};
