// The archive byte format: header, primitives in both byte orders, strings in
// both widths, and the name scramble table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "platform/text/utf.h"
#include "std/persist/archive.h"
#include "std/persist/name_scramble.h"
#include "tests/std/persist/persist_fixtures.h"
#include "tests/support/temp_env.h"

using namespace persisttest;

namespace {

// Every primitive the archive carries, moved by one function in both
// directions: the archive's mode decides.
struct Values {
    // The fields cover every primitive type and text form the archive carries, so one round trip
    // checks them all.
    bool flag = false;
    char c = 0;
    int8_t i8 = 0;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    double d = 0;
    std::string narrow;
    std::u16string wide;
    // extremes() fills this with 32767 units, which needs the two-byte length form. The 32768-unit
    // case elsewhere is refused.
    std::string longNarrow;
    std::u16string longWide;
    uint8_t block[5] = {};
    int32_t array[3] = {};

    // The same sequence stores or loads depending on the archive's mode. Loading works only
    // because the order here is the same both ways.
    void transfer(ccArchive& ar) {
        ar.archive(flag).archive(c).archive(i8).archive(u8).archive(i16).archive(u16);
        ar.archive(i32).archive(u32).archive(i64).archive(u64).archive(d);
        ar.archive(narrow).archive(wide).archive(longNarrow).archive(longWide);
        ar.archiveBlock(block, sizeof block).archiveArray(array, 3);
    }
    // The double is compared by its bytes, so the stored bit pattern must come back exactly, not
    // merely an equal value.
    bool operator==(const Values& o) const {
        return flag == o.flag && c == o.c && i8 == o.i8 && u8 == o.u8 && i16 == o.i16 && u16 == o.u16 &&
               i32 == o.i32 && u32 == o.u32 && i64 == o.i64 && u64 == o.u64 &&
               std::memcmp(&d, &o.d, sizeof d) == 0 && narrow == o.narrow && wide == o.wide &&
               longNarrow == o.longNarrow && longWide == o.longWide &&
               std::memcmp(block, o.block, sizeof block) == 0 && std::memcmp(array, o.array, sizeof array) == 0;
    }
};

Values extremes() {
    Values v;
    v.flag = true;
    v.c = 'q';
    v.i8 = -128;
    v.u8 = 255;
    v.i16 = -32768;
    v.u16 = 0xBEEF;
    v.i32 = std::numeric_limits<int32_t>::min();
    v.u32 = 0xDEADBEEF;
    v.i64 = std::numeric_limits<int64_t>::min() + 12345;
    v.u64 = 0x0123456789ABCDEFull;
    v.d = -1.0 / 3.0;
    v.narrow = "abc";
    // U+1F600 lies beyond 16 bits and takes two UTF-16 units, so surrogate pairs are covered too.
    v.wide = u"\u00e9t\u00e9 \u20ac \U0001F600";
    v.longNarrow = std::string(32767, 'x');
    v.longWide = std::u16string(300, u'\u4e2d');
    for (int i = 0; i < 5; ++i) v.block[i] = static_cast<uint8_t>(0xF0 + i);
    v.array[0] = 1;
    v.array[1] = -2;
    v.array[2] = 0x7FFFFFFF;
    return v;
}

// Runs body on a memory output archive of the given kind and byte order and returns all bytes,
// header included. The defaults are sequential and order 1.
Bytes store(const std::function<void(ccArchive&)>& body, bool seekable = false, uint8_t order = 1) {
    ccMemoryOutArchive out(seekable, order);
    body(out);
    return out.finish();
}

// The bytes after the two header bytes of a sequential archive.
Bytes payload(const Bytes& all) { return Bytes(all.begin() + 2, all.end()); }

} // namespace

struct ArchiveFormatOrder : ::testing::TestWithParam<std::tuple<uint8_t, bool>> {};

TEST_P(ArchiveFormatOrder, EveryPrimitiveAndTextRoundTrips) {
    // The parameters are the byte order (1 or 0) and whether the archive is seekable.
    const auto [order, seekable] = GetParam();
    Values written = extremes();
    const Bytes bytes = store([&](ccArchive& ar) { written.transfer(ar); }, seekable, order);
    // Header byte 0 is 2 for a sequential archive and 3 for a seekable one. Byte 1 is the byte
    // order.
    EXPECT_EQ(bytes[0], seekable ? 3 : 2);
    EXPECT_EQ(bytes[1], order);

    ccMemoryArchive in(bytes.data(), bytes.size(), seekable);
    EXPECT_EQ(in.byteOrder(), order);
    EXPECT_EQ(in.swapsBytes(), order != 1);
    Values read;
    read.transfer(in);
    EXPECT_TRUE(read == written);
    // Reading must consume every byte. One more transfer past the end must throw Eof.
    EXPECT_EQ(in.tell(), static_cast<int64_t>(bytes.size()));
    EXPECT_THROW(read.transfer(in), ccArchive::Eof);
}

// This builds all four combinations of byte order and flavour.
INSTANTIATE_TEST_SUITE_P(ByteOrderAndFlavour, ArchiveFormatOrder,
                         ::testing::Combine(::testing::Values(uint8_t{1}, uint8_t{0}), ::testing::Bool()));

// Order 1 writes the least significant byte first and order 0 the most significant first, for
// example int32 1 as 01 00 00 00 against 00 00 00 01.
TEST(ArchiveFormat, NumbersInEachByteOrder) {
    struct Case {
        uint8_t order;
        std::function<void(ccArchive&)> body;
        Bytes want;
    } cases[] = {
        {1, [](ccArchive& a) { int32_t v = 1; a.archive(v); }, {0x01, 0x00, 0x00, 0x00}},
        {0, [](ccArchive& a) { int32_t v = 1; a.archive(v); }, {0x00, 0x00, 0x00, 0x01}},
        {1, [](ccArchive& a) { double v = 1.0; a.archive(v); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {0, [](ccArchive& a) { double v = 1.0; a.archive(v); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {1, [](ccArchive& a) { int16_t v = -2; a.archive(v); }, {0xFE, 0xFF}},
        {0, [](ccArchive& a) { uint64_t v = 0x0102030405060708ull; a.archive(v); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1, [](ccArchive& a) { bool v = true; a.archive(v); }, {0x01}},
        {1, [](ccArchive& a) { std::string v = "abc"; a.archive(v); }, {0x03, 0x22, 0x61, 0x62, 0x63, 0x22}},
        {1, [](ccArchive& a) { std::u16string v = u"ab"; a.archive(v); }, {0x02, 0xFF, 0xFE, 0x61, 0x00, 0x62, 0x00, 0xFF, 0xFE}},
        {0, [](ccArchive& a) { std::u16string v = u"ab"; a.archive(v); }, {0x02, 0xFF, 0xFE, 0x61, 0x00, 0x62, 0x00, 0xFF, 0xFE}},
        {0, [](ccArchive& a) { int32_t v[2] = {1, 2}; a.archiveArray(v, 2); }, {0, 0, 0, 1, 0, 0, 0, 2}},
    };
    // A narrow text is its length byte and then the bytes between two 0x22 bytes. A wide text
    // expects the same bytes under both orders: FF FE marks around units whose low byte comes
    // first.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(payload(store(cases[i].body, false, cases[i].order)), cases[i].want) << "row " << i;
    }
}

// 200 is past the one-byte length, so the length takes two bytes, 0x80 then 0xC8 (200). The
// payload is 2 + 1 + 200 + 1 bytes.
TEST(ArchiveFormat, LongTextsTakeTheTwoByteLength) {
    std::string s(200, 'z');
    const Bytes b = payload(store([&](ccArchive& a) { a.archive(s); }));
    ASSERT_GE(b.size(), 3u);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[1], 0xC8);
    EXPECT_EQ(b[2], 0x22);
    EXPECT_EQ(b.size(), 2u + 1 + 200 + 1);
}

TEST(ArchiveFormat, TextsOf32768UnitsAreRefusedWithoutWriting) {
    ccMemoryOutArchive out;
    std::string narrow(32768, 'a');
    std::u16string wide(40000, u'a');
    EXPECT_THROW(out.archive(narrow), ccArchive::BadBuffer);
    EXPECT_THROW(out.archive(wide), ccArchive::BadBuffer);
    // The refused texts leave only the two header bytes written.
    EXPECT_EQ(out.bytes().size(), 2u);
}

TEST(ArchiveFormat, TextsCrossWidthsOnLoading) {
    struct Case {
        Bytes body;
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        // Stored wide, read narrow or wide.
        {{0x02, 0xFF, 0xFE, 0x61, 0x00, 0x62, 0x00, 0xFF, 0xFE}, "ab", u"ab"},
        // Units written most significant byte first (FE FF marks).
        {{0x02, 0xFE, 0xFF, 0x00, 0x61, 0x00, 0x62, 0xFE, 0xFF}, "ab", u"ab"},
        // Stored narrow: widened byte by byte.
        {{0x03, 0x22, 0x61, 0xE9, 0x63, 0x22}, "a\xE9" "c", u"a\u00e9c"},
        {{0x00, 0x22, 0x22}, "", u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes all = sequentialHeader();
        all.insert(all.end(), cases[i].body.begin(), cases[i].body.end());
        {
            ccMemoryArchive in(all.data(), all.size(), false);
            std::u16string w = u"old";
            in.archive(w);
            EXPECT_EQ(w, cases[i].wide) << "row " << i;
        }
        // The narrow read is checked only for rows without byte E9, so only ASCII text is loaded
        // narrow here.
        if (cases[i].narrow.find('\xE9') == std::string::npos) {
            ccMemoryArchive in(all.data(), all.size(), false);
            std::string n = "old";
            in.archive(n);
            EXPECT_EQ(n, cases[i].narrow) << "row " << i;
        }
    }
}

TEST(ArchiveFormat, HeadersOpenOrAreRefused) {
    struct Case {
        Bytes header;
        bool seekable;
        int32_t wantCode; // 0: opens
        uint8_t order;
        uint8_t version;
    } cases[] = {
        {{0x02, 0x00}, false, 0, 0, 1},
        {{0x02, 0x01}, false, 0, 1, 1},
        {{0x00, 0x01}, false, 0, 1, 0},
        {{0x04, 0x01}, false, ccArchive::UnknownArchiveVersion::kCode, 0, 0},
        {{0x02, 0x02}, false, ccArchive::BadBuffer::kCode, 0, 0},
        {{0x02, 0x01}, true, ccArchive::BadType::kCode, 0, 0},
        {{0x03, 0x01}, false, ccArchive::BadType::kCode, 0, 0},
        {{0x05, 0x01}, true, ccArchive::UnknownArchiveVersion::kCode, 0, 0},
        {{0x02}, false, ccArchive::Eof::kCode, 0, 0},
        {{}, false, ccArchive::Eof::kCode, 0, 0},
    };
    // A row with wantCode 0 must open and report its order and version. Any other row must throw
    // the error with that code. Byte 0x02 is expected to read as format version 1 and 0x00 as
    // version 0.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        try {
            // A seekable reader refuses a sequential header with BadType, and the reverse as well.
            // An unknown order byte gives BadBuffer, and fewer than two bytes give Eof.
            ccMemoryArchive in(c.header.data(), c.header.size(), c.seekable);
            EXPECT_EQ(c.wantCode, 0) << "row " << i << " opened";
            EXPECT_EQ(in.byteOrder(), c.order) << "row " << i;
            EXPECT_EQ(in.formatVersion(), c.version) << "row " << i;
        } catch (const ccArchive::Errors& e) {
            EXPECT_EQ(e.errorCode(), c.wantCode) << "row " << i << ": " << e.what();
        }
    }
}

TEST(ArchiveFormat, SeekableHeaderHasRootRecordsAndACompletionWord) {
    // header 2, index record 26, root type record 45, root tag 18.
    constexpr size_t kCompletion = 2 + 26 + 45 + 18;
    // An empty seekable archive is the fixed records followed by the four-byte completion word.
    const Bytes empty = store([](ccArchive&) {}, true);
    ASSERT_EQ(empty.size(), kCompletion + 4);
    // The first bytes of each fixed record are compared as stored constants.
    EXPECT_EQ(Bytes(empty.begin() + 2, empty.begin() + 6), (Bytes{0x61, 0x13, 0x4D, 0x6B}));
    EXPECT_EQ(Bytes(empty.begin() + 28, empty.begin() + 32), (Bytes{0x6F, 0x8B, 0x68, 0x44}));
    EXPECT_EQ(Bytes(empty.begin() + 73, empty.begin() + 77), (Bytes{0x4F, 0xE5, 0x70, 0x54}));
    EXPECT_EQ(Bytes(empty.begin() + kCompletion, empty.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // The root type record names no type: "$nt", scrambled.
    const std::string rootName(empty.begin() + 28 + 39, empty.begin() + 28 + 42);
    EXPECT_EQ(ccNameScramble::unscramble(rootName), "$nt");

    tstNode node;
    const Bytes used = store([&](ccArchive& ar) {
        ccPersistent* p = &node;
        ar.archivePointer(p);
    }, true);
    // Once a pointer has been stored, the completion word reads as zeros instead of FF FF FF FF.
    EXPECT_EQ(Bytes(used.begin() + kCompletion, used.begin() + kCompletion + 4), (Bytes{0, 0, 0, 0}));
    ccMemoryArchive in(used.data(), used.size(), true);
    // A seekable reader starts right after the completion word.
    EXPECT_EQ(in.tell(), static_cast<int64_t>(kCompletion + 4));
}

TEST(ArchiveFormat, ScrambleTableIsItsOwnInverse) {
    // Every table entry stays below 128, and applying the table twice gives back the index.
    for (int i = 0; i < 128; ++i) {
        ASSERT_LT(ccNameScramble::kTable[i], 128) << i;
        EXPECT_EQ(ccNameScramble::kTable[ccNameScramble::kTable[i]], i) << i;
    }
    // Names are really changed (the table is not the identity on names).
    const std::string name = "ccArchive::Eof";
    const std::string scrambled = ccNameScramble::scramble(name);
    // The first byte is skipped because scrambling sets its high bit as a mark.
    EXPECT_NE(scrambled.substr(1), name.substr(1));
    EXPECT_NE(static_cast<uint8_t>(scrambled[0]) & 0x80, 0);
    EXPECT_EQ(ccNameScramble::unscramble(scrambled), name);
    // A name without the mark is taken as it is.
    EXPECT_EQ(ccNameScramble::unscramble(name), name);
    EXPECT_EQ(ccNameScramble::unscramble(""), "");
    // Every registered name survives the round trip.
    cfForEachPersistentType([](const std::string& n, ccPersistentFactory) {
        EXPECT_EQ(ccNameScramble::unscramble(ccNameScramble::scramble(n)), n);
    });
}

TEST(ArchiveFormat, FileArchivesRoundTripAndMissingFilesAreRefused) {
    const std::string dir = vextest::makeSubDir("file_archive");
    const std::u16string path = plat::utf8ToUtf16(dir + "/a.bin");
    Values written = extremes();
    {
        ccFileArchive out(path, ccArchive::storing, true, 0);
        written.transfer(out);
    }
    {
        ccFileArchive in(path, ccArchive::loading, true);
        Values read;
        read.transfer(in);
        EXPECT_TRUE(read == written);
        EXPECT_THROW(read.transfer(in), ccArchive::Eof);
    }
    // Opening a missing file for loading is refused with BadBuffer.
    EXPECT_THROW(ccFileArchive(plat::utf8ToUtf16(dir + "/missing.bin"), ccArchive::loading), ccArchive::BadBuffer);
}

TEST(ArchiveFormat, PositioningBelongsToSeekableArchives) {
    ccMemoryOutArchive seq(false);
    // A sequential archive refuses seeking and mode changes with NotSeekable.
    EXPECT_THROW(seq.seek(0), ccArchive::NotSeekable);
    EXPECT_THROW(seq.seek(0, ccSeekOrigin::begin), ccArchive::NotSeekable);
    EXPECT_THROW(seq.setMode(ccArchive::loading), ccArchive::NotSeekable);

    ccMemoryOutArchive out(true);
    int32_t v = 0x11223344;
    const int64_t at = out.tell();
    out.archive(v);
    const int64_t end = out.tell();
    out.seek(at);
    // Seeking back leaves the high-water mark at the furthest byte written.
    EXPECT_EQ(out.highWater(), end);
    // After switching to loading, the same buffer reads the value back from the seek position.
    out.setMode(ccArchive::loading);
    int32_t back = 0;
    out.archive(back);
    EXPECT_EQ(back, v);
    out.seek(-4, ccSeekOrigin::current);
    EXPECT_EQ(out.tell(), at);
    out.seek(0, ccSeekOrigin::end);
    EXPECT_EQ(out.tell(), end);
    // Seeking past the high-water mark or before byte 0 is refused with BadBuffer.
    EXPECT_THROW(out.seek(end + 100), ccArchive::BadBuffer);
    EXPECT_THROW(out.seek(-1), ccArchive::BadBuffer);
}

TEST(ArchiveFormat, LargeArraysRoundTripInEitherByteOrder) {
    std::vector<int32_t> ints(3001);
    std::vector<double> doubles(1025);
    std::vector<uint16_t> shorts(5000);
    // The arrays are filled with index-derived values, so each element differs from its
    // neighbours.
    for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int32_t>(i * 2654435761u);
    for (size_t i = 0; i < doubles.size(); ++i) doubles[i] = static_cast<double>(i) / 7.0;
    for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = static_cast<uint16_t>(i * 40503u);
    for (uint8_t order : {uint8_t{1}, uint8_t{0}}) {
        const Bytes bytes = store([&](ccArchive& a) {
            a.archiveArray(ints.data(), ints.size()).archiveArray(doubles.data(), doubles.size());
            a.archiveArray(shorts.data(), shorts.size());
        }, false, order);
        // Each value in the archive's byte order.
        const size_t at = 2 + 4 * 1000;
        const uint32_t v = static_cast<uint32_t>(ints[1000]);
        const Bytes want = order ? Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}
                                 : Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 4), want);
        ccMemoryArchive in(bytes.data(), bytes.size(), false);
        std::vector<int32_t> i2(ints.size());
        std::vector<double> d2(doubles.size());
        std::vector<uint16_t> s2(shorts.size());
        in.archiveArray(i2.data(), i2.size()).archiveArray(d2.data(), d2.size()).archiveArray(s2.data(), s2.size());
        EXPECT_EQ(i2, ints);
        EXPECT_EQ(d2, doubles);
        EXPECT_EQ(s2, shorts);
        // An array longer than what is left is refused before it is read.
        ccMemoryArchive shortIn(bytes.data(), bytes.size() - 1, false);
        EXPECT_THROW(shortIn.archiveArray(i2.data(), i2.size() + 10000), ccArchive::Eof);
    }
}
