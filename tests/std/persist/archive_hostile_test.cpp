// Truncated, corrupted and hostile archives: each gives its typed ccArchive
// error, and nothing is left behind (no object half built, none leaked).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/text/utf.h"
#include "std/except/errors.h"
#include "std/persist/archive.h"
#include "tests/std/persist/persist_fixtures.h"

using namespace persisttest;

namespace {

using Reader = std::function<void(ccArchive&)>;

// Reads one tstRep through a handle and drops it.
void readRep(ccArchive& ar) {
    // The handle h is a local, so whatever rep it holds is dropped on return or during unwinding,
    // before expectError compares the live counts.
    ccPtrHandle<tstRep> h;
    ar.archiveHandle(h);
}

// The bytes of a tstRep body: version bytes, value, count, samples, two null handles.
ByteWriter& repBody(ByteWriter& w, int32_t value, uint32_t count) {
    // Worked example: repBody(w, 2, 3) writes the two zero version bytes, 2, the count 3, then the
    // samples 0, 1 and 2.
    w.u8(0).u8(0).i32(value).i32(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) w.i32(static_cast<int32_t>(i));
    // Returning w lets callers keep chaining tag and typeRecord calls after the body.
    return w.tag(0, 0).tag(0, 0);
}

// Each hand-made sequential case starts from this header, so it only has to append the bytes it
// damages.
ByteWriter seq() {
    ByteWriter w;
    w.b = sequentialHeader();
    return w;
}

// One case: a label for failure messages, the input, whether it is read as a seekable archive, the
// read to run, and the ccArchive error code that read must throw.
struct Hostile {
    const char* what;
    Bytes bytes;
    bool seekable;
    Reader read;
    int32_t code;
};

// Runs a case and checks the error, and that no test object outlives it.
void expectError(const Hostile& c) {
    // The counts are taken before the archive exists, so any test object the failing read created
    // and did not release shows up as a difference below.
    const int nodes = tstNode::live;
    const int reps = tstRep::live;
    try {
        // The archive is built inside the try, so its destructor has run before the live counts
        // are checked after the catch.
        ccMemoryArchive in(c.bytes.data(), c.bytes.size(), c.seekable);
        c.read(in);
        // Reached only when the read returned without throwing.
        ADD_FAILURE() << c.what << ": no error";
    } catch (const ccArchive::Errors& e) {
        // Only ccArchive::Errors is caught here; any other exception leaves the test uncaught and
        // gtest reports it as a failure.
        EXPECT_EQ(e.errorCode(), c.code) << c.what << ": " << e.what();
    }
    EXPECT_EQ(tstNode::live, nodes) << c.what;
    EXPECT_EQ(tstRep::live, reps) << c.what;
}

// A seekable archive of three tstReps (ids 1, 2, 3) followed by a reference
// to id 3; positions of the tags and of the reference.
struct SeekableSample {
    Bytes bytes;
    // Stream positions taken just before each of the three handles was written, that is, where
    // each tag begins; the seekable cases patch bytes at fixed distances from them.
    std::vector<int64_t> tags;
    // Position of the fourth write, which the archive stores as a reference because reps[2] is
    // already known to out.
    int64_t ref = 0;
};

SeekableSample seekableSample() {
    SeekableSample s;
    // The three reps are distinct, so they receive ids 1, 2 and 3 in write order.
    ccPtrHandle<tstRep> reps[3] = {new tstRep, new tstRep, new tstRep};
    ccMemoryOutArchive out(true);
    for (auto& r : reps) {
        // tell() before the write is the start of that handle's tag.
        s.tags.push_back(out.tell());
        out.archiveHandle(r);
    }
    s.ref = out.tell();
    // reps[2] was already written above, so this produces only a reference to id 3, not a second
    // definition.
    out.archiveHandle(reps[2]);
    s.bytes = out.finish();
    return s;
}

// memcpy copies v in host byte order, so the patch is little-endian only on a little-endian host.
void putLE32(Bytes& b, int64_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

} // namespace

TEST(ArchiveHostile, EveryFailureClassFromHandMadeInput) {
    std::vector<Hostile> cases;
    // seekable defaults to false; only the cases built from the seekable sample pass true.
    auto add = [&](const char* what, ByteWriter w, Reader r, int32_t code, bool seekable = false) {
        cases.push_back(Hostile{what, std::move(w.b), seekable, std::move(r), code});
    };
    {
        auto w = seq();
        // The stream ends before the tag is complete, so the read meets end of input rather than a
        // malformed value.
        w.raw({0x4F, 0xE5, 0x70, 0x54, 0, 1, 0});
        add("tag ends inside its id", w, readRep, ccArchive::Eof::kCode);
    }
    {
        auto w = seq();
        double d = 1.0;
        // Only five of the double's eight bytes are written, so archive(double) runs out of input.
        w.le(&d, 5);
        add("double cut short", w, [](ccArchive& a) { double v; a.archive(v); }, ccArchive::Eof::kCode);
    }
    // The first bytes do not form a valid tag marker; that is refused as bad content, not as end
    // of input.
    add("tag marker", seq().raw({0x4F, 0xE5, 0x70, 0x56, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}), readRep,
        ccArchive::BadContent::kCode);
    // The third argument of tag sets the tag's version; version 2 is refused as unknown.
    add("tag version 2", seq().tag(1, 1, 2), readRep, ccArchive::UnknownVersion::kCode);
    // The tests use kinds 0 (reference), 1 (definition) and 2 (read only); kind 3 is refused as
    // bad content.
    add("tag kind 3", seq().tag(1, 3), readRep, ccArchive::BadContent::kCode);
    // Nothing was defined earlier in this sequential stream, so the reference to id 5 cannot be
    // resolved.
    add("reference to an unknown id", seq().tag(5, 0), readRep, ccArchive::NotFound::kCode);
    // A stored name that resolves to no type gives BadType, which is a different code from the
    // unregistered name in the next case.
    add("definition naming no type", seq().tag(1, 1).typeRecord(1, "$nt"), readRep, ccArchive::BadType::kCode);
    add("unregistered type", seq().tag(1, 1).typeRecord(1, "noSuchType"), readRep, ccArchive::UnknownType::kCode);
    // The last argument sets the name trailer to 1, which the reader refuses as BadFile.
    add("name trailer not 0", seq().tag(1, 1).typeRecord(1, "tstRep", 0, 1), readRep, ccArchive::BadFile::kCode);
    {
        auto w = seq().tag(1, 1).typeRecord(1, "tstRep");
        w.b[2 + 18 + 4] = 1; // the type record's index version
        add("type record version 1", w, readRep, ccArchive::UnknownVersion::kCode);
    }
    {
        auto w = seq().tag(1, 1).typeRecord(1, "tstRep");
        w.b[2 + 18 + 35] = 1; // the first name version byte
        add("name version 1", w, readRep, ccArchive::UnknownVersion::kCode);
    }
    {
        auto w = seq().tag(1, 1).typeRecord(1, "tstRep");
        w.b[2 + 18 + 26] = 2; // the length version byte
        add("length version 2", w, readRep, ccArchive::UnknownVersion::kCode);
    }
    {
        auto w = seq().tag(1, 1).typeRecord(1, "tstRep");
        w.b[2 + 18 + 3] = 0x46;
        add("type record marker", w, readRep, ccArchive::BadContent::kCode);
    }
    {
        // The tag announces id 1 but its type record claims id 2.
        auto w = seq().tag(1, 1).typeRecord(2, "tstRep");
        repBody(w, 1, 0);
        add("definition of another id than its tag", w, readRep, ccArchive::BadContent::kCode);
    }
    // Each string case changes one framing detail of raw bytes that archive(string) then reads.
    add("string without a start mark", seq().raw({0x03, 0x41, 0x42, 0x43, 0x44}),
        [](ccArchive& a) { std::string s; a.archive(s); }, ccArchive::BadType::kCode);
    add("narrow string without its end mark", seq().raw({0x02, 0x22, 0x41, 0x42, 0x43}),
        [](ccArchive& a) { std::string s; a.archive(s); }, ccArchive::BadType::kCode);
    add("wide string with other end mark", seq().raw({0x01, 0xFF, 0xFE, 0x41, 0x00, 0xFE, 0xFF}),
        [](ccArchive& a) { std::u16string s; a.archive(s); }, ccArchive::BadType::kCode);
    // The declared length goes far beyond the few bytes left, and the reader refuses it as
    // BadBuffer instead of running into end of input.
    add("narrow string longer than the stream", seq().raw({0x80 | 0x7F, 0xFF, 0x22, 0x41}),
        [](ccArchive& a) { std::string s; a.archive(s); }, ccArchive::BadBuffer::kCode);
    add("wide string longer than the stream", seq().raw({0x7F, 0xFF, 0xFE, 0x41, 0x00}),
        [](ccArchive& a) { std::u16string s; a.archive(s); }, ccArchive::BadBuffer::kCode);
    // Three bytes where archiveBlock asks for eight give BadBuffer, whereas a scalar cut short
    // gives Eof.
    add("byte block cut short", seq().raw({1, 2, 3}), [](ccArchive& a) { uint8_t b[8]; a.archiveBlock(b, 8); },
        ccArchive::BadBuffer::kCode);
    {
        auto w = seq().tag(1, 1).typeRecord(1, "tstRep");
        // The body claims 0x7FFFFFFF samples but only two follow, so the reader has to fail on the
        // missing data rather than on the count itself.
        w.u8(0).u8(0).i32(1).i32(0x7FFFFFFF).i32(1).i32(2);
        add("count far beyond the stream", w, readRep, ccArchive::Eof::kCode);
    }
    {
        auto w = seq().tag(1, 1).typeRecord(1, "tstRep");
        repBody(w, 1, 0);
        // A second full definition that again claims id 1, after id 1 has been loaded.
        w.tag(1, 1).typeRecord(1, "tstRep");
        repBody(w, 2, 0);
        add("a second definition of a known id", w, [](ccArchive& a) {
            ccPtrHandle<tstRep> first, second;
            // The first handle loads id 1 normally; the second read meets the repeated definition
            // and must throw Duplicate.
            a.archiveHandle(first).archiveHandle(second);
        },
            ccArchive::Duplicate::kCode);
    }
    {
        // A rep whose handle refers to itself: a cycle of handles.
        auto w = seq().tag(1, 1).typeRecord(1, "tstRep");
        // The rep's left handle is a reference to id 1 while id 1's own body is still being read.
        w.u8(0).u8(0).i32(1).i32(0).tag(1, 0).tag(0, 0);
        add("a handle cycle", w, readRep, ccArchive::BadContent::kCode);
    }
    {
        // Definitions nested ten thousand deep.
        auto w = seq();
        // Each body's first handle begins the next definition, so no body ever finishes; the
        // archive has to stop this with BadContent.
        for (int i = 1; i <= 10000; ++i) {
            w.tag(i, 1).typeRecord(i, "tstRep");
            w.u8(0).u8(0).i32(i).i32(0);
        }
        add("nesting without end", w, readRep, ccArchive::BadContent::kCode);
    }
    {
        // The body of a tstRep that ends inside a nested definition.
        auto w = seq().tag(1, 1).typeRecord(1, "tstRep");
        // Id 1's left handle is a complete definition of id 2 with three samples; its right handle
        // starts id 3 and stops after one byte.
        w.u8(0).u8(0).i32(1).i32(0).tag(2, 1).typeRecord(2, "tstRep");
        repBody(w, 2, 3);
        w.tag(3, 1).typeRecord(3, "tstRep").u8(0);
        add("a body ending in a nested definition", w, readRep, ccArchive::Eof::kCode);
    }
    {
        auto w = seq();
        w.raw({0, 0, 0, 0, 0, 0});
        // archiveObject on a sequential archive whose bytes lack its magic is reported as
        // NotSeekable.
        add("an object in place without its magic", w, [](ccArchive& a) { tstRep r; a.archiveObject(r); },
            ccArchive::NotSeekable::kCode);
    }
    {
        auto w = seq();
        w.raw({0, 0, 0x44});
        // seek is refused on an archive opened as sequential.
        add("positioning a sequential archive", w, [](ccArchive& a) { a.seek(0); }, ccArchive::NotSeekable::kCode);
    }

    // Seekable archives.
    const SeekableSample sample = seekableSample();
    // Starting at the reference to id 3 forces the archive to look up the definition through its
    // seekable index.
    auto fromRef = [&](ccArchive& a) {
        a.seek(sample.ref);
        readRep(a);
    };
    {
        ByteWriter w;
        w.b = sample.bytes;
        // After this patch two type records in the index both claim id 1.
        putLE32(w.b, sample.tags[1] + 18 + 5, 1); // record of id 2 claims id 1
        add("two type records of one id", w, fromRef, ccArchive::Duplicate::kCode, true);
    }
    {
        ByteWriter w;
        w.b = sample.bytes;
        const int64_t rec2 = sample.tags[1] + 18;
        // Links are stored relative to their own record (the objects test checks kRoot + link), so
        // 28 - rec2 makes id 2 point back to position 28, the root type record, closing a loop.
        putLE32(w.b, rec2 + 9, static_cast<int32_t>(28 - rec2)); // id 2 links back to the root
        add("type records linked in a loop", w, fromRef, ccArchive::BadContent::kCode, true);
    }
    {
        ByteWriter w;
        w.b = sample.bytes;
        const int64_t rec2 = sample.tags[1] + 18;
        // A link that points past the end of the stream is bad content, not end of input.
        putLE32(w.b, rec2 + 9, 0x7FFFFFF0); // id 2 links far beyond the end
        add("a link beyond the stream", w, fromRef, ccArchive::BadContent::kCode, true);
    }
    {
        ByteWriter w;
        w.b = sample.bytes;
        // Offset 5 in a tag is its id field, so the reference now names id 9, which no record
        // defines.
        putLE32(w.b, sample.ref + 5, 9);
        add("a reference to an id without a record", w, fromRef, ccArchive::NotFound::kCode, true);
    }
    {
        // Reading the definition of id 1 twice: the second is skipped by its
        // record length, which here points far beyond the stream.
        ByteWriter w;
        w.b = sample.bytes;
        // The patched field is id 1's record length, used only when an already loaded definition
        // is met again and skipped.
        putLE32(w.b, sample.tags[0] + 18 + 27, 0x7FFFFFFF);
        add("a record length beyond the stream", w, [&](ccArchive& a) {
            ccPtrHandle<tstRep> keep;
            a.seek(sample.tags[1]);
            a.archiveHandle(keep); // id 2
            a.seek(sample.tags[0]);
            a.archiveHandle(keep); // id 1, its body is read
            a.seek(sample.tags[0]);
            a.archiveHandle(keep); // id 1 again: skipped by length
        }, ccArchive::Eof::kCode, true);
    }
    {
        ByteWriter w;
        w.b = sample.bytes;
        // A negative record length gives BadContent, whereas the too-long length in the previous
        // case gives Eof.
        putLE32(w.b, sample.tags[0] + 18 + 27, -40);
        add("a negative record length", w, [&](ccArchive& a) {
            ccPtrHandle<tstRep> keep;
            a.seek(sample.tags[0]);
            a.archiveHandle(keep);
            a.seek(sample.tags[0]);
            a.archiveHandle(keep);
        }, ccArchive::BadContent::kCode, true);
    }
    {
        ByteWriter w;
        w.b = sample.bytes;
        // Damages the marker of the root index record, which a seekable archive reads even for the
        // first tag.
        w.b[2 + 3] = 0x6C;
        add("root index marker", w, readRep, ccArchive::BadContent::kCode, true);
    }

    // All cases run in one test; each failure message carries its label.
    for (const Hostile& c : cases) expectError(c);
}

TEST(ArchiveHostile, OwnedBufferIsFreedWhenTheHeaderIsRefused) {
    // The fourth constructor argument hands the buffer to the archive, so the test never deletes
    // it itself.
    auto* buffer = new uint8_t[2]{0x08, 0x01};
    // The buffer belongs to the archive from here on, also when it throws
    // (the sanitizer build reports a leak or a double free otherwise).
    EXPECT_THROW(ccMemoryArchive(buffer, 2, false, true), ccArchive::UnknownArchiveVersion);
}

TEST(ArchiveHostile, StoringIntoARefusingStreamIsABadBuffer) {
    // The stream wraps constant zero bytes; opening it for storing must fail with BadBuffer.
    const uint8_t fixed[4] = {};
    ccMemoryStreamBuf readOnly(fixed, sizeof fixed);
    ccArchive ar(&readOnly, ccArchive::storing);
    EXPECT_THROW(ar.open(), ccArchive::BadBuffer);
}

// Every shortened and every damaged form of valid archives either loads or
// gives a ccArchive error; nothing else escapes and nothing is leaked.
struct ArchiveHostileSweep : ::testing::TestWithParam<bool> {};

TEST_P(ArchiveHostileSweep, TruncatedAndCorruptedArchivesFailCleanly) {
    // The sweep runs once with a sequential and once with a seekable archive.
    const bool seekable = GetParam();
    Bytes valid;
    {
        ccPtrHandle<tstRep> leaf(new tstRep);
        leaf->value = 3;
        leaf->samples = {10, 20, 30};
        ccPtrHandle<tstRep> root(new tstRep);
        root->value = 1;
        // leaf is shared by root->left and root->right->left, so the valid archive contains a
        // definition and a later reference to it.
        root->left = leaf;
        root->right = new tstRep;
        root->right->left = leaf;
        // An archive error is itself persistent, so it is written through a ccPersistent pointer
        // like any other object.
        ccArchive::UnknownType err("some::Type", "file.cpp", 12);
        ccMemoryOutArchive out(seekable);
        ccPersistent* e = &err;
        std::u16string text = u"wide text";
        std::string narrow = "narrow text";
        // leaf is written again in place after being written through handles, so the archive mixes
        // handles, a raw pointer, both string kinds and an object in place.
        out.archiveHandle(root).archivePointer(e).archive(text).archive(narrow).archiveObject(*leaf);
        valid = out.finish();
    }
    // load reads everything back in the order it was written; any damage surfaces as an exception
    // from one of these calls.
    auto load = [&](const Bytes& bytes) {
        ccMemoryArchive in(bytes.data(), bytes.size(), seekable);
        ccPtrHandle<tstRep> root;
        in.archiveHandle(root);
        ccException* e = nullptr;
        in.archivePointerAs(e);
        // hold frees the loaded error object even when a later read in load throws.
        std::unique_ptr<ccException> hold(e);
        std::u16string text;
        std::string narrow;
        tstRep leaf;
        in.archive(text).archive(narrow).archiveObject(leaf);
    };
    ASSERT_NO_THROW(load(valid));

    // Taken after the valid load, whose reps were all released when load returned.
    const int reps = tstRep::live;
    size_t failures = 0;
    // A ccArchive error counts as a detected failure; any other exception fails the test, but the
    // loop carries on.
    auto attempt = [&](const Bytes& bytes, const std::string& what) {
        try {
            load(bytes);
        } catch (const ccArchive::Errors&) {
            ++failures;
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << what << ": an exception outside the archive errors";
        }
        // ASSERT only returns from this lambda, so later attempts still run.
        ASSERT_EQ(tstRep::live, reps) << what;
    };
    // n runs from 0 up to size - 1, so every strictly shorter prefix is tried, including the empty
    // one.
    for (size_t n = 0; n < valid.size(); ++n) {
        attempt(Bytes(valid.begin(), valid.begin() + n), "cut at " + std::to_string(n));
    }
    // The count is compared before the flips run, so it covers only the truncations: each must
    // have thrown a ccArchive error.
    EXPECT_EQ(failures, valid.size()); // every cut is noticed
    for (size_t i = 0; i < valid.size(); ++i) {
        // Flips the low bit, the high bit and every bit of each byte; such archives may load or
        // fail, but must not leak or throw anything else.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes bad = valid;
            bad[i] ^= flip;
            attempt(bad, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
        }
    }
}

// testing::Bool runs the sweep with seekable false and true.
INSTANTIATE_TEST_SUITE_P(Flavours, ArchiveHostileSweep, ::testing::Bool());
