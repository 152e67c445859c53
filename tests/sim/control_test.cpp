// The control entry point: call log, counts, faults and last errors.
#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <atomic>
#include <thread>

#include "tests/support/temp_env.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

using SimControl = SimTest;

// Each logged call reads as target, operation, arguments, an arrow and the result. board() goes
// through the root's boards face and logs "board 0 -> board0". The "log count <prefix>" command
// returns the number of matching lines as text.
TEST_F(SimControl, LogRecordsOperationsWithArgumentsAndFilters) {
    load();
    sim().clearLog();
    EXPECT_TRUE(sim().log().empty());
    auto b = board(0);
    auto fg = query<ccIModFrameGrabber>(b.get(), kIdFrameGrabber);
    int32_t n = 0;
    fg->numCameraPorts(&n);
    EXPECT_EQ(sim().log("board0.23.1"), std::vector<std::string>{"board0.23.1 numCameraPorts -> 2"});
    EXPECT_EQ(sim().log("root.22.3"), std::vector<std::string>{"root.22.3 board 0 -> board0"});
    EXPECT_EQ(sim().run("log count board0.23."), "1");
    // The interface query made by query<> is itself logged under the board's query target, with
    // its id and result.
    EXPECT_FALSE(sim().log("board0.0.query 23 -> ok").empty());
    sim().clearLog();
    EXPECT_EQ(sim().run("log count"), "0");
}

// What a loader does at its last handle (wait, then release 100, 21, 22) can
// be read back from the log in order.
TEST_F(SimControl, LogShowsTheOrderOfReleasesThroughEachFace) {
    // A startup delay of 1 ms gives wait() something to wait for.
    load("[module]\nstartup_delay_ms = 1\n");
    auto r21 = query<ccIUnknown>(root(), kIdRoot);
    auto r22 = query<ccIUnknown>(root(), kIdBoards);
    auto r100 = query<ccIModStartup>(root(), kIdStartup);
    // Dropping the fixture's own root reference leaves only the three faces holding the root, so
    // the counts in the release lines step through 2, 1 and 0.
    root_.reset();
    ASSERT_EQ(r100->start(), kModOk);
    sim().clearLog();
    int32_t done = 0;
    // A wait limit of -1 waits until startup ends, and done comes back as 1.
    ASSERT_EQ(r100->wait(-1, &done), kModOk);
    r100.reset();
    r21.reset();
    r22.reset();
    auto lines = sim().log("root.");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "root.100.2 wait -1 -> done 1");
    EXPECT_EQ(lines[1], "root.100.release 2");
    EXPECT_EQ(lines[2], "root.21.release 1");
    EXPECT_EQ(lines[3], "root.22.release 0");
    EXPECT_EQ(sim().stats()["roots"], 0);
}

// After load only the root is live. Boards and channels exist only while references to them are
// held, so leaving the inner scope brings both counts back to 0.
TEST_F(SimControl, StatsCountLiveObjectsPerKind) {
    load();
    auto st = sim().stats();
    EXPECT_EQ(st["roots"], 1);
    EXPECT_EQ(st["boards"], 0);
    EXPECT_EQ(st["channels"], 0);
    EXPECT_EQ(st["threads"], 0);
    {
        auto b0 = board(0);
        auto b1 = board(1);
        auto link = query<ccIMod2400d>(b0.get(), kIdProbe2400d);
        Ref<ccIUnknown> ch;
        ASSERT_EQ(link->channel(1, ch.out()), kModOk);
        st = sim().stats();
        EXPECT_EQ(st["boards"], 2);
        EXPECT_EQ(st["channels"], 1);
    }
    st = sim().stats();
    EXPECT_EQ(st["boards"], 0);
    EXPECT_EQ(st["channels"], 0);
}

// The root is released before the board, and the board still answers, reporting 2 ports, the
// default rig's count for board 0.
TEST_F(SimControl, ObjectsOutliveTheRootAndFreeAtTheirOwnLastRelease) {
    load();
    auto b = board(0);
    root_.reset();
    EXPECT_EQ(sim().stats()["roots"], 0);
    auto fg = query<ccIModFrameGrabber>(b.get(), kIdFrameGrabber);
    int32_t n = 0;
    EXPECT_EQ(fg->numCameraPorts(&n), kModOk);
    EXPECT_EQ(n, 2);
    fg.reset();
    b.reset();
    EXPECT_EQ(sim().stats()["boards"], 0);
}

TEST_F(SimControl, FaultFailsTheNthCallOnlyAndSetsTheLastError) {
    load();
    auto b = board(0);
    auto fg = query<ccIModFrameGrabber>(b.get(), kIdFrameGrabber);
    // The fault names a target and fails only the second matching call, with status -7. The
    // exception, text and lasterror fields reappear in the last-error string, followed by where=
    // and the target.
    sim().addFault("board0.23.1 when=nth:2 status=-7 exception=\"ccBoard::HardwareNotResponding\" text=\"sim\" "
                   "lasterror=5");
    int32_t n = 0;
    EXPECT_EQ(fg->numCameraPorts(&n), kModOk);
    EXPECT_EQ(fg->numCameraPorts(&n), -7);
    EXPECT_EQ(fg->numCameraPorts(&n), kModOk);
    EXPECT_EQ(sim().lastError(),
              "status=-7 exception=ccBoard::HardwareNotResponding text=sim lasterror=5 where=board0.23.1");
    EXPECT_EQ(sim().log("fault status").size(), 1u);
    // The fault list shows that the entry saw three calls and is marked spent after its one
    // failure.
    EXPECT_NE(sim().run("fault list").find("calls=3 spent"), std::string::npos);
    sim().clearFaults();
    EXPECT_EQ(sim().run("fault list"), "");
}

TEST_F(SimControl, FaultsFromConfigurationApply) {
    // The first fault fails only the first count call. Its hex status keeps its 32-bit pattern, so
    // it equals kModStatusTimeout. The second fault has no when or status, so it fails every
    // disconnect with -1.
    load("[board 0]\n[fault]\nfail = root.22.1 when=once status=0x80000061\nfail = board0.116.1\n");
    auto bs = boards();
    int32_t n = 0;
    EXPECT_EQ(bs->count(&n), kModStatusTimeout) << "hex statuses keep their 32-bit pattern";
    EXPECT_EQ(bs->count(&n), kModOk);
    auto b = board(0);
    auto id = query<ccIModBoardIdentity>(b.get(), kIdBoardIdentity);
    EXPECT_EQ(id->disconnect(1), kModStatusFailed) << "always, status -1 by default";
    EXPECT_EQ(id->disconnect(1), kModStatusFailed);
}

// The last error is kept per thread: a failure on another thread does not replace this thread's
// error, and a thread that never failed reads "none".
TEST_F(SimControl, LastErrorIsKeptPerThread) {
    load();
    auto bs = boards();
    int32_t len = 0;
    EXPECT_NE(bs->name(9, &len, nullptr), kModOk);
    std::string mine = sim().lastError();
    EXPECT_NE(mine.find("no board 9"), std::string::npos) << mine;
    std::string other;
    std::thread t([&] {
        int32_t l = 0;
        EXPECT_NE(bs->name(5, &l, nullptr), kModOk);
        other = sim().lastError();
    });
    t.join();
    EXPECT_NE(other.find("no board 5"), std::string::npos) << other;
    EXPECT_EQ(sim().lastError(), mine) << "another thread's failure leaves this thread's error";
    std::string fresh;
    std::thread u([&] { fresh = sim().lastError(); });
    u.join();
    EXPECT_EQ(fresh, "none");
}

TEST_F(SimControl, BadCommandsFailWithAReason) {
    load();
    // The control function is looked up by name in the loaded module. It returns a negative value
    // on failure and writes the reason into the reply buffer.
    auto fn = reinterpret_cast<vexsim::ControlFn>(::dlsym(handle_, "vexsim_control"));
    ASSERT_NE(fn, nullptr);
    char reply[128];
    EXPECT_LT(fn("frobnicate", reply, sizeof reply), 0);
    EXPECT_NE(std::string(reply).find("unknown command"), std::string::npos);
    EXPECT_LT(fn("fault add board0.23", reply, sizeof reply), 0);
    EXPECT_NE(std::string(reply).find("bad target"), std::string::npos);
    EXPECT_LT(fn(nullptr, reply, sizeof reply), 0);
    // "startup complete" is refused when no startup is pending.
    EXPECT_LT(fn("startup complete", reply, sizeof reply), 0) << "nothing pending";
}

// With a 16-byte buffer the reply is cut to 15 characters plus a NUL. The return value is the full
// length plus one, the size needed, and byte 16 of the 17-byte array keeps its 'x'.
TEST_F(SimControl, LongRepliesAreCutSafelyAndReportTheSizeNeeded) {
    load();
    auto fn = reinterpret_cast<vexsim::ControlFn>(::dlsym(handle_, "vexsim_control"));
    std::string full = sim().run("help");
    ASSERT_GT(full.size(), 16u);
    char small[17];
    std::memset(small, 'x', sizeof small);
    int rc = fn("help", small, 16);
    EXPECT_EQ(rc, static_cast<int>(full.size()) + 1);
    EXPECT_EQ(std::string(small), full.substr(0, 15));
    EXPECT_EQ(small[16], 'x') << "nothing written past the size given";
    // A null buffer of size 0 is a size query; an empty reply returns 0.
    EXPECT_EQ(fn("help", nullptr, 0), static_cast<int>(full.size()) + 1);
    EXPECT_EQ(fn("log clear", nullptr, 0), 0) << "an empty reply needs no buffer";
}

// Board and root are released before the file is read, so the trace holds their release lines as
// well as the board fetch, each ending in a newline.
TEST_F(SimControl, TraceFileReceivesTheLog) {
    std::string path = vextest::makeSubDir("simtrace") + "/trace.txt";
    load("[module]\ntrace_file = \"" + path + "\"\n");
    auto b = board(1);
    b.reset();
    root_.reset();
    std::string text = vextest::readFile(path);
    EXPECT_NE(text.find("root.22.3 board 1 -> board1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("board1.0.release 0\n"), std::string::npos);
}

TEST_F(SimControl, ConfigurationReportsItsSource) {
    std::string dir = vextest::makeSubDir("simcfg");
    vextest::writeFile(dir + "/rig.ini", "[board 0]\nmodel = 2420\n");
    // The inline-text variable is cleared and the file variable set, and loadAsIs loads without
    // adding fixture text, so the config reply must name the file as its source.
    ScopedEnv text("VEXSIM_CONFIG_TEXT", nullptr);
    ScopedEnv file("VEXSIM_CONFIG", (dir + "/rig.ini").c_str());
    loadAsIs();
    EXPECT_EQ(sim().run("config"), "source=file:" + dir + "/rig.ini\nerror=\nboards=1\nformats=13\n");
    auto b = board(0);
    EXPECT_TRUE(answers(b.get(), kIdProbe2420));
}

} // namespace
} // namespace simtest

namespace simtest {
namespace {

using SimConcurrency = SimTest;

// Board and channel objects are made, shared and freed from many threads at
// once: every thread must get a live object, and all are freed at the end.
TEST_F(SimConcurrency, BoardAndChannelObjectsSurviveRacingReleases) {
    // Four threads each make 300 rounds: a board alternating by (t + i) % 2, a channel on port i %
    // 3, and its camera. Ports 0 and 1 must report present 1 and port 2 present 0. Failures are
    // counted in an atomic, and all counters must reach 0 once the threads finish.
    load();
    auto bs = boards();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                Ref<ccIUnknown> b;
                if (bs->board(b.out(), (t + i) % 2) != kModOk || !b) {
                    ++failures;
                    continue;
                }
                auto link = query<ccIMod2400d>(b.get(), kIdProbe2400d);
                Ref<ccIUnknown> ch;
                if (!link || link->channel(i % 3, ch.out()) != kModOk || !ch) {
                    ++failures;
                    continue;
                }
                auto cam = query<ccIModLinkCamera>(ch.get(), kIdLinkCamera);
                int32_t present = -1;
                if (!cam || cam->present(&present) != kModOk || present != (i % 3 < 2 ? 1 : 0)) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    auto st = sim().stats();
    EXPECT_EQ(st["boards"], 0);
    EXPECT_EQ(st["channels"], 0);
}

} // namespace
} // namespace simtest
