/*
 * Implements the input line. attach stores two fronts of one line, and renewWatches registers or
 * drops one watch per edge as the enabled state and TriggerMode's bits ask (1 rising, 2 falling).
 * onEdge runs on the watcher threads: it passes the edge through the debounce and posts it to the
 * event thread, which hands it back through fireQueued to the edge point's sinks. Setters check,
 * change state under the object lock, and fire the change event only after releasing it.
 */
#include "automation/lines/input_line.h"

#include <cmath>

namespace vexauto {

namespace {

// Watches run on the library's watcher threads at this priority level.
constexpr int32_t kWatchPriority = 6;
constexpr int32_t kEdgeHighToLow = 0;
constexpr int32_t kEdgeLowToHigh = 1;

ccErrorContext ctx(const char16_t* method) { return {&IVexInputLine::iid, method}; }

} // namespace

ccVexInputLineQVL::ccVexInputLineQVL() : events_(this), edgePoint_(this, events_) {
    // Index 0 is the change point and index 1 the edge point, the order connectionPoints promises.
    points_ = {&changePoint(), &edgePoint_};
}

void ccVexInputLineQVL::FinalRelease() {
    // While the object is still whole (the event thread may be counting it
    // for an item at this moment): the watches first (their threads are
    // joined), then the event thread; the fronts go with the members.
    risingWatch_ = ccWatchConnection();
    fallingWatch_ = ccWatchConnection();
    // Stopped only after both watches are gone, so no watcher thread can post to a stopped event
    // thread.
    events_.stop();
}

ccVexInputLineQVL::~ccVexInputLineQVL() {
    events_.stop(); // done already when made as a component; idempotent
}

void ccVexInputLineQVL::attach(ccInputLine rising, ccInputLine falling, int32_t boardPosition) {
    ccLockGuard g(lock_);
    rising_ = std::move(rising);
    falling_ = std::move(falling);
    position_ = boardPosition;
}

bool ccVexInputLineQVL::watching(bool rising) const {
    ccLockGuard g(lock_);
    return (rising ? risingWatch_ : fallingWatch_).connected();
}

ccWatchCallbackPtrh ccVexInputLineQVL::edgeCallback(DISPID kind) {
    // The user value is the line object: its watches end before it goes.
    return cfMakeCallback1<const void*>([kind](const void* user) {
        // The user pointer is the one handed to watch in renewWatches (this). kind is captured by
        // value and picks the DISPID delivered.
        static_cast<ccVexInputLineQVL*>(const_cast<void*>(user))->onEdge(kind);
    });
}

// The rising watch is always dropped and remade if wanted, while a connected falling watch is
// kept. For example, mode 3 while enabled reconnects rising and keeps falling; mode 1 drops
// falling; disabled, or a front with no line, drops both.
void ccVexInputLineQVL::renewWatches() {
    risingWatch_ = ccWatchConnection();
    const bool on = rising_.hasLine() && rising_.enabled();
    if (!on || !(triggerMode_ & 2)) fallingWatch_ = ccWatchConnection();
    if (on && (triggerMode_ & 1))
        risingWatch_ = rising_.watch(edgeCallback(dispid::RisingEdge), this, kWatchPriority, kEdgeLowToHigh);
    if (on && (triggerMode_ & 2) && !fallingWatch_.connected())
        fallingWatch_ = falling_.watch(edgeCallback(dispid::FallingEdge), this, kWatchPriority, kEdgeHighToLow);
}

void ccVexInputLineQVL::onEdge(DISPID kind) {
    // Runs for every edge, even with no listeners, so the stopwatch restarts whenever an edge is
    // reported.
    const bool report = debounce_.accept();
    if (report && edgePoint_.hasListeners()) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = 0;
        // One argument, VT_I4 0; the point number routes it back to fireQueued for the edge point.
        events_.postEvent(kind, 1, &arg, kEdgePoint);
    }
    // Counted after the post, so a test that sees the count knows any posting for that edge is
    // done.
    edgesSeen_.fetch_add(1);
}

void ccVexInputLineQVL::fireQueued(DISPID id, const VARIANT* args, UINT count, int32_t point) {
    // Events for any other point number are ignored.
    if (point == kEdgePoint) edgePoint_.deliver(id, args, count);
}

HRESULT ccVexInputLineQVL::EdgePoint::Advise(IUnknown* sink, DWORD* cookie) {
    const HRESULT hr = ccFreeThreadedConnectionPoint::Advise(sink, cookie);
    // The event thread starts only on a successful Advise.
    if (succeeded(hr)) events_.ensureStarted();
    return hr;
}

HRESULT ccVexInputLineQVL::get_Value(VARIANT_BOOL* high) {
    if (!high) return E_POINTER;
    return member(u"get_Value", [&] {
        ccLockGuard g(lock_);
        *high = rising_.value() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT ccVexInputLineQVL::put_TriggerMode(int32_t mode) {
    return member(u"put_TriggerMode", [&] {
        VARIANT_BOOL supported = VARIANT_FALSE;
        get_TriggerModeSupported(mode, &supported);
        // Only modes 0..3 pass; anything else fails with E_INVALIDARG.
        if (!supported) throw ccCOMError(E_INVALIDARG);
        {
            ccLockGuard g(lock_);
            // An unchanged mode returns without renewing watches or firing a change.
            if (mode == triggerMode_) return S_OK;
            triggerMode_ = mode;
            renewWatches();
        }
        // Fired outside the lock scope above.
        fireChangeI4(dispid::TriggerMode, mode);
        return S_OK;
    });
}

HRESULT ccVexInputLineQVL::get_TriggerMode(int32_t* mode) {
    if (!mode) return E_POINTER;
    ccLockGuard g(lock_);
    *mode = triggerMode_;
    return S_OK;
}

HRESULT ccVexInputLineQVL::get_TriggerModeSupported(int32_t mode, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = (mode >= 0 && mode <= 3) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ccVexInputLineQVL::put_DebounceDuration(double ms) {
    return member(u"put_DebounceDuration", [&] {
        // Negative, and not a number (no edge could ever pass it), refused.
        if (!(ms >= 0)) throw ccCOMError(E_INVALIDARG, rc::MsgNotLess, u"DebounceDuration", u"0");
        bool changed = false;
        {
            ccLockGuard g(lock_);
            changed = debounce_.setDuration(ms);
        }
        // Equal values are silent; only a real change fires.
        if (changed) fireChangeR8(dispid::DebounceDuration, ms);
        return S_OK;
    });
}

HRESULT ccVexInputLineQVL::get_DebounceDuration(double* ms) {
    if (!ms) return E_POINTER;
    *ms = debounce_.duration();
    return S_OK;
}

HRESULT ccVexInputLineQVL::CreateEventSink(BSTR text, IUnknown** sink) {
    if (!sink) return E_POINTER;
    *sink = nullptr;
    const HRESULT hr = events_.createInApartment(text, sink);
    // A failure is reported under IVexInputLine's context, and success codes are returned
    // unchanged.
    if (failed(hr)) return reportError(ctx(u"CreateEventSink"), hr);
    return hr;
}

HRESULT ccVexInputLineQVL::AddDotNetSink() {
    // Starts the event thread without advising any sink.
    const HRESULT hr = events_.ensureStarted();
    if (failed(hr)) return reportError(ctx(u"AddDotNetSink"), hr);
    return S_OK;
}

} // namespace vexauto
