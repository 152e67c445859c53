#pragma once
// ccChangeEventImpl<D>: change notifications of an object D: the HasChanged
// flag, suspendable delivery (IVexChangeEventConfiguration), the connection
// point container with the change point (IVexChangeEvent, or the class's own
// events interface) and fireChange.
//
// fireChange records the change and, unless delivery is suspended, delivers
// it synchronously on the calling thread after the change is complete; it
// must be called without the object lock held. While suspended, changes
// merge: one property keeps its DISPID and last value, several become
// DISPID -1 with an empty value; their state flags are ORed.
#include <span>

#include "automation/base/ft_connection_point.h"
#include "automation/base/std_impl.h"
#include "platform/com/obj/connection_points.h"

namespace vexauto {

template <class D>
class ccChangeEventImpl : public IConnectionPointContainer,
                          public ccDelegateDispatch<D, IVexChangeEventConfiguration> {
public:
    ccChangeEventImpl(const ObjectRoot* owner, const IID& outgoing) : changePoint_(owner, outgoing) {
        changePoints_[0] = &changePoint_; // set once: lookups from several threads only read it
    }

    // IConnectionPointContainer over D::connectionPoints() (the change point
    // alone unless D has more).
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        auto points = self().connectionPoints();
        return findConnectionPoint(points.data(), points.size(), riid, out);
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
        auto points = self().connectionPoints();
        return enumConnectionPoints(points.data(), points.size(), out);
    }
    std::span<IConnectionPoint* const> connectionPoints() { return changePoints_; }

    HRESULT SuspendEventDelivery() override {
        ccLockGuard g(self().objectLock());
        ++suspend_;
        return S_OK;
    }
    HRESULT ResumeAndFireEvent() override {
        ComVariant value;
        DISPID id = 0;
        int32_t flags = 0;
        {
            ccLockGuard g(self().objectLock());
            if (suspend_ > 0) --suspend_;
            if (suspend_ != 0 || pendingId_ == 0) return S_OK;
            id = pendingId_;
            value = std::move(pendingValue_);
            flags = pendingFlags_;
            pendingId_ = 0;
            pendingValue_ = ComVariant();
            pendingFlags_ = 0;
        }
        deliverChange(id, *value.get(), flags);
        return S_OK;
    }
    HRESULT get_EventDeliverySuspended(int32_t* count) override {
        if (!count) return E_POINTER;
        ccLockGuard g(self().objectLock());
        *count = suspend_;
        return S_OK;
    }

    bool hasChanged() const { return changed_.load(); }
    void setHasChanged(bool on) { changed_.store(on); }

    // Records a change and delivers it unless delivery is suspended.
    void fireChange(DISPID id, const VARIANT& value, int32_t flags = 1) {
        changed_.store(true);
        {
            ccLockGuard g(self().objectLock());
            if (suspend_ > 0) {
                pendingFlags_ |= flags;
                if (pendingId_ == 0 || pendingId_ == id) {
                    pendingId_ = id;
                    pendingValue_ = id == dispid::SeveralChanged ? ComVariant() : ComVariant(value);
                } else {
                    pendingId_ = dispid::SeveralChanged;
                    pendingValue_ = ComVariant();
                }
                return;
            }
            flags |= pendingFlags_;
            pendingFlags_ = 0;
        }
        deliverChange(id, value, flags);
    }
    void fireChange(DISPID id, int32_t flags = 1) {
        VARIANT empty;
        VariantInit(&empty);
        fireChange(id, empty, flags);
    }
    void fireChangeR8(DISPID id, double v) { fireTyped(id, VT_R8, [&](VARIANT& x) { x.dblVal = v; }); }
    void fireChangeI4(DISPID id, int32_t v) { fireTyped(id, VT_I4, [&](VARIANT& x) { x.lVal = v; }); }
    void fireChangeUI4(DISPID id, uint32_t v) { fireTyped(id, VT_UI4, [&](VARIANT& x) { x.ulVal = v; }); }
    void fireChangeBool(DISPID id, bool v) {
        fireTyped(id, VT_BOOL, [&](VARIANT& x) { x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; });
    }
    void fireChangeDispatch(DISPID id, IDispatch* p) {
        fireTyped(id, VT_DISPATCH, [&](VARIANT& x) { x.pdispVal = p; });
    }

    // After a load into a new object: no suspension and no pending change,
    // nothing delivered.
    void clearSuspension() {
        ComVariant gone;
        {
            ccLockGuard g(self().objectLock());
            suspend_ = 0;
            pendingId_ = 0;
            pendingFlags_ = 0;
            std::swap(gone, pendingValue_);
        }
    }
    // After a load into an existing object: everything may have changed
    // (DISPID -1, no value, every state flag), delivered as ResumeAndFireEvent
    // delivers.
    void resumeWithEverything() {
        {
            ccLockGuard g(self().objectLock());
            pendingId_ = dispid::SeveralChanged;
            pendingValue_ = ComVariant();
            pendingFlags_ = static_cast<int32_t>(0xFFFFFFFF);
        }
        changed_.store(true);
        ResumeAndFireEvent();
    }

    // Tag changes fire DISPID Tag with an empty value.
    void tagChanged() { fireChange(dispid::Tag); }

    ccFreeThreadedConnectionPoint& changePoint() { return changePoint_; }

protected:
    ~ccChangeEventImpl() = default;

private:
    D& self() { return static_cast<D&>(*this); }
    template <class F>
    void fireTyped(DISPID id, VARTYPE vt, F set) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        set(v);
        fireChange(id, v); // the change copies what it keeps; v is not owned
    }
    void deliverChange(DISPID id, const VARIANT& value, int32_t flags) {
        if (!changePoint_.hasListeners()) return;
        VARIANT args[3];
        VariantInit(&args[0]);
        args[0].vt = VT_I4;
        args[0].lVal = id;
        args[1] = value;
        VariantInit(&args[2]);
        args[2].vt = VT_I4;
        args[2].lVal = flags;
        changePoint_.deliver(dispid::ChangeEvent, args, 3);
    }

    ccFreeThreadedConnectionPoint changePoint_;
    IConnectionPoint* changePoints_[1] = {};
    std::atomic<bool> changed_{false};
    int32_t suspend_ = 0;
    int32_t pendingFlags_ = 0;
    DISPID pendingId_ = 0;
    ComVariant pendingValue_;
};

} // namespace vexauto
