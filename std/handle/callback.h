#pragma once
// Callback reps. A callback registered with a FIFO or an I/O line is a rep,
// so it stays alive for as long as anybody may still call it; a null
// callback handle means that no callback is registered.
#include "std/handle/ptr_handle.h"

// A callback with no argument.
class ccCallback : public ccRepBase {
public:
    virtual void operator()() = 0;
};
using ccCallbackPtrh = ccPtrHandle<ccCallback>;

// A callback with one argument.
template <class T>
class ccCallback1 : public virtual ccRepBase {
public:
    virtual void operator()(T arg) = 0;
};
template <class T>
using ccCallback1Ptrh = ccPtrHandle<ccCallback1<T>>;

// Adapts any callable to a callback rep: new ccCallbackFn(lambda).
template <class F>
class ccCallbackFn : public ccCallback {
public:
    explicit ccCallbackFn(F fn) : fn_(std::move(fn)) {}
    void operator()() override { fn_(); }

private:
    F fn_;
};

template <class T, class F>
class ccCallback1Fn : public ccCallback1<T> {
public:
    explicit ccCallback1Fn(F fn) : fn_(std::move(fn)) {}
    void operator()(T arg) override { fn_(arg); }

private:
    F fn_;
};

template <class F>
ccCallbackPtrh cfMakeCallback(F fn) {
    return ccCallbackPtrh(new ccCallbackFn<F>(std::move(fn)));
}
template <class T, class F>
ccCallback1Ptrh<T> cfMakeCallback1(F fn) {
    return ccCallback1Ptrh<T>(new ccCallback1Fn<T, F>(std::move(fn)));
}
