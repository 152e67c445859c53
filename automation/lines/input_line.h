#pragma once
// ccVexInputLineQVL: the automation face of one input line of a 2400d board,
// kept in the process-wide line cache (line_cache.h) and shared by every
// board object of that board.
//
// Edges: a library front watches one edge, so the object holds two fronts
// made from the same line, one watched for rising edges and one for falling
// edges, as TriggerMode asks. Each front's watcher thread calls back here;
// the edge passes the debounce and is posted to the line's event thread,
// which delivers it to the IVexInputLineEvents sinks (DISPID 1 rising,
// 2 falling, one VT_I4 argument 0). The callbacks take no object lock.
//
// Teardown: the watches end before the fronts and the event thread go, so
// no callback runs once the object is being destroyed.
#include <atomic>

#include "automation/base/event_thread.h"
#include "automation/lines/debounce.h"
#include "automation/lines/io_line_base.h"

namespace vexauto {

class ccVexInputLineQVL
    : public ccVexIOLineQVL<ccVexInputLineQVL, &inputLineClassDesc, IVexInputLine, IVexInputLine_Disp>,
      public IVexInputLineInternal,
      private ccEventTarget {
    using Self = ccVexInputLineQVL;

public:
    ccVexInputLineQVL();
    ~ccVexInputLineQVL();
    // Teardown before destruction (called by the component wrapper while the
    // object is whole).
    void FinalRelease();
    VEXCOM_INTERFACES(qiEntry<Self, IVexInputLine>(), qiEntry<Self, IVexIOLine, IVexInputLine>(),
                      qiEntry<Self, IVexObject>(), qiEntry<Self, IConnectionPointContainer>(),
                      qiEntry<Self, IVexChangeEventConfiguration>(), qiEntry<Self, IVexInputLineInternal>(),
                      qiEntry<Self, IDispatch, DispatchOnlyImpl<IVexInputLine_Disp>>(),
                      qiDispatchOnly<Self, IVexInputLine_Disp>(), qiEntry<Self, IVexLineChangeState>(),
                      VEXAUTO_COMMON_ENTRIES(Self, &inputLineClassDesc))

    // The change point, then the edge point.
    std::span<IConnectionPoint* const> connectionPoints() { return points_; }

    // Attaches the library line (two fronts from board.inputLine(n)) and the
    // board position; a line the board refuses leaves the object unattached.
    void attach(ccInputLine rising, ccInputLine falling, int32_t boardPosition);
    cc_LineFront& front() { return rising_; }
    // After an Enabled put, under the lock: the watches follow the state.
    void enabledChanged() { renewWatches(); }

    // Edges taken by the callbacks so far, reported or dropped (tests wait
    // on it before they move a manual clock).
    int64_t edgesSeen() const { return edgesSeen_.load(); }
    // True while a rising / falling watch is registered.
    bool watching(bool rising) const;

    // IVexInputLine
    HRESULT get_Value(VARIANT_BOOL* high) override;
    HRESULT put_TriggerMode(int32_t mode) override;
    HRESULT get_TriggerMode(int32_t* mode) override;
    HRESULT get_TriggerModeSupported(int32_t mode, VARIANT_BOOL* supported) override;
    HRESULT put_DebounceDuration(double ms) override;
    HRESULT get_DebounceDuration(double* ms) override;
    HRESULT CreateEventSink(BSTR progIdOrClassId, IUnknown** sink) override;
    // Also IVexInputLineInternal's one member.
    HRESULT AddDotNetSink() override;

private:
    // An edge point that starts the line's event thread on Advise.
    class EdgePoint : public ccFreeThreadedConnectionPoint {
    public:
        EdgePoint(const ObjectRoot* owner, ccEventThread& events)
            : ccFreeThreadedConnectionPoint(owner, IVexInputLineEvents::iid), events_(events) {}
        HRESULT Advise(IUnknown* sink, DWORD* cookie) override;

    private:
        ccEventThread& events_;
    };

    static constexpr int32_t kEdgePoint = 1;

    // Ends and registers the watches as the enabled state and the mode ask
    // (under the object lock).
    void renewWatches();
    // The watcher threads' entry: kind 1 rising, 2 falling.
    void onEdge(DISPID kind);
    static ccWatchCallbackPtrh edgeCallback(DISPID kind);

    // ccEventTarget
    void fireQueued(DISPID id, const VARIANT* args, UINT count, int32_t point) override;
    bool retainForEvent() override {
        // Aggregated: the outer object counts (and guards) its own life.
        if (isAggregated()) {
            controllingUnknown()->AddRef();
            return true;
        }
        return tryInternalAddRef();
    }
    IUnknown* eventTargetUnknown() override { return controllingUnknown(); }

    // Declared before the watches: the fronts outlive their connections.
    ccInputLine rising_;
    ccInputLine falling_;
    ccWatchConnection risingWatch_;
    ccWatchConnection fallingWatch_;
    int32_t triggerMode_ = 0;
    ccDebounce debounce_;
    std::atomic<int64_t> edgesSeen_{0};
    ccEventThread events_;
    EdgePoint edgePoint_;
    std::array<IConnectionPoint*, 2> points_{};
};

} // namespace vexauto
