// Messages between threads: posts wake waits and loops on the receiving thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/msg/queue.h"
#include "platform/msg/registered.h"
#include "platform/msg/window.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/thread/thread.h"
#include "platform/time/clock.h"
#include "tests/platform/sync/owned_handle.h"

using namespace plat;
using vextest::OwnedHandle;

namespace {

// Upper bound for each wait on another thread, used both as a timeout and as a count of 1 ms
// polling rounds; it only limits how long a failing test hangs.
constexpr uint32_t generous = 20000;

// Counts wmUser messages that reached countingProc, across the whole file, so each test sets it to
// zero before starting.
std::atomic<int> g_dispatched{0};
// Procedure for the spinner's window: only the number wmUser raises the counter, and every message
// returns 0.
std::intptr_t countingProc(Hwnd, uint32_t message, std::uintptr_t, std::intptr_t) {
    if (message == wmUser) ++g_dispatched;
    return 0;
}

// The shape of an object lock's waiter: while it cannot proceed it removes
// and dispatches one pending message numbered exactly wmUser, else sleeps.
struct Spinner {
    // Published by the spinning thread once its window exists; the test polls it for nonzero
    // before posting, so no post is made to handle 0.
    std::atomic<Hwnd> window{0};
    std::atomic<bool> stop{false};
    // Number of messages still queued after stop, which shows what the wmUser filter passed over.
    std::atomic<int> otherSeen{0};
};

// Creates the window on this thread so its messages queue here, then peeks only for exactly
// wmUser; a message with any other number stays queued for as long as it spins.
void spin(void* p) {
    auto* s = static_cast<Spinner*>(p);
    s->window = createMessageWindow(&countingProc);
    while (!s->stop) {
        Message m;
        if (peekMessage(&m, 0, wmUser, wmUser, true))
            dispatchMessage(m);
        else
            sleepMs(1);
    }
    // Unfiltered drain after stopping, counting what the spin loop left behind.
    Message m;
    while (peekMessage(&m, 0, 0, 0, true)) ++s->otherSeen;
}

// Three posts: wmUser+1 to the window stays queued; wmUser to the window is dispatched to
// countingProc; wmUser to the thread matches the filter and is removed, but dispatching it calls
// no procedure. So the counter ends at 1 and exactly one message remains.
TEST(MsgConcurrency, UserMessageIsDispatchedByAThreadSpinningOnALock) {
    g_dispatched = 0;
    Spinner s;
    CreatedThread t = createThread(&spin, &s);
    ASSERT_NE(t.handle, noHandle);
    OwnedHandle h(t.handle);
    while (s.window == 0) sleepMs(1);

    ASSERT_EQ(postMessage(s.window, wmUser + 1, 0, 0), oserr::success);  // not taken by the spinner
    ASSERT_EQ(postMessage(s.window, wmUser, 0, 0), oserr::success);
    ASSERT_EQ(postThreadMessage(t.threadId, wmUser, 0, 0), oserr::success);  // removed, no procedure
    // Polls in 1 ms steps until the one dispatch lands; the second check after the join shows that
    // nothing later raised the count.
    for (uint32_t i = 0; i < generous && g_dispatched == 0; ++i) sleepMs(1);
    EXPECT_EQ(g_dispatched.load(), 1);
    s.stop = true;
    // Waiting for the thread handle ensures the drain at the end of spin has finished before
    // otherSeen is read.
    ASSERT_EQ(waitOne(h, generous), waitObject0);
    EXPECT_EQ(s.otherSeen.load(), 1) << "only the other number was left";
    EXPECT_EQ(g_dispatched.load(), 1);
}

// Written by messageLoop and read only after the thread has been joined.
struct LoopResult {
    int handled = 0;
    std::uintptr_t exitCode = 0;
};

// getMessage returns false on wmQuit, so handled counts every message before the quit, and m still
// holds the quit message, whose wParam is the exit code.
void messageLoop(void* p) {
    auto* r = static_cast<LoopResult*>(p);
    Message m;
    while (getMessage(&m)) {
        ++r->handled;
        dispatchMessage(m);
    }
    r->exitCode = m.wParam;
}

TEST(MsgConcurrency, QuitMessageEndsAMessageLoopOnAnotherThread) {
    LoopResult r;
    CreatedThread t = createThread(&messageLoop, &r);
    ASSERT_NE(t.handle, noHandle);
    OwnedHandle h(t.handle);
    // The new thread has its queue as soon as it has an id.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(postThreadMessage(t.threadId, wmUser, 0, 0), oserr::success);
    // The three wmUser posts come first and queue order is kept, so the loop handles all three and
    // then exits with code 3.
    ASSERT_EQ(postThreadMessage(t.threadId, wmQuit, 3, 0), oserr::success);
    ASSERT_EQ(waitOne(h, generous), waitObject0);
    EXPECT_EQ(r.handled, 3);
    EXPECT_EQ(r.exitCode, 3u);
    // Once the thread has ended, its id no longer names a queue, and the post fails instead of
    // being queued.
    EXPECT_EQ(postThreadMessage(t.threadId, wmUser, 0, 0), oserr::invalidThreadId)
        << "the queue ended with its thread";
}

// The worker waits on an event this test never sets, plus its own queue, so only the posted
// message can end the wait.
TEST(MsgConcurrency, MessageAwareWaitIsWokenByAPost) {
    OwnedHandle never(createEvent(true, false).handle);
    // Released by the worker after it has stored its id, so the main thread never posts to id 0.
    OwnedHandle ready(createSemaphore(0, 1).handle);
    std::atomic<uint32_t> tid{0};
    uint32_t result = waitFailed, plain = waitFailed;
    Message got;
    std::thread t([&] {
        // Attaching gives the thread its queue before the id is published; a thread that only asks
        // for its id has none, and the post would fail.
        attachCurrentThread();
        tid = currentThreadId();
        releaseSemaphore(ready, 1);
        const Handle h[] = {never};
        // Waits on one handle; a result of waitObject0 + 1, one past the last handle, means the
        // queue woke it.
        result = msgWaitAny(h, 1, generous);
        peekMessage(&got, 0, 0, 0, true);
        // The event is still unset after the message is taken, so a zero-timeout plain wait times
        // out, showing the post signalled only the queue.
        plain = waitAny(h, 1, 0);
    });
    ASSERT_EQ(waitOne(ready, generous), waitObject0);
    sleepMs(20);  // most likely blocked by now; a post before the wait counts the same
    ASSERT_EQ(postThreadMessage(tid, wmUser, 11, 0), oserr::success);
    t.join();
    EXPECT_EQ(result, waitObject0 + 1);
    EXPECT_EQ(got.message, wmUser);
    EXPECT_EQ(got.wParam, 11u);
    EXPECT_EQ(plain, waitTimeout);
}

// The filter accepts only wmUser + 5, so the earlier wmUser post must not end getMessage: the
// worker keeps waiting, returns the later message and leaves the first one queued.
TEST(MsgConcurrency, FilteredGetMessageWaitsPastOtherMessages) {
    OwnedHandle ready(createSemaphore(0, 1).handle);
    std::atomic<uint32_t> tid{0};
    Message got{}, left{};
    bool leftOver = false;
    std::thread t([&] {
        attachCurrentThread();
        tid = currentThreadId();
        releaseSemaphore(ready, 1);
        getMessage(&got, 0, wmUser + 5, wmUser + 5);
        leftOver = peekMessage(&left, 0, 0, 0, true);
    });
    ASSERT_EQ(waitOne(ready, generous), waitObject0);
    ASSERT_EQ(postThreadMessage(tid, wmUser, 1, 0), oserr::success);
    // Gives the worker time to block with the unmatched message already queued, so the filter is
    // exercised on a real arrival.
    sleepMs(10);
    ASSERT_EQ(postThreadMessage(tid, wmUser + 5, 2, 0), oserr::success);
    t.join();
    EXPECT_EQ(got.message, wmUser + 5);
    EXPECT_EQ(got.wParam, 2u);
    ASSERT_TRUE(leftOver);
    EXPECT_EQ(left.wParam, 1u);
}

// Ignores every message; these tests read messages with getMessage and peekMessage and never
// dispatch them.
std::intptr_t quietProc(Hwnd, uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

// A broadcast of a registered number puts one copy in the queue of each window's thread: the
// worker reads the copy for its own window, and this thread peeks for the copy addressed to its
// window.
TEST(MsgConcurrency, BroadcastReachesTheWindowsOfEveryThread) {
    const uint32_t change = registerWindowMessage(u"VexDictionaryLangChange");
    OwnedHandle ready(createSemaphore(0, 1).handle);
    std::atomic<Hwnd> theirs{0};
    Message got{};
    std::thread t([&] {
        theirs = createMessageWindow(&quietProc);
        releaseSemaphore(ready, 1);
        getMessage(&got, 0, change, change);
        // The window is destroyed by the thread that created it, after its copy has arrived.
        destroyWindow(theirs);
    });
    ASSERT_EQ(waitOne(ready, generous), waitObject0);
    Hwnd mine = createMessageWindow(&quietProc);
    // Waiting on ready beforehand ensures the worker's window exists when the broadcast is posted.
    ASSERT_EQ(postMessage(hwndBroadcast, change, 0, 0), oserr::success);
    t.join();
    EXPECT_EQ(got.hwnd, theirs.load());
    EXPECT_EQ(got.message, change);
    Message m;
    ASSERT_TRUE(peekMessage(&m, 0, change, change, true));
    EXPECT_EQ(m.hwnd, mine);
    destroyWindow(mine);
}

// The thread creates a window and ends without destroying it; the handle is then unknown, so
// posting reports invalidWindowHandle and destroyWindow returns false.
TEST(MsgConcurrency, WindowsEndWithTheirThread) {
    Hwnd w = 0;
    std::thread([&] { w = createMessageWindow(&quietProc); }).join();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(postMessage(w, wmUser, 0, 0), oserr::invalidWindowHandle);
    EXPECT_FALSE(destroyWindow(w));
}

TEST(MsgConcurrency, StopReachesAWaitingWorkerAndALoopingWorker) {
    // The two ways a stop request reaches a worker: its stop semaphore wakes
    // a wait, a quit message ends a message loop.
    OwnedHandle stop(createSemaphore(0, 1).handle);
    OwnedHandle never(createEvent(true, false).handle);
    // Static so that the lambda can capture nothing and still convert to the plain function
    // pointer createThread takes; the handles reach the thread through these.
    static Handle stopHandle, neverHandle;
    stopHandle = stop;
    neverHandle = never;
    CreatedThread waiting = createThread(
        [](void*) {
            const Handle h[] = {stopHandle, neverHandle};
            // Only the stop semaphore is ever released, so this returns through index 0 and takes
            // the semaphore's count.
            waitAny(h, 2, infinite);
        },
        nullptr);
    LoopResult r;
    CreatedThread looping = createThread(&messageLoop, &r);
    ASSERT_NE(waiting.handle, noHandle);
    ASSERT_NE(looping.handle, noHandle);
    OwnedHandle h1(waiting.handle), h2(looping.handle);

    releaseSemaphore(stop, 1);
    // The result is not checked: the waiting thread never reads messages, and only the semaphore
    // wakes it.
    postThreadMessage(waiting.threadId, wmQuit, 0, 0);
    postThreadMessage(looping.threadId, wmQuit, 0, 0);
    const Handle both[] = {h1, h2};
    EXPECT_EQ(waitOne(h1, generous), waitObject0);
    EXPECT_EQ(waitOne(h2, generous), waitObject0);
    // Both threads have ended, so both handles are signalled, and waitAny reports the lowest
    // index, 0.
    EXPECT_EQ(waitAny(both, 2, 0), waitObject0);
    EXPECT_EQ(waitOne(stop, 0), waitTimeout) << "the stop count was consumed by the wait";
}

} // namespace
