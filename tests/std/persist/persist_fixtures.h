#pragma once
// Persistent classes and byte helpers shared by the archive tests. The
// classes are registered in archive_objects_test.cpp.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "std/handle/ptr_handle.h"
#include "std/handle/rep_base.h"
#include "std/persist/archive.h"

namespace persisttest {

// A node with primitive fields, two texts and raw pointers (not owned) to
// other persistent objects: pointers may be shared or form cycles. Version 1
// added the wide text; a version-0 body has no wide text.
class tstNode : public ccPersistent {
public:
    static constexpr uint8_t kNewest = 1;
    // The version byte written by storing archives (tests raise it to write
    // bodies that a reader must refuse).
    static inline uint8_t writeVersion = kNewest;
    static inline std::atomic<int> live{0};

    tstNode() { ++live; }
    tstNode(const tstNode& o) : ccPersistent(o), value(o.value), ratio(o.ratio), name(o.name), wide(o.wide) { ++live; }
    ~tstNode() override { --live; }

    int32_t value = 0;
    double ratio = 0;
    std::string name;
    std::u16string wide;
    ccPersistent* next = nullptr;
    ccPersistent* other = nullptr;
    int resets = 0;

    void resetBeforeLoad() override { ++resets; }
    void archive(ccArchive& ar) override {
        ccArchiveLevel level(ar, *this, typeid(tstNode), ar.isStoring() ? writeVersion : kNewest);
        if (!level) return;
        ccPersistent::archive(ar);
        ar.archive(value).archive(ratio).archive(name);
        if (level.version() >= 1) ar.archive(wide);
        ar.archivePointer(next).archivePointer(other);
    }
};

// A counted rep holding handles to others of its kind, as the library's
// reps do (transforms, pel roots): handles share, a dropped handle frees.
class tstRep : public ccRepBase, public ccPersistent {
public:
    static inline std::atomic<int> live{0};
    tstRep() { ++live; }
    ~tstRep() override { --live; }

    int32_t value = 0;
    std::vector<int32_t> samples; // stored with a count
    ccPtrHandle<tstRep> left;
    ccPtrHandle<tstRep> right;

    void archive(ccArchive& ar) override {
        ccArchiveLevel level(ar, *this, typeid(tstRep));
        if (!level) return;
        ccPersistent::archive(ar);
        ar.archive(value);
        uint32_t count = static_cast<uint32_t>(samples.size());
        ar.archive(count);
        if (ar.isLoading()) {
            ar.requireAvailable(uint64_t{count} * sizeof(int32_t));
            samples.resize(count);
        }
        ar.archiveArray(samples.data(), samples.size());
        ar.archiveHandle(left).archiveHandle(right);
    }
};

// The persistent base reached through two bases: its level must be archived
// once.
class tstLeft : public virtual ccPersistent {
public:
    uint8_t l = 0;
    void archive(ccArchive& ar) override {
        ccArchiveLevel level(ar, *this, typeid(tstLeft), 2);
        if (!level) return;
        ccPersistent::archive(ar);
        ar.archive(l);
    }
};
class tstRight : public virtual ccPersistent {
public:
    uint8_t r = 0;
    void archive(ccArchive& ar) override {
        ccArchiveLevel level(ar, *this, typeid(tstRight), 3);
        if (!level) return;
        ccPersistent::archive(ar);
        ar.archive(r);
    }
};
class tstDiamond : public tstLeft, public tstRight {
public:
    uint8_t d = 0;
    void archive(ccArchive& ar) override {
        ccArchiveLevel level(ar, *this, typeid(tstDiamond), 4);
        if (!level) return;
        tstLeft::archive(ar);
        tstRight::archive(ar);
        ar.archive(d);
    }
};

// Registered only under a name with "<unsigned char>" / "unsigned short" /
// "wchar_t", for the name rules.
template <class T>
class tstBox : public ccPersistent {
public:
    int32_t v = 0;
    void archive(ccArchive& ar) override {
        ccArchiveLevel level(ar, *this, typeid(tstBox));
        if (!level) return;
        ccPersistent::archive(ar);
        ar.archive(v);
    }
};

// Never registered.
class tstUnregistered : public ccPersistent {};

// ---------------------------------------------------------------- bytes

using Bytes = std::vector<uint8_t>;

// Builds archive bytes by hand, little-endian.
struct ByteWriter {
    Bytes b;
    ByteWriter& u8(uint8_t v) { b.push_back(v); return *this; }
    ByteWriter& raw(std::initializer_list<uint8_t> v) { b.insert(b.end(), v); return *this; }
    ByteWriter& i16(int16_t v) { return le(&v, 2); }
    ByteWriter& i32(int32_t v) { return le(&v, 4); }
    ByteWriter& i64(int64_t v) { return le(&v, 8); }
    ByteWriter& le(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    ByteWriter& narrow(const std::string& s) {
        u8(static_cast<uint8_t>(s.size())).u8(0x22);
        b.insert(b.end(), s.begin(), s.end());
        return u8(0x22);
    }
    // A sequential object tag.
    ByteWriter& tag(int32_t id, uint8_t kind, uint8_t version = 0) {
        raw({0x4F, 0xE5, 0x70, 0x54}).u8(version).i32(id).u8(kind);
        if (version == 0) return i32(0).i32(0);
        return i64(0).i64(0);
    }
    // A type record with an unscrambled name (bit 7 of the first byte clear).
    ByteWriter& typeRecord(int32_t id, const std::string& name, int32_t length = 0, int16_t trailer = 0) {
        raw({0x6F, 0x8B, 0x68, 0x44}).u8(0).i32(id).i32(0).i32(0).i32(0).i32(0).u8(0);
        u8(0).i32(length).i32(0);
        u8(0).u8(0).narrow(name);
        return i16(trailer);
    }
};

inline Bytes sequentialHeader() { return {0x02, 0x01}; }

} // namespace persisttest
