#pragma once
// A FIFO implementation over the in-test module fake: the fake FIFO object,
// the board that makes it, and the library's frame grabber and FIFO
// implementation over them. Every call that reaches the module is in
// fifo.log (and board.log).
#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "acq/board/unknown_frame_grabber.h"
#include "acq/fifo/unknown_acq_fifo.h"
#include "fake_module_fifo.h"

namespace fakefifo {

class FifoRig {
public:
    FakeFifo fifo;
    FakeBoard board;
    cc_VidFmtRecord record{};
    std::unique_ptr<cc_UnknownFrameGrabber> grabber;
    std::unique_ptr<cc_UnknownAcqFifo> impl;

    // The fake FIFO answers the interface ids given; factory: the board
    // offers the FIFO factory interface.
    explicit FifoRig(std::set<int32_t> ids, bool factory = true) {
        fifo.ids = std::move(ids);
        board.fifo = &fifo;
        board.factory = factory;
        grabber = std::make_unique<cc_UnknownFrameGrabber>(ccAcqModulePtrh(), static_cast<ccIModFrameGrabber*>(&board));
    }
    cc_UnknownAcqFifo& make(int32_t kind = 0) {
        impl = std::make_unique<cc_UnknownAcqFifo>(*grabber, record, kind);
        return *impl;
    }
    ~FifoRig() {
        impl.reset();
        if (fifo.bridge) fifo.bridge->release();
        grabber.reset();
    }
    FifoRig(const FifoRig&) = delete;
    FifoRig& operator=(const FifoRig&) = delete;

    bool logged(const std::string& line) const {
        return std::find(fifo.log.begin(), fifo.log.end(), line) != fifo.log.end();
    }
};

} // namespace fakefifo
