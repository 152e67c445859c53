// A module's nonzero status becomes the exception it archived in its last
// error object, or ccUnknownFG::MissingFunctionality when it has none. The
// module here is a small in-test fake of the root and error objects.
#include <gtest/gtest.h>

#include <vector>

#include "acq/module/module_error.h"
#include "acq/module/module_text.h"
#include "std/except/errors.h"
#include "std/persist/archive.h"

namespace {

using namespace vexmod;

// An error object: answers 27 unless told not to, and hands out bytes.
class FakeError : public ccIModError {
public:
    // Bytes handed out by bytes(). Left empty, the error object exists but holds nothing archived,
    // and the check then falls back to MissingFunctionality.
    std::vector<uint8_t> bytes_;
    bool answers27 = true;
    // Starts at 1 for the test's own hold. Each successful query and each addRef add one, and each
    // release takes one, so a count back at 1 after a check shows that every reference taken was
    // given back.
    int refs = 1;
    // Hands out itself only for kIdUnknown, or for kIdError while answers27 is set, and counts a
    // reference. Any other id, or a refused error id, fails with *out left null.
    Status query(void** out, int32_t id) override {
        *out = nullptr;
        if (id == kIdError && !answers27) return kModStatusFailed;
        if (id != kIdError && id != kIdUnknown) return kModStatusFailed;
        ++refs;
        *out = this;
        return kModOk;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override { return --refs; }
    // Uses two calls. A null buffer reports the full size. Otherwise it copies at most *size bytes
    // and writes back the count, so 10 stored bytes with *size 4 copy 4 and leave *size at 4.
    Status bytes(int32_t* size, uint8_t* buffer) override {
        if (buffer == nullptr) {
            *size = static_cast<int32_t>(bytes_.size());
            return kModOk;
        }
        const size_t n = std::min(bytes_.size(), static_cast<size_t>(*size));
        std::copy_n(bytes_.begin(), n, buffer);
        *size = static_cast<int32_t>(n);
        return kModOk;
    }
};

// A root whose query always fails, so the checker can reach the error object only through
// lastError.
class FakeRoot : public ccIModRoot {
public:
    FakeError* error = nullptr;
    Status query(void** out, int32_t) override {
        *out = nullptr;
        return kModStatusFailed;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    Status reserved1() override { return kModOk; }
    Status reserved2() override { return kModOk; }
    // Hands out the current error object, possibly null, with one reference added for the caller
    // to release.
    Status lastError(ccIUnknown** out) override {
        *out = error;
        if (error) error->addRef();
        return kModOk;
    }
};

// Archives through the ccPersistent base pointer so the bytes carry the exception's class as well
// as its fields; the catch by HardwareInUse below depends on that.
std::vector<uint8_t> archived(ccException& e) {
    ccMemoryOutArchive ar(true);
    ccPersistent* p = &e;
    ar.archivePointer(p);
    return ar.finish();
}

TEST(ModuleFailure, StatusZeroThrowsNothing) {
    FakeRoot root;
    EXPECT_NO_THROW(cfCheckModuleStatus(&root, kModOk));
}

TEST(ModuleFailure, WithoutAnErrorObjectTheFailureIsMissingFunctionality) {
    FakeRoot root;
    // A failed status throws even when the root has no error object, or when there is no root at
    // all.
    EXPECT_THROW(cfCheckModuleStatus(&root, -1), ccUnknownFGDefs::MissingFunctionality);
    EXPECT_THROW(cfCheckModuleStatus(nullptr, -1), ccUnknownFGDefs::MissingFunctionality);

    FakeError error;
    root.error = &error;
    // The error object exists but refuses the error id, so it cannot be used.
    error.answers27 = false;
    EXPECT_THROW(cfCheckModuleStatus(&root, -1), ccUnknownFGDefs::MissingFunctionality);
    error.answers27 = true; // but no bytes
    // A positive status fails just as -1 does.
    EXPECT_THROW(cfCheckModuleStatus(&root, 5), ccUnknownFGDefs::MissingFunctionality);
    EXPECT_EQ(error.refs, 1) << "every reference taken was given back";
}

TEST(ModuleFailure, ArchivedExceptionIsThrownWithItsClassAndPayload) {
    FakeRoot root;
    FakeError error;
    root.error = &error;

    // Both the text and the value 32 are checked after the round trip, so the payload must survive
    // along with the class.
    ccBoardDefs::HardwareInUse inUse(u"camera busy", 32);
    error.bytes_ = archived(inUse);
    try {
        cfCheckModuleStatus(&root, -1);
        ADD_FAILURE() << "nothing thrown";
    } catch (const ccBoardDefs::HardwareInUse& e) {
        EXPECT_EQ(e.text(), u"camera busy");
        EXPECT_EQ(e.lastError(), 32);
    }

    ccTimeoutDefs::Expired expired;
    error.bytes_ = archived(expired);
    // The status passed here is kModStatusTimeout; the exception is still built from the archived
    // bytes.
    EXPECT_THROW(cfCheckModuleStatus(&root, kModStatusTimeout), ccTimeoutDefs::Expired);
    EXPECT_EQ(error.refs, 1);
}

TEST(ModuleFailure, BytesThatHoldNoExceptionThrowTheArchiveError) {
    FakeRoot root;
    FakeError error;
    root.error = &error;
    ccBoardDefs::NotSupported e(u"x", 0);
    error.bytes_ = archived(e);
    // Truncated, then garbage: typed archive errors, never a crash.
    error.bytes_.resize(error.bytes_.size() / 2);
    EXPECT_THROW(cfCheckModuleStatus(&root, -1), ccArchiveDefs::Errors);
    // Garbage replaces the whole archive; any class derived from ccArchiveDefs::Errors satisfies
    // the check, for this case as for the truncated one.
    error.bytes_.assign(64, 0xAB);
    EXPECT_THROW(cfCheckModuleStatus(&root, -1), ccArchiveDefs::Errors);
}

TEST(ModuleText, TwoCallProtocolReadsTheLengthThenTheText) {
    const std::u16string text = u"Sim2400d";
    int calls = 0;
    // Plays the module. A null buffer gets the length; otherwise it copies up to *length
    // characters.
    auto module = [&](int32_t* length, char16_t* buffer) -> Status {
        ++calls;
        if (buffer == nullptr) {
            *length = static_cast<int32_t>(text.size());
            return kModOk;
        }
        const int32_t n = std::min<int32_t>(*length, static_cast<int32_t>(text.size()));
        std::copy_n(text.begin(), n, buffer);
        // A NUL is written only when the buffer is longer than the text, so a buffer of exactly
        // the text's length gets none.
        if (n < *length) buffer[n] = u'\0';
        return kModOk;
    };
    EXPECT_EQ(cfReadTwoCallText(module), text);
    // One call for the length and one for the text.
    EXPECT_EQ(calls, 2);

    int32_t status = 0;
    // A failing first call gives empty text and passes the module's status out through the
    // optional pointer.
    EXPECT_EQ(cfReadTwoCallText([](int32_t*, char16_t*) { return kModStatusFailed; }, &status), u"");
    EXPECT_EQ(status, kModStatusFailed);
    // A reported length of zero also gives empty text.
    EXPECT_EQ(cfReadTwoCallText([](int32_t* n, char16_t*) {
                  *n = 0;
                  return kModOk;
              }),
              u"");
    // A module that writes no NUL and claims a huge length is cut, not overrun.
    EXPECT_EQ(cfReadFixedText([](int32_t* n, char16_t* b) {
                  // The fake fills 256 characters, so the reader's buffer must hold at least that
                  // many; the result stays at 256 despite the claimed 100000.
                  std::fill_n(b, 256, u'x');
                  *n = 100000;
                  return kModOk;
              }).size(),
              256u);
}

} // namespace
