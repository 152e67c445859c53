/*
 * Implements named device features, serial numbers read through the frame-grabber interface, and
 * the 2400d board. Each feature operation sends names to the module as narrow text capped at 255
 * bytes and passes every module status to the board module's check, which can throw. The list,
 * kind and text operations call createImpl() first and then read the implementation's feature
 * lists. A 2400d constructor enters the board in a 16-entry table under the global lock. Its
 * destructor closes the board and removes it from the table, and its setUp builds one link camera
 * for each port that reports a camera.
 */
#include "acq/board/board_classes.h"

#include <mutex>

#include "acq/module/module_text.h"
#include "platform/text/utf.h"
#include "std/thread/global_lock.h"

using namespace vexmod;

namespace {

// Narrow text for the module, cut to 255 characters.
std::string narrow255(std::u16string_view s) {
    std::string n = plat::toMultibyte(s);
    // The limit applies to the converted bytes, not to UTF-16 units.
    if (n.size() > 255) n.resize(255);
    return n;
}

// The 2400d table: boards in creation order.
struct Table2400d {
    // Only the first count entries are set; the rest are null.
    std::array<cc2400d*, cc2400d::kTableSize> boards{};
    int32_t count = 0;
};
Table2400d& table2400d() {
    static Table2400d table;
    return table;
}

} // namespace

// --- Named device features -------------------------------------------------

ccUnknownFeatureAccess::ccUnknownFeatureAccess(ccUnknownFG& board)
    : board_(board), features_(cfModQuery<ccIModFeatures>(board.boardObject(), kIdFeatures)) {}

void ccUnknownFeatureAccess::runFeature(std::u16string_view name) {
    // features_ is queried once at construction. A board object without that interface makes every
    // call throw.
    if (!features_) throw ccUnknownFGDefs::MissingFunctionality();
    board_.record().module->check(features_->run(narrow255(name).c_str()));
}

std::u16string ccUnknownFeatureAccess::featureValue(std::u16string_view name) {
    if (!features_) throw ccUnknownFGDefs::MissingFunctionality();
    char buffer[257] = {};
    // The module gets a capacity of 256 bytes. The 257th byte and the store below keep a
    // terminator even when all 256 bytes are filled.
    int32_t length = 256;
    board_.record().module->check(features_->value(narrow255(name).c_str(), &length, buffer));
    buffer[256] = '\0';
    // The view ends at the first NUL, so any bytes after it are dropped.
    return plat::widenBytes(std::string_view(buffer));
}

void ccUnknownFeatureAccess::setFeature(std::u16string_view a, std::u16string_view b) {
    if (!features_) throw ccUnknownFGDefs::MissingFunctionality();
    board_.record().module->check(features_->set(narrow255(a).c_str(), narrow255(b).c_str()));
}

// Asks for items 0, 1, 2 and so on until the module returns a non-OK status. That status ends the
// list without going to check, so it never throws. Returns an empty vector when the implementation
// has no feature lists.
std::vector<std::u16string> ccUnknownFeatureAccess::list(std::u16string_view text, bool second) {
    board_.createImpl();
    std::vector<std::u16string> items;
    ccIModFeatureLists* lists = board_.unknownImpl() ? board_.unknownImpl()->featureLists() : nullptr;
    if (lists == nullptr) return items;
    // A null-terminated copy is made because a string_view need not end in a terminator.
    const std::u16string t(text);
    for (int32_t i = 0;; ++i) {
        int32_t status = kModOk;
        std::u16string item = cfReadFixedText(
            [&](int32_t* n, char16_t* b) {
                return second ? lists->secondItem(t.c_str(), i, n, b) : lists->item(t.c_str(), i, n, b);
            },
            &status);
        if (status != kModOk) break; // a nonzero status ends the list
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::u16string> ccUnknownFeatureAccess::featureList(std::u16string_view text) { return list(text, false); }

std::vector<std::u16string> ccUnknownFeatureAccess::secondFeatureList(std::u16string_view text) {
    return list(text, true);
}

int32_t ccUnknownFeatureAccess::featureKind(std::u16string_view text) {
    board_.createImpl();
    ccIModFeatureLists* lists = board_.unknownImpl() ? board_.unknownImpl()->featureLists() : nullptr;
    if (lists == nullptr) return -1;
    const std::u16string t(text);
    int32_t k = 0;
    board_.record().module->check(lists->kind(t.c_str(), &k));
    // Module kinds 1..7 map to 0..6; for example, 3 gives 2, and 0 or 8 gives -1.
    return (k >= 1 && k <= 7) ? k - 1 : -1;
}

std::u16string ccUnknownFeatureAccess::featureText(std::u16string_view text, int32_t which) {
    board_.createImpl();
    ccIModFeatureLists* lists = board_.unknownImpl() ? board_.unknownImpl()->featureLists() : nullptr;
    if (lists == nullptr) return {};
    const std::u16string t(text);
    int32_t status = kModOk;
    std::u16string out =
        cfReadFixedText([&](int32_t* n, char16_t* b) { return lists->text(t.c_str(), which, n, b); }, &status);
    // Unlike list(), a non-OK status here goes to check and can throw.
    board_.record().module->check(status);
    return out;
}

// --- Serial numbers from the frame-grabber interface ------------------------

std::u16string cc_SerialFromInterface::serialOf(const ccUnknownFG& board) {
    // The interface is queried on each call; a board object without it throws
    // MissingFunctionality.
    auto fg = cfModQuery<ccIModFrameGrabber>(board.boardObject(), kIdFrameGrabber);
    if (!fg) throw ccUnknownFGDefs::MissingFunctionality();
    int32_t status = kModOk;
    std::u16string serial =
        cfReadTwoCallText([&](int32_t* n, char16_t* b) { return fg->serialNumber(n, b); }, &status);
    board.record().module->check(status);
    return serial;
}

ccGigEVisionCamera::ccGigEVisionCamera(cc_BoardRecord r, ccModRef<ccIUnknown> o)
    : ccUnknownFG(std::move(r), std::move(o)), ccUnknownFeatureAccess(static_cast<ccUnknownFG&>(*this)) {
    // Both extra interfaces are held for the life of the camera.
    extraA_ = cfModQuery<ccIUnknown>(boardObject(), kIdGigEExtraA);
    extraB_ = cfModQuery<ccIUnknown>(boardObject(), kIdGigEExtraB);
}

// --- 2400d ------------------------------------------------------------------

cc2400d::cc2400d(cc_BoardRecord r, ccModRef<ccIUnknown> o)
    : ccUnknownFG(std::move(r), std::move(o)), ccVexLinkFrameGrabber(ccBoard::name(), &ccVexDeviceRoot::instance()) {
    // The table is changed and read only under the global lock, as in count2400d and board2400d.
    std::lock_guard lock(cfGlobalLock());
    Table2400d& t = table2400d();
    // Boards beyond the table's 16 entries work but are not in the table.
    if (t.count < kTableSize) t.boards[static_cast<size_t>(t.count++)] = this;
}

cc2400d::~cc2400d() {
    // The qualified call releases the link cameras and the base resources before the table entry
    // goes.
    cc2400d::closeBoard();
    std::lock_guard lock(cfGlobalLock());
    Table2400d& t = table2400d();
    for (int32_t i = 0; i < t.count; ++i) {
        if (t.boards[static_cast<size_t>(i)] != this) continue;
        // Later entries shift down one place to keep creation order. Example: [A,B,C] without B
        // becomes [A,C], count 2, with slot 2 set to null.
        for (int32_t j = i; j + 1 < t.count; ++j) t.boards[static_cast<size_t>(j)] = t.boards[static_cast<size_t>(j + 1)];
        t.boards[static_cast<size_t>(--t.count)] = nullptr;
        break;
    }
}

// At most kTableSize, even when more 2400d boards exist.
int32_t cc2400d::count2400d() {
    ccBoard::boardCount(); // the board list is complete first
    std::lock_guard lock(cfGlobalLock());
    return table2400d().count;
}

cc2400d& cc2400d::board2400d(int32_t i) {
    // Same pattern as cc_BoardList::at: the count takes the lock before this function does.
    const int32_t n = count2400d();
    std::lock_guard lock(cfGlobalLock());
    if (i < 0 || i >= n) throw ccBoardDefs::BadParams(u"2400d board index out of range");
    return *table2400d().boards[static_cast<size_t>(i)];
}

// 9 when the implementation reports exactly one camera port. Otherwise 11, including when there is
// no implementation.
int32_t cc2400d::defaultIOConfig() { return unknownImpl() && unknownImpl()->numCameraPorts() == 1 ? 9 : 11; }

// Runs after the base set-up, for ports 0..2. A port whose channel object lacks the link-camera
// interface, or reports present 0, keeps a null camera. A failing channel or present call throws
// through check and leaves the later ports unbuilt.
void cc2400d::setUp() {
    ccUnknownFG::setUp(); // the I/O lines first
    auto* face = static_cast<ccIMod2400d*>(boardObject());
    if (face == nullptr) return;
    for (int32_t port = 0; port < 3; ++port) {
        ccModRef<ccIUnknown> channelObject;
        check(face->channel(port, channelObject.out()));
        auto camera = cfModQuery<ccIModLinkCamera>(channelObject.get(), kIdLinkCamera);
        if (!camera) continue;
        int32_t present = 0;
        check(camera->present(&present));
        if (present != 0)
            cameras_[static_cast<size_t>(port)] =
                std::make_unique<ccVexLinkCamera>(port, std::move(camera), *this, record().module);
    }
}

void cc2400d::closeBoard() {
    // The cameras are released before the base closes the board.
    for (auto& camera : cameras_) camera.reset();
    ccUnknownFG::closeBoard();
}

int32_t cc2400d::numChannels() {
    createImpl();
    return unknownImpl() ? unknownImpl()->numCameraPorts() : 0;
}

ccVexLinkDevice* cc2400d::channel(int32_t i) { return linkCamera(i); }

ccVexLinkCamera* cc2400d::linkCamera(int32_t port) {
    createImpl();
    // createImpl() runs first so the deferred set-up has filled cameras_. A port out of range, or
    // one without a camera, gives null.
    if (port < 0 || port > 2) return nullptr;
    return cameras_[static_cast<size_t>(port)].get();
}
