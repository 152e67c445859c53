// vexacq io watch over a rig whose input is driven by a line generator of
// the simulating module: the watch prints every edge the rig generates,
// without a second process driving the line.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Result;
using toolrig::Rig;

TEST(VexacqIoGenerator, WatchPrintsEveryEdgeTheRigGenerates) {
    Rig rig("vexacq_io_generator");
    const std::string config = rig.writeFile(
        "gen.cfg", "[board 0]\nmodel = 2400d\ninputs = 2\noutputs = 2\n"
                   "generate = \"in1 period=100 duty=0.5 count=3 start=watch\"\n");
    const Result r = rig.run({"--sim-config", config, "io", "watch", "1", "--seconds", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int rising = 0, falling = 0, lines = 0;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? r.out.size() : end + 1;
        ++lines;
        if (line.find("  input 1  rising") != std::string::npos) ++rising;
        else if (line.find("  input 1  falling") != std::string::npos) ++falling;
    }
    EXPECT_EQ(rising, 3) << r.out;
    EXPECT_EQ(falling, 3) << r.out;
    EXPECT_EQ(lines, 6) << r.out;
}

} // namespace
