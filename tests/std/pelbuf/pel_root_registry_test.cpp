// Pel roots re-created by name: every root class, the base cc_PelRoot among
// them, has a factory under its canonical name, and a bare cc_PelRoot goes
// through an archive by pointer as what it is: an empty root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "std/pelbuf/pel_root.h"
#include "std/persist/archive.h"

namespace {

// Each name must resolve to a factory. The object it makes must be a cc_PelRoot whose canonical
// type name is that same name, and a new root must be empty and pass validate.
TEST(PelRootRegistry, EveryRootClassIsMadeByItsName) {
    const char* const names[] = {"cc_PelRoot",
                                 "ccPelRoot<unsigned char>",
                                 "ccPelRoot<signed char>",
                                 "ccPelRoot<unsigned short>",
                                 "ccPelRoot<short>",
                                 "ccPelRoot<unsigned long>",
                                 "ccPelRoot<long>",
                                 "ccPelRoot<double>",
                                 "ccPelRoot<ccPackedRGB16Pel>",
                                 "ccPelRoot<ccPackedRGB32Pel>",
                                 "ccPelRoot<cc3PlanePel>"};
    for (const char* name : names) {
        const ccPersistentFactory make = cfFindPersistentFactory(name);
        ASSERT_NE(make, nullptr) << name;
        // unique_ptr owns the made object, so it is deleted even when an assertion below fails.
        std::unique_ptr<ccPersistent> made(make());
        auto* root = dynamic_cast<cc_PelRoot*>(made.get());
        ASSERT_NE(root, nullptr) << name;
        EXPECT_EQ(cfCanonicalTypeName(typeid(*root)), name);
        EXPECT_TRUE(root->isEmpty()) << name;
        EXPECT_NO_THROW(root->validate()) << name;
    }
}

// The root is upcast to a ccPersistent pointer because archivePointer takes a reference to one.
// The returned bytes include the archive header.
std::vector<uint8_t> storeByPointer(cc_PelRoot* root) {
    ccMemoryOutArchive out;
    ccPersistent* p = root;
    out.archivePointer(p);
    return out.finish();
}

TEST(PelRootRegistry, ABareRootRoundTripsByPointerAsAnEmptyRoot) {
    ccPtrHandle<cc_PelRoot> bare(new cc_PelRoot());
    const std::vector<uint8_t> bytes = storeByPointer(const_cast<cc_PelRoot*>(bare.rep()));
    // The data is read back as a sequential archive, which matches the default ccMemoryOutArchive:
    // it writes only the two-byte sequential header.
    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    ccPersistent* loaded = nullptr;
    in.archivePointer(loaded);
    ASSERT_NE(loaded, nullptr);
    // The handle takes ownership of the loaded object, so it is released when the test ends.
    ccPtrHandle<cc_PelRoot> keep(dynamic_cast<cc_PelRoot*>(loaded));
    ASSERT_TRUE(keep);
    const cc_PelRoot& root = *keep.rep();
    // The loaded object must be exactly cc_PelRoot and not a typed root, with no sides, alignment
    // 1 and no pel address.
    EXPECT_EQ(typeid(root), typeid(cc_PelRoot));
    EXPECT_TRUE(keep->isEmpty());
    EXPECT_EQ(keep->alignment(), 1);
    EXPECT_EQ(keep->rawAddress(), nullptr);
}

TEST(PelRootRegistry, ABareRootStoredWithSidesIsBadContent) {
    ccPtrHandle<cc_PelRoot> bare(new cc_PelRoot());
    std::vector<uint8_t> bytes = storeByPointer(const_cast<cc_PelRoot*>(bare.rep()));
    // The header: width 0, height 0, alignment 1 (little-endian int32s).
    const uint8_t header[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // This finds the first run of bytes equal to the stored empty header.
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(header), std::end(header));
    ASSERT_NE(at, bytes.end());
    const int32_t sides[] = {4, 4};
    // This overwrites the width and height, the first eight bytes of that header, with 4 and 4 and
    // keeps alignment 1. Loading must then throw BadContent and leave the pointer null.
    std::memcpy(&*at, sides, sizeof sides);
    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    ccPersistent* loaded = nullptr;
    EXPECT_THROW(in.archivePointer(loaded), ccArchiveDefs::BadContent) << "no pels to hold them";
    EXPECT_EQ(loaded, nullptr);
}

} // namespace
