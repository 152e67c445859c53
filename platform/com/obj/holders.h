/*
 * Wraps a BSTR, a VARIANT and a SAFEARRAY so that their content is freed by destructors. Each
 * holder can adopt an existing value, lend it through get, give an out-parameter address through
 * put after freeing the old content, or give up ownership through detach. ComBstr and ComVariant
 * make deep copies; ComSafeArray can only move.
 */
#pragma once
// Owning holders for a BSTR, a VARIANT and a SAFEARRAY: each frees its
// content when it goes away, and hands it out by detach() or an out address.
#include "platform/com/base/safearray.h"
#include "platform/com/base/variant.h"

#include <string_view>
#include <utility>

namespace plat::com {

class ComBstr {
public:
    ComBstr() = default;
    explicit ComBstr(std::u16string_view s) : s_(allocBstr(s)) {}
    explicit ComBstr(const OLECHAR* s) : s_(SysAllocString(s)) {}
    // Copies by length rather than by terminator, so embedded nulls and the exact length survive;
    // a null BSTR stays null.
    ComBstr(const ComBstr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
    ComBstr(ComBstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    ~ComBstr() { SysFreeString(s_); }
    // Taking the argument by value covers both copy and move; the old string is freed when o goes
    // out of scope.
    ComBstr& operator=(ComBstr o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    // Takes ownership without copying; the destructor will free s.
    static ComBstr adopt(BSTR s) {
        ComBstr b;
        b.s_ = s;
        return b;
    }

    BSTR get() const { return s_; }
    std::u16string_view view() const { return bstrView(s_); }
    UINT length() const { return SysStringLen(s_); }
    bool isNull() const { return s_ == nullptr; }
    // Frees the current string first, so filling the out parameter does not leak it.
    BSTR* put() {
        reset();
        return &s_;
    }
    BSTR detach() { return std::exchange(s_, nullptr); }
    void reset() { SysFreeString(std::exchange(s_, nullptr)); }
    // A new copy for an out parameter.
    HRESULT copyTo(BSTR* out) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A null holder gives a null out and S_OK; only a failed allocation of a non-null copy
        // gives E_OUTOFMEMORY.
        if (s_ && !(*out = SysAllocStringLen(s_, SysStringLen(s_)))) return E_OUTOFMEMORY;
        return S_OK;
    }

private:
    BSTR s_ = nullptr;
};

class ComVariant {
public:
    ComVariant() { VariantInit(&v_); }
    ComVariant(const ComVariant& o) {
        VariantInit(&v_);
        // VariantCopy deep-copies, so a BSTR or interface in o gets its own copy or reference.
        VariantCopy(&v_, &o.v_);
    }
    explicit ComVariant(const VARIANT& o) {
        VariantInit(&v_);
        VariantCopy(&v_, &o);
    }
    // Takes the bits over and resets the source to empty, so only one holder clears the content.
    ComVariant(ComVariant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
    ~ComVariant() { VariantClear(&v_); }
    ComVariant& operator=(const ComVariant& o) {
        // VariantCopy clears the destination before copying, so the old content is freed.
        if (this != &o) VariantCopy(&v_, &o.v_);
        return *this;
    }
    ComVariant& operator=(ComVariant&& o) noexcept {
        if (this != &o) {
            VariantClear(&v_);
            v_ = o.v_;
            VariantInit(&o.v_);
        }
        return *this;
    }

    explicit ComVariant(int32_t v) { set(VT_I4, [&](VARIANT& x) { x.lVal = v; }); }
    explicit ComVariant(double v) { set(VT_R8, [&](VARIANT& x) { x.dblVal = v; }); }
    explicit ComVariant(bool v) { set(VT_BOOL, [&](VARIANT& x) { x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }); }
    explicit ComVariant(std::u16string_view s) { set(VT_BSTR, [&](VARIANT& x) { x.bstrVal = allocBstr(s); }); }
    // A literal is text (without this it would convert to bool); null gives
    // a null BSTR.
    explicit ComVariant(const OLECHAR* s) { set(VT_BSTR, [&](VARIANT& x) { x.bstrVal = SysAllocString(s); }); }
    // Builds a VT_UI4 directly on an empty variant, since no constructor takes an unsigned value.
    static ComVariant ofUi4(uint32_t v) {
        ComVariant c;
        c.v_.vt = VT_UI4;
        c.v_.ulVal = v;
        return c;
    }

    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }
    VARIANT* operator->() { return &v_; }
    const VARIANT* operator->() const { return &v_; }
    VARTYPE vt() const { return v_.vt; }
    // Clears the current content so a callee writing a fresh VARIANT through this address leaks
    // nothing.
    VARIANT* put() {
        VariantClear(&v_);
        return &v_;
    }
    void clear() { VariantClear(&v_); }
    // Moves the content out (the holder becomes empty).
    VARIANT detach() {
        // The caller now owns r and must clear it; the holder is left empty.
        VARIANT r = v_;
        VariantInit(&v_);
        return r;
    }
    HRESULT copyTo(VARIANT* out) const {
        if (!out) return E_POINTER;
        VariantInit(out);
        return VariantCopy(out, &v_);
    }
    HRESULT changeType(VARTYPE vt) { return VariantChangeType(&v_, &v_, 0, vt); }

private:
    template <class F>
    void set(VARTYPE vt, F fill) {
        // The typed constructors start from an uninitialised member, so it is initialised before
        // vt and the value are set.
        VariantInit(&v_);
        v_.vt = vt;
        fill(v_);
    }
    VARIANT v_;
};

class ComSafeArray {
public:
    ComSafeArray() = default;
    // Adopts the array without copying; the destructor destroys it.
    explicit ComSafeArray(SAFEARRAY* owned) : a_(owned) {}
    ComSafeArray(const ComSafeArray&) = delete;
    ComSafeArray& operator=(const ComSafeArray&) = delete;
    ComSafeArray(ComSafeArray&& o) noexcept : a_(std::exchange(o.a_, nullptr)) {}
    // Destroys the currently held array before taking the other one.
    ComSafeArray& operator=(ComSafeArray&& o) noexcept {
        if (this != &o) {
            reset();
            a_ = std::exchange(o.a_, nullptr);
        }
        return *this;
    }
    ~ComSafeArray() { reset(); }

    SAFEARRAY* get() const { return a_; }
    SAFEARRAY** put() {
        reset();
        return &a_;
    }
    SAFEARRAY* detach() { return std::exchange(a_, nullptr); }
    void reset() { SafeArrayDestroy(std::exchange(a_, nullptr)); }
    explicit operator bool() const { return a_ != nullptr; }

private:
    SAFEARRAY* a_ = nullptr;
};

} // namespace plat::com
