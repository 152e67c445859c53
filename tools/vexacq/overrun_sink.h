#pragma once
// Counts the overrun events of an automation FIFO for a grab through the
// server: a small IDispatch object advised on the FIFO's overrun point,
// called on the FIFO's event thread. The grab's server source owns it (and
// unadvises it before the FIFO goes); the count is shared with the source.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/com/obj/com_ptr.h"
#include "vexcore/fifo.h"

namespace vexacq {

class OverrunSink final : public plat::com::IDispatch {
public:
    explicit OverrunSink(std::shared_ptr<std::atomic<int64_t>> count) : count_(std::move(count)) {}
    virtual ~OverrunSink() = default;

    plat::com::HRESULT QueryInterface(plat::com::REFIID riid, void** out) override {
        if (!out) return plat::com::E_POINTER;
        if (riid == plat::com::IID_IUnknown || riid == plat::com::IDispatch::iid ||
            riid == vexcore::IVexAcqOverrunEvent::iid) {
            *out = static_cast<plat::com::IDispatch*>(this);
            AddRef();
            return plat::com::S_OK;
        }
        *out = nullptr;
        return plat::com::E_NOINTERFACE;
    }
    plat::com::ULONG AddRef() override { return ++refs_; }
    plat::com::ULONG Release() override {
        const plat::com::ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    plat::com::HRESULT GetTypeInfoCount(plat::com::UINT* n) override {
        if (n) *n = 0;
        return plat::com::S_OK;
    }
    plat::com::HRESULT GetTypeInfo(plat::com::UINT, plat::com::LCID, plat::com::ITypeInfo**) override {
        return plat::com::E_NOTIMPL;
    }
    plat::com::HRESULT GetIDsOfNames(plat::com::REFIID, plat::com::OLECHAR**, plat::com::UINT, plat::com::LCID,
                                     plat::com::DISPID*) override {
        return plat::com::E_NOTIMPL;
    }
    // Every call on this object is the one event of its interface.
    plat::com::HRESULT Invoke(plat::com::DISPID, plat::com::REFIID, plat::com::LCID, plat::com::WORD,
                              plat::com::DISPPARAMS*, plat::com::VARIANT*, plat::com::EXCEPINFO*,
                              plat::com::UINT*) override {
        count_->fetch_add(1);
        return plat::com::S_OK;
    }

private:
    std::atomic<plat::com::ULONG> refs_{0};
    std::shared_ptr<std::atomic<int64_t>> count_;
};

} // namespace vexacq
