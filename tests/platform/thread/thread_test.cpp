// Threads: creation, ids, handles, priorities, thread-local slots, unload order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dl/library.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/text/utf.h"
#include "platform/thread/thread.h"
#include "platform/thread/tls.h"
#include "tests/platform/sync/owned_handle.h"

using namespace plat;
using vextest::OwnedHandle;

namespace {

// Timeout passed to waitOne wherever a thread is expected to end; it is large so a slow machine
// does not fail a correct run.
constexpr uint32_t generous = 20000;

// What a created thread reports about itself; it is filled in by recordSelf and read only after
// the thread has ended.
struct Seen {
    uint32_t id = 0;
    uint32_t idOfOwnHandle = 0;
    void* argument = nullptr;
};

// Runs on the new thread: it records the thread's id both directly and through its own handle,
// plus the argument pointer so the test can check that it arrived unchanged, then closes that
// handle.
void recordSelf(void* p) {
    auto* seen = static_cast<Seen*>(p);
    seen->id = currentThreadId();
    Handle own = currentThreadHandle();
    seen->idOfOwnHandle = threadIdOf(own);
    seen->argument = p;
    closeHandle(own);
}

TEST(Thread, CreatedThreadRunsWithItsOwnIdAndIsWaitable) {
    // A zero size, a one-byte size and an ordinary size must each give a working thread, so a
    // too-small request is still accepted.
    for (std::size_t stack : {std::size_t(0), std::size_t(1), std::size_t(256 * 1024)}) {
        SCOPED_TRACE(stack);
        Seen seen;
        CreatedThread t = createThread(&recordSelf, &seen, stack);
        ASSERT_NE(t.handle, noHandle);
        OwnedHandle h(t.handle);
        EXPECT_EQ(t.error, oserr::success);
        // Waiting for the handle is what makes reading seen afterwards valid: the thread has
        // finished writing it.
        ASSERT_EQ(waitOne(h, generous), waitObject0);
        EXPECT_EQ(seen.argument, &seen);
        EXPECT_EQ(seen.id, t.threadId);
        EXPECT_EQ(seen.idOfOwnHandle, t.threadId);
        EXPECT_EQ(threadIdOf(h), t.threadId);
        EXPECT_NE(t.threadId, currentThreadId());
        EXPECT_EQ(waitOne(h, 0), waitObject0) << "an ended thread stays signalled";
    }
}

TEST(Thread, CreationFailsCleanlyWhenTheStackCannotBeHad) {
    Seen seen;
    // 1 << 50 bytes is far beyond any stack that can be had, so creation must fail, report an OS
    // error and never run the function.
    CreatedThread t = createThread(&recordSelf, &seen, std::size_t(1) << 50);
    EXPECT_EQ(t.handle, noHandle);
    EXPECT_EQ(t.threadId, 0u);
    EXPECT_NE(t.error, oserr::success);
    EXPECT_EQ(seen.id, 0u) << "the function never ran";
    EXPECT_EQ(createThread(nullptr, nullptr).handle, noHandle);
}

TEST(Thread, IdsAreStablePerThreadAndDistinct) {
    const uint32_t mine = currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(currentThreadId(), mine);
    uint32_t other = 0;
    std::thread([&] { other = currentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);

    OwnedHandle self(currentThreadHandle());
    EXPECT_EQ(threadIdOf(self), mine);
    // A handle from currentThreadHandle stays unsignalled while its thread runs.
    EXPECT_EQ(waitOne(self, 0), waitTimeout) << "the calling thread has not ended";
    OwnedHandle notThread(createEvent(false, false).handle);
    // threadIdOf answers 0 for a handle that is not a thread.
    EXPECT_EQ(threadIdOf(notThread), 0u);
}

// Keeps the thread alive until the event is set, so the priorities below are changed on a running
// thread.
void waitForEvent(void* event) { waitOne(reinterpret_cast<Handle>(event), generous); }

TEST(Thread, PriorityIsRecordedAsSet) {
    OwnedHandle go(createEvent(true, false).handle);
    CreatedThread t = createThread(&waitForEvent, reinterpret_cast<void*>(go.get()));
    ASSERT_NE(t.handle, noHandle);
    OwnedHandle h(t.handle);
    EXPECT_EQ(getThreadPriority(h), priority::normal);

    for (int p : {priority::idle, priority::lowest, priority::belowNormal, priority::normal,
                  priority::aboveNormal, priority::highest, priority::timeCritical}) {
        EXPECT_EQ(setThreadPriority(h, p), oserr::success) << p;
        EXPECT_EQ(getThreadPriority(h), p);
    }
    // A duplicate handle reads the same value, so the priority is held by the thread object and
    // not by one handle.
    OwnedHandle second(duplicateHandle(h));
    EXPECT_EQ(getThreadPriority(second), priority::timeCritical) << "kept by the thread object";
    EXPECT_EQ(setThreadPriority(h, priority::belowNormal), oserr::success);
    // Values between or beyond the named levels are refused and leave the stored priority as it
    // was.
    for (int bad : {3, -3, 16, -16, 7}) {
        EXPECT_EQ(setThreadPriority(h, bad), oserr::invalidParameter) << bad;
        EXPECT_EQ(getThreadPriority(h), priority::belowNormal);
    }
    OwnedHandle notThread(createSemaphore(0, 1).handle);
    // A handle to another kind of object is reported as an invalid handle, not an invalid
    // parameter.
    EXPECT_EQ(setThreadPriority(notThread, priority::highest), oserr::invalidHandle);

    setEvent(go);
    ASSERT_EQ(waitOne(h, generous), waitObject0);
    EXPECT_EQ(setThreadPriority(h, priority::lowest), oserr::success) << "recorded after the end";
    EXPECT_EQ(getThreadPriority(h), priority::lowest);
}

// A newly allocated slot reads null on this thread, and another thread sees null in it and writes
// only its own copy.
TEST(Thread, TlsSlotsArePerThreadAndFreshWhenAllocated) {
    uint32_t a = tlsAlloc();
    uint32_t b = tlsAlloc();
    ASSERT_NE(a, tlsOutOfIndexes);
    ASSERT_NE(b, tlsOutOfIndexes);
    EXPECT_NE(a, b);
    int x = 0, y = 0;
    EXPECT_EQ(tlsGet(a), nullptr);
    EXPECT_TRUE(tlsSet(a, &x));
    EXPECT_TRUE(tlsSet(b, &y));
    void* seenOnOther = &x;
    std::thread([&] {
        seenOnOther = tlsGet(a);
        tlsSet(a, &y);
    }).join();
    EXPECT_EQ(seenOnOther, nullptr);
    EXPECT_EQ(tlsGet(a), &x) << "the other thread's value is its own";
    EXPECT_EQ(tlsGet(b), &y);

    // A second free of the same slot fails; a freed slot reads null and refuses writes.
    EXPECT_TRUE(tlsFree(a));
    EXPECT_FALSE(tlsFree(a));
    EXPECT_EQ(tlsGet(a), nullptr);
    EXPECT_FALSE(tlsSet(a, &x));

    // Every free index, the freed one included, comes back empty.
    std::vector<uint32_t> all;
    // Allocates until the table runs out; b is still held, so at most tlsSlotCount indexes come
    // back, and the freed a must be among them.
    for (uint32_t i = tlsAlloc(); i != tlsOutOfIndexes; i = tlsAlloc()) all.push_back(i);
    EXPECT_LE(all.size(), std::size_t(tlsSlotCount));
    EXPECT_NE(std::find(all.begin(), all.end(), a), all.end());
    for (uint32_t i : all) {
        EXPECT_EQ(tlsGet(i), nullptr) << i;
        // Freeing them all leaves the slots available to later tests.
        EXPECT_TRUE(tlsFree(i));
    }
    EXPECT_TRUE(tlsFree(b));
    // An index equal to tlsSlotCount is treated as out of range by both get and set.
    EXPECT_EQ(tlsGet(tlsSlotCount), nullptr);
    EXPECT_FALSE(tlsSet(tlsSlotCount, &x));
}

// Process-detach handlers: before the library's static destructors.
std::string g_order;
// Appends each peer call as [name], so the expected order compares as one string.
void recordOrder(const char* what) { g_order += std::string("[") + what + "]"; }
// Used in the exit test, whose child process is checked only through its stderr, which EXPECT_EXIT
// matches.
void recordToStderr(const char* what) { std::fprintf(stderr, "[%s]", what); }

using RecordFn = void (*)(const char*);

TEST(Thread, UnloadHandlerRunsBeforeStaticDestructorsAtUnload) {
    LibraryHandle lib = loadLibrary(utf8ToUtf16(VEX_UNLOAD_PEER_PATH));
    ASSERT_NE(lib, nullptr) << lastLibraryError();
    // unload_peer_record is a function-pointer variable, so the symbol's address is a pointer to
    // that pointer; writing through it routes the peer's reports here.
    auto* slot = static_cast<RecordFn*>(librarySymbol(lib, "unload_peer_record"));
    auto* registered = reinterpret_cast<int (*)()>(librarySymbol(lib, "unload_peer_registered"));
    ASSERT_TRUE(slot && registered);
    // 1 confirms that the peer's handler registration succeeded while its statics were
    // initialised.
    EXPECT_EQ(registered(), 1);
    g_order.clear();
    *slot = &recordOrder;
    // Unloading must run the handler first and the static destructor after it.
    freeLibrary(lib);
    EXPECT_EQ(g_order, "[handler][static]");
}

TEST(Thread, UnloadHandlerRunsBeforeStaticDestructorsAtExit) {
    // Runs in a death-test child: _Exit codes 2 and 3 tell a load failure from a lookup failure
    // without exit processing, while std::exit(0) runs exit processing, which must write both
    // names to stderr in this order.
    EXPECT_EXIT(
        {
            LibraryHandle lib = loadLibrary(utf8ToUtf16(VEX_UNLOAD_PEER_PATH));
            if (!lib) std::_Exit(2);
            auto* slot = static_cast<RecordFn*>(librarySymbol(lib, "unload_peer_record"));
            if (!slot) std::_Exit(3);
            *slot = &recordToStderr;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[handler\\]\\[static\\]");
}

} // namespace
