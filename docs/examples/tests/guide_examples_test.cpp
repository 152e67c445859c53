// The user guides' examples: the C++ first steps run as a user runs them (a
// process of its own, the simulating module found along the module search
// path) against the default rig and against the guide's rig file, and every
// block the guides quote from a file is that file's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_env.h"

namespace fs = std::filesystem;

namespace {

struct ProcessResult {
    int status = -1;
    std::string output; // stdout and stderr
};

ProcessResult run(const std::string& command) {
    ProcessResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    r.status = ::pclose(pipe);
    return r;
}

// The simulating module alone in a fresh module folder, as a user who points
// VEXORA_SYSTEM_PATH at a folder of modules; the rig from a file, or the
// default rig when rigFile is empty.
void useModule(const std::string& rigFile) {
    const std::string dir = vextest::makeSubDir("modules");
    fs::copy_file(fs::path(VEX_TEST_BIN_DIR) / "simvexnv2400d_.so", fs::path(dir) / "simvexnv2400d_.so");
    ::setenv("VEXORA_SYSTEM_PATH", dir.c_str(), 1);
    ::unsetenv("VEXORA_PATH");
    ::unsetenv("VEXSIM_CONFIG_TEXT");
    if (rigFile.empty()) ::unsetenv("VEXSIM_CONFIG");
    else ::setenv("VEXSIM_CONFIG", rigFile.c_str(), 1);
}

ProcessResult firstSteps(const std::string& settingsFile) {
    return run(std::string("'") + FIRST_STEPS + "' '" + VEX_SERVER + "' '" + settingsFile + "'");
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(GuideFirstSteps, GrabsReadsAnErrorAndRestoresSettingsOnTheDefaultRig) {
    useModule("");
    const std::string settings = vextest::makeSubDir("settings") + "/fifo.vxs";
    const ProcessResult r = firstSteps(settings);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "boards: 2\n")) << r.output;
    EXPECT_TRUE(has(r.output, "board 0: Sim2400d-0, serial SIM2400D-0001\n")) << r.output;
    EXPECT_TRUE(has(r.output, "board 1: Sim2400d-1, serial SIM2400D-0002\n")) << r.output;
    // The stamp the simulated camera writes into the frame: the module's
    // ticket and trigger number, board 0, port 0, read through the view.
    EXPECT_TRUE(has(r.output, "640 x 480 pels, pitch 640, stamp ")) << r.output;
    EXPECT_TRUE(has(r.output, " 0 0\n")) << r.output;
    // The error object of get_Item past the last board.
    EXPECT_TRUE(has(r.output, "error: ")) << r.output;
    EXPECT_TRUE(has(r.output, "get_Item")) << r.output;
    EXPECT_TRUE(has(r.output, "(0x8004C180)\n")) << r.output;
    EXPECT_FALSE(has(r.output, "no error object")) << r.output;
    // The settings file holds the FIFO; the new FIFO bound to it and grabs.
    EXPECT_GT(fs::file_size(settings), 0u);
    EXPECT_TRUE(has(r.output, "restored: Sim Mono 640x480, exposure 5 ms\n")) << r.output;
    EXPECT_TRUE(has(r.output, "restored FIFO grabbed ticket ")) << r.output;
}

TEST(GuideFirstSteps, RunsOnTheRigOfTheGuidesRigFile) {
    useModule(std::string(VEX_SOURCE_DIR) + "/docs/examples/rig.cfg");
    const ProcessResult r = firstSteps(vextest::makeSubDir("settings") + "/fifo.vxs");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "boards: 1\n")) << r.output;
    EXPECT_TRUE(has(r.output, "board 0: Line A, serial LINE-A-0001\n")) << r.output;
    EXPECT_TRUE(has(r.output, "restored: Sim Mono 640x480, exposure 5 ms\n")) << r.output;
}

// As the guide says: the module names the error on stderr and presents no
// boards; the board collection counts 0 and the example stops at board 0.
TEST(GuideFirstSteps, ABadRigFileGivesNoBoardsAndNamesTheErrorOnStderr) {
    const std::string rig = vextest::makeSubDir("rig") + "/bad.cfg";
    vextest::writeFile(rig, "[board 0]\nports = 9\n");
    useModule(rig);
    const ProcessResult r = firstSteps(vextest::makeSubDir("settings") + "/fifo.vxs");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "vexsim: configuration error: ")) << r.output;
    EXPECT_TRUE(has(r.output, "'ports'")) << r.output;
    EXPECT_TRUE(has(r.output, "boards: 0\n")) << r.output;
    EXPECT_TRUE(has(r.output, "first_steps: get_Item failed: ")) << r.output;
    EXPECT_FALSE(has(r.output, "frame: ")) << r.output;
}

// A quoted block in a guide: the line "<!-- quoted from PATH -->" right
// before a fenced block; the block's lines are text of the file at PATH.
struct Quote {
    std::string guide;
    std::string path;
    std::string text;
    size_t line = 0;
};

std::vector<Quote> quotes(const std::string& guide) {
    const std::string doc = vextest::readFile(std::string(VEX_SOURCE_DIR) + "/" + guide);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < doc.size()) {
        size_t eol = doc.find('\n', pos);
        if (eol == std::string::npos) eol = doc.size();
        lines.push_back(doc.substr(pos, eol - pos));
        pos = eol + 1;
    }
    const std::string open = "<!-- quoted from ", close = " -->";
    std::vector<Quote> out;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind(open, 0) != 0 || l.size() < open.size() + close.size()) continue;
        Quote q{guide, l.substr(open.size(), l.size() - open.size() - close.size()), {}, i + 1};
        size_t j = i + 1;
        if (lines[j].rfind("```", 0) != 0) {
            ADD_FAILURE() << guide << ":" << i + 1 << ": no fenced block after the quote marker";
            continue;
        }
        for (++j; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) q.text += lines[j] + "\n";
        out.push_back(q);
    }
    return out;
}

TEST(GuideQuotes, EveryQuotedBlockIsTheTextOfItsFile) {
    for (const char* guide : {"docs/guide.md", "docs/module-guide.md"}) {
        SCOPED_TRACE(guide);
        const std::vector<Quote> qs = quotes(guide);
        EXPECT_FALSE(qs.empty()) << "the guide quotes no file";
        for (const Quote& q : qs) {
            SCOPED_TRACE(q.guide + ":" + std::to_string(q.line) + " quotes " + q.path);
            const fs::path file = fs::path(VEX_SOURCE_DIR) / q.path;
            ASSERT_TRUE(fs::is_regular_file(file));
            EXPECT_FALSE(q.text.empty());
            EXPECT_TRUE(has(vextest::readFile(file.string()), q.text)) << "not in the file:\n" << q.text;
        }
    }
}

} // namespace
