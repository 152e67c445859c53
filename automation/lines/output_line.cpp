/*
 * Implements the output line's properties. Value drives the library line directly or through a
 * pulse as PulseMode chooses, each member updates state under the line's lock, and change events
 * fire after the lock is released.
 */
#include "automation/lines/output_line.h"

namespace vexauto {

namespace {
}

void ccVexOutputLineQVL::attach(ccOutputLine line, int32_t boardPosition) {
    ccLockGuard g(lock_);
    line_ = line;
    position_ = boardPosition;
}

HRESULT ccVexOutputLineQVL::put_Value(VARIANT_BOOL high) {
    return member(u"put_Value", [&] {
        // The prior value is read under the same lock as the write, so the event below compares
        // against the state just before this call.
        const bool v = high != 0;
        bool before = false;
        {
            ccLockGuard g(lock_);
            before = line_.value();
            // For example, the default 50 ms becomes a 0.05 s pulse.
            const double seconds = pulseMs_ / 1000.0;
            // Mode 1 pulses on a true value and sets false directly; mode 2 does the reverse; mode
            // 0, and any other value, sets the line as asked.
            switch (pulseMode_) {
            case 1:
                if (v) line_.pulse(true, seconds, false);
                else line_.setValue(false);
                break;
            case 2:
                if (v) line_.setValue(true);
                else line_.pulse(false, seconds, false);
                break;
            default: line_.setValue(v); break;
            }
        }
        // No event fires when the requested value equals the value read before the write, e.g.
        // setting true on a line already high.
        if (v != before) fireChangeBool(dispid::LineValue, v);
        return S_OK;
    });
}

HRESULT ccVexOutputLineQVL::get_Value(VARIANT_BOOL* high) {
    if (!high) return E_POINTER;
    return member(u"get_Value", [&] {
        ccLockGuard g(lock_);
        *high = line_.value() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT ccVexOutputLineQVL::put_PulseMode(int32_t mode) {
    return member(u"put_PulseMode", [&] {
        VARIANT_BOOL supported = VARIANT_FALSE;
        // Validity comes from get_PulseModeSupported, so only 0, 1 and 2 pass; 3 or -1 gives
        // E_INVALIDARG and leaves the mode unchanged.
        get_PulseModeSupported(mode, &supported);
        if (!supported) throw ccCOMError(E_INVALIDARG);
        {
            ccLockGuard g(lock_);
            // Setting the current mode again returns without an event.
            if (mode == pulseMode_) return S_OK;
            pulseMode_ = mode;
        }
        fireChangeI4(dispid::PulseMode, mode);
        return S_OK;
    });
}

HRESULT ccVexOutputLineQVL::get_PulseMode(int32_t* mode) {
    if (!mode) return E_POINTER;
    ccLockGuard g(lock_);
    *mode = pulseMode_;
    return S_OK;
}

HRESULT ccVexOutputLineQVL::get_PulseModeSupported(int32_t mode, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = (mode >= 0 && mode <= 2) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ccVexOutputLineQVL::put_PulseDuration(double ms) {
    return member(u"put_PulseDuration", [&] {
        // Not greater than 0 (a NaN included) refused.
        if (!(ms > 0)) throw ccCOMError(E_INVALIDARG, rc::MsgGreaterThan, u"PulseDuration", u"0");
        {
            ccLockGuard g(lock_);
            pulseMs_ = ms;
        }
        fireChangeR8(dispid::PulseDuration, ms); // also when unchanged
        return S_OK;
    });
}

HRESULT ccVexOutputLineQVL::get_PulseDuration(double* ms) {
    if (!ms) return E_POINTER;
    ccLockGuard g(lock_);
    *ms = pulseMs_;
    return S_OK;
}

} // namespace vexauto
