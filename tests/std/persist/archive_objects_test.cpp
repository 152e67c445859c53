// Objects in archives: pointers with shared identity, cycles, handles, class
// levels and versions, objects in place, seekable lookup by id, and the
// "known to an archive" identity.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <set>
#include <thread>

#include "platform/text/utf.h"
#include "std/persist/archive.h"
#include "std/persist/name_scramble.h"
#include "tests/std/persist/persist_fixtures.h"

using namespace persisttest;

// Registers each test class under the name stored in archives and used to look up its factory.
CC_REGISTER_PERSISTENT(persisttest::tstNode, "tstNode");
CC_REGISTER_PERSISTENT(persisttest::tstRep, "tstRep");
CC_REGISTER_PERSISTENT(persisttest::tstDiamond, "tstDiamond");
CC_REGISTER_PERSISTENT(persisttest::tstBox<unsigned char>, "tstBox<unsigned char>");
CC_REGISTER_PERSISTENT(persisttest::tstBox<unsigned short>, "tstBox<unsigned short>");
// tstBox<int> is registered under a name that does not match its C++ type; ArchiveNames relies on
// this to show that lookup goes by the registered name.
CC_REGISTER_PERSISTENT(persisttest::tstBox<int>, "tstWide<wchar_t>");

namespace {

// Deletes the raw nodes a test loaded.
struct NodeOwner {
    // Loaded objects the test must delete; duplicates must not be added, or they would be deleted
    // twice.
    std::vector<ccPersistent*> owned;
    ~NodeOwner() {
        for (ccPersistent* p : owned) delete p;
    }
    ccPersistent* own(ccPersistent* p) {
        // Null pointers are not kept, so own can be called directly on a read result.
        if (p) owned.push_back(p);
        return p;
    }
};

// Gives null when the loaded object is not a tstNode, which the tests assert on.
tstNode* asNode(ccPersistent* p) { return dynamic_cast<tstNode*>(p); }

struct Flavour {
    // Decides whether the archive is written and read as seekable.
    bool seekable;
    // Byte order of the written archive: with order 1 an id of 1 is stored low byte first, as the
    // tag checks in SameObjectTwice show.
    uint8_t order;
};

} // namespace

struct ArchiveObjects : ::testing::TestWithParam<Flavour> {
    // writeVersion is static and some tests change it, so it is reset both before and after every
    // test.
    void SetUp() override { tstNode::writeVersion = tstNode::kNewest; }
    void TearDown() override { tstNode::writeVersion = tstNode::kNewest; }
};

// All four combinations of seekable and byte order, each named after its flavour.
INSTANTIATE_TEST_SUITE_P(Flavours, ArchiveObjects,
                         ::testing::Values(Flavour{false, 1}, Flavour{false, 0}, Flavour{true, 1}, Flavour{true, 0}),
                         [](const auto& info) {
                             return std::string(info.param.seekable ? "Seekable" : "Sequential") +
                                    (info.param.order == 1 ? "Little" : "Big");
                         });

TEST_P(ArchiveObjects, SharedPointersStaySharedAndCyclesSurvive) {
    // a -> b -> a (a cycle), a.other and b.other both -> c, and a null.
    tstNode a, b, c;
    a.value = 1;
    a.name = "alpha";
    a.wide = u"\u03b1";
    a.ratio = 0.25;
    b.value = 2;
    c.value = 3;
    a.next = &b;
    b.next = &a;
    a.other = &c;
    b.other = &c;
    // a is written first, and b is defined inside a's body through next, so the last root, &b, is
    // written only as a reference.
    ccPersistent* roots[4] = {&a, &c, nullptr, &b};

    Bytes bytes;
    {
        ccMemoryOutArchive out(GetParam().seekable, GetParam().order);
        for (ccPersistent*& r : roots) out.archivePointer(r);
        bytes = out.finish();
    }
    // The objects stay known to an archive after the writing archive has gone out of scope.
    EXPECT_TRUE(a.knownToArchive());
    EXPECT_TRUE(c.knownToArchive());

    NodeOwner owner;
    ccMemoryArchive in(bytes.data(), bytes.size(), GetParam().seekable);
    ccPersistent* got[4] = {};
    // Read in the same order as written; the null root reads back as null.
    for (ccPersistent*& g : got) in.archivePointer(g);
    tstNode* ra = asNode(got[0]);
    tstNode* rc = asNode(got[1]);
    tstNode* rb = asNode(got[3]);
    ASSERT_TRUE(ra && rb && rc);
    owner.own(ra);
    owner.own(rb);
    owner.own(rc);
    EXPECT_EQ(got[2], nullptr);
    EXPECT_EQ(ra->next, rb);
    EXPECT_EQ(rb->next, ra);
    EXPECT_EQ(ra->other, rc);
    EXPECT_EQ(rb->other, rc);
    EXPECT_EQ(ra->value, 1);
    EXPECT_EQ(ra->name, "alpha");
    EXPECT_EQ(ra->wide, u"\u03b1");
    EXPECT_EQ(ra->ratio, 0.25);
    EXPECT_EQ(rb->value, 2);
    EXPECT_EQ(rc->value, 3);
    EXPECT_TRUE(ra->knownToArchive());
    // A loaded object comes from the factory and is never reset, unlike an object loaded in place.
    EXPECT_EQ(ra->resets, 0); // created by the factory: no reset
    // All bytes are consumed: nothing is left after the fourth pointer.
    EXPECT_EQ(in.tell(), static_cast<int64_t>(bytes.size()));
}

TEST_P(ArchiveObjects, HandlesShareOneRepAndReleaseEverything) {
    const int before = tstRep::live;
    {
        ccPtrHandle<tstRep> shared(new tstRep);
        shared->value = 7;
        shared->samples = {1, 2, 3, 4};
        ccPtrHandle<tstRep> root(new tstRep);
        root->left = shared;
        root->right = shared;
        ccPtrHandle<tstRep> nothing;

        ccMemoryOutArchive out(GetParam().seekable, GetParam().order);
        out.archiveHandle(root).archiveHandle(nothing).archiveHandle(shared);
        const Bytes bytes = out.finish();

        ccMemoryArchive in(bytes.data(), bytes.size(), GetParam().seekable);
        // r2 starts with a rep; loading the stored null must replace it and release that rep.
        ccPtrHandle<tstRep> r1, r2(new tstRep), r3;
        in.archiveHandle(r1).archiveHandle(r2).archiveHandle(r3);
        ASSERT_TRUE(r1);
        EXPECT_TRUE(r2.isNull());
        EXPECT_TRUE(r1->left == r1->right);
        EXPECT_TRUE(r1->left == r3);
        // Three handles share the loaded rep: r1->left, r1->right and r3.
        EXPECT_EQ(r3->refCount(), 3);
        EXPECT_EQ(r3->value, 7);
        EXPECT_EQ(r3->samples, (std::vector<int32_t>{1, 2, 3, 4}));
    }
    // Every rep, written and loaded, is released once the handles go out of scope.
    EXPECT_EQ(tstRep::live, before);
}

TEST_P(ArchiveObjects, SameObjectTwiceIsOneDefinitionAndOneReference) {
    tstNode n;
    n.value = 42;
    ccMemoryOutArchive out(GetParam().seekable, GetParam().order);
    ccPersistent* p = &n;
    // Positions before each write are the start of each tag, checked byte by byte below.
    const int64_t first = out.tell();
    out.archivePointer(p);
    const int64_t second = out.tell();
    out.archivePointer(p);
    const Bytes bytes = out.finish();
    // Tags: marker, version 0, id, kind.
    auto tagAt = [&](int64_t at, int32_t id, uint8_t kind) {
        EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 4), (Bytes{0x4F, 0xE5, 0x70, 0x54}));
        EXPECT_EQ(bytes[at + 4], 0);
        const Bytes idBytes = GetParam().order == 1 ? Bytes{uint8_t(id), 0, 0, 0} : Bytes{0, 0, 0, uint8_t(id)};
        EXPECT_EQ(Bytes(bytes.begin() + at + 5, bytes.begin() + at + 9), idBytes);
        EXPECT_EQ(bytes[at + 9], kind);
    };
    // First write: id 1 with kind 1, a definition; second write: the same id with kind 0, a
    // reference.
    tagAt(first, 1, 1);
    tagAt(second, 1, 0);
    // The definition's type record follows its tag.
    EXPECT_EQ(Bytes(bytes.begin() + first + 18, bytes.begin() + first + 22), (Bytes{0x6F, 0x8B, 0x68, 0x44}));

    NodeOwner owner;
    ccMemoryArchive in(bytes.data(), bytes.size(), GetParam().seekable);
    ccPersistent* x = nullptr;
    ccPersistent* y = nullptr;
    // The reference resolves to the object the definition created, so x and y are one pointer and
    // owning x once is enough.
    in.archivePointer(x).archivePointer(y);
    owner.own(x);
    EXPECT_EQ(x, y);
    EXPECT_EQ(asNode(x)->value, 42);
}

TEST_P(ArchiveObjects, ObjectsInPlaceAreResetAndOverwritten) {
    tstNode n;
    n.value = 5;
    n.name = "in place";
    tstDiamond dia;
    dia.l = 1;
    dia.r = 2;
    dia.d = 3;
    int32_t after = 99;
    ccMemoryOutArchive out(GetParam().seekable, GetParam().order);
    // The trailing int32 shows that the in-place reads stop exactly where the next value begins.
    out.archiveObject(n).archiveObject(dia).archive(after);
    const Bytes bytes = out.finish();

    ccMemoryArchive in(bytes.data(), bytes.size(), GetParam().seekable);
    tstNode m;
    m.value = -1;
    m.name = "old";
    tstDiamond d2;
    int32_t afterBack = 0;
    in.archiveObject(m).archiveObject(d2).archive(afterBack);
    EXPECT_EQ(m.value, 5);
    EXPECT_EQ(m.name, "in place");
    // Loading in place resets the existing object once before overwriting its fields.
    EXPECT_EQ(m.resets, 1);
    // An object loaded in place does not become known to the archive.
    EXPECT_FALSE(m.knownToArchive());
    EXPECT_EQ(d2.l, 1);
    EXPECT_EQ(d2.r, 2);
    EXPECT_EQ(d2.d, 3);
    EXPECT_EQ(afterBack, 99);
}

// tstDiamond reaches ccPersistent through both tstLeft and tstRight; the expected bytes hold its
// version only once.
TEST(ArchiveLevels, APersistentBaseReachedTwiceIsArchivedOnce) {
    tstDiamond dia;
    dia.l = 0x11;
    dia.r = 0x22;
    dia.d = 0x33;
    ccMemoryOutArchive out(false);
    out.archiveObject(dia);
    const Bytes bytes = out.finish();
    // magic; tstDiamond v4; tstLeft v2; ccPersistent v0; l; tstRight v3; r; d.
    const Bytes want = {0x02, 0x01, 0xF1, 0x66, 0x4B, 0xDF, 4, 2, 0, 0x11, 3, 0x22, 0x33};
    EXPECT_EQ(bytes, want);
}

TEST(ArchiveLevels, ANewerVersionIsRefusedNamingTheClass) {
    NodeOwner owner;
    tstNode n;
    // Writes a version the reader does not know, both through a pointer in a sequential archive
    // and in place in a seekable one.
    tstNode::writeVersion = tstNode::kNewest + 1;
    Bytes byPointer, inPlace;
    {
        ccMemoryOutArchive out(false);
        ccPersistent* p = &n;
        out.archivePointer(p);
        byPointer = out.finish();
    }
    {
        ccMemoryOutArchive out(true);
        out.archiveObject(n);
        inPlace = out.finish();
    }
    tstNode::writeVersion = tstNode::kNewest;
    const int live = tstNode::live;
    {
        ccMemoryArchive in(byPointer.data(), byPointer.size(), false);
        ccPersistent* p = nullptr;
        try {
            in.archivePointer(p);
            owner.own(p);
            ADD_FAILURE() << "loaded a newer version";
        } catch (const ccArchive::UnknownVersion& e) {
            // message(false) names the refusing class.
            EXPECT_EQ(e.message(false), u"tstNode");
        }
        // The pointer stays null when the load fails.
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(tstNode::live, live); // the half-read object is gone
    ccMemoryArchive in(inPlace.data(), inPlace.size(), true);
    tstNode m;
    // The in-place read also refuses the newer version.
    EXPECT_THROW(in.archiveObject(m), ccArchive::UnknownVersion);
}

TEST(ArchiveLevels, AnOlderVersionLoadsWithoutTheNewerFields) {
    // Version 0 does not write wide, so the field keeps its empty default when read back.
    tstNode::writeVersion = 0;
    tstNode n;
    n.value = 9;
    n.wide = u"not written in version 0";
    ccMemoryOutArchive out(false);
    out.archiveObject(n);
    const Bytes bytes = out.finish();
    tstNode::writeVersion = tstNode::kNewest;
    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    tstNode m;
    in.archiveObject(m);
    EXPECT_EQ(m.value, 9);
    EXPECT_EQ(m.wide, u"");
    // The reader consumed exactly the version 0 body, no more.
    EXPECT_EQ(in.tell(), static_cast<int64_t>(bytes.size()));
}

TEST(ArchiveSeekable, AReferenceFindsItsDefinitionById) {
    tstNode n1, n2, n3;
    n1.value = 1;
    n2.value = 2;
    n2.name = "second";
    n3.value = 3;
    ccMemoryOutArchive out(true);
    std::vector<int64_t> tagAt;
    for (tstNode* n : {&n1, &n2, &n3}) {
        tagAt.push_back(out.tell());
        ccPersistent* p = n;
        out.archivePointer(p);
    }
    const int64_t refAt = out.tell();
    ccPersistent* p2 = &n2;
    out.archivePointer(p2); // a reference to id 2
    int32_t tail = 1234;
    out.archive(tail);
    const Bytes bytes = out.finish();

    // The root type record links to the record of id 1, which follows its tag.
    constexpr int64_t kRoot = 28;
    // Builds the link from three bytes, low byte first, as a seekable archive written with the
    // default order stores it.
    const int64_t link = int64_t(bytes[kRoot + 9]) | int64_t(bytes[kRoot + 10]) << 8 | int64_t(bytes[kRoot + 11]) << 16;
    // The link is relative to the root record at position 28 and points at id 1's type record, 18
    // bytes after its tag.
    EXPECT_EQ(kRoot + link, tagAt[0] + 18);

    // Start reading at the reference: the object is found through the index.
    NodeOwner owner;
    ccMemoryArchive in(bytes.data(), bytes.size(), true);
    // Reading starts at the reference, so id 2 must be found through the index.
    in.seek(refAt);
    ccPersistent* got = nullptr;
    in.archivePointer(got);
    owner.own(got);
    ASSERT_NE(asNode(got), nullptr);
    EXPECT_EQ(asNode(got)->value, 2);
    EXPECT_EQ(asNode(got)->name, "second");
    int32_t tailBack = 0;
    // After the lookup the position is back just after the reference, so the tail follows.
    in.archive(tailBack);
    EXPECT_EQ(tailBack, 1234);

    // Reading from the front now meets the definition of id 2 again: it is
    // skipped and gives the same object.
    in.seek(tagAt[1]);
    ccPersistent* again = nullptr;
    in.archivePointer(again);
    EXPECT_EQ(again, got);
    EXPECT_EQ(in.tell(), tagAt[2]);

    // The same bytes read sequentially from the reference cannot find it.
    ByteWriter seq;
    seq.b = sequentialHeader();
    // A lone reference in a sequential stream has no index to search, so it gives NotFound.
    seq.tag(2, 0);
    ccMemoryArchive s(seq.b.data(), seq.b.size(), false);
    ccPersistent* none = nullptr;
    EXPECT_THROW(s.archivePointer(none), ccArchive::NotFound);
}

TEST(ArchiveSeekable, ARecordLengthSkipsWhatAReaderDoesNotConsume) {
    // A writer's body is longer than what the reader's class reads: the
    // record length moves the reader past the rest.
    tstNode::writeVersion = 0;
    tstNode n;
    n.value = 77;
    n.name = std::string(500, 'n');
    ccMemoryOutArchive out(true);
    out.archiveObject(n);
    tstNode::writeVersion = tstNode::kNewest;
    int32_t after = 55;
    out.archive(after);
    const Bytes bytes = out.finish();

    ccMemoryArchive in(bytes.data(), bytes.size(), true);
    // The box reads only the first int32 of the tstNode body, 77; the 500-character name is left
    // unread.
    tstBox<unsigned char> box; // reads a version byte, the ccPersistent byte and an int32
    in.archiveObject(box);
    EXPECT_EQ(box.v, 77);
    int32_t back = 0;
    // 55 is read correctly only because the record length moved the reader past the unread rest of
    // the body.
    in.archive(back);
    EXPECT_EQ(back, 55);
}

TEST(ArchiveNames, StoredNameRulesFindTheirClasses) {
    struct Case {
        std::string stored;
        const std::type_info& want;
    } cases[] = {
        {"tstBox<c_UInt8>", typeid(tstBox<unsigned char>)},
        {"tstBox<unsigned char>", typeid(tstBox<unsigned char>)},
        {"tstBox<wchar_t>", typeid(tstBox<unsigned short>)},
        {"tstWide<unsigned short>", typeid(tstBox<int>)},
        {ccNameScramble::scramble("tstBox<c_UInt8>"), typeid(tstBox<unsigned char>)},
        {ccNameScramble::scramble("tstNode"), typeid(tstNode)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ByteWriter w;
        w.b = sequentialHeader();
        // Writes a definition of id 1 under the stored name followed by a tstBox body: two version
        // bytes and the int32 31.
        w.tag(1, 1).typeRecord(1, cases[i].stored).u8(0).u8(0).i32(31);
        // A tstNode reads a longer body than a tstBox, so the six box bytes just written are
        // dropped and replaced.
        if (cases[i].want == typeid(tstNode)) {
            // The rest of a tstNode body: ratio, name, wide, two nulls.
            w.b.resize(w.b.size() - 6);
            w.u8(1).u8(0).i32(31).le("\0\0\0\0\0\0\0\0", 8).narrow("").raw({0, 0xFF, 0xFE, 0xFF, 0xFE}).tag(0, 0).tag(0, 0);
        }
        ccMemoryArchive in(w.b.data(), w.b.size(), false);
        ccPersistent* p = nullptr;
        try {
            in.archivePointer(p);
        } catch (const ccException& e) {
            ADD_FAILURE() << "row " << i << ": " << e.what();
        }
        // hold deletes the loaded object even when the typeid check below fails.
        std::unique_ptr<ccPersistent> hold(p);
        ASSERT_NE(p, nullptr) << "row " << i;
        // Each stored spelling must produce an object of the class given in the row.
        EXPECT_EQ(typeid(*p), cases[i].want) << "row " << i;
    }
    // "wchar_t" and "unsigned short" find each other in both directions.
    ASSERT_NE(cfFindPersistentFactory("tstWide<unsigned short>"), nullptr);
    // The factory registered under one spelling is found under the other spelling of the wide
    // character type.
    std::unique_ptr<ccPersistent> w(cfFindPersistentFactory("tstBox<wchar_t>")());
    std::unique_ptr<ccPersistent> u(cfFindPersistentFactory("tstWide<unsigned short>")());
    const ccPersistent &wide = *w, &unsignedWide = *u;
    EXPECT_EQ(typeid(wide), typeid(tstBox<unsigned short>));
    EXPECT_EQ(typeid(unsignedWide), typeid(tstBox<int>));
    // A name with template arguments that tstNode never had must not be found.
    EXPECT_EQ(cfFindPersistentFactory("tstNode<int>"), nullptr);
    EXPECT_EQ(std::string(cfRegisteredTypeName(typeid(tstNode))), "tstNode");
}

TEST(ArchiveIdentity, ADestroyedObjectsAddressIsWrittenInFullAgain) {
    // Both objects live in the same storage, so the second is created at the address the archive
    // has already seen.
    alignas(tstNode) unsigned char storage[sizeof(tstNode)];
    ccMemoryOutArchive out(false);
    auto* first = new (storage) tstNode;
    first->value = 1;
    ccPersistent* p = first;
    out.archivePointer(p);
    // Destroying the object must make the archive forget its address; otherwise the second object
    // would be written as a reference to the first.
    first->~tstNode();
    auto* second = new (storage) tstNode;
    second->value = 2;
    p = second;
    out.archivePointer(p);
    second->~tstNode();
    const Bytes bytes = out.finish();

    NodeOwner owner;
    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    ccPersistent* a = nullptr;
    ccPersistent* b = nullptr;
    in.archivePointer(a).archivePointer(b);
    owner.own(a);
    owner.own(b);
    // Two definitions were written, so the loads give two separate objects with their own values.
    ASSERT_NE(a, b);
    EXPECT_EQ(asNode(a)->value, 1);
    EXPECT_EQ(asNode(b)->value, 2);
}

TEST(ArchiveIdentity, ForgettingAndArchiveDestructionDropKnownObjects) {
    tstNode n;
    ccPersistent* p = &n;
    // Counts the distinct objects read back, which is the number of definitions in the stream.
    auto definitions = [](const Bytes& bytes) {
        ccMemoryArchive in(bytes.data(), bytes.size(), false);
        NodeOwner owner;
        std::set<ccPersistent*> distinct;
        while (in.tell() < static_cast<int64_t>(bytes.size())) {
            ccPersistent* q = nullptr;
            in.archivePointer(q);
            // Only the first sight of each pointer is owned, so a definition and its references
            // are deleted once.
            if (distinct.insert(q).second) owner.own(q);
        }
        return distinct.size();
    };

    // Forgetting: the object is defined again.
    ccMemoryOutArchive a(false);
    a.archivePointer(p);
    a.archivePointer(p);
    EXPECT_TRUE(n.knownToArchive());
    // After forgetting, the next write of n must be a full definition again.
    n.forgetArchiveIdentity();
    EXPECT_FALSE(n.knownToArchive());
    a.archivePointer(p);
    // The first and third writes are definitions; the second is a reference to the first.
    EXPECT_EQ(definitions(a.finish()), 2u);

    // An archive that goes takes its objects out of every live archive.
    ccMemoryOutArchive b(false);
    // n becomes known to b; writing it to c and then destroying c must also drop it from b.
    b.archivePointer(p);
    {
        ccMemoryOutArchive c(false);
        c.archivePointer(p);
    }
    b.archivePointer(p);
    // b's second write is a definition again because c's destruction made b forget n.
    EXPECT_EQ(definitions(b.finish()), 2u);
}

TEST(ArchiveModuleForm, ASeekableArchiveOfOneObjectIsReadFrontToBack) {
    tstNode n;
    n.value = -5;
    ccMemoryOutArchive out(true);
    ccPersistent* p = &n;
    out.archivePointer(p);
    const Bytes bytes = out.finish();
    auto* copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    // The archive takes ownership of copy and frees it when it is destroyed.
    ccMemoryArchive in(copy, bytes.size(), true, /*takeOwnership=*/true);
    tstNode* got = nullptr;
    // archivePointerAs gives a pointer of the wanted class directly.
    in.archivePointerAs(got);
    std::unique_ptr<tstNode> hold(got);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->value, -5);
}

// The stream holds a tstNode definition, a reference to it and a tstRep handle.
TEST(ArchiveTyped, AnObjectOfAnotherClassGivesNullAndIsNotLeaked) {
    tstNode n;
    ccPtrHandle<tstRep> rep(new tstRep);
    ccMemoryOutArchive out(false);
    ccPersistent* p = &n;
    out.archivePointer(p).archivePointer(p).archiveHandle(rep);
    const Bytes bytes = out.finish();

    const int live = tstNode::live;
    const int reps = tstRep::live;
    {
        ccMemoryArchive in(bytes.data(), bytes.size(), false);
        tstDiamond* wrong = nullptr;
        // The object is of another class: the result is null and the loaded tstNode is deleted at
        // once.
        in.archivePointerAs(wrong);
        EXPECT_EQ(wrong, nullptr);
        EXPECT_EQ(tstNode::live, live);
        // The id is no longer known: a later reference cannot be resolved.
        tstNode* ref = nullptr;
        // Deleting it also made its id unknown, so the following reference throws NotFound.
        EXPECT_THROW(in.archivePointerAs(ref), ccArchive::NotFound);
    }
    {
        ccMemoryArchive in(bytes.data(), bytes.size(), false);
        NodeOwner owner;
        ccPersistent* skip = nullptr;
        // Both reads give the same tstNode, so owning it once is enough.
        in.archivePointer(skip).archivePointer(skip);
        owner.own(skip);
        // A tstRep where a tstNode handle is wanted: null, and the rep is freed.
        struct NodeRep : tstNode, ccRepBase {};
        ccPtrHandle<NodeRep> h;
        in.archiveHandle(h);
        EXPECT_TRUE(h.isNull());
        EXPECT_EQ(tstRep::live, reps);
    }
}

TEST(ArchiveWriting, UnregisteredTypesAndOldArchivesAreRefused) {
    tstUnregistered u;
    ccMemoryOutArchive out(false);
    ccPersistent* p = &u;
    try {
        out.archivePointer(p);
        ADD_FAILURE() << "stored an unregistered type";
    } catch (const ccArchive::UnknownType& e) {
        // The error names the unregistered type.
        EXPECT_NE(e.typeName().find("tstUnregistered"), std::string::npos);
    }
    // Writing in place is refused in the same way.
    EXPECT_THROW(out.archiveObject(u), ccArchive::UnknownType);

    // A seekable archive of format version 0 (header byte 1) may be read and
    // switched to storing, but takes no objects.
    ccMemoryOutArchive seekable(true);
    Bytes bytes = seekable.finish();
    // Rewrites the first header byte to 1, which the test treats as format version 0.
    bytes[0] = 1;
    ccMemoryStreamBuf stream;
    stream.putBlock(bytes.data(), bytes.size());
    stream.seek(0);
    ccArchive old(&stream, ccArchive::loading, 1, true);
    // Opening for loading succeeds and reports format version 0.
    old.open();
    EXPECT_EQ(old.formatVersion(), 0);
    old.setMode(ccArchive::storing);
    tstNode n;
    ccPersistent* q = &n;
    // After switching to storing, objects are refused both through a pointer and in place.
    EXPECT_THROW(old.archivePointer(q), ccArchive::CannotWriteToOldArchive);
    EXPECT_THROW(old.archiveObject(n), ccArchive::CannotWriteToOldArchive);
}

TEST(ArchiveSeekable, AReadOnlyTagLoadsThroughTheIndexAndSkipsTheDefinition) {
    tstNode n;
    n.value = 31;
    n.name = "read only";
    ccMemoryOutArchive out(true);
    const int64_t tag = out.tell();
    ccPersistent* p = &n;
    out.archivePointer(p);
    int32_t tail = 8;
    out.archive(tail);
    Bytes bytes = out.finish();
    // Changes the tag's kind byte at offset 9 from definition to read only.
    bytes[tag + 9] = 2; // kind 2: read only

    NodeOwner owner;
    ccMemoryArchive in(bytes.data(), bytes.size(), true);
    in.seek(tag);
    ccPersistent* got = nullptr;
    // The read-only tag is loaded through the index, and the definition's bytes after it are
    // skipped, so the tail follows.
    in.archivePointer(got);
    owner.own(got);
    ASSERT_NE(asNode(got), nullptr);
    EXPECT_EQ(asNode(got)->value, 31);
    EXPECT_EQ(asNode(got)->name, "read only");
    int32_t back = 0;
    in.archive(back);
    EXPECT_EQ(back, 8);
}

TEST(ArchiveConcurrency, ArchivesInManyThreadsShareObjectsAndForgetThem) {
    // Every thread writes and reads its own archives of objects that all
    // threads share, while one of them keeps making the shared objects
    // forget their archive identity.
    std::vector<std::unique_ptr<tstNode>> shared;
    // Four nodes shared by every thread, with values 0 to 3 used to check the order of reading.
    for (int i = 0; i < 4; ++i) {
        shared.push_back(std::make_unique<tstNode>());
        shared.back()->value = i;
    }
    std::atomic<bool> stop{false};
    // Keeps making the shared nodes forget their identity while the workers are writing them.
    std::thread forgetter([&] {
        while (!stop) {
            for (auto& s : shared) s->forgetArchiveIdentity();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Rounds alternate between seekable and sequential archives; the byte order
                // depends on the thread number.
                ccMemoryOutArchive out(round % 2 == 0, static_cast<uint8_t>(t % 2));
                for (auto& s : shared) {
                    ccPersistent* p = s.get();
                    out.archivePointer(p);
                }
                // A local exception written as one more persistent object next to the shared
                // nodes.
                ccArchive::Eof e("worker", round + 1);
                ccPersistent* ep = &e;
                out.archivePointer(ep);
                const Bytes bytes = out.finish();
                ccMemoryArchive in(bytes.data(), bytes.size(), round % 2 == 0);
                NodeOwner owner;
                std::set<ccPersistent*> seen;
                for (size_t i = 0; i < shared.size(); ++i) {
                    ccPersistent* q = nullptr;
                    in.archivePointer(q);
                    ASSERT_NE(asNode(q), nullptr);
                    ASSERT_EQ(asNode(q)->value, static_cast<int32_t>(i));
                    // The same pointer may come back again, so only its first appearance is owned.
                    if (seen.insert(q).second) owner.own(q);
                }
                ccException* back = nullptr;
                in.archivePointerAs(back);
                std::unique_ptr<ccException> hold(back);
                ASSERT_NE(back, nullptr);
                // The message reads back with the file and line the exception was built with.
                ASSERT_EQ(back->message(false), u"thrown from file: worker, line: " + plat::utf8ToUtf16(std::to_string(round + 1)));
            }
        });
    }
    for (auto& w : workers) w.join();
    // stop is set only after every worker has joined, so the forgetter runs during all their
    // rounds.
    stop = true;
    forgetter.join();
}
