/*
 * Builds the module-backed board for one board object. create() asks the object for each class's
 * probe interface in a fixed order and constructs the first class that answers; if none answers,
 * it falls back to a plain ccUnknownFG. attach() then gives the board a cc_UnknownFrameGrabber and
 * a memory accessor. setUp() wires discrete I/O for boards that are also ccUnknownPIO and is
 * deferred to the first createImpl(). closeBoard(), also run by the destructor, undoes all of
 * this.
 */
#include "acq/board/unknown_fg.h"

#include "acq/board/board_classes.h"
#include "std/thread/global_lock.h"

using namespace vexmod;

namespace {

using Object = ccModRef<ccIUnknown>;

// Reads the int32 of operation 1 of a probe face (64, 67).
bool probeFlag(const cc_BoardRecord& record, ccIUnknown* face) {
    // Any nonzero value counts as set, and the status goes through the module's check.
    int32_t flag = 0;
    record.module->check(static_cast<ccIModProbeFlag*>(face)->flag(&flag));
    return flag != 0;
}

// Moves both the record and the found interface into the new board, so each branch of create calls
// this at most once.
template <class Board>
std::unique_ptr<ccUnknownFG> make(cc_BoardRecord& record, Object& face) {
    return std::make_unique<Board>(std::move(record), std::move(face));
}

} // namespace

ccUnknownFG::ccUnknownFG(cc_BoardRecord record, ccModRef<ccIUnknown> object)
    : ccBoard(record.name), record_(std::move(record)), object_(std::move(object)) {}

ccUnknownFG::~ccUnknownFG() { ccUnknownFG::closeBoard(); }

void ccUnknownFG::attach() {
    // The constructor throws when the object lacks the frame-grabber interface, so create fails
    // before returning a board; impl_ keeps ownership and setImpl receives only the raw pointer.
    impl_ = std::make_unique<cc_UnknownFrameGrabber>(record_.module, object_.get());
    setImpl(impl_.get(), false);
    setInfo(cc_UnknownEERAMAccessor::create(record_.module, object_.get()));
}

cc_FrameGrabber* ccUnknownFG::createImpl() {
    // The lock and flag make setUp run at most once across threads; after closeBoard impl_ is
    // null, so setUp is skipped and null is returned.
    std::lock_guard lock(cfGlobalLock());
    if (!setUpDone_ && impl_) {
        setUpDone_ = true;
        setUp();
    }
    return impl_.get();
}

void ccUnknownFG::setUp() {
    // Boards not derived from ccUnknownPIO have no discrete I/O, and setUp does nothing for them.
    auto* pio = dynamic_cast<ccUnknownPIO*>(this);
    if (pio == nullptr) return;
    vexmod::ccIUnknown* fg = impl_->frameGrabberInterface();
    pio->attach(cc_IOLineTable::build(record_.module, object_.get(), fg), defaultIOConfig(), fg);
}

void ccUnknownFG::closeBoard() {
    // The I/O lines hold the frame-grabber interface, so they are detached before the
    // implementation that owns it is dropped; the board object and module go last.
    if (auto* pio = dynamic_cast<ccUnknownPIO*>(this)) pio->attach(nullptr, 0, nullptr);
    dropImpl();
    impl_.reset();
    resetInfo();
    object_.reset();
    record_.module = nullptr;
}

std::unique_ptr<ccUnknownFG> ccUnknownFG::create(const ccAcqModulePtrh& module, int32_t moduleIndex, std::u16string name,
                                                 ccModRef<ccIUnknown> object) {
    cc_BoardRecord record{module, moduleIndex, std::move(name)};
    Object given = std::move(object);
    if (!given) throw ccUnknownFGDefs::MissingFunctionality();

    std::unique_ptr<ccUnknownFG> board;
    Object face;
    // A successful probe leaves the queried interface in face, and that interface, not the given
    // object, is what the board receives; only the fallback keeps the given object.
    auto probe = [&](int32_t id) {
        face = cfModQuery<ccIUnknown>(given.get(), id);
        return static_cast<bool>(face);
    };
    // The order decides the class when an object answers several ids. The probe flag splits two
    // ids: nonzero gives cc2400c or cc3304, zero gives cc2400m or cc3301.
    if (probe(kIdProbe2400cm)) {
        board = probeFlag(record, face.get()) ? make<cc2400c>(record, face) : make<cc2400m>(record, face);
    } else if (probe(kIdProbe2400l)) {
        board = make<cc2400l>(record, face);
    } else if (probe(kIdProbe2400d)) {
        board = make<cc2400d>(record, face);
    } else if (probe(kIdProbe2402)) {
        board = make<cc2402>(record, face);
    } else if (probe(kIdProbe2420)) {
        board = make<cc2420>(record, face);
    } else if (probe(kIdProbe3304)) {
        board = probeFlag(record, face.get()) ? make<cc3304>(record, face) : make<cc3301>(record, face);
    } else if (probe(kIdProbe3300l)) {
        board = make<cc3300l>(record, face);
    } else if (probe(kIdProbe3700)) {
        board = make<cc3700>(record, face);
    } else if (probe(kIdProbe1394DCAM)) {
        board = make<cc1394DCAM>(record, face);
    } else if (probe(kIdProbe3600)) {
        board = make<cc3600>(record, face);
    } else if (probe(kIdProbeGigE)) {
        board = make<ccGigEVisionCamera>(record, face);
    } else if (probe(kIdProbeImagingDevice)) {
        board = make<ccImagingDevice>(record, face);
    } else {
        // Uses new because the constructor is protected.
        board.reset(new ccUnknownFG(std::move(record), std::move(given)));
    }
    board->attach();
    return board;
}
