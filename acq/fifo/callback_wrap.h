#pragma once
// The library objects a FIFO hands the acquisition module for callbacks and
// completions. The module calls a callback wrapper's only operation on its
// own threads; the wrapper calls the client's callback through its own copy
// of the handle, so the callback stays alive for the whole call even when
// the registration is replaced meanwhile. The FIFO implementation owns the
// wrappers (the module borrows them until triggers are switched off).
#include <mutex>

#include "acq/fifo/acquire_info.h"
#include "acq/module/module_interface.h"
#include "std/handle/callback.h"
#include "std/thread/critical_section.h"

using ccAcqInfoCallbackPtrh = ccCallback1Ptrh<const ccAcquireInfo&>;

// Fills info from a module information object (32: status, ticket, trigger
// number; 108: status text when the text call succeeds, whatever the
// acquisition's status; 96: extra value). A status that cannot be read makes
// the frame failed with the read's status. Without 32 nothing is filled.
void cfReadAcquireInfo(vexmod::ccIUnknown* infoObject, ccAcquireInfo& info);

// Holds one callback handle under a short lock.
template <class H>
class cc_CallbackSlot {
public:
    void set(const H& h) {
        H old;
        {
            ccCriticalSectionLock lock(cs_);
            old = std::exchange(h_, h);
        }
        // The old callback (maybe its last handle) goes outside the lock.
    }
    H get() const {
        ccCriticalSectionLock lock(cs_);
        return h_;
    }

private:
    mutable ccCriticalSection cs_;
    H h_;
};

class ccCallbackWrap final : public vexmod::ccCallbackWrapObj {
public:
    vexmod::Status query(void** out, int32_t id) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    vexmod::Status call() override;

    void setCallback(const ccCallbackPtrh& cb) { slot_.set(cb); }
    ccCallbackPtrh callback() const { return slot_.get(); }

private:
    cc_CallbackSlot<ccCallbackPtrh> slot_;
};

class ccCallbackInfoWrap final : public vexmod::ccCallbackInfoWrapObj {
public:
    vexmod::Status query(void** out, int32_t id) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    vexmod::Status call(vexmod::ccIUnknown* info) override;

    void setCallback(const ccAcqInfoCallbackPtrh& cb) { slot_.set(cb); }
    ccAcqInfoCallbackPtrh callback() const { return slot_.get(); }

private:
    cc_CallbackSlot<ccAcqInfoCallbackPtrh> slot_;
};

// The arguments of one completion as the module reads them (ids 0, 33);
// lives on the caller's stack for one call.
class ccCompleteArgs_obj final : public vexmod::ccICompleteArgs {
public:
    explicit ccCompleteArgs_obj(const ccAcqFifoTypes::CompleteArgs& args) : args_(args) {}
    vexmod::Status query(void** out, int32_t id) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    vexmod::Status localCopy(int32_t* out) override;
    vexmod::Status secondFlag(int32_t* out) override;
    vexmod::Status timeout(double* seconds) override;
    vexmod::Status setCompleted(int32_t word) override;
    vexmod::Status setInfo(vexmod::ccIUnknown* info) override;

    // The completion word: 1 until the module sets it.
    int32_t completed() const noexcept { return completed_; }
    const ccAcquireInfo& info() const noexcept { return info_; }
    ccAcquireInfo& info() noexcept { return info_; }

private:
    const ccAcqFifoTypes::CompleteArgs& args_;
    int32_t completed_ = 1;
    ccAcquireInfo info_;
};
