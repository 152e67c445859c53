// vexacq's edge watch in this process, over the simulating module, with the
// input driven through the module's control entry point. Each test reads the
// board list, so it is a scenario (alone in its process).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "acq/board/board.h"
#include "acq/io/parallel_io.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/tools/support/tool_rig.h"
#include "tools/vexacq/io_watch.h"
#include "tools/vexacq/tool.h"

namespace {

using simrig::kSimFile;

// The lines a watch emits, and a bounded wait for them (a fault fails the
// test instead of hanging it).
struct Lines {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> seen;

    void add(const std::string& line) {
        std::lock_guard lock(m);
        seen.push_back(line);
        cv.notify_all();
    }
    bool reach(size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() >= n; });
    }
};

class VexacqWatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!simrig::runningAlone()) GTEST_SKIP() << "scenario: runs alone in its own process";
        const std::string dir = simrig::freshDir("modules");
        simrig::installModule(dir, kSimFile, kSimFile);
        simrig::setSearchPath(dir);
        simrig::setSimConfig("[board 0]\nmodel = 2400d\ninputs = 2\noutputs = 1\n");
    }
    static ccParallelIO& io() { return dynamic_cast<ccParallelIO&>(ccBoard::board(0)); }
    static void drive(const char* line, int level) {
        simrig::simControl(kSimFile, std::string("io set board0.") + line + " " + std::to_string(level));
    }
    // Watches input 1 while it goes high and low again; the lines emitted.
    static std::vector<std::string> watchTwoEdges(bool json) {
        Lines lines;
        vexacq::watchInput(io(), 0, 1, json, [&lines](const std::string& l) { lines.add(l); }, [&lines] {
            drive("in1", 1);
            EXPECT_TRUE(lines.reach(1));
            drive("in1", 0);
            EXPECT_TRUE(lines.reach(2));
        });
        std::lock_guard lock(lines.m);
        return lines.seen;
    }
};

TEST_F(VexacqWatch, PrintsOneLinePerEdgeInOrder) {
    const std::vector<std::string> lines = watchTwoEdges(false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d+\.\d{3}  input 1  rising)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d+\.\d{3}  input 1  falling)"))) << lines[1];
}

TEST_F(VexacqWatch, JsonLinesReadBackOnePerEdge) {
    const std::vector<std::string> lines = watchTwoEdges(true);
    ASSERT_EQ(lines.size(), 2u);
    const char* edges[] = {"rising", "falling"};
    double previous = -1;
    for (size_t i = 0; i < 2; ++i) {
        const toolrig::Json doc = toolrig::parseJson(lines[i]);
        EXPECT_EQ(doc["line"].number, 1);
        EXPECT_EQ(doc["edge"].text, edges[i]);
        EXPECT_GE(doc["time"].number, previous);
        previous = doc["time"].number;
    }
}

TEST_F(VexacqWatch, AnInputWithoutEdgesToWatchIsADeviceError) {
    simrig::setSimConfig("[board 0]\nmodel = 2400d\ninputs = 2\noutputs = 1\nedges = either\n");
    bool waited = false;
    EXPECT_THROW(vexacq::watchInput(io(), 0, 1, false, [](const std::string&) {}, [&waited] { waited = true; }),
                 vexacq::DeviceError);
    EXPECT_FALSE(waited);
}

} // namespace
