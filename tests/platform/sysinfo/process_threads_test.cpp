#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sysinfo/sysinfo.h"

namespace {

bool hasThreadNamed(const std::string& name) {
    const auto threads = plat::processThreads();
    return std::any_of(threads.begin(), threads.end(), [&](const plat::ProcessThread& t) { return t.name == name; });
}

// A thread started here shows up by its name while it runs and is gone after it
// is joined; the list always holds the calling thread.
TEST(ProcessThreads, ListsARunningThreadAndForgetsItAfterJoin) {
    const auto before = plat::processThreads();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](const plat::ProcessThread& t) { return t.id > 0; }));

    std::mutex m;
    std::condition_variable cv;
    bool named = false, release = false;
    std::thread worker([&] {
        pthread_setname_np(pthread_self(), "vexthrtest");
        std::unique_lock lock(m);
        named = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return named; });
    }
    EXPECT_TRUE(hasThreadNamed("vexthrtest"));
    EXPECT_EQ(plat::processThreads().size(), before.size() + 1);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_FALSE(hasThreadNamed("vexthrtest"));
}

} // namespace
