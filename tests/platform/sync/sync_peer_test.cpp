// The handle table seen from a second shared library (the module's side).
#include <gtest/gtest.h>

#include <thread>

#include "platform/dl/library.h"
#include "platform/sync/objects.h"
#include "platform/sync/vexplat_c.h"
#include "platform/sync/wait.h"
#include "platform/text/utf.h"
#include "tests/platform/sync/owned_handle.h"

using namespace plat;
using vextest::OwnedHandle;

namespace {

// Each test loads the peer shared library from VEX_SYNC_PEER_PATH, converted to UTF-16, and frees
// it afterwards; fn looks up an exported symbol and casts it to the given function type.
class SyncPeerConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = loadLibrary(utf8ToUtf16(VEX_SYNC_PEER_PATH));
        // A failed ASSERT in SetUp ends the test before any symbol lookup; lastLibraryError gives
        // the loader's reason.
        ASSERT_NE(lib_, nullptr) << lastLibraryError();
    }
    void TearDown() override {
        if (lib_) freeLibrary(lib_);
    }
    template <class F>
    F* fn(const char* name) {
        void* p = librarySymbol(lib_, name);
        // A missing symbol is recorded but the null pointer is still returned; each test checks it
        // before calling.
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F*>(p);
    }

    LibraryHandle lib_ = nullptr;
};

// Count 1, maximum 5: releasing 3 through the peer's duplicate reports 1 and leaves 4; a further 2
// would reach 6, so it is refused and exactly 4 waits succeed.
TEST_F(SyncPeerConcurrency, LibraryDuplicatesAndReleasesAGivenSemaphore) {
    auto* release = fn<uint32_t(vexplat_handle, int32_t, int32_t*)>(
        "sync_peer_release_through_duplicate");
    ASSERT_NE(release, nullptr);
    OwnedHandle s(createSemaphore(1, 5).handle);

    int32_t previous = -1;
    EXPECT_EQ(release(s, 3, &previous), oserr::success);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(release(s, 2, nullptr), oserr::tooManyPosts) << "the maximum holds there too";
    int obtained = 0;
    while (obtained < 10 && waitOne(s, 0) == waitObject0) ++obtained;
    EXPECT_EQ(obtained, 4);

    // From a thread of its own, as the module releases on its threads.
    uint32_t rc = waitFailed;
    // The main thread's wait can only succeed through the release made on the other thread.
    std::thread t([&] { rc = release(s, 1, nullptr); });
    EXPECT_EQ(waitOne(s, 20000), waitObject0);
    t.join();
    EXPECT_EQ(rc, oserr::success);
    // For an unknown handle the peer's duplicate fails and it returns its failure code, which must
    // equal oserr::invalidHandle.
    EXPECT_EQ(release(Handle(0xFFFFF), 1, nullptr), oserr::invalidHandle);
}

// The peer creates its semaphore on first use; a count it releases is seen through the system's
// duplicate, and after the peer closes its handle the duplicate still releases and waits.
TEST_F(SyncPeerConcurrency, SystemDuplicatesAndClosesTheLibrarysSemaphore) {
    auto* own = fn<vexplat_handle()>("sync_peer_own_semaphore");
    auto* releaseOwn = fn<uint32_t()>("sync_peer_release_own");
    auto* closeOwn = fn<uint32_t()>("sync_peer_close_own");
    ASSERT_TRUE(own && releaseOwn && closeOwn);

    OwnedHandle dup(duplicateHandle(own()));
    ASSERT_NE(dup.get(), noHandle);
    EXPECT_EQ(releaseOwn(), oserr::success);
    EXPECT_EQ(waitOne(dup, 0), waitObject0);
    // sync_peer_close_own also clears the peer's stored handle, so a later sync_peer_own_semaphore
    // would create a new one.
    EXPECT_EQ(closeOwn(), oserr::success);
    EXPECT_EQ(releaseSemaphore(dup, 1), oserr::success) << "the duplicate outlives the original";
    EXPECT_EQ(waitOne(dup, 0), waitObject0);
}

// An event handed to the peer's semaphore entries is refused by all four, and the event stays
// unset until the peer sets it through an event duplicate.
TEST_F(SyncPeerConcurrency, EntrySetChecksTheKindOfHandle) {
    auto* rejects = fn<int(vexplat_handle)>("sync_peer_rejects_event_as_semaphore");
    auto* setEv = fn<uint32_t(vexplat_handle)>("sync_peer_set_event");
    ASSERT_TRUE(rejects && setEv);
    OwnedHandle e(createEvent(false, false).handle);
    EXPECT_TRUE(rejects(e));
    EXPECT_EQ(waitOne(e, 0), waitTimeout) << "nothing was done to the event";
    EXPECT_EQ(setEv(e), oserr::success);
    EXPECT_EQ(waitOne(e, 0), waitObject0);
}

} // namespace
