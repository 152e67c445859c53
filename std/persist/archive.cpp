/*
 * Reads and writes a binary archive of numbers, length-prefixed text and graphs of persistent
 * objects over a stream buffer, in one direction at a time set by mode_. open() writes or checks a
 * two-byte header; in seekable mode it also handles an index record, a root type record, a root
 * tag and a completion word that close() patches. Objects travel as a tag (id, kind); the first
 * time an object is seen, a type record with its scrambled registered name and then its body
 * follow, and later sightings repeat only the tag. In seekable archives, back-patched offset
 * fields link tags in writing order and type records in id order, so a reader can locate a
 * definition by id. A process-wide list of live archives, guarded by the archiving lock, lets an
 * object pointer be dropped from the maps of every archive through the identity hook.
 */
#include "std/persist/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/text/utf.h"
#include "std/persist/name_scramble.h"

// swap_ is set only when the byte order is not 1, so order 1 is the host's own byte order;
// number() and the header decoding in findTypeRecord copy native bytes with memcpy and depend on
// this.
static_assert(std::endian::native == std::endian::little, "the archive code assumes a little-endian host");

namespace {

// Record markers.
constexpr uint8_t kTagMarker[4] = {0x4F, 0xE5, 0x70, 0x54};
// Written over the fourth marker byte of a tag whose 32-bit next link could not hold the distance;
// getTag accepts either fourth byte.
constexpr uint8_t kTagFar = 0x55;
constexpr uint8_t kTypeMarker[4] = {0x6F, 0x8B, 0x68, 0x44};
// Written over the fourth marker byte of a type record whose length did not fit the 32-bit field;
// getTypeRecord and findTypeRecord accept either.
constexpr uint8_t kTypeFar = 0x45;
constexpr uint8_t kIndexMarker[4] = {0x61, 0x13, 0x4D, 0x6B};
constexpr uint8_t kObjectMagic[4] = {0xF1, 0x66, 0x4B, 0xDF};

// Written before and after 8-bit text; when the byte after a length is anything else, loadText
// takes it as the low byte of a 16-bit start mark.
constexpr uint8_t kNarrowMark = 0x22;
// Type name of the root type record; loadDefinition refuses to build an object from it.
constexpr const char* kNoType = "$nt";
// Largest length putLength can encode: 15 bits, since the top bit of the first byte flags the
// two-byte form.
constexpr size_t kMaxText = 32767;
// Size of the stack buffers used for short text, and the chunk size in which 16-bit units are
// converted.
constexpr size_t kFixedText = 64;

// Offsets inside records.
constexpr int64_t kTagNextOffset = 10;        // marker 4, version 1, id 4, kind 1
// Each 64-bit type-record link is stored as two 32-bit halves: both low halves first, then both
// high halves, then a reserved byte at 25.
constexpr int64_t kRecordLinkALow = 9;        // marker 4, version 1, id 4
constexpr int64_t kRecordLinkBLow = 13;
constexpr int64_t kRecordLinkAHigh = 17;
constexpr int64_t kRecordLinkBHigh = 21;
constexpr int64_t kRecordLengthVersion = 26;  // after the reserved byte
constexpr int64_t kRecordLength = 27;
// Number of bytes findTypeRecord reads per record: marker through reserved byte, stopping before
// the length version.
constexpr int64_t kRecordHeader = 26;

// Nested definitions deeper than this are taken for a hostile archive.
constexpr int kMaxDepth = 200;

// Decides whether a link or length fits a 32-bit field; when it does not, 64-bit fields or a far
// marker are used instead.
bool fits32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Every live archive, for the removal of object identity. Guarded by the
// archiving lock; lives until process exit.
std::vector<ccArchive*>& liveArchives() {
    // Allocated and never freed, so archives destroyed during static destruction still find a
    // valid list.
    static auto* list = new std::vector<ccArchive*>();
    return *list;
}

} // namespace

// Gives the identity hook access to the archives' maps.
struct ccArchiveRegistryAccess {
    // The mutex is recursive, so a thread that already holds the archiving lock can reach this
    // without deadlocking.
    static void forgetEverywhere(const ccPersistent* p) {
        std::lock_guard<std::recursive_mutex> hold(cfArchivingLock());
        for (ccArchive* a : liveArchives()) a->forget(p);
    }
};

namespace {
// The comma expression installs the hook during static initialisation of this file; the
// constructor names the flag so it stays referenced.
const bool g_hookInstalled = (cfSetForgetIdentityHook(&ccArchiveRegistryAccess::forgetEverywhere), true);
}

// ---------------------------------------------------------------- lifecycle

ccArchive::ccArchive(ccStreamBuf* stream, int32_t mode, uint8_t byteOrder, bool seekable)
    : stream_(stream), mode_(mode == storing ? storing : loading), byteOrder_(byteOrder),
      swap_(byteOrder != 1), seekable_(seekable) {
    (void)g_hookInstalled;
    // Registered under the lock so a concurrent forget walk never sees the list mid-change.
    std::lock_guard<std::recursive_mutex> hold(cfArchivingLock());
    liveArchives().push_back(this);
}

ccArchive::~ccArchive() {
    // Closed first, so the completion word is patched while the stream is still usable.
    close();
    std::lock_guard<std::recursive_mutex> hold(cfArchivingLock());
    auto& list = liveArchives();
    // This archive leaves the list before the loop below, so forget is never called on its own
    // objToId_ while that map is being iterated.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The objects this archive knew are forgotten by every other archive too.
    for (const auto& [obj, id] : objToId_) {
        (void)id;
        for (ccArchive* a : list) a->forget(obj);
    }
}

// Drops p from both maps; the id-to-object entry is erased only if it still points to p, so an id
// now bound to another object is kept.
void ccArchive::forget(const ccPersistent* p) {
    auto it = objToId_.find(p);
    if (it == objToId_.end()) return;
    auto back = idToObj_.find(it->second);
    if (back != idToObj_.end() && back->second == p) idToObj_.erase(back);
    objToId_.erase(it);
    // Cleared so discardFresh cannot later delete a pointer that has already been forgotten.
    if (lastCreated_ == p) lastCreated_ = nullptr;
}

// Idempotent. The first byte carries the format version in bits 1 and up and the seekable flag in
// bit 0: a seekable version-1 archive writes 3, a sequential one 2.
void ccArchive::open() {
    if (opened_) return;
    opened_ = true;
    if (isStoring()) {
        formatVersion_ = 1;
        putU8(static_cast<uint8_t>((seekable_ ? 1 : 0) + 2));
        putU8(byteOrder_);
        if (seekable_) {
            putIndexRecord(0);
            rootTypeRecord_ = putTypeRecord(0, kNoType, true);
            // lastTag_ is set to the root tag's own position, so putTag sees lastTag_ == start,
            // writes a zero previous link and patches nothing.
            lastTag_ = tell();
            lastTagVersion_ = 0;
            putTag(0, 0);
            tagWritten_ = false; // the root tag does not count
            // Placeholder -1; close() overwrites it with 0 only once some later tag has been
            // written.
            completionWord_ = tell();
            putI32(-1);
        }
        return;
    }
    const uint8_t first = getU8();
    // The seekable bit must match the mode the reader asked for, since seekable archives carry
    // extra records after the header.
    if (((first & 1) != 0) != seekable_) throw BadType(__FILE__, __LINE__);
    if (first > 3) throw UnknownArchiveVersion(__FILE__, __LINE__);
    // Header bytes 0 and 1 give format version 0, and 2 and 3 give version 1; version-0 archives
    // can be read, but storePointer and archiveObject refuse to write into them.
    formatVersion_ = static_cast<uint8_t>(first >> 1);
    const uint8_t order = getU8();
    // Only orders 0 and 1 are accepted, and the stored order replaces the one passed to the
    // constructor.
    if (order > 1) throw BadBuffer(__FILE__, __LINE__);
    byteOrder_ = order;
    swap_ = order != 1;
    if (seekable_) {
        getIndexRecord();
        TypeRecord root = getTypeRecord();
        rootTypeRecord_ = root.start;
        // The root tag is read and discarded; only the completion word's position is kept, and its
        // value is not checked here.
        getTag();
        completionWord_ = tell();
        getI32();
    }
}

// Must not throw: any ccException from patching or syncing is swallowed, since this runs from
// destructors.
void ccArchive::close() noexcept {
    if (closed_) return;
    closed_ = true;
    try {
        // The completion word is patched only when a tag beyond the root was written and linked.
        if (opened_ && seekable_ && tagWritten_ && completionWord_ >= 0) {
            const int64_t here = tell();
            const int32_t saved = mode_;
            mode_ = storing;
            try {
                patchI32(completionWord_, 0);
            } catch (...) {
                // mode_ is restored on the failing path too, so the archive keeps its direction.
                mode_ = saved;
                throw;
            }
            mode_ = saved;
            stream_->seek(here);
        }
        if (stream_) stream_->sync();
    } catch (const ccException&) {
    }
}

// ---------------------------------------------------------------- raw bytes

void ccArchive::put(const void* data, size_t n) {
    // Any short write is reported as BadBuffer; one byte goes through putByte, anything larger
    // through putBlock.
    if (n == 0) return;
    if (n == 1) {
        if (!stream_->putByte(*static_cast<const uint8_t*>(data))) throw BadBuffer(__FILE__, __LINE__);
        return;
    }
    if (stream_->putBlock(data, n) != n) throw BadBuffer(__FILE__, __LINE__);
}

// A short read here throws Eof, while getBlockStrict reports the same failure as BadBuffer.
void ccArchive::getValue(void* data, size_t n) {
    if (n == 1) {
        const int c = stream_->getByte();
        if (c < 0) throw Eof(__FILE__, __LINE__);
        *static_cast<uint8_t*>(data) = static_cast<uint8_t>(c);
        return;
    }
    if (stream_->getBlock(data, n) != n) throw Eof(__FILE__, __LINE__);
}

void ccArchive::getBlockStrict(void* data, size_t n) {
    // A zero-length request touches the stream not at all.
    if (n != 0 && stream_->getBlock(data, n) != n) throw BadBuffer(__FILE__, __LINE__);
}

uint8_t ccArchive::getU8() {
    uint8_t v = 0;
    getValue(&v, 1);
    return v;
}

int16_t ccArchive::getI16() {
    int16_t v = 0;
    number(&v, 2);
    return v;
}

int32_t ccArchive::getI32() {
    int32_t v = 0;
    number(&v, 4);
    return v;
}

int64_t ccArchive::getI64() {
    int64_t v = 0;
    number(&v, 8);
    return v;
}

ccArchive& ccArchive::raw1(void* v) {
    if (isStoring()) put(v, 1);
    else getValue(v, 1);
    return *this;
}

// Values go through an 8-byte buffer, so size must be at most 8. With swapping, an int32
// 0x01020304 held in memory as 04 03 02 01 is reversed and written as 01 02 03 04.
ccArchive& ccArchive::number(void* v, size_t size) {
    uint8_t bytes[8];
    if (isStoring()) {
        std::memcpy(bytes, v, size);
        if (swap_) std::reverse(bytes, bytes + size);
        put(bytes, size);
    } else {
        getValue(bytes, size);
        if (swap_) std::reverse(bytes, bytes + size);
        std::memcpy(v, bytes, size);
    }
    return *this;
}

// Reverses each element through a 4096-byte buffer; perChunk = 4096 / size, so 8-byte elements
// move 512 at a time. size must be nonzero and at most 4096.
void ccArchive::swappedArray(void* values, size_t n, size_t size) {
    constexpr size_t kBuffer = 4096;
    uint8_t buf[kBuffer];
    auto* bytes = static_cast<uint8_t*>(values);
    const size_t perChunk = kBuffer / size;
    for (size_t done = 0; done < n;) {
        const size_t count = std::min(perChunk, n - done);
        uint8_t* at = bytes + done * size;
        if (isStoring()) {
            for (size_t i = 0; i < count; ++i) std::reverse_copy(at + i * size, at + (i + 1) * size, buf + i * size);
            put(buf, count * size);
        } else {
            getValue(buf, count * size);
            for (size_t i = 0; i < count; ++i) std::reverse_copy(buf + i * size, buf + (i + 1) * size, at + i * size);
        }
        done += count;
    }
}

ccArchive& ccArchive::archive(bool& v) {
    // Stored as one byte; on loading, any nonzero byte reads as true.
    uint8_t b = v ? 1 : 0;
    raw1(&b);
    v = b != 0;
    return *this;
}

ccArchive& ccArchive::archiveBlock(void* data, size_t n) {
    if (isStoring()) put(data, n);
    else getBlockStrict(data, n);
    return *this;
}

int64_t ccArchive::tell() const noexcept { return stream_ ? stream_->tell() : 0; }

// -1 when the stream length is unknown, otherwise never below 0.
int64_t ccArchive::remaining() const noexcept {
    const int64_t len = stream_ ? stream_->length() : -1;
    if (len < 0) return -1;
    return std::max<int64_t>(0, len - stream_->tell());
}

void ccArchive::requireAvailable(uint64_t n) {
    // Checks nothing when storing or when the stream length is unknown.
    if (isStoring()) return;
    const int64_t left = remaining();
    if (left >= 0 && n > static_cast<uint64_t>(left)) throw Eof(__FILE__, __LINE__);
}

void ccArchive::seekTo(int64_t position) {
    if (!stream_->seek(position)) throw BadBuffer(__FILE__, __LINE__);
}

void ccArchive::skipRecord(int64_t recordStart, int64_t length) {
    // Moves only forward, so a corrupt length can never make a reader loop;
    // the end is computed without overflow from what the stream holds.
    const int64_t here = tell();
    // Example: a record starting at 100 with length 40, read up to 120, seeks to 140; a length of
    // 10 there is shorter than the 20 bytes already read and throws BadContent.
    if (length < 0 || recordStart < 0 || recordStart > here || length < here - recordStart)
        throw BadContent(__FILE__, __LINE__);
    const int64_t total = stream_->length();
    if (total >= 0 && length > total - recordStart) throw Eof(__FILE__, __LINE__);
    if (length > std::numeric_limits<int64_t>::max() - recordStart) throw BadContent(__FILE__, __LINE__);
    seekTo(recordStart + length);
}

void ccArchive::seek(int64_t position) {
    if (!seekable_) throw NotSeekable(__FILE__, __LINE__);
    // highWater_ keeps the furthest position reached before any seek or change of mode.
    highWater_ = std::max(highWater_, tell());
    seekTo(position);
}

void ccArchive::seek(int64_t offset, ccSeekOrigin origin) {
    if (!seekable_) throw NotSeekable(__FILE__, __LINE__);
    int64_t base = 0;
    if (origin == ccSeekOrigin::current) base = tell();
    else if (origin == ccSeekOrigin::end) base = stream_->length();
    if (base < 0) throw BadBuffer(__FILE__, __LINE__);
    seek(base + offset);
}

void ccArchive::setMode(int32_t mode) {
    if (!seekable_) throw NotSeekable(__FILE__, __LINE__);
    highWater_ = std::max(highWater_, tell());
    mode_ = mode == storing ? storing : loading;
}

// Writes the value in place, then returns to where writing stood.
void ccArchive::patchI32(int64_t position, int32_t v) {
    const int64_t here = tell();
    seekTo(position);
    putI32(v);
    seekTo(here);
}

// ---------------------------------------------------------------- strings

void ccArchive::putLength(size_t n) {
    // Example: 300 is 0x12C, so it is written as 0x81 then 0x2C; lengths below 128 take one byte.
    if (n > kMaxText) throw BadBuffer(__FILE__, __LINE__);
    if (n < 128) {
        putU8(static_cast<uint8_t>(n));
    } else {
        putU8(static_cast<uint8_t>((n >> 8) | 0x80));
        putU8(static_cast<uint8_t>(n & 0xFF));
    }
}

size_t ccArchive::getLength() {
    const uint8_t first = getU8();
    if ((first & 0x80) == 0) return first;
    // Inverse of putLength; the result is at most 32767 because only 7 bits of the first byte are
    // used.
    return (static_cast<size_t>(first & 0x7F) << 8) | getU8();
}

// Layout: length, kNarrowMark, the raw bytes, kNarrowMark.
ccArchive& ccArchive::archive(std::string& s) {
    if (isStoring()) {
        putLength(s.size());
        putU8(kNarrowMark);
        put(s.data(), s.size());
        putU8(kNarrowMark);
        return *this;
    }
    loadText(&s, nullptr);
    return *this;
}

// Layout: length in units, bytes FF FE, each unit low byte first in chunks of 64, then FF FE
// again.
ccArchive& ccArchive::archive(std::u16string& s) {
    if (isStoring()) {
        putLength(s.size());
        putU8(0xFF);
        putU8(0xFE);
        uint8_t buf[2 * kFixedText];
        for (size_t i = 0; i < s.size(); i += kFixedText) {
            const size_t chunk = std::min(kFixedText, s.size() - i);
            for (size_t k = 0; k < chunk; ++k) {
                buf[2 * k] = static_cast<uint8_t>(s[i + k] & 0xFF);
                buf[2 * k + 1] = static_cast<uint8_t>(s[i + k] >> 8);
            }
            put(buf, 2 * chunk);
        }
        putU8(0xFF);
        putU8(0xFE);
        return *this;
    }
    loadText(nullptr, &s);
    return *this;
}

// Either stored form loads into either target: 8-bit text is widened byte by byte with no
// decoding, and 16-bit text becomes narrow through plat::toMultibyte.
void ccArchive::loadText(std::string* narrow, std::u16string* wide) {
    const size_t n = getLength();
    const uint8_t mark = getU8();
    if (mark == kNarrowMark) {
        const int64_t left = remaining();
        // A length larger than what the stream still holds is rejected before any buffer is
        // allocated.
        if (left >= 0 && static_cast<int64_t>(n) > left) throw BadBuffer(__FILE__, __LINE__);
        char fixed[kFixedText];
        std::string heap;
        char* text = fixed;
        // Texts of up to 64 bytes stay in the stack buffer; longer ones are read straight into a
        // string that is then moved out.
        if (n > kFixedText) {
            heap.resize(n);
            text = heap.data();
        }
        getBlockStrict(text, n);
        if (getU8() != kNarrowMark) throw BadType(__FILE__, __LINE__);
        if (narrow) {
            if (n > kFixedText) *narrow = std::move(heap);
            else narrow->assign(text, n);
        } else {
            wide->resize(n);
            for (size_t i = 0; i < n; ++i) (*wide)[i] = static_cast<char16_t>(static_cast<uint8_t>(text[i]));
        }
        return;
    }
    // Bytes FF FE give 0xFEFF, meaning units are stored low byte first; bytes FE FF give 0xFFFE
    // and each unit's bytes are swapped.
    const uint16_t startMark = static_cast<uint16_t>(mark | (getU8() << 8));
    bool swapUnits = false;
    if (startMark == 0xFEFF) swapUnits = false;
    else if (startMark == 0xFFFE) swapUnits = true;
    else throw BadType(__FILE__, __LINE__);
    const int64_t left = remaining();
    // 2 * n because every unit takes two bytes.
    if (left >= 0 && static_cast<int64_t>(2 * n) > left) throw BadBuffer(__FILE__, __LINE__);
    char16_t fixed[kFixedText];
    std::u16string heap;
    char16_t* units = fixed;
    if (n > kFixedText) {
        heap.resize(n);
        units = heap.data();
    }
    uint8_t buf[2 * kFixedText];
    for (size_t i = 0; i < n; i += kFixedText) {
        const size_t chunk = std::min(kFixedText, n - i);
        getBlockStrict(buf, 2 * chunk);
        for (size_t k = 0; k < chunk; ++k) {
            const uint8_t lo = buf[2 * k + (swapUnits ? 1 : 0)];
            const uint8_t hi = buf[2 * k + (swapUnits ? 0 : 1)];
            units[i + k] = static_cast<char16_t>(lo | (hi << 8));
        }
    }
    const uint8_t e0 = getU8();
    const uint8_t e1 = getU8();
    // The end mark must match the start mark byte for byte, or the text is taken as malformed.
    if (static_cast<uint16_t>(e0 | (e1 << 8)) != startMark) throw BadType(__FILE__, __LINE__);
    if (wide) {
        if (n > kFixedText) *wide = std::move(heap);
        else wide->assign(units, n);
    } else {
        *narrow = plat::toMultibyte(std::u16string_view(units, n));
    }
}

// ---------------------------------------------------------------- records

void ccArchive::putTypeName(const std::string& canonical) {
    // Layout: two zero version bytes, the scrambled name as narrow text, a zero 16-bit trailer;
    // getTypeName checks all three.
    putU8(0);
    putU8(0);
    std::string scrambled = ccNameScramble::scramble(canonical);
    archive(scrambled);
    putI16(0);
}

std::string ccArchive::getTypeName() {
    const uint8_t v1 = getU8();
    const uint8_t v2 = getU8();
    if (v1 != 0 || v2 != 0) throw UnknownVersion(__FILE__, __LINE__);
    std::string name;
    archive(name);
    if (getI16() != 0) throw BadFile(__FILE__, __LINE__);
    name = ccNameScramble::unscramble(name);
    if (name != kNoType) {
        // When the name contains <c_UInt8>, it is cut at that point and <unsigned char> appended.
        const size_t at = name.find("<c_UInt8>");
        if (at != std::string::npos) name = name.substr(0, at) + "<unsigned char>";
    }
    return name;
}

// Layout: marker, version, id, kind, then next and previous links as offsets from this tag.
// Example: a previous tag at 200 and this one at 260 give previous = -60, and the earlier tag's
// next field at 210 is patched to 60.
void ccArchive::putTag(int32_t id, uint8_t kind) {
    const int64_t start = tell();
    int64_t previous = 0;
    if (seekable_ && lastTag_ >= 0 && lastTag_ != start) {
        previous = lastTag_ - start;
        // Set before the version is chosen, so this tag already uses 64-bit links and every later
        // tag does too.
        if (!fits32(previous)) wideLinks_ = true;
    }
    const uint8_t version = wideLinks_ ? 1 : 0;
    put(kTagMarker, 4);
    putU8(version);
    putI32(id);
    putU8(kind);
    if (version == 0) {
        putI32(0);
        putI32(static_cast<int32_t>(previous));
    } else {
        putI64(0);
        putI64(previous);
    }
    // Sequential archives write zero links and patch nothing.
    if (!seekable_) return;
    if (lastTag_ >= 0 && lastTag_ != start) {
        // The previous tag's next link now points here.
        const int64_t next = start - lastTag_;
        const int64_t here = tell();
        // The patch width follows the earlier tag's version, since that is the field being
        // overwritten.
        if (lastTagVersion_ == 1) {
            seekTo(lastTag_ + kTagNextOffset);
            putI64(next);
        } else if (fits32(next)) {
            seekTo(lastTag_ + kTagNextOffset);
            putI32(static_cast<int32_t>(next));
        } else {
            // The 32-bit field cannot hold the link: the tag is marked far
            // and keeps no next link; readers find records by id instead.
            seekTo(lastTag_ + 3);
            putU8(kTagFar);
        }
        seekTo(here);
        // Set only when an earlier tag is linked, so the root tag alone leaves close() with
        // nothing to patch.
        tagWritten_ = true;
    }
    lastTag_ = start;
    lastTagVersion_ = version;
}

// Both links are read and discarded; the kind must be 0, 1 or 2.
ccArchive::Tag ccArchive::getTag() {
    uint8_t marker[4];
    getValue(marker, 4);
    if (std::memcmp(marker, kTagMarker, 3) != 0 || (marker[3] != kTagMarker[3] && marker[3] != kTagFar))
        throw BadContent(__FILE__, __LINE__);
    const uint8_t version = getU8();
    if (version > 1) throw UnknownVersion(__FILE__, __LINE__);
    Tag tag;
    tag.id = getI32();
    tag.kind = getU8();
    if (tag.kind > 2) throw BadContent(__FILE__, __LINE__);
    if (version == 0) {
        getI32();
        getI32();
    } else {
        getI64();
        getI64();
    }
    return tag;
}

// Layout: marker, zero version, key, four zero words, a zero byte; getIndexRecord checks only the
// marker and version.
void ccArchive::putIndexRecord(int32_t key) {
    put(kIndexMarker, 4);
    putU8(0);
    putI32(key);
    for (int i = 0; i < 4; ++i) putI32(0);
    putU8(0);
}

void ccArchive::getIndexRecord() {
    uint8_t marker[4];
    getValue(marker, 4);
    if (std::memcmp(marker, kIndexMarker, 4) != 0) throw BadContent(__FILE__, __LINE__);
    if (getU8() != 0) throw UnknownVersion(__FILE__, __LINE__);
    getI32();
    for (int i = 0; i < 4; ++i) getI32();
    getU8();
}

// Seekable indexed records form a list in id order: linkA points to the next higher id, linkB to
// the next lower, both as offsets from this record. Example: ids 2 at 500 and 7 at 900, new id 5
// at 1200: linkA = -300, linkB = -700; then record 2's A becomes 700 and record 7's B becomes 300.
int64_t ccArchive::putTypeRecord(int32_t id, const std::string& canonical, bool indexed) {
    const int64_t start = tell();
    int64_t linkA = 0;
    int64_t linkB = 0;
    int64_t prevPos = -1;
    int64_t nextPos = -1;
    if (seekable_ && indexed) {
        // archiveObject passes id 0 with indexed false; indexing it would collide with the root
        // record's id 0.
        if (typeIndex_.count(id) != 0) throw Duplicate(__FILE__, __LINE__);
        auto next = typeIndex_.upper_bound(id);
        if (next != typeIndex_.end()) {
            nextPos = next->second;
            linkA = nextPos - start;
        }
        if (next != typeIndex_.begin()) {
            prevPos = std::prev(next)->second;
            linkB = prevPos - start;
        }
    }
    put(kTypeMarker, 4);
    putU8(0);
    putI32(id);
    putI32(static_cast<int32_t>(linkA & 0xFFFFFFFF));
    putI32(static_cast<int32_t>(linkB & 0xFFFFFFFF));
    // The right shift keeps the sign, so negative offsets store a high half of -1.
    putI32(static_cast<int32_t>(linkA >> 32));
    putI32(static_cast<int32_t>(linkB >> 32));
    putU8(0);
    // Length fields are zero placeholders that patchRecordLength fills; their width follows
    // wideLinks_.
    const uint8_t lengthVersion = wideLinks_ ? 1 : 0;
    putU8(lengthVersion);
    if (lengthVersion == 0) {
        putI32(0);
        putI32(0);
    } else {
        putI64(0);
        putI64(0);
    }
    putTypeName(canonical);
    if (seekable_ && indexed) {
        const int64_t here = tell();
        if (prevPos >= 0) {
            const int64_t toNew = start - prevPos;
            seekTo(prevPos + kRecordLinkALow);
            putI32(static_cast<int32_t>(toNew & 0xFFFFFFFF));
            seekTo(prevPos + kRecordLinkAHigh);
            putI32(static_cast<int32_t>(toNew >> 32));
        }
        if (nextPos >= 0) {
            const int64_t toNew = start - nextPos;
            seekTo(nextPos + kRecordLinkBLow);
            putI32(static_cast<int32_t>(toNew & 0xFFFFFFFF));
            seekTo(nextPos + kRecordLinkBHigh);
            putI32(static_cast<int32_t>(toNew >> 32));
        }
        seekTo(here);
        typeIndex_.emplace(id, start);
    }
    return start;
}

// Length is measured from the record start to the current position, and the width byte at offset
// 26 is read back to choose the field size. Example: a record at 1000 with writing at 1250 gets
// 250 at 1027.
void ccArchive::patchRecordLength(int64_t recordStart) {
    const int64_t here = tell();
    const int64_t length = here - recordStart;
    seekTo(recordStart + kRecordLengthVersion);
    const int c = stream_->getByte();
    if (c < 0) throw BadBuffer(__FILE__, __LINE__);
    seekTo(recordStart + kRecordLength);
    if (c == 1) {
        putI64(length);
    } else if (fits32(length)) {
        putI32(static_cast<int32_t>(length));
    } else {
        // Too long for the 32-bit field: the record is marked far and keeps
        // no length; later records use 64-bit fields.
        wideLinks_ = true;
        seekTo(recordStart + 3);
        putU8(kTypeFar);
    }
    seekTo(here);
}

// Rebuilds each 64-bit link from its halves; a length of 0 means it was never patched, as in
// sequential archives or far records.
ccArchive::TypeRecord ccArchive::getTypeRecord() {
    TypeRecord rec;
    rec.start = tell();
    uint8_t marker[4];
    getValue(marker, 4);
    if (std::memcmp(marker, kTypeMarker, 3) != 0 || (marker[3] != kTypeMarker[3] && marker[3] != kTypeFar))
        throw BadContent(__FILE__, __LINE__);
    if (getU8() != 0) throw UnknownVersion(__FILE__, __LINE__);
    rec.id = getI32();
    const uint32_t aLow = static_cast<uint32_t>(getI32());
    const uint32_t bLow = static_cast<uint32_t>(getI32());
    const int64_t aHigh = getI32();
    const int64_t bHigh = getI32();
    rec.linkA = static_cast<int64_t>((static_cast<uint64_t>(aHigh) << 32) | aLow);
    rec.linkB = static_cast<int64_t>((static_cast<uint64_t>(bHigh) << 32) | bLow);
    getU8(); // reserved
    const uint8_t lengthVersion = getU8();
    if (lengthVersion > 1) throw UnknownVersion(__FILE__, __LINE__);
    if (lengthVersion == 0) {
        rec.length = getI32();
        getI32();
    } else {
        rec.length = getI64();
        getI64();
    }
    rec.name = getTypeName();
    return rec;
}

// ---------------------------------------------------------------- objects

const char* ccArchive::registeredNameOf(const ccPersistent& o) {
    // Only registered types can be archived; otherwise UnknownType carries the canonical name.
    const char* name = cfRegisteredTypeName(typeid(o));
    if (name == nullptr) throw UnknownType(cfCanonicalTypeName(typeid(o)), __FILE__, __LINE__);
    return name;
}

ccArchive& ccArchive::archivePointer(ccPersistent*& p) {
    // Taken because the maps are also changed from other archives through the identity hook.
    std::lock_guard<std::recursive_mutex> hold(cfArchivingLock());
    if (isStoring()) storePointer(p);
    else p = loadPointer();
    return *this;
}

void ccArchive::storePointer(ccPersistent* p) {
    if (formatVersion_ != 1) throw CannotWriteToOldArchive(__FILE__, __LINE__);
    // Null is stored as a reference tag with id 0.
    if (p == nullptr) {
        putTag(0, 0);
        return;
    }
    auto known = objToId_.find(p);
    if (known != objToId_.end()) {
        putTag(known->second, 0);
        return;
    }
    const char* name = registeredNameOf(*p);
    const int32_t id = nextId_++;
    putTag(id, 1);
    const int64_t record = putTypeRecord(id, name, true);
    // Both maps are filled before the body is written, so a cycle that leads back to p writes a
    // reference tag instead of recursing.
    objToId_.emplace(p, id);
    idToObj_[id] = p;
    ccPersistent::archiveBody(*p, *this, false);
    p->setKnownToArchive();
    // The patched length covers the type record and the whole body, nested definitions included.
    if (seekable_) patchRecordLength(record);
}

ccPersistent* ccArchive::loadPointer() {
    // Cleared first, so discardFresh can only delete an object created by this call.
    lastCreated_ = nullptr;
    const Tag tag = getTag();
    if (tag.id == 0) return nullptr;
    ccPersistent* result = nullptr;
    auto known = idToObj_.find(tag.id);
    if (known != idToObj_.end()) {
        result = known->second;
        if (tag.kind == 1) {
            // A definition of an object already read: skip it.
            // The body can only be skipped by its record length; a definition
            // that cannot be skipped (sequential archives record none) would
            // leave the reader inside foreign bytes.
            const TypeRecord rec = getTypeRecord();
            // A length of 0 cannot be skipped, so a repeated definition without one is rejected.
            if (rec.length == 0) throw Duplicate(__FILE__, __LINE__);
            skipRecord(rec.start, rec.length);
        }
    } else if (tag.kind == 1) {
        result = loadDefinition(tag.id);
    } else {
        // A reference to an id not yet seen can only be resolved by seeking to its definition.
        if (!seekable_) throw NotFound(__FILE__, __LINE__);
        const int64_t record = findTypeRecord(tag.id);
        const int64_t back = tell();
        seekTo(record);
        result = loadDefinition(tag.id);
        try {
            seekTo(back);
        } catch (...) {
            // The new object is deleted if the return seek fails, since the caller never receives
            // it.
            discardFresh(result);
            throw;
        }
    }
    // Kind 2 is followed by a type record that is passed over by its length when one is recorded.
    if (tag.kind == 2) {
        try {
            const TypeRecord rec = getTypeRecord();
            if (rec.length != 0) skipRecord(rec.start, rec.length);
        } catch (...) {
            discardFresh(result);
            throw;
        }
    }
    return result;
}

ccPersistent* ccArchive::loadDefinition(int32_t id) {
    // Caps recursion through nested definitions.
    if (depth_ >= kMaxDepth) throw BadContent(__FILE__, __LINE__);
    const TypeRecord rec = getTypeRecord();
    // The definition must be the one its tag announced.
    if (rec.id != id) throw BadContent(__FILE__, __LINE__);
    if (rec.name == kNoType) throw BadType(__FILE__, __LINE__);
    const ccPersistentFactory factory = cfFindPersistentFactory(rec.name);
    if (factory == nullptr) throw UnknownType(rec.name, __FILE__, __LINE__);
    ccPersistent* obj = factory();
    // Registered before the body is read, so references inside the body resolve to this object; on
    // failure both maps are cleared again and the object is deleted.
    objToId_[obj] = id;
    idToObj_[id] = obj;
    loadingNow_.insert(obj);
    ++depth_;
    try {
        ccPersistent::archiveBody(*obj, *this, false);
    } catch (...) {
        --depth_;
        loadingNow_.erase(obj);
        forget(obj);
        delete obj;
        throw;
    }
    --depth_;
    loadingNow_.erase(obj);
    obj->setKnownToArchive();
    lastCreated_ = obj;
    return obj;
}

void ccArchive::discardFresh(ccPersistent* p) {
    // An object this archive has just created for a caller that cannot take
    // it: nobody else holds it yet, so it goes now.
    if (p == nullptr || p != lastCreated_) return;
    std::lock_guard<std::recursive_mutex> hold(cfArchivingLock());
    lastCreated_ = nullptr;
    delete p; // its destructor removes it from every archive's maps
}

// Answers from typeIndex_ when it can; otherwise the whole list is walked once from the root along
// linkA, filling the index, and later misses throw NotFound at once.
int64_t ccArchive::findTypeRecord(int32_t id) {
    auto found = typeIndex_.find(id);
    if (found != typeIndex_.end()) return found->second;
    if (indexWalked_ || rootTypeRecord_ < 0) throw NotFound(__FILE__, __LINE__);
    indexWalked_ = true;
    // Walk the list of type records in id order from the root record. Ids
    // must rise strictly along the list, so a corrupt link cannot make the
    // walk loop.
    const int64_t back = tell();
    int64_t pos = rootTypeRecord_;
    int64_t prevId = -1;
    uint8_t head[kRecordHeader];
    for (;;) {
        seekTo(pos);
        getValue(head, sizeof head);
        if (std::memcmp(head, kTypeMarker, 3) != 0 || (head[3] != kTypeMarker[3] && head[3] != kTypeFar))
            throw BadContent(__FILE__, __LINE__);
        auto field = [&](int64_t at) {
            uint8_t b[4];
            std::memcpy(b, head + at, 4);
            if (swap_) std::reverse(b, b + 4);
            int32_t v;
            std::memcpy(&v, b, 4);
            return v;
        };
        const int32_t recId = field(5);
        // prevId starts at -1 and the root has id 0; equal ids throw Duplicate and falling ids
        // BadContent.
        if (recId == prevId) throw Duplicate(__FILE__, __LINE__);
        if (recId < prevId) throw BadContent(__FILE__, __LINE__);
        typeIndex_.emplace(recId, pos);
        prevId = recId;
        const int64_t linkA = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(field(kRecordLinkAHigh))) << 32) |
                                                   static_cast<uint32_t>(field(kRecordLinkALow)));
        if (linkA == 0) break;
        const int64_t total = stream_->length();
        // Each step must land inside the stream, between position 0 and its length.
        if (linkA < -pos || (total >= 0 && linkA > total - pos)) throw BadContent(__FILE__, __LINE__);
        pos += linkA;
    }
    seekTo(back);
    found = typeIndex_.find(id);
    if (found == typeIndex_.end()) throw NotFound(__FILE__, __LINE__);
    return found->second;
}

ccArchive& ccArchive::archiveObject(ccPersistent& o) {
    if (isStoring()) {
        // Only format-0 archives are refused here, while storePointer requires version 1 exactly.
        if (formatVersion_ == 0) throw CannotWriteToOldArchive(__FILE__, __LINE__);
        put(kObjectMagic, 4);
        const char* name = registeredNameOf(o);
        int64_t record = -1;
        if (seekable_) record = putTypeRecord(0, name, false);
        ccPersistent::archiveBody(o, *this, false);
        if (seekable_) patchRecordLength(record);
        return *this;
    }
    if (formatVersion_ == 1) {
        const int64_t start = tell();
        uint8_t magic[4];
        const size_t got = stream_->getBlock(magic, 4);
        // In version-1 archives the magic is optional: if the next four bytes are not it, the read
        // position is restored, which needs a seekable stream unless nothing was read.
        if (got != 4 || std::memcmp(magic, kObjectMagic, 4) != 0) {
            if (got != 0) {
                if (!seekable_) throw NotSeekable(__FILE__, __LINE__);
                seekTo(start);
            }
        }
    }
    TypeRecord rec;
    // In seekable archives the type record's name is read but not compared with o's type.
    if (seekable_) rec = getTypeRecord();
    ccPersistent::archiveBody(o, *this, true);
    // Jumping to the end of the record passes over any body bytes the load left unread.
    if (seekable_ && rec.length != 0) skipRecord(rec.start, rec.length);
    return *this;
}

// ---------------------------------------------------------------- subclasses

ccMemoryArchive::ccMemoryArchive(const void* buffer, size_t size, bool seekable, bool takeOwnership)
    : ccMemoryStreamBuf(buffer, size), ccArchive(static_cast<ccMemoryStreamBuf*>(this), loading, 1, seekable),
      owned_(takeOwnership ? static_cast<const uint8_t*>(buffer) : nullptr) {
    try {
        open();
    } catch (...) {
        // open() can throw on a bad header, and the destructor does not run then, so the owned
        // buffer is freed here.
        delete[] owned_;
        owned_ = nullptr;
        throw;
    }
}

ccMemoryArchive::~ccMemoryArchive() {
    // Closed before the owned buffer is freed, while the stream can still read it.
    close();
    delete[] owned_;
}

ccMemoryOutArchive::ccMemoryOutArchive(bool seekable, uint8_t byteOrder)
    : ccArchive(static_cast<ccMemoryStreamBuf*>(this), storing, byteOrder, seekable) {
    // Writes the header at once, so the buffer starts with it.
    open();
}

ccMemoryOutArchive::~ccMemoryOutArchive() { close(); }

const std::vector<uint8_t>& ccMemoryOutArchive::finish() {
    // Closing first patches the completion word into the returned bytes.
    close();
    return bytes();
}

ccFileArchive::ccFileArchive(const std::u16string& path, int32_t mode, bool seekable, uint8_t byteOrder)
    : ccFileStreamBuf(path, mode == storing ? Access::write : Access::read),
      ccArchive(static_cast<ccFileStreamBuf*>(this), mode, byteOrder, seekable) {
    // A stream that failed to open is reported before any header is read or written.
    if (!isOpen()) throw BadBuffer(__FILE__, __LINE__);
    open();
}

ccFileArchive::~ccFileArchive() { close(); }

// Free-function adapter that archives one int32 in the archive's current direction.
void cfArchiveInt32(ccArchive& ar, int32_t& v) { ar.archive(v); }
