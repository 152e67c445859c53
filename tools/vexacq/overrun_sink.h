#pragma once
// Counts the overrun events of an automation FIFO for a grab through the
// server: a sink advised on the FIFO's overrun point, called on the FIFO's
// event thread. The grab's server source owns it (and unadvises it before
// the FIFO goes); the count is shared with the source.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/com/client/event_sink.h"
#include "vexcore/fifo.h"

namespace vexacq {

class OverrunSink final : public plat::com::EventSink {
public:
    explicit OverrunSink(std::shared_ptr<std::atomic<int64_t>> count)
        : EventSink(vexcore::IVexAcqOverrunEvent::iid), count_(std::move(count)) {}

private:
    // Every call on this object is the one event of its interface.
    void onEvent(plat::com::DISPID, const plat::com::DISPPARAMS*) override { count_->fetch_add(1); }

    std::shared_ptr<std::atomic<int64_t>> count_;
};

} // namespace vexacq
