// libFuzzer target for what an acquisition module answers about an image:
// every answer of the module fake (fuzz_module.h) comes from the input, and
// the library's acquisition-image path takes them: the FIFO implementation's
// completion (completeAcq; completeGrey8; the packed and three-plane
// completions over completeAcq) wraps the module's memory as a
// pel buffer (storage and pixel kind, plane addresses, presence, sizes, row
// length, window, transform, origin), reads the completion's information
// (status, ticket, trigger number, the status text in its 256-unit buffer
// (kept to 255 units),
// the extra value), and the FIFO's prepare text; the texts a module gives
// with the two-call length protocol and in 256-unit buffers are read by the
// library's readers of both.
//
// Checked: the only failures are the library's exceptions; an image that is
// delivered has a window inside its root, a root the module's size with a
// row no shorter than the width, and every pel of it and of every
// conversion it offers can be read (under the address sanitizer: inside the
// module's memory); texts are what the module wrote, cut at the length it
// reported, the room it was given, or the first NUL; every reference the
// library took on the module's objects is given back once the image is gone.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "acq/board/unknown_frame_grabber.h"
#include "acq/fifo/unknown_acq_fifo.h"
#include "acq/module/module_text.h"
#include "std/except/exception.h"
#include "std/pelbuf/acq_image.h"
#include "std/thread/timeout.h"
#include "tests/fuzz/fuzz_module.h"
#include "tests/fuzz/fuzz_support.h"

using vexfuzz::require;
using namespace vexfuzz;

namespace {

struct Rig {
    FuzzFifo fifo;
    FuzzBoard board;
    FuzzImage image;
    FuzzInfo info;
    vexmod::cc_VidFmtRecord record{};
    std::unique_ptr<cc_UnknownFrameGrabber> grabber;
    std::unique_ptr<cc_UnknownAcqFifo> impl;
};
Rig* rig = nullptr;

volatile uint32_t sink = 0;

// Reads every pel of a buffer's window through the library's row pointers.
template <class T>
void readAll(const ccPelBuffer<T>& b) {
    if (!b.isBound()) return;
    const cc_PelRoot& root = b.root();
    const ccPelRect& w = b.window();
    require(w.left() >= 0 && w.top() >= 0 && w.width() >= 0 && w.height() >= 0, "a window with a negative corner or size");
    require(int64_t(w.left()) + w.width() <= root.width() && int64_t(w.top()) + w.height() <= root.height(),
            "a window outside its root");
    require(root.pitch() >= root.width(), "a root row shorter than its width");
    uint32_t sum = 0;
    for (int32_t y = 0; y < b.height(); ++y) {
        sum += sumBytes(reinterpret_cast<const uint8_t*>(b.rowPointer(b.offsetY() + y)), size_t(b.width()) * sizeof(T));
    }
    sink = sink + sum;
}

void readPlanes(const cc3PlanePelBuffer& b) {
    if (!b.isBound()) return;
    for (int i = 0; i < 3; ++i) readAll(b.plane(i));
}

// The root and window rules, without reading pels (geometry too large for
// the fake to back with memory).
void checkShape(const cc_PelBuffer& b) {
    if (!b.isBound()) return;
    const cc_PelRoot& root = b.root();
    const ccPelRect& w = b.window();
    require(w.left() >= 0 && w.top() >= 0 && w.width() >= 0 && w.height() >= 0, "a window with a negative corner or size");
    require(int64_t(w.left()) + w.width() <= root.width() && int64_t(w.top()) + w.height() <= root.height(),
            "a window outside its root");
    require(root.pitch() >= root.width(), "a root row shorter than its width");
}

void checkRoot(const cc_PelBuffer& b, const FuzzImage& m) {
    const cc_PelRoot& root = b.root();
    require(root.width() == m.w && root.height() == m.h && root.pitch() == m.row,
            "a delivered image is not the module's size");
}

template <class Conversion>
void tryConversion(Conversion&& convert) {
    try {
        convert();
    } catch (const ccException&) {
        // A conversion the image does not offer.
    }
}

void consume(const ccAcqImagePtrh& image, const FuzzImage& m) {
    if (!image || !image->isBound()) return;
    const cc_PelBuffer* raw = image->rawBuffer();
    require(raw != nullptr, "a bound image without its raw buffer");
    checkShape(*raw);
    checkRoot(*raw, m);
    (void)raw->clientTransform().map({1, 2});
    if (m.oversize) return;
    tryConversion([&] { readAll(image->asGrey8()); });
    tryConversion([&] { readAll(image->asGrey16()); });
    tryConversion([&] { readAll(image->asPackedRGB16()); });
    tryConversion([&] { readAll(image->asPackedRGB32()); });
    tryConversion([&] { readPlanes(image->asPlanar()); });
}

// What a text reader must give: the units written, cut at the length
// claimed and at the first NUL.
std::u16string expected(const std::u16string& written, int64_t length) {
    std::u16string s = written.substr(0, size_t(std::clamp<int64_t>(length, 0, int64_t(written.size()))));
    if (size_t nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
    return s;
}

void checkTexts(const FuzzBoard& board) {
    // Two-call protocol: the length first, then a buffer of that length.
    int32_t status = 0;
    const std::u16string serial =
        cfReadTwoCallText([&](int32_t* n, char16_t* b) { return rig->board.serialNumber(n, b); }, &status);
    const TextAnswer& s = board.serial_;
    std::u16string want;
    const int64_t first = s.honestLength ? int64_t(s.units.size()) : s.claimedLength;
    if (s.status == vexmod::kModOk && first > 0) {
        const int64_t length = std::min<int64_t>(first, 1 << 16);
        want = expected(s.units.substr(0, size_t(length) + 1), length);
    }
    require(status == s.status, "the two-call reader reports another status");
    require(serial == want, "the two-call reader gives another text than the module wrote");

    // 256-unit buffer.
    const std::u16string id =
        cfReadFixedText([&](int32_t* n, char16_t* b) { return rig->board.uniqueId(n, b); }, &status);
    const TextAnswer& u = board.uniqueId_;
    want.clear();
    if (u.status == vexmod::kModOk) {
        const std::u16string written = u.units.substr(0, 256);
        want = expected(written, u.honestLength ? int64_t(written.size()) : u.claimedLength);
    }
    require(id == want, "the 256-unit reader gives another text than the module wrote");
}

void checkInfo(const ccAcquireInfo& got, const FuzzInfo& m) {
    if (m.statusResult != vexmod::kModOk) {
        require(got.status == m.statusResult, "a status that cannot be read is not the frame's failure");
    } else {
        require(got.status == m.status_ && got.statusDetail == m.detail, "the frame's status is not the module's");
    }
    std::u16string want;
    if (m.has108 && m.text_.status == vexmod::kModOk) {
        // The room is 256 units; the text an acquisition keeps, 255 at most.
        const std::u16string written = m.text_.units.substr(0, 256);
        const int64_t length = m.text_.honestLength ? int64_t(written.size()) : m.text_.claimedLength;
        want = expected(written, std::min<int64_t>(length, 255));
    }
    require(got.statusText == want, "the status text is not what the module wrote");
    require(got.extraValue == (m.has96 && m.extraResult == vexmod::kModOk ? m.extra_ : 0),
            "the extra value is not the module's");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vexfuzz::isolate();
    rig = new Rig;
    rig->board.fifo = &rig->fifo;
    rig->fifo.image = &rig->image;
    rig->fifo.info = &rig->info;
    rig->grabber = std::make_unique<cc_UnknownFrameGrabber>(ccAcqModulePtrh(),
                                                            static_cast<vexmod::ccIModFrameGrabber*>(&rig->board));
    rig->impl = std::make_unique<cc_UnknownAcqFifo>(*rig->grabber, rig->record, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int path = in.ConsumeIntegralInRange<int>(0, 4);
    rig->image.draw(in);
    rig->info.draw(in);
    rig->fifo.draw(in);
    rig->board.serial_.draw(in);
    rig->board.uniqueId_.draw(in);

    ccAcquireInfo info;
    int32_t incomplete = -1;
    cc_AcqFifo::CompleteArgs args;
    args.timeout = 1;
    args.infoOut = &info;
    args.incompleteOut = &incomplete;
    bool completed = false;
    try {
        if (path == 0) {
            ccPelBuffer<unsigned char> buffer = rig->impl->completeGrey8(args);
            completed = true;
            if (buffer.isBound()) {
                checkShape(buffer);
                checkRoot(buffer, rig->image);
                if (!rig->image.oversize) readAll(buffer);
            }
        } else if (path == 2) {
            ccPelBuffer<ccPackedRGB16Pel> buffer = rig->impl->completeRGB16(args);
            completed = true;
            checkShape(buffer);
            if (!rig->image.oversize) readAll(buffer);
        } else if (path == 3) {
            ccPelBuffer<ccPackedRGB32Pel> buffer = rig->impl->completeRGB32(args);
            completed = true;
            checkShape(buffer);
            if (!rig->image.oversize) readAll(buffer);
        } else if (path == 4) {
            cc3PlanePelBuffer buffer = rig->impl->complete3Plane(args);
            completed = true;
            checkShape(buffer);
            if (!rig->image.oversize) readPlanes(buffer);
        } else {
            ccAcqImagePtrh image = rig->impl->completeAcq(args);
            completed = true;
            consume(image, rig->image);
        }
    } catch (const ccException&) {
        // The library's refusal of what the module answered.
    }
    if (completed || rig->fifo.completeStatus != vexmod::kModOk) {
        require(incomplete == (rig->fifo.completedWord == 0 ? 1 : 0), "the completion word is lost");
        if (rig->fifo.giveInfo) checkInfo(info, rig->info);
    }
    require(rig->image.refs == 0, "a reference on the module's image object is kept or given back twice");
    require(rig->info.refs == 0, "a reference on the module's information object is kept or given back twice");

    if (rig->fifo.has118) {
        std::u16string message;
        ccTimeout timeout(1.0);
        try {
            const bool ok = rig->impl->prepare(&message, timeout);
            require(rig->fifo.prepareStatus == vexmod::kModOk, "a failed prepare is taken");
            require(ok == (rig->fifo.prepareOk != 0), "prepare's answer is not the module's");
            require(message == expected(rig->fifo.prepareText, 256), "prepare's text is not what the module wrote");
        } catch (const ccException&) {
            require(rig->fifo.prepareStatus != vexmod::kModOk, "a prepare that worked throws");
        }
    }
    checkTexts(rig->board);
    return 0;
}
