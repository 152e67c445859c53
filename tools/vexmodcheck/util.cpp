/*
 * Builds the shared check helpers. It formats numbers for messages, polls with a deadline, lists
 * the process's threads, fetches a line interface and creates a module FIFO. RawFifo turns
 * triggers on when it is built and off when it is destroyed.
 */
#include "tools/vexmodcheck/util.h"

#include <cstdio>

#include "acq/board/unknown_fg.h"
#include "acq/vidfmt/video_format.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/utf.h"

using namespace vexmod;

namespace vexmodcheck {

std::string u8(std::u16string_view text) { return plat::utf16ToUtf8(text); }

std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

std::string hex(int32_t v) {
    char b[16];
    // Casting to unsigned prints negative values as eight hex digits, so -1 gives 0xFFFFFFFF.
    std::snprintf(b, sizeof b, "0x%08X", static_cast<uint32_t>(v));
    return b;
}

bool waitUntil(double seconds, const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (cond()) return true;
        // Testing cond once more after the deadline counts a condition that turned true during the
        // last sleep. With zero seconds, cond is still checked twice.
        if (std::chrono::steady_clock::now() >= end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int threadCount() { return static_cast<int>(plat::processThreads().size()); }

std::string threadNames() {
    std::string out;
    for (const auto& t : plat::processThreads()) {
        if (!out.empty()) out += ", ";
        out += t.name + "(" + std::to_string(t.id) + ")";
    }
    return out;
}

ccModRef<ccIModLine> lineOf(ccIModLines& lines, int32_t direction, int32_t number, Status* st) {
    ccModRef<ccIUnknown> object;
    *st = lines.line(object.out(), direction, number);
    if (*st != kModOk) return {};
    return cfModQuery<ccIModLine>(object.get(), kIdLine);
}

int32_t lineBase(ccUnknownFG& board) {
    auto fg = cfModQuery<ccIUnknown>(board.boardObject(), kIdFrameGrabber);
    return cfModAnswers(fg.get(), kIdLineBase8) ? 8 : 0;
}

RawFifo::RawFifo(ccUnknownFG& board, const ccStdVideoFormat& format, int32_t pixelKind, int32_t* status) {
    *status = kModOk;
    ccModRef<ccIUnknown> object;
    const cc_VidFmtRecord* record = format.resolvedRecord(true);
    auto grabber = cfModQuery<ccIModFrameGrabber>(board.boardObject(), kIdFrameGrabber);
    if (!grabber) {
        *status = kModStatusFailed;
        return;
    }
    // The factory interface is tried first because it takes the pixel kind. Without it, the
    // grabber's newFifo is used and pixelKind is not passed.
    if (auto factory = cfModQuery<ccIModFifoFactory>(grabber.get(), kIdFifoFactory))
        *status = factory->newFifo(object.out(), record, pixelKind);
    else
        *status = grabber->newFifo(object.out(), record);
    if (*status != kModOk || !object) {
        // A success status with no object is turned into kModStatusFailed, so callers never see
        // kModOk with nothing created.
        if (*status == kModOk) *status = kModStatusFailed;
        return;
    }
    fifo_ = cfModQuery<ccIModFifo>(object.get(), kIdFifo);
    // If the FIFO query fails, the status stays kModOk but the holder is empty.
    if (fifo_) fifo_->setTriggerEnabled(1);
}

RawFifo::~RawFifo() {
    if (fifo_) fifo_->setTriggerEnabled(0);
}

} // namespace vexmodcheck
