/*
 * Keeps the process-wide board list, reads a board's serial number from its memory accessor, and
 * passes ccFrameGrabber's front operations to an implementation made on demand. cc_BoardList::add
 * gives each board a registration index under the global lock. The first count() finishes pending
 * module work and stable-sorts the list; ccBoard::boardCount and ccBoard::board go through count()
 * and at(). Each ccFrameGrabber front calls impl(), which calls createImpl() every time, and
 * returns a fixed default when that yields null.
 */
#include "acq/board/board.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "acq/board/board_list.h"
#include "acq/board/frame_grabber.h"
#include "acq/module/module_registry.h"
#include "acq/vidfmt/video_format.h"
#include "std/thread/global_lock.h"

// --- Board list ---------------------------------------------------------------

namespace {
// registered only ever goes up, so an index stays unique after remove(). Only count() sets sorted,
// and nothing here clears it.
struct BoardListState {
    std::vector<ccBoard*> boards;
    int32_t registered = 0;
    bool sorted = false;
};
BoardListState& state() {
    // Allocated and never deleted, so the list outlives static destruction; a function-local
    // static object would be destroyed at exit.
    static BoardListState* s = new BoardListState; // used during exit
    return *s;
}
} // namespace

void cc_BoardList::add(ccBoard* board) {
    std::lock_guard lock(cfGlobalLock());
    BoardListState& s = state();
    // The index counts every earlier add, removed boards included: after three adds and one
    // remove, the next board gets 3.
    board->index_ = s.registered++;
    s.boards.push_back(board);
}

void cc_BoardList::remove(ccBoard* board) {
    std::lock_guard lock(cfGlobalLock());
    // Removes every occurrence of the pointer; the other boards keep their indices.
    std::erase(state().boards, board);
}

bool cc_BoardList::sorted() {
    std::lock_guard lock(cfGlobalLock());
    return state().sorted;
}

int32_t cc_BoardList::count() {
    std::lock_guard lock(cfGlobalLock());
    BoardListState& s = state();
    if (!s.sorted) {
        cc_ModuleRegistry::instance().finishPending();
        // Sorts by the virtual compareBoards of the left board, then by name, then by registration
        // index. The sort is stable. Example: with compareBoards returning 0, boards "b"(0) and
        // "a"(1) end up as "a","b". Two boards named "x" with indices 2 and 5 keep 2 first.
        std::stable_sort(s.boards.begin(), s.boards.end(), [](const ccBoard* a, const ccBoard* b) {
            const int32_t byClass = a->compareBoards(*a, *b);
            if (byClass != 0) return byClass < 0;
            if (a->name() != b->name()) return a->name() < b->name(); // code unit by code unit
            return a->index() < b->index();
        });
        s.sorted = true;
    }
    return static_cast<int32_t>(s.boards.size());
}

ccBoard& cc_BoardList::at(int32_t i) {
    // count() takes the global lock itself, so it runs before this function takes the lock.
    const int32_t n = count();
    std::lock_guard lock(cfGlobalLock());
    // Any i outside 0..n-1 throws, and so does any i when the list is empty.
    if (i < 0 || i >= n) throw ccBoardDefs::BadParams(u"board index out of range");
    return *state().boards[static_cast<size_t>(i)];
}

// --- ccBoard ------------------------------------------------------------------

int32_t ccBoard::compareBoards(const ccBoard&, const ccBoard&) const { return 0; }

ccBoard::~ccBoard() = default;

// Reads up to kSerialNumberBytes from offset 0 and stops at the first zero byte. Example: bytes
// 'A','B',0x01,0,'C' give "AB?".
std::u16string ccBoard::serialNumber() const {
    if (!info_) return {};
    const std::vector<uint8_t> bytes = info_->read(0, kSerialNumberBytes);
    std::u16string serial;
    for (uint8_t b : bytes) {
        if (b == 0) break;
        serial.push_back((b >= 0x20 && b < 0x7F) ? static_cast<char16_t>(b) : u'?');
    }
    return serial;
}

// Deleting the accessor makes a later serialNumber() return empty.
void ccBoard::closeBoard() { info_.reset(); }

int32_t ccBoard::boardCount() { return cc_BoardList::count(); }

ccBoard& ccBoard::board(int32_t i) { return cc_BoardList::at(i); }

// --- ccFrameGrabber -------------------------------------------------------------

ccFrameGrabber::~ccFrameGrabber() { dropImpl(); }

// Deletes the implementation only when it is owned, but always forgets the pointer and the
// ownership.
void ccFrameGrabber::dropImpl() {
    if (ownsImpl_) delete impl_;
    impl_ = nullptr;
    ownsImpl_ = false;
}

// Stores false into spare_ only when the implementation is not owned. It then calls createImpl()
// on each front call, so any deferred set-up runs on the first one.
cc_FrameGrabber* ccFrameGrabber::impl() {
    if (!ownsImpl_) spare_.store(false, std::memory_order_relaxed);
    return createImpl();
}

int32_t ccFrameGrabber::numCameraPorts() {
    cc_FrameGrabber* i = impl();
    return i ? i->numCameraPorts() : 0;
}

bool ccFrameGrabber::boardFormatFlag() {
    cc_FrameGrabber* i = impl();
    return i ? i->boardFormatFlag() : false;
}

void ccFrameGrabber::disconnect(bool on) {
    if (cc_FrameGrabber* i = impl()) i->disconnect(on);
}

std::u16string ccFrameGrabber::uniqueId() {
    cc_FrameGrabber* i = impl();
    return i ? i->uniqueId() : std::u16string();
}

int32_t ccFrameGrabber::boardKind() {
    cc_FrameGrabber* i = impl();
    // -2 stands for "no implementation".
    return i ? i->boardKind() : -2;
}

bool ccFrameGrabber::isSupported(const vexmod::cc_VidFmtRecord& format, int32_t pixelKind) {
    cc_FrameGrabber* i = impl();
    return i ? i->isSupported(format, pixelKind) : false;
}

int32_t ccFrameGrabber::numCameraPortsIfSupported(const vexmod::cc_VidFmtRecord& format) {
    cc_FrameGrabber* i = impl();
    return i ? i->numCameraPortsIfSupported(format) : 0;
}

int32_t ccFrameGrabber::numCameraPorts(const ccStdVideoFormat& format) {
    cc_FrameGrabber* i = impl();
    // Returns 0 when there is no implementation or when the per-board limits exclude the format's
    // name, before the record is resolved.
    if (i == nullptr || !cfFrameGrabberAllowsFormat(*this, format.name())) return 0;
    try {
        return i->numCameraPortsIfSupported(*format.resolvedRecord(true));
    } catch (const ccVideoFormatDefs::NotFound&) {
        return 0;
    }
}

bool ccFrameGrabber::isSupported(const ccStdVideoFormat& format, int32_t pixelFormat) {
    // The format runs its own test against this board.
    return format.isSupported(*this, pixelFormat);
}

bool ccFrameGrabber::isSupportedForGrey(const ccStdVideoFormat& format) {
    // Pixel code 5 is tested only when code 1 fails.
    return isSupported(format, 1) || isSupported(format, 5);
}
