/*
 * Implements the simulated board objects and the channel objects reached through their link ports.
 * Each board hands out one face per interface id, filtered by its model and its omit list. Every
 * face method follows the same order: it opens a Call with the face id, an operation number and a
 * log text, and returns that call's status at once when it is faulted. It then checks pointer
 * arguments, reads the board's definition or mutable state from the shared Rig, and ends with c.ok
 * or c.fail. Mutable state (NV memory, the disconnected flag, feature values) is touched under the
 * rig mutex, and the I/O configuration under the lines mutex. Both object kinds unregister from
 * the rig and delete themselves on their last release.
 */
#include "sim/src/board.h"
#include "sim/src/fifo.h"

#include "sim/src/lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexsim {

namespace {

// Object name of board `index`, e.g. index 2 gives "board2"; this is the object part of fault
// targets such as board0.23.4 and the prefix of channel names.
std::string boardName(int32_t index) { return strf("board%d", index); }

// The two probe ids served by ProbeFlagFace rather than by a presence-only face.
bool isFlagProbe(int32_t probe) { return probe == kIdProbe2400cm || probe == kIdProbe3304; }

// Models whose serial number the library reads with interface 23 operation 6.
bool hasTextSerial(Model m) { return m == Model::m1394dcam || m == Model::gige || m == Model::imaging; }

// Widens each byte to one UTF-16 unit without decoding UTF-8, stopping at the first zero byte, so
// NV bytes "SN1\0xx" give u"SN1". Bytes 0x80..0xFF become the units U+0080..U+00FF.
std::u16string widenBytes(const std::string& bytes) {
    std::u16string out;
    for (char c : bytes) {
        if (c == '\0') break;
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

// Fails on a null record, a null basics pointer or a null name, in that order, so later code may
// dereference format->basics->name once this returns true. The kind printed is the record's
// pixelKind.
bool describeFormat(const cc_VidFmtRecord* format, std::string* text) {
    if (format == nullptr || format->basics == nullptr || format->basics->name == nullptr) {
        *text = "<null format>";
        return false;
    }
    std::u16string_view name(format->basics->name);
    *text = strf("\"%s\" kind %d", utf16To8(name).c_str(), format->pixelKind);
    return true;
}

// Precondition: the format has passed describeFormat, because basics->name is dereferenced without
// a check. The name is viewed up to its terminating zero unit. An absent camera accepts nothing,
// whatever its format list says.
bool cameraAccepts(const CameraDef& c, const cc_VidFmtRecord* format) {
    if (!c.present || format->pixelKind == kPixelKindNullFormat) return false;
    std::u16string_view name(format->basics->name);
    return std::any_of(c.formats.begin(), c.formats.end(), [&](const std::u16string& f) { return f == name; });
}

// ---------------------------------------------------------------------------

BoardObject::BoardObject(std::shared_ptr<Rig> rig, int32_t index)
    : SimObject(Kind::Board, boardName(index)),
      rig_(std::move(rig)),
      index_(index),
      probeFlag_(this, modelProbeId(rig_->boards()[static_cast<size_t>(index)].def.model)) {
    // The model's probe id gets a presence-only face unless one of the dedicated faces serves it:
    // probeFlag_ for the flag probes, link_ for the 2400d probe. Probe 0 means the model has no
    // probe face (the unknown model in the config table).
    const BoardDef& d = def();
    int32_t probe = modelProbeId(d.model);
    std::vector<int32_t> plain;
    if (probe != 0 && !isFlagProbe(probe) && probe != kIdProbe2400d) plain.push_back(probe);
    // Gige boards also answer two extra ids that carry no operations.
    if (d.model == Model::gige) {
        plain.push_back(kIdGigEExtraA);
        plain.push_back(kIdGigEExtraB);
    }
    for (int32_t id : plain) presence_.push_back(std::make_unique<PlainFace>(this, id));
}

BoardObject::~BoardObject() = default;

// Removes the board from the rig's registry first and then deletes itself. After `delete this` no
// member may be touched, so this must stay the last statement, and the object must have been
// created with new.
void BoardObject::lastReleased() {
    rig_->forgetBoard(this, index_);
    delete this;
}

// Decides which interface ids this board reports. An id in the board's omit set is refused even
// when the model would answer it, so omit_ids can hide any face. Ids not listed in the switch are
// answered only when they equal the model's nonzero probe id.
bool BoardObject::answers(int32_t id) const {
    if (def().omit.count(id)) return false;
    int32_t probe = modelProbeId(def().model);
    switch (id) {
    case kIdUnknown:
    case kIdFrameGrabber:
    case kIdFifoFactory:
    case kIdBoardKind:
    case kIdBoardIdentity:
    case kIdNVSize:
    case kIdNVMemory:
    case kIdIOConfig: return true;
    case kIdLines: return boardHasLines(def());
    case kIdGigEExtraA:
    case kIdGigEExtraB: return def().model == Model::gige;
    case kIdFeatures:
    case kIdFeatureLists: return def().model == Model::gige || def().model == Model::imaging;
    default: return id == probe && probe != 0;
    }
}

// Every board holds all face members, but answers() filters first: a face of another model, or an
// omitted one, yields nullptr here even though the member exists.
ccIUnknown* BoardObject::face(int32_t id) {
    if (!answers(id)) return nullptr;
    switch (id) {
    case kIdUnknown: return &unknown_;
    case kIdFrameGrabber: return &frameGrabber_;
    case kIdFifoFactory: return &fifoFactory_;
    case kIdBoardKind: return &boardKind_;
    case kIdBoardIdentity: return &identity_;
    case kIdNVSize: return &nvSize_;
    case kIdNVMemory: return &nvMemory_;
    case kIdIOConfig: return &ioConfig_;
    case kIdLines: return &lines_;
    // Reached only for 2400d boards, since answers() lets kIdProbe2400d through only when it is
    // the model's probe id.
    case kIdProbe2400d: return &link_;
    case kIdFeatures: return &features_;
    case kIdFeatureLists: return &featureLists_;
    default: break;
    }
    // probeFlag_ is built with the model's probe id for every model, so this check is what limits
    // it to the two flag probes.
    if (id == probeFlag_.faceId() && isFlagProbe(id)) return &probeFlag_;
    for (auto& p : presence_)
        if (p->faceId() == id) return p.get();
    return nullptr;
}

// Shared by both isSupported operations. The null check on out comes before the format check, so a
// null out is reported first, and neither failure writes *out. The result is 1 when some present
// camera accepts the format name and either `kind` is kPixelKindNone or that camera lists it. For
// example, in the default rig board 1 answers 1 for a kind-9 format through camera 0, although its
// monochrome camera 1 refuses it.
Status BoardObject::supportTest(Call& c, const cc_VidFmtRecord* format, int32_t kind, int32_t* out) {
    if (out == nullptr) return c.nullArgument("out");
    std::string text;
    if (!describeFormat(format, &text)) return c.nullArgument("format");
    *out = 0;
    for (const CameraDef& cam : def().cameras) {
        if (!cameraAccepts(cam, format)) continue;
        if (kind == kPixelKindNone || std::find(cam.kinds.begin(), cam.kinds.end(), kind) != cam.kinds.end()) {
            *out = 1;
            break;
        }
    }
    return c.ok(strf("%d", *out));
}

// Gives 1 only for the 2400c and 3304 models; any other model reaching this face reads 0.
Status BoardObject::ProbeFlagFace::flag(int32_t* out) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "flag");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    Model m = b.def().model;
    *out = (m == Model::m2400c || m == Model::m3304) ? 1 : 0;
    return c.ok(strf("%d", *out));
}

// Clears *out both on a fault and before validating, so a failed call never leaves a stale
// pointer. Ports 0..2 are accepted regardless of the board's configured ports, so a port past that
// count still yields a channel, one whose camera reports absent. The log text is the channel's
// name, e.g. "board0.port1".
Status BoardObject::LinkFace::channel(int32_t port, ccIUnknown** out) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "channel", strf("%d", port));
    if (c.faulted()) {
        if (out != nullptr) *out = nullptr;
        return c.status();
    }
    if (out == nullptr) return c.nullArgument("out");
    *out = nullptr;
    if (port < 0 || port > 2) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no port %d", port));
    // The rig resolves the channel object for this board and port; the caller receives its primary
    // face.
    ChannelObject* ch = b.rig_->channelObject(b.index_, port);
    *out = ch->primary();
    return c.ok(ch->name());
}

// The configured port count, 1..3 from the config.
Status BoardObject::FrameGrabberFace::numCameraPorts(int32_t* out) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "numCameraPorts");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    *out = b.def().ports;
    return c.ok(strf("%d", *out));
}

// describeFormat is called here only for the log text; supportTest checks the record again and
// reports a null format itself.
Status BoardObject::FrameGrabberFace::isSupported(const cc_VidFmtRecord* format, int32_t* out) {
    BoardObject& b = of(owner_);
    std::string text;
    describeFormat(format, &text);
    Call c(b, id_, 2, "isSupported", text);
    if (c.faulted()) return c.status();
    // Without a pixel kind argument the question is about the grey kind 0.
    return b.supportTest(c, format, 0, out);
}

// *out is nulled before the fault check, so even a faulted call hands back null. Format checking
// and pixel kind 0 are left to makeFifo.
Status BoardObject::FrameGrabberFace::newFifo(ccIUnknown** out, const cc_VidFmtRecord* format) {
    BoardObject& b = of(owner_);
    std::string text;
    describeFormat(format, &text);
    Call c(b, id_, 3, "newFifo", text);
    if (out != nullptr) *out = nullptr;
    if (c.faulted()) return c.status();
    return makeFifo(c, b.rig_, b.index_, format, 0, out);
}

// Counts the present cameras that accept the format's name, without regard to pixel kinds. For
// example, a kind-9 format on default board 1 gives 1: camera 0 accepts it, camera 1 is
// monochrome, and camera 2 is absent.
Status BoardObject::FrameGrabberFace::numCameraPortsFor(const cc_VidFmtRecord* format, int32_t* out) {
    BoardObject& b = of(owner_);
    std::string text;
    bool valid = describeFormat(format, &text);
    Call c(b, id_, 4, "numCameraPortsFor", text);
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    // The out check comes before the format check, matching supportTest's order of errors.
    if (!valid) return c.nullArgument("format");
    int32_t n = 0;
    for (const CameraDef& cam : b.def().cameras)
        if (cameraAccepts(cam, format)) ++n;
    *out = n;
    return c.ok(strf("%d", n));
}

// The board's format_flag setting, 0 or 1.
Status BoardObject::FrameGrabberFace::boardFormatFlag(int32_t* out) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 5, "boardFormatFlag");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    *out = b.def().formatFlag;
    return c.ok(strf("%d", *out));
}

// The log text is "null" for a null buffer; otherwise it is the requested length, or -1 when
// length is null. Models without a text serial return an empty text.
Status BoardObject::FrameGrabberFace::serialNumber(int32_t* length, char16_t* buffer) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 6, "serialNumber", buffer == nullptr ? "null" : strf("%d", length ? *length : -1));
    if (c.faulted()) return c.status();
    std::u16string text;
    if (hasTextSerial(b.def().model)) {
        std::lock_guard<std::mutex> lock(b.rig_->mutex());
        // The serial is read from the first 16 bytes of the live NV memory, not from the
        // definition's serial, so writes through NVMemoryFace change it. For example, writing
        // "ABC\0" at offset 0 makes the serial read "ABC". The lock matches the one
        // NVMemoryFace::write takes.
        const auto& nv = b.state().nv;
        text = widenBytes(std::string(nv.begin(), nv.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(16, nv.size()))));
    }
    return copyText(c, text, length, buffer);
}

// Same as FrameGrabberFace::newFifo but with the caller's pixel kind, which is also recorded in
// the log text.
Status BoardObject::FifoFactoryFace::newFifo(ccIUnknown** out, const cc_VidFmtRecord* format, int32_t pixelKind) {
    BoardObject& b = of(owner_);
    std::string text;
    describeFormat(format, &text);
    Call c(b, id_, 1, "newFifo", strf("%s pixelKind %d", text.c_str(), pixelKind));
    if (out != nullptr) *out = nullptr;
    if (c.faulted()) return c.status();
    return makeFifo(c, b.rig_, b.index_, format, pixelKind, out);
}

// Unlike the frame-grabber form, the caller's pixel kind is tested against each camera's kinds.
Status BoardObject::FifoFactoryFace::isSupported(const cc_VidFmtRecord* format, int32_t pixelKind, int32_t* out) {
    BoardObject& b = of(owner_);
    std::string text;
    describeFormat(format, &text);
    Call c(b, id_, 2, "isSupported", strf("%s pixelKind %d", text.c_str(), pixelKind));
    if (c.faulted()) return c.status();
    return b.supportTest(c, format, pixelKind, out);
}

// The configured board_kind, any int32 value.
Status BoardObject::BoardKindFace::kind(int32_t* out) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "kind");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    *out = b.def().boardKind;
    return c.ok(strf("%d", *out));
}

// Any nonzero `on` sets the board's disconnected flag and 0 clears it. The flag is mutable state,
// so it is written under the rig mutex.
Status BoardObject::IdentityFace::disconnect(int32_t on) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "disconnect", strf("%d", on));
    if (c.faulted()) return c.status();
    std::lock_guard<std::mutex> lock(b.rig_->mutex());
    b.state().disconnected = on != 0;
    return c.ok();
}

// The identity comes from the definition (unique_id, or "sim-board-N" by default) rather than from
// mutable state, so no lock is taken here.
Status BoardObject::IdentityFace::uniqueId(int32_t* length, char16_t* buffer) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 2, "uniqueId", buffer == nullptr ? "null" : strf("%d", length ? *length : -1));
    if (c.faulted()) return c.status();
    return copyText(c, b.def().uniqueId, length, buffer);
}

// Reports the configured nv_size; reads and writes are checked against the length of the live NV
// vector instead.
Status BoardObject::NVSizeFace::size(int32_t* bytes) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "size");
    if (c.faulted()) return c.status();
    if (bytes == nullptr) return c.nullArgument("out");
    *bytes = b.def().nvSize;
    return c.ok(strf("%d", *bytes));
}

namespace {
// Summed in 64 bits so a large offset plus count cannot wrap. For example, 2147483000 + 1000 would
// overflow int32 but here simply exceeds the size and is refused. A zero count at offset == size
// passes.
bool rangeOk(int32_t offset, int32_t count, size_t size) {
    return offset >= 0 && count >= 0 && static_cast<int64_t>(offset) + count <= static_cast<int64_t>(size);
}

// Log text of at most 32 bytes: three bytes give "0a ff 10", and 40 bytes show the first 32
// followed by " ...".
std::string hexBytes(const uint8_t* p, int32_t n) {
    std::string out;
    for (int32_t i = 0; i < n && i < 32; ++i) {
        if (i) out.push_back(' ');
        out.append(strf("%02x", p[i]));
    }
    if (n > 32) out.append(" ...");
    return out;
}
} // namespace

// The range is checked before the buffer, so an out-of-range request reports BadParams even with a
// null buffer. A zero count is accepted with a null buffer and copies nothing.
Status BoardObject::NVMemoryFace::read(int32_t offset, int32_t count, uint8_t* buffer) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "read", strf("%d %d", offset, count));
    if (c.faulted()) return c.status();
    std::lock_guard<std::mutex> lock(b.rig_->mutex());
    const auto& nv = b.state().nv;
    if (!rangeOk(offset, count, nv.size()))
        return c.fail(kModStatusFailed, "ccBoard::BadParams",
                      strf("range %d+%d outside %zu bytes", offset, count, nv.size()));
    if (count > 0 && buffer == nullptr) return c.nullArgument("buffer");
    if (count > 0) std::memcpy(buffer, nv.data() + offset, static_cast<size_t>(count));
    return c.ok(hexBytes(buffer, count));
}

// Same checks and order as read. The lock covers the copy, because serialNumber reads the same NV
// bytes.
Status BoardObject::NVMemoryFace::write(int32_t offset, int32_t count, const uint8_t* buffer) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 2, "write", strf("%d %d", offset, count));
    if (c.faulted()) return c.status();
    std::lock_guard<std::mutex> lock(b.rig_->mutex());
    auto& nv = b.state().nv;
    if (!rangeOk(offset, count, nv.size()))
        return c.fail(kModStatusFailed, "ccBoard::BadParams",
                      strf("range %d+%d outside %zu bytes", offset, count, nv.size()));
    if (count > 0 && buffer == nullptr) return c.nullArgument("buffer");
    if (count > 0) std::memcpy(nv.data() + offset, buffer, static_cast<size_t>(count));
    // A zero-count write logs an empty text instead of the bytes.
    return c.ok(count > 0 ? hexBytes(buffer, count) : std::string());
}

// Uses the lines model's own mutex, not the rig's. When the lines model has no entry for this
// board, the id is dropped and the call still succeeds.
Status BoardObject::IOConfigFace::setConfig(int32_t configurationId) {
    BoardObject& b = of(owner_);
    Call c(b, id_, 1, "setConfig", strf("%d", configurationId));
    if (c.faulted()) return c.status();
    {
        std::lock_guard<std::mutex> lock(b.rig_->lines().mutex());
        if (auto* lines = b.rig_->lines().board(b.index_)) lines->configId = configurationId;
    }
    return c.ok();
}

// ---------------------------------------------------------------------------
// Named features (gige and imaging boards).

const char* BoardObject::featureError() const {
    // Gige boards fail with the GigE class name, and every other model that reaches the feature
    // faces with the imaging-device one.
    return def().model == Model::gige ? "ccGigEVisionCamera::FeatureError" : "ccImagingDevice::FeatureError";
}

namespace {
// Narrow texts of at most 255 characters.
bool narrowText(const char* p, std::string* out) {
    // Null input is refused here, and the caller turns that into a "bad feature" failure.
    if (p == nullptr) return false;
    // strnlen reads at most 256 bytes, so a name with no terminator within 255 characters gives
    // 256 and is refused. An empty name is accepted.
    size_t n = strnlen(p, 256);
    if (n > 255) return false;
    out->assign(p, n);
    return true;
}
} // namespace

// Only checks that the feature exists; running it changes no state. An invalid name is still
// logged, as an empty quoted text.
Status BoardObject::FeaturesFace::run(const char* name) {
    BoardObject& b = of(owner_);
    std::string n;
    bool valid = narrowText(name, &n);
    Call c(b, id_, 1, "run", strf("\"%s\"", n.c_str()));
    if (c.faulted()) return c.status();
    if (!valid) return c.fail(kModStatusFailed, b.featureError(), "bad feature name");
    std::lock_guard<std::mutex> lock(b.rig_->mutex());
    if (!b.state().features.count(n)) return c.fail(kModStatusFailed, b.featureError(), "no feature " + n);
    return c.ok();
}

// Null length or buffer is reported before a bad name, and a bad name before a bad length.
Status BoardObject::FeaturesFace::value(const char* name, int32_t* length, char* buffer) {
    BoardObject& b = of(owner_);
    std::string n;
    bool valid = narrowText(name, &n);
    Call c(b, id_, 2, "value", strf("\"%s\" %d", n.c_str(), length ? *length : -1));
    if (c.faulted()) return c.status();
    if (length == nullptr || buffer == nullptr) return c.nullArgument("out");
    if (!valid) return c.fail(kModStatusFailed, b.featureError(), "bad feature name");
    // At least one byte is needed for the terminating zero.
    if (*length < 1) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("length %d", *length));
    std::string v;
    {
        std::lock_guard<std::mutex> lock(b.rig_->mutex());
        auto it = b.state().features.find(n);
        if (it == b.state().features.end()) return c.fail(kModStatusFailed, b.featureError(), "no feature " + n);
        // The value is copied while holding the lock, and the caller's buffer is written after the
        // lock is released.
        v = it->second;
    }
    // Copies at most *length - 1 bytes, then a terminator, and sets *length to the bytes copied.
    // For example, "Continuous" with *length 5 writes "Cont" plus a zero and sets *length to 4.
    size_t count = std::min(v.size(), static_cast<size_t>(*length - 1));
    std::memcpy(buffer, v.data(), count);
    buffer[count] = '\0';
    *length = static_cast<int32_t>(count);
    return c.ok(strf("\"%s\"", v.substr(0, count).c_str()));
}

// Both texts must pass narrowText. Only features already defined in the config can be set; a new
// name fails rather than being added.
Status BoardObject::FeaturesFace::set(const char* a, const char* bValue) {
    BoardObject& b = of(owner_);
    std::string n, v;
    bool valid = narrowText(a, &n) && narrowText(bValue, &v);
    Call c(b, id_, 3, "set", strf("\"%s\" \"%s\"", n.c_str(), v.c_str()));
    if (c.faulted()) return c.status();
    if (!valid) return c.fail(kModStatusFailed, b.featureError(), "bad feature text");
    std::lock_guard<std::mutex> lock(b.rig_->mutex());
    auto it = b.state().features.find(n);
    if (it == b.state().features.end()) return c.fail(kModStatusFailed, b.featureError(), "no feature " + n);
    it->second = v;
    return c.ok();
}

namespace {
// Converts a zero-terminated UTF-16 name into the UTF-8 key used by the config maps; null gives
// false.
bool wideName(const char16_t* text, std::string* out) {
    if (text == nullptr) return false;
    *out = utf16To8(std::u16string_view(text));
    return true;
}

// The result of utf8To16 is ignored; on a bad sequence it keeps only the units decoded before it.
std::u16string wide(const std::string& s) {
    std::u16string out;
    utf8To16(s, &out);
    return out;
}
} // namespace

// Shared by item, secondItem and text, which differ only in the operation number, the log name and
// the map they read. A name missing from the map, or an index outside 0..size-1, fails with the
// feature error class. For example, with list.Modes = A, B, index 0 gives "A" and index 2 fails
// with "end of list Modes". The maps come from the definition and are read without a lock.
Status BoardObject::FeatureListsFace::listItem(int32_t op, const char* opName,
                                               const std::map<std::string, std::vector<std::string>>& lists,
                                               const char16_t* text, int32_t i, int32_t* length, char16_t* buffer) {
    BoardObject& b = of(owner_);
    std::string n;
    bool valid = wideName(text, &n);
    Call c(b, id_, op, opName, strf("\"%s\" %d", n.c_str(), i));
    if (c.faulted()) return c.status();
    if (!valid) return c.nullArgument("text");
    auto it = lists.find(n);
    if (it == lists.end()) return c.fail(kModStatusFailed, b.featureError(), "no list " + n);
    if (i < 0 || i >= static_cast<int32_t>(it->second.size()))
        return c.fail(kModStatusFailed, b.featureError(), strf("end of list %s", n.c_str()));
    return copyText(c, wide(it->second[static_cast<size_t>(i)]), length, buffer);
}

// Reads the list.NAME entries as operation 1.
Status BoardObject::FeatureListsFace::item(const char16_t* text, int32_t i, int32_t* length, char16_t* buffer) {
    return listItem(1, "item", of(owner_).def().lists, text, i, length, buffer);
}

// Reads the list2.NAME entries as operation 3.
Status BoardObject::FeatureListsFace::secondItem(const char16_t* text, int32_t i, int32_t* length,
                                                 char16_t* buffer) {
    return listItem(3, "secondItem", of(owner_).def().lists2, text, i, length, buffer);
}

// Reads the text.NAME entries as operation 4, indexed by `which`.
Status BoardObject::FeatureListsFace::text(const char16_t* text, int32_t which, int32_t* length, char16_t* buffer) {
    return listItem(4, "text", of(owner_).def().texts, text, which, length, buffer);
}

// Reads the kind.NAME entries as operation 2. The null out is reported before a null name.
Status BoardObject::FeatureListsFace::kind(const char16_t* text, int32_t* out) {
    BoardObject& b = of(owner_);
    std::string n;
    bool valid = wideName(text, &n);
    Call c(b, id_, 2, "kind", strf("\"%s\"", n.c_str()));
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    if (!valid) return c.nullArgument("text");
    auto it = b.def().kinds.find(n);
    if (it == b.def().kinds.end()) return c.fail(kModStatusFailed, b.featureError(), "no kind for " + n);
    *out = it->second;
    return c.ok(strf("%d", *out));
}

// ---------------------------------------------------------------------------

ChannelObject::ChannelObject(std::shared_ptr<Rig> rig, int32_t board, int32_t port)
    : SimObject(Kind::Channel, strf("board%d.port%d", board, port)), rig_(std::move(rig)), board_(board), port_(port) {}

ChannelObject::~ChannelObject() = default;

// Unregisters by board and port before deleting itself; as in BoardObject, nothing may follow the
// delete.
void ChannelObject::lastReleased() {
    rig_->forgetChannel(this, board_, port_);
    delete this;
}

// Reads the camera at port_ on each call. port_ is within 0..2 because LinkFace::channel refuses
// other ports.
const CameraDef& ChannelObject::camera() const {
    return rig_->boards()[static_cast<size_t>(board_)].def.cameras[port_];
}

// A channel answers only id 0 and the link-camera id.
ccIUnknown* ChannelObject::face(int32_t id) {
    if (id == kIdUnknown) return &unknown_;
    if (id == kIdLinkCamera) return &camera_;
    return nullptr;
}

// Reports 1 only when the camera is present; for configured boards that means a port below the
// board's ports or a [camera] section for it.
Status ChannelObject::CameraFace::present(int32_t* out) {
    ChannelObject& ch = of(owner_);
    Call c(ch, id_, 1, "present");
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    *out = ch.camera().present ? 1 : 0;
    return c.ok(strf("%d", *out));
}

// Always fails with NotSupported unless the call was faulted first.
Status ChannelObject::CameraFace::reserved2() {
    ChannelObject& ch = of(owner_);
    Call c(ch, id_, 2, "reserved2");
    if (c.faulted()) return c.status();
    return c.fail(kModStatusFailed, "ccBoard::NotSupported", "operation 2 of the camera is not used");
}

Status ChannelObject::CameraFace::name(int32_t* length, char16_t* buffer) {
    ChannelObject& ch = of(owner_);
    Call c(ch, id_, 3, "name", buffer == nullptr ? "null" : strf("%d", length ? *length : -1));
    if (c.faulted()) return c.status();
    // An absent camera reports an empty name even if one is configured.
    return copyText(c, ch.camera().present ? ch.camera().name : std::u16string(), length, buffer);
}

// Uses the same name match as the board-level tests, so an absent camera reads 0.
Status ChannelObject::CameraFace::accepts(const cc_VidFmtRecord* format, int32_t* out) {
    ChannelObject& ch = of(owner_);
    std::string text;
    bool valid = describeFormat(format, &text);
    Call c(ch, id_, 4, "accepts", text);
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    if (!valid) return c.nullArgument("format");
    *out = cameraAccepts(ch.camera(), format) ? 1 : 0;
    return c.ok(strf("%d", *out));
}

} // namespace vexsim
