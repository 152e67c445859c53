// vexccf check --json and vexacq --json ccf check: one document listing
// each file with its problems (every one, in line order), its checksum and
// its format.
#include <gtest/gtest.h>

#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Json;
using toolrig::Result;
using toolrig::Rig;

TEST(CcfCheckJson, BothToolsListEveryProblemOfEachFile) {
    Rig rig{"ccf-check-json"};
    const std::string bad = rig.writeFile("bad.ccf", "format name = \"a\"\nformat width 3\nformat peltype = grey\n");
    const std::string missing = rig.dir() + "/missing.ccf";
    // A copy of the rig aimed at the vexccf binary, so both tools read the same files in the same
    // folder.
    Rig vexccf = rig;
    vexccf.setTool(std::string(VEX_TEST_BIN_DIR) + "/vexccf");
    // The same files go through both tools, and the loop holds each output to identical
    // expectations.
    const Result results[] = {vexccf.run({"check", "--json", bad, missing}),
                              rig.run({"--json", "ccf", "check", bad, missing})};
    for (const Result& r : results) {
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const Json doc = toolrig::parseJson(r.out);
        ASSERT_EQ(doc["files"].size(), 2u);
        const Json& f = doc["files"][0];
        EXPECT_EQ(f["file"].text, bad);
        EXPECT_FALSE(f["ok"].boolean);
        EXPECT_EQ(f["format"].kind, Json::Null);
        const Json& problems = f["problems"];
        ASSERT_EQ(problems.size(), 3u) << r.out;
        EXPECT_EQ(problems[0]["line"].number, 2);
        EXPECT_EQ(problems[0]["message"].text, "Equals not found");
        EXPECT_TRUE(problems[0]["stopsLoading"].boolean);
        EXPECT_EQ(problems[1]["line"].number, 3);
        EXPECT_NE(problems[1]["message"].text.find("Bad Enum Value (allowed: mono, RGBpacked, "), std::string::npos)
            << problems[1]["message"].text;
        EXPECT_FALSE(problems[1]["stopsLoading"].boolean);
        // The checksum problem belongs to the whole file, so its line is null, and it is listed
        // after the problems that have line numbers.
        EXPECT_EQ(problems[2]["line"].kind, Json::Null);
        EXPECT_EQ(problems[2]["message"].text, "Invalid Checksum");
        EXPECT_FALSE(f["checksum"]["holds"].boolean);
        const Json& m = doc["files"][1];
        EXPECT_EQ(m["file"].text, missing);
        ASSERT_EQ(m["problems"].size(), 1u);
        // rfind at position 0 checks that the message starts with this prefix.
        EXPECT_EQ(m["problems"][0]["message"].text.rfind("cannot be opened: ", 0), 0u);
    }
}

} // namespace
