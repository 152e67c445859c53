#pragma once
// ccVexIOLineQVL<D, ...>: what the input and output line objects share:
// the common object members, change events, the members every line has
// (Enabled, CanBeEnabled, LineNumber) over the library front D::front(),
// the board position, and the line's exception map. Every member runs
// under the object lock and names its own error context; a change is fired
// after the lock is released. An object whose front has no line (the board
// refused the number) answers with the library's errors for such a front:
// rc::LineNotEnabled or rc::LineCannotEnable.
//
// D provides: cc_LineFront& front(); void enabledChanged() (under the lock,
// after every Enabled put: the input line renews its watches).
#include "acq/io/parallel_io.h"
#include "automation/base/change_events.h"
#include "automation/lines/line_ids.h"

namespace vexauto {

// NotEnabled and CannotEnable with the message of their result codes.
ccExceptionMap lineExceptionMap();

template <class D, const CoclassDesc& (*Class)(), class I, class Disp>
class ccVexIOLineQVL : public ccComponentBase<D, Class>,
                       public ccDelegateDispatch<D, I>,
                       public ccVexObjectImpl<D>,
                       public ccChangeEventImpl<D>,
                       public IVexLineChangeState,
                       public DispatchOnlyImpl<Disp> {
public:
    ccVexIOLineQVL() : ccChangeEventImpl<D>(this, IVexChangeEvent::iid) {}

    IDispatch* dispatchPart() { return static_cast<DispatchOnlyImpl<Disp>*>(this); }
    int32_t boardPosition() const { return position_; }

    HRESULT get_Enabled(VARIANT_BOOL* on) override {
        if (!on) return E_POINTER;
        return member(u"get_Enabled", [&] {
            ccLockGuard g(this->lock_);
            *on = self().front().enabled() ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }
    HRESULT put_Enabled(VARIANT_BOOL on) override {
        return member(u"put_Enabled", [&] {
            const bool want = on != 0;
            bool changed = false;
            {
                ccLockGuard g(this->lock_);
                cc_LineFront& f = self().front();
                if (want != f.enabled()) {
                    f.setEnabled(want);
                    changed = true;
                }
                self().enabledChanged();
            }
            if (changed) this->fireChangeBool(dispid::LineEnabled, want);
            return S_OK;
        });
    }
    HRESULT get_CanBeEnabled(VARIANT_BOOL* possible) override {
        if (!possible) return E_POINTER;
        return member(u"get_CanBeEnabled", [&] {
            ccLockGuard g(this->lock_);
            *possible = self().front().canBeEnabled() ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }
    HRESULT get_LineNumber(int32_t* number) override {
        if (!number) return E_POINTER;
        return member(u"get_LineNumber", [&] {
            ccLockGuard g(this->lock_);
            *number = self().front().lineNumber();
            return S_OK;
        });
    }

    // IVexLineChangeState: the change flag, as every object with change
    // events answers it.
    HRESULT get_HasChanged(VARIANT_BOOL* changed) override {
        if (!changed) return E_POINTER;
        *changed = this->hasChanged() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_HasChanged(VARIANT_BOOL changed) override {
        this->setHasChanged(changed != 0);
        return S_OK;
    }

protected:
    ~ccVexIOLineQVL() = default;

    // Runs a member body under the line's error context and exception map.
    template <class F>
    HRESULT member(const char16_t* method, F&& body) {
        return ccGuard({&I::iid, method}, lineExceptionMap(), std::forward<F>(body));
    }
    D& self() { return static_cast<D&>(*this); }

    int32_t position_ = -1;
};

} // namespace vexauto
