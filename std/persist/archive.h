#pragma once
// ccArchive: the archive stream. Library objects are written to and read from
// byte streams in this format; one code path does both, since every
// archiving operation takes its value by reference and, by the archive's
// mode, stores it or overwrites it with what it loads. An archive carries
// primitive values, strings, whole persistent objects and pointers to
// persistent objects whose shared identity survives the round trip.
//
// A sequential archive is a plain stream. A seekable one also links its
// records by relative stream positions, so that an object can be found by its
// id anywhere in the stream. The stream belongs to whoever created it (the
// subclasses below own theirs). An archive is used by one thread at a time;
// the object maps of all archives are guarded by the process-wide archiving
// lock (cfArchivingLock).
//
// Archives are outside input: a truncated, corrupted or hostile archive
// gives one of the typed ccArchive errors, and lengths, counts and offsets are
// checked against what the stream holds before anything is allocated.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "std/except/archive_errors.h"
#include "std/handle/ptr_handle.h"
#include "std/persist/persistent.h"
#include "std/persist/stream_buf.h"

enum class ccSeekOrigin { begin, current, end };

class ccArchive : public ccArchiveDefs {
public:
    static constexpr int32_t loading = 0;
    static constexpr int32_t storing = 1;

    // byteOrder: 1 little-endian, 0 big-endian (used when storing; a loading
    // archive takes it from the header). Call open() before use.
    ccArchive(ccStreamBuf* stream, int32_t mode, uint8_t byteOrder = 1, bool seekable = false);
    virtual ~ccArchive();
    ccArchive(const ccArchive&) = delete;
    ccArchive& operator=(const ccArchive&) = delete;

    // Storing: writes the header (and a seekable archive's root records).
    // Loading: reads and checks them.
    void open();

    int32_t mode() const noexcept { return mode_; }
    bool isStoring() const noexcept { return mode_ == storing; }
    bool isLoading() const noexcept { return mode_ != storing; }
    bool isSeekable() const noexcept { return seekable_; }
    uint8_t byteOrder() const noexcept { return byteOrder_; }
    bool swapsBytes() const noexcept { return swap_; }
    uint8_t formatVersion() const noexcept { return formatVersion_; }

    // Primitives, each stored or loaded in the archive's byte order.
    ccArchive& archive(bool& v);
    ccArchive& archive(char& v) { return raw1(&v); }
    ccArchive& archive(int8_t& v) { return raw1(&v); }
    ccArchive& archive(uint8_t& v) { return raw1(&v); }
    ccArchive& archive(int16_t& v) { return number(&v, 2); }
    ccArchive& archive(uint16_t& v) { return number(&v, 2); }
    ccArchive& archive(int32_t& v) { return number(&v, 4); }
    ccArchive& archive(uint32_t& v) { return number(&v, 4); }
    ccArchive& archive(int64_t& v) { return number(&v, 8); }
    ccArchive& archive(uint64_t& v) { return number(&v, 8); }
    ccArchive& archive(double& v) { return number(&v, 8); }
    // Narrow text ("abc" is 03 22 61 62 63 22) and wide text (UTF-16
    // little-endian between FF FE marks, in either byte order). Loading
    // accepts either form into either width. Texts of 32768 units or more
    // cannot be stored (ccArchive::BadBuffer).
    ccArchive& archive(std::string& s);
    ccArchive& archive(std::u16string& s);
    // n raw bytes; the length is not stored.
    ccArchive& archiveBlock(void* data, size_t n);
    // n numbers of one primitive type, each in the archive's byte order.
    template <class T>
    ccArchive& archiveArray(T* values, size_t n);

    // A pointer with shared identity: the first time an object is stored it
    // is defined (tag, type record, body), later only referenced by id.
    // Loading gives the caller the object (created by its registered factory
    // on first sight); the same id always gives the same object.
    ccArchive& archivePointer(ccPersistent*& p);
    // Typed pointers and handles: on loading, an object of another class
    // gives null.
    template <class T>
    ccArchive& archivePointerAs(T*& p);
    template <class T>
    ccArchive& archiveHandle(ccPtrHandle<T>& h);
    // The object in place (it exists already and is overwritten on loading).
    ccArchive& archiveObject(ccPersistent& o);

    // The stream position on the side of the archive's mode; never throws.
    int64_t tell() const noexcept;
    // Seekable archives only (ccArchive::NotSeekable otherwise); a stream that
    // cannot move throws ccArchive::BadBuffer.
    void seek(int64_t position);
    void seek(int64_t offset, ccSeekOrigin origin);
    void setMode(int32_t mode);
    int64_t highWater() const noexcept { return highWater_; }

    // Syncs the stream and finalises the object tables; swallows errors of
    // the ccException tree. Called by the destructor.
    void close() noexcept;

    // Loading: throws ccArchive::Eof when the stream holds fewer than n more
    // bytes (when its length is known). Classes that read a count check the
    // bytes it implies with this before they allocate.
    void requireAvailable(uint64_t n);

    // The bytes left on a loading archive's stream; -1 when unknown.
    int64_t remaining() const noexcept;

private:
    struct TypeRecord {
        int64_t start = 0;
        int32_t id = 0;
        int64_t linkA = 0;
        int64_t linkB = 0;
        int64_t length = 0;
        std::string name;
    };
    struct Tag {
        int32_t id = 0;
        uint8_t kind = 0;
    };

    ccArchive& raw1(void* v);
    ccArchive& number(void* v, size_t size);
    // n numbers of size bytes each, every one byte-swapped, through a fixed buffer.
    void swappedArray(void* values, size_t n, size_t size);
    void put(const void* data, size_t n);
    void putU8(uint8_t v) { put(&v, 1); }
    void putI16(int16_t v) { number(&v, 2); }
    void putI32(int32_t v) { number(&v, 4); }
    void putI64(int64_t v) { number(&v, 8); }
    void getValue(void* data, size_t n); // short: Eof
    void getBlockStrict(void* data, size_t n); // short: BadBuffer
    uint8_t getU8();
    int16_t getI16();
    int32_t getI32();
    int64_t getI64();
    void seekTo(int64_t position);
    void skipRecord(int64_t recordStart, int64_t length);

    void putLength(size_t n);
    size_t getLength();
    void loadText(std::string* narrow, std::u16string* wide);

    void putTypeName(const std::string& canonical);
    std::string getTypeName();
    void putTag(int32_t id, uint8_t kind);
    Tag getTag();
    int64_t putTypeRecord(int32_t id, const std::string& canonical, bool indexed);
    TypeRecord getTypeRecord();
    void patchRecordLength(int64_t recordStart);
    void putIndexRecord(int32_t key);
    void getIndexRecord();
    void patchI32(int64_t position, int32_t v);

    void storePointer(ccPersistent* p);
    ccPersistent* loadPointer();
    ccPersistent* loadDefinition(int32_t id);
    int64_t findTypeRecord(int32_t id);
    const char* registeredNameOf(const ccPersistent& o);
    void discardFresh(ccPersistent* p);
    bool inProgress(const ccPersistent* p) const { return loadingNow_.count(p) != 0; }

    friend struct ccArchiveRegistryAccess;
    void forget(const ccPersistent* p);

    ccStreamBuf* stream_;
    int32_t mode_;
    uint8_t byteOrder_;
    bool swap_;
    bool seekable_;
    uint8_t formatVersion_ = 1;
    bool opened_ = false;
    bool closed_ = false;
    int64_t highWater_ = 0;

    // Object tables.
    std::unordered_map<const ccPersistent*, int32_t> objToId_;
    std::unordered_map<int32_t, ccPersistent*> idToObj_;
    std::unordered_set<const ccPersistent*> loadingNow_;
    ccPersistent* lastCreated_ = nullptr;
    int32_t nextId_ = 1;
    int depth_ = 0;

    // Seekable bookkeeping.
    int64_t rootTypeRecord_ = -1;
    int64_t lastTag_ = -1;
    uint8_t lastTagVersion_ = 0;
    int64_t completionWord_ = -1;
    bool tagWritten_ = false;
    bool wideLinks_ = false;
    std::map<int32_t, int64_t> typeIndex_; // id -> type record position
    bool indexWalked_ = false;
};

// A loading archive over a block of memory; with takeOwnership it deletes
// the block (allocated with new uint8_t[]) at destruction. The header is read
// at construction; if that throws, the block (when owned) is freed and the
// error propagates.
class ccMemoryArchive : private ccMemoryStreamBuf, public ccArchive {
public:
    ccMemoryArchive(const void* buffer, size_t size, bool seekable, bool takeOwnership = false);
    ~ccMemoryArchive() override;
    using ccArchive::seek;
    using ccArchive::tell;

private:
    const uint8_t* owned_ = nullptr;
};

// A storing archive into memory it owns; bytes() gives what was written.
class ccMemoryOutArchive : private ccMemoryStreamBuf, public ccArchive {
public:
    explicit ccMemoryOutArchive(bool seekable = false, uint8_t byteOrder = 1);
    ~ccMemoryOutArchive() override;
    using ccArchive::seek;
    using ccArchive::tell;
    // Closes the archive and returns its bytes.
    const std::vector<uint8_t>& finish();
    const std::vector<uint8_t>& bytes() const noexcept { return ccMemoryStreamBuf::bytes(); }
    ccMemoryStreamBuf& streamBuf() noexcept { return *this; }
};

// An archive over a file (storing: created or truncated; loading: read).
// A file that cannot be opened throws ccArchive::BadBuffer.
class ccFileArchive : private ccFileStreamBuf, public ccArchive {
public:
    ccFileArchive(const std::u16string& path, int32_t mode, bool seekable = false, uint8_t byteOrder = 1);
    ~ccFileArchive() override;
    using ccArchive::seek;
    using ccArchive::tell;
};

template <class T>
ccArchive& ccArchive::archiveArray(T* values, size_t n) {
    static_assert(std::is_arithmetic_v<T>, "archiveArray takes primitive numbers");
    if (isLoading()) requireAvailable(static_cast<uint64_t>(n) * sizeof(T));
    if constexpr (!std::is_same_v<T, bool>) {
        if (!swap_ || sizeof(T) == 1) {
            if (isStoring()) put(values, n * sizeof(T));
            else getValue(values, n * sizeof(T));
        } else {
            swappedArray(values, n, sizeof(T));
        }
    } else {
        for (size_t i = 0; i < n; ++i) archive(values[i]);
    }
    return *this;
}

template <class T>
ccArchive& ccArchive::archivePointerAs(T*& p) {
    if (isStoring()) {
        ccPersistent* base = p;
        return archivePointer(base);
    }
    ccPersistent* base = nullptr;
    archivePointer(base);
    T* typed = dynamic_cast<T*>(base);
    if (typed == nullptr && base != nullptr) discardFresh(base);
    p = typed;
    return *this;
}

template <class T>
ccArchive& ccArchive::archiveHandle(ccPtrHandle<T>& h) {
    if (isStoring()) {
        ccPersistent* base = h.rep();
        return archivePointer(base);
    }
    ccPersistent* base = nullptr;
    archivePointer(base);
    // A handle to an object whose body is still being read would make a
    // cycle of handles that nothing could ever release.
    if (base != nullptr && inProgress(base)) throw BadContent(__FILE__, __LINE__);
    T* typed = dynamic_cast<T*>(base);
    if (typed == nullptr && base != nullptr) discardFresh(base);
    h = typed;
    return *this;
}
