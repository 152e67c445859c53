// Message queues, windows and registered messages on one thread.
#include <atomic>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/msg/queue.h"
#include "platform/msg/registered.h"
#include "platform/msg/window.h"
#include "platform/sync/objects.h"
#include "platform/sync/wait.h"
#include "platform/thread/thread.h"
#include "tests/platform/sync/owned_handle.h"

using namespace plat;
using vextest::OwnedHandle;

namespace {

// Drops whatever an earlier test left in this thread's queue.
void drainQueue() {
    // Removes messages until peek reports none; tests run on one thread and share its queue, so
    // each test calls this first.
    Message m;
    while (peekMessage(&m, 0, 0, 0, true)) {
    }
}

// The arguments of one recordingProc call, in call order.
struct Received {
    Hwnd hwnd;
    uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};
std::vector<Received> g_received;

// Appends each call; the fixed 42 tells a procedure's result apart from the 0 that dispatchMessage
// gives when there is no procedure.
std::intptr_t recordingProc(Hwnd hwnd, uint32_t message, std::uintptr_t w, std::intptr_t l) {
    g_received.push_back({hwnd, message, w, l});
    return 42;
}

// Names that differ only in case get one number inside the registered range, different names get
// different numbers, the empty name gives 0, and another thread gets the same number for the same
// name.
TEST(Msg, RegisteredNumbersAreStableAndIgnoreCase) {
    uint32_t change = registerWindowMessage(u"VexDictionaryLangChange");
    uint32_t complete = registerWindowMessage(u"VexDictionaryLangChangeComplete");
    EXPECT_GE(change, firstRegisteredMessage);
    EXPECT_LE(change, lastRegisteredMessage);
    EXPECT_GE(complete, firstRegisteredMessage);
    EXPECT_NE(change, complete);
    EXPECT_EQ(registerWindowMessage(u"vexdictionarylangchange"), change);
    EXPECT_EQ(registerWindowMessage(u"VEXDICTIONARYLANGCHANGE"), change);
    EXPECT_EQ(registerWindowMessage(u"VexDictionaryLangChangeComplete"), complete);
    EXPECT_EQ(registerWindowMessage(u""), 0u);
    uint32_t fromOther = 0;
    std::thread([&] { fromOther = registerWindowMessage(u"VexDictionaryLangChange"); }).join();
    EXPECT_EQ(fromOther, change) << "one number for the whole process";
}

// The queue holds wmUser + 1, wmUser (2), wmUser (3) and 0x0500 (4), in that order. A filtered
// peek skips earlier messages that do not match. A look without removal returns 2 and leaves it
// queued, so the next removing peek returns 2 again, then 3.
TEST(Msg, PeekTakesTheFirstMatchingMessageAndRemovesOnlyWhenAsked) {
    drainQueue();
    const uint32_t me = currentThreadId();
    ASSERT_EQ(postThreadMessage(me, wmUser + 1, 1, -1), oserr::success);
    ASSERT_EQ(postThreadMessage(me, wmUser, 2, -2), oserr::success);
    ASSERT_EQ(postThreadMessage(me, wmUser, 3, -3), oserr::success);
    ASSERT_EQ(postThreadMessage(me, 0x0500, 4, -4), oserr::success);

    Message m;
    ASSERT_TRUE(peekMessage(&m, 0, wmUser, wmUser, false));
    EXPECT_EQ(m.wParam, 2u);
    ASSERT_TRUE(peekMessage(&m, 0, wmUser, wmUser, true));
    EXPECT_EQ(m.wParam, 2u) << "not removed by the first look";
    // A negative lParam survives the queue with its sign.
    EXPECT_EQ(m.lParam, -2);
    EXPECT_EQ(m.hwnd, 0u);
    ASSERT_TRUE(peekMessage(&m, 0, wmUser, wmUser, true));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(peekMessage(&m, 0, wmUser, wmUser, true));
    ASSERT_TRUE(peekMessage(&m, 0, 0x0500, 0x0600, true));
    EXPECT_EQ(m.wParam, 4u);
    // A range of 0..0 means no filter, so the oldest message still queued, the skipped wmUser + 1,
    // comes out.
    ASSERT_TRUE(peekMessage(&m, 0, 0, 0, true));
    EXPECT_EQ(m.message, wmUser + 1);
    EXPECT_FALSE(peekMessage(&m, 0, 0, 0, false));
}

TEST(Msg, PostingToAThreadWithoutQueueFails) {
    uint32_t ended = 0;
    std::thread([&] {
        attachCurrentThread();
        ended = currentThreadId();
    }).join();
    // A thread that attached and has ended leaves an id with no queue; id 0 is refused the same
    // way.
    EXPECT_EQ(postThreadMessage(ended, wmUser, 0, 0), oserr::invalidThreadId);
    EXPECT_EQ(postThreadMessage(0, wmUser, 0, 0), oserr::invalidThreadId);

    // The idle thread touches nothing of the layer but its id (a wait would
    // give it a record), so it synchronises through plain atomics.
    std::atomic<bool> go{false};
    std::atomic<uint32_t> idle{0};
    std::thread t([&] {
        idle = currentThreadId();  // asks for its id only: no record, no queue
        while (!go) std::this_thread::yield();
    });
    while (idle == 0) std::this_thread::yield();
    // The idle thread is still running but never got a queue, so a live thread id alone is not
    // enough for a post.
    EXPECT_EQ(postThreadMessage(idle, wmUser, 0, 0), oserr::invalidThreadId);
    go = true;
    t.join();
}

TEST(Msg, WindowMessagesAreDispatchedToTheWindowProcedure) {
    drainQueue();
    g_received.clear();
    int data = 0;
    // windowUserData returns exactly the pointer given at creation, and the window belongs to the
    // creating thread.
    Hwnd w = createMessageWindow(&recordingProc, &data);
    ASSERT_NE(w, 0u);
    EXPECT_NE(w, hwndBroadcast);
    EXPECT_EQ(windowUserData(w), &data);
    EXPECT_EQ(windowThreadId(w), currentThreadId());

    ASSERT_EQ(postMessage(w, wmUser, 7, 9), oserr::success);
    // One window message and one thread message share a number, so queue order decides which peek
    // returns which.
    ASSERT_EQ(postThreadMessage(currentThreadId(), wmUser, 8, 10), oserr::success);
    Message m;
    ASSERT_TRUE(peekMessage(&m, 0, wmUser, wmUser, true));
    EXPECT_EQ(m.hwnd, w);
    // Dispatch calls recordingProc and returns its 42.
    EXPECT_EQ(dispatchMessage(m), 42);
    ASSERT_TRUE(peekMessage(&m, 0, wmUser, wmUser, true));
    EXPECT_EQ(m.hwnd, 0u);
    EXPECT_EQ(dispatchMessage(m), 0) << "a thread message has no procedure";
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].hwnd, w);
    EXPECT_EQ(g_received[0].message, wmUser);
    EXPECT_EQ(g_received[0].wParam, 7u);
    EXPECT_EQ(g_received[0].lParam, 9);
    // For wmUser, defWindowProc does nothing and returns 0.
    EXPECT_EQ(defWindowProc(w, wmUser, 1, 2), 0);

    // A window filter passes over other messages.
    Hwnd other = createMessageWindow(&recordingProc);
    ASSERT_EQ(postMessage(other, wmUser, 1, 0), oserr::success);
    ASSERT_EQ(postMessage(w, wmUser, 2, 0), oserr::success);
    // A window filter skips the earlier message for other and returns the one for w.
    ASSERT_TRUE(peekMessage(&m, w, 0, 0, true));
    EXPECT_EQ(m.wParam, 2u);

    ASSERT_TRUE(destroyWindow(other));
    // w's message was already removed, so an empty queue shows that destroying other also dropped
    // the message queued for it.
    EXPECT_FALSE(peekMessage(&m, 0, 0, 0, false)) << "its queued message went with it";
    EXPECT_FALSE(destroyWindow(other));
    EXPECT_EQ(postMessage(other, wmUser, 0, 0), oserr::invalidWindowHandle);
    g_received.clear();
    // A hand-built message for the destroyed window finds no procedure: dispatch returns 0 and
    // recordingProc is not called.
    Message stale{other, wmUser, 0, 0};
    EXPECT_EQ(dispatchMessage(stale), 0);
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(windowUserData(other), nullptr);
    EXPECT_TRUE(destroyWindow(w));
    // A null procedure is refused with handle 0.
    EXPECT_EQ(createMessageWindow(nullptr), 0u);
}

TEST(Msg, MessageAwareWaitLooksAtHandlesFirstThenTheQueue) {
    drainQueue();
    OwnedHandle e(createEvent(false, false).handle);
    const Handle h[] = {e};
    // With no signalled handle and an empty queue, the wait times out; with no handles and 10 ms,
    // it waits on the queue alone.
    EXPECT_EQ(msgWaitAny(h, 1, 0), waitTimeout);
    EXPECT_EQ(msgWaitAny(nullptr, 0, 10), waitTimeout);
    ASSERT_EQ(postThreadMessage(currentThreadId(), wmUser, 0, 0), oserr::success);
    setEvent(e);
    // With the event set and a message queued, the handle wins with index 0. That wait took the
    // event's signal, so the next wait reports the queue at index 1.
    EXPECT_EQ(msgWaitAny(h, 1, 0), waitObject0);
    EXPECT_EQ(msgWaitAny(h, 1, 0), waitObject0 + 1);
    // With no handles, the queue's index is 0; the message is still there, so message-aware waits
    // do not remove it.
    EXPECT_EQ(msgWaitAny(nullptr, 0, 0), waitObject0);
    EXPECT_EQ(waitAny(h, 1, 0), waitTimeout) << "a plain wait ignores the queue";
    drainQueue();
    // After the drain, nothing wakes the wait: the queue signal follows its content.
    EXPECT_EQ(msgWaitAny(h, 1, 0), waitTimeout);
}

// getMessage returns true for an ordinary message and false for wmQuit, and the code given to
// postQuitMessage arrives in wParam.
TEST(Msg, QuitMessageEndsGetMessage) {
    drainQueue();
    postThreadMessage(currentThreadId(), wmUser, 1, 0);
    postQuitMessage(5);
    Message m;
    EXPECT_TRUE(getMessage(&m));
    EXPECT_EQ(m.message, wmUser);
    EXPECT_FALSE(getMessage(&m));
    EXPECT_EQ(m.message, wmQuit);
    EXPECT_EQ(m.wParam, 5u);
}

} // namespace
