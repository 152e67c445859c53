// Thread-exit processing: hooks on every ending thread that used the layer,
// then abandonment and the signalled thread object.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/thread/exit_hooks.h"
#include "platform/thread/thread.h"
#include "tests/platform/sync/owned_handle.h"

using namespace plat;
using vextest::OwnedHandle;

namespace {

constexpr uint32_t generous = 20000;

struct Call {
    int hook;
    uint32_t threadId;
    uint32_t ownThreadState;  // wait result on the thread's own handle, seen from the hook
};

// Records the calls of two hooks; owns their registrations.
class ExitHookFixture : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = addThreadExitHook(&hook1, this);
        second_ = addThreadExitHook(&hook2, this);
        ASSERT_NE(first_, 0u);
        ASSERT_NE(second_, first_);
    }
    void TearDown() override {
        removeThreadExitHook(first_);
        removeThreadExitHook(second_);
    }

    std::vector<Call> callsFor(uint32_t tid) {
        std::lock_guard g(lock_);
        std::vector<Call> out;
        for (const Call& c : calls_)
            if (c.threadId == tid) out.push_back(c);
        return out;
    }

    static void record(void* self, int which) {
        auto* f = static_cast<ExitHookFixture*>(self);
        Handle own = currentThreadHandle();  // the layer works inside a hook
        Call c{which, currentThreadId(), waitOne(own, 0)};
        closeHandle(own);
        std::lock_guard g(f->lock_);
        f->calls_.push_back(c);
    }
    static void hook1(void* self) { record(self, 1); }
    static void hook2(void* self) { record(self, 2); }

    uint32_t first_ = 0, second_ = 0;
    std::mutex lock_;
    std::vector<Call> calls_;
};

class ThreadConcurrency : public ExitHookFixture {};

TEST_F(ThreadConcurrency, HooksRunInOrderOnAStdThreadThatUsedTheLayer) {
    uint32_t tid = 0;
    std::thread([&] {
        attachCurrentThread();
        tid = currentThreadId();
    }).join();
    std::vector<Call> calls = callsFor(tid);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].hook, 1);
    EXPECT_EQ(calls[1].hook, 2);
    EXPECT_EQ(calls[0].ownThreadState, waitTimeout) << "hooks run before the handle is signalled";
}

TEST_F(ThreadConcurrency, HooksDoNotRunForThreadsThatNeverUsedTheLayer) {
    uint32_t tid = 0;
    std::thread([&] { tid = currentThreadId(); }).join();
    EXPECT_TRUE(callsFor(tid).empty());
}

TEST_F(ThreadConcurrency, RemovedHookNoLongerRuns) {
    removeThreadExitHook(first_);
    uint32_t tid = 0;
    std::thread([&] {
        OwnedHandle s(createSemaphore(0, 1).handle);
        waitOne(s, 0);  // any wait gives the thread its record
        tid = currentThreadId();
    }).join();
    std::vector<Call> calls = callsFor(tid);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].hook, 2);
}

void justReturn(void*) {}

TEST_F(ThreadConcurrency, HooksRunOnCreatedThreadsBeforeTheirHandleIsSignalled) {
    CreatedThread t = createThread(&justReturn, nullptr);
    ASSERT_NE(t.handle, noHandle);
    OwnedHandle h(t.handle);
    ASSERT_EQ(waitOne(h, generous), waitObject0);
    // The handle is signalled after the hooks: they are all recorded now.
    std::vector<Call> calls = callsFor(t.threadId);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].ownThreadState, waitTimeout);
}

TEST_F(ThreadConcurrency, StdThreadHandleIsSignalledWhenTheThreadEnds) {
    OwnedHandle go(createEvent(true, false).handle);
    OwnedHandle ready(createSemaphore(0, 1).handle);
    Handle threadHandle = noHandle;
    std::thread t([&] {
        threadHandle = currentThreadHandle();
        releaseSemaphore(ready, 1);
        waitOne(go, generous);
    });
    ASSERT_EQ(waitOne(ready, generous), waitObject0);
    OwnedHandle h(threadHandle);
    EXPECT_EQ(waitOne(h, 0), waitTimeout);
    setEvent(go);
    EXPECT_EQ(waitOne(h, generous), waitObject0);
    t.join();
}

TEST_F(ThreadConcurrency, HookMayReleaseWhatTheSystemWaitsFor) {
    // The shape of a worker's last act: its exit processing releases a
    // semaphore that a joiner waits on.
    static Handle finished = noHandle;
    OwnedHandle s(createSemaphore(0, 1).handle);
    finished = s;
    uint32_t id = addThreadExitHook([](void*) { releaseSemaphore(finished, 1); }, nullptr);
    std::thread([] { attachCurrentThread(); }).join();
    EXPECT_EQ(waitOne(s, generous), waitObject0);
    removeThreadExitHook(id);
}

} // namespace
