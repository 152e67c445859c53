// The vexccf tool: signing files and checking them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "acq/vidfmt/ccf/ccf_reader.h"
#include "tests/acq/vidfmt/ccf/ccf_test_util.h"
#include "tests/support/temp_env.h"
#include "tools/ccftool/ccf_tool.h"

namespace {

// Reads the bytes as a configuration file named "t" and reports whether the stored checksum
// matches the contents.
bool signedOk(const std::string& bytes) { return cc_ccfReader::checksumHolds(*cc_ccfReader::readBytes(bytes, u"t")); }

// expectedPrefix and expectedSuffix surround the 8 hex digits of the new checksum, which the test
// cannot know in advance, so only the text around them is compared.
struct SignCase {
    const char* what;
    std::string input;
    std::string expectedPrefix; // the signed text up to the checksum value
    std::string expectedSuffix; // what follows the value
};

TEST(CcfTool, SigningReplacesTheLastChecksumValueOrAddsALine) {
    // Without a checksum line, one is appended using the file's own line ending, and a missing
    // final newline is added first. With checksum lines present, only the value on the last one is
    // rewritten and whatever followed the value is kept, even when that value was unreadable or a
    // block comment opens after it.
    const SignCase cases[] = {
        {"no checksum line, final newline", "format width = 1\n", "format width = 1\nccf_checksum 0x", "\n"},
        {"no final newline", "format width = 1", "format width = 1\nccf_checksum 0x", "\n"},
        {"CRLF file", "format width = 1\r\n", "format width = 1\r\nccf_checksum 0x", "\r\n"},
        {"value replaced, comment kept", "format width = 1\nccf_checksum 0x99 // by hand\n",
         "format width = 1\nccf_checksum 0x", " // by hand\n"},
        {"the last of two lines", "ccf_checksum 1\nformat width = 1\nccf_checksum 2\n",
         "ccf_checksum 1\nformat width = 1\nccf_checksum 0x", "\n"},
        {"unreadable value", "format width = 1\nccf_checksum zz\n", "format width = 1\nccf_checksum 0x", "\n"},
        {"block comment opened after the value", "ccf_checksum 5 /* x\ny */\nformat width = 1\n", "ccf_checksum 0x",
         " /* x\ny */\nformat width = 1\n"},
    };
    for (const SignCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = vexccf::signedBytes(c.input, u"t");
        EXPECT_TRUE(signedOk(out)) << out;
        // The 8 skips the hex digits after "0x"; asserting the size first keeps the substr calls
        // below from starting past the end.
        ASSERT_GE(out.size(), c.expectedPrefix.size() + 8 + c.expectedSuffix.size()) << out;
        EXPECT_EQ(out.substr(0, c.expectedPrefix.size()), c.expectedPrefix) << out;
        EXPECT_EQ(out.substr(c.expectedPrefix.size() + 8), c.expectedSuffix) << out;
        // The second pass finds the checksum line it wrote and rewrites the value with the same
        // digits, so the bytes come back unchanged.
        EXPECT_EQ(vexccf::signedBytes(out, u"t"), out) << "signing twice changes nothing";
    }
}

TEST(CcfTool, AFileEndingInsideABlockCommentGetsItsChecksumLineFirst) {
    // The file ends inside an unclosed block comment, where a line added at the end would sit
    // inside the comment, so the checksum line goes at the very start; rfind from position 0 tests
    // only the front.
    const std::string out = vexccf::signedBytes("format width = 1\n/* open to the end\n", u"t");
    EXPECT_EQ(out.rfind("ccf_checksum 0x", 0), 0u) << out;
    EXPECT_TRUE(signedOk(out));
}

TEST(CcfTool, AChecksumLineThatWouldGrowTooLongIsShortened) {
    // The first line is 240 x's followed by "ccf_checksum 1". Signing rewrites it as just
    // "ccf_checksum 0x" plus 8 digits, 15 + 8 = 23 characters, dropping the x's, so everything
    // from offset 23 onwards is the rest of the file unchanged.
    const std::string text = std::string(240, 'x') + "ccf_checksum 1\nformat width = 1\n";
    const std::string out = vexccf::signedBytes(text, u"t");
    EXPECT_TRUE(signedOk(out)) << out;
    EXPECT_EQ(out.rfind("ccf_checksum 0x", 0), 0u) << out;
    EXPECT_EQ(out.substr(23), "\nformat width = 1\n");
}

TEST(CcfTool, FilesThatCannotBeReadWholeOrDoNotParseAreNotSigned) {
    // A 300-character line, a missing equals sign and a boolean other than 0 or 1 each stop
    // signing with SignError.
    EXPECT_THROW(vexccf::signedBytes("format width = 1\n" + std::string(300, 'x') + "\n", u"t"), vexccf::SignError);
    EXPECT_THROW(vexccf::signedBytes("format width 1\n", u"t"), vexccf::SignError);
    EXPECT_THROW(vexccf::signedBytes("format interlace = 3\n", u"t"), vexccf::SignError);
    std::vector<std::string> notes;
    // A misspelt key does not stop signing: it is collected as a note in the optional vector,
    // giving the key, the line and "Mapping Error".
    EXPECT_NO_THROW(vexccf::signedBytes("format widht = 1\n", u"t", &notes));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "format widht: Parse error on Line [1]: Mapping Error");
}

TEST(CcfTool, SignFileRewritesInPlaceAndLeavesARefusedFileUntouched) {
    const std::string dir = vextest::makeSubDir("ccf_tool_sign");
    const std::string good = dir + "/good.ccf";
    const std::string bad = dir + "/bad.ccf";
    vextest::writeFile(good, "format name = \"x\"\n");
    const std::string badText = "format name = \"y\"\nformat width 3\n";
    vextest::writeFile(bad, badText);
    std::ostringstream out;
    // signFile returns 0 when it signs and nonzero for a refused or missing file; reasons are
    // written to out with the file name and line number.
    EXPECT_EQ(vexccf::signFile(good, out), 0) << out.str();
    EXPECT_TRUE(signedOk(vextest::readFile(good)));
    EXPECT_NE(vexccf::signFile(bad, out), 0);
    // The refused file keeps its exact original bytes.
    EXPECT_EQ(vextest::readFile(bad), badText);
    EXPECT_NE(out.str().find(bad + ": not signed: line 2: Equals not found"), std::string::npos) << out.str();
    EXPECT_NE(vexccf::signFile(dir + "/missing.ccf", out), 0);
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    // After all three calls the directory holds only good.ccf and bad.ccf, so nothing else was
    // created, not even for missing.ccf.
    EXPECT_EQ(files, 2u);
}

TEST(CcfTool, CheckReportsEveryProblemWithFileAndLine) {
    const std::string dir = vextest::makeSubDir("ccf_tool_check");
    const std::string f1 = dir + "/one.ccf";
    const std::string f2 = dir + "/two.ccf";
    const std::string f3 = dir + "/three.ccf";
    vextest::writeFile(f1, ccftest::withChecksum("format name = \"a\"\nformat widht = 1\nformat peltype = grey\n"));
    vextest::writeFile(f2, "format name = \"b\"\nccf_checksum 0x1\n");
    vextest::writeFile(f3, ccftest::withChecksum("format name = \"c\"\n"));
    std::ostringstream out;
    // The result counts files with problems: one.ccf with two notes, two.ccf with a bad checksum
    // and the unopenable none.ccf make 3, while three.ccf passes.
    EXPECT_EQ(vexccf::checkFiles({f1, f2, f3, dir + "/none.ccf"}, out), 3);
    const std::string r = out.str();
    EXPECT_NE(r.find(f1 + ":2: format widht: Parse error on Line [2]: Mapping Error"), std::string::npos) << r;
    EXPECT_NE(r.find(f1 + ":3: format peltype: Parse error on Line [3]: Bad Enum Value"), std::string::npos) << r;
    // The file is named once, at the front of the line.
    EXPECT_NE(r.find(f2 + ":2: Invalid Checksum\n"), std::string::npos) << r;
    // A mismatched checksum also gets a summary line in which the stored value is shown as 8 hex
    // digits, so 0x1 appears as 0x00000001.
    EXPECT_NE(r.find(f2 + ": checksum stored 0x00000001, computed 0x"), std::string::npos) << r;
    EXPECT_NE(r.find(f3 + ": OK (format \"c\")"), std::string::npos) << r;
    // An unopenable file is named once, with the reason.
    EXPECT_NE(r.find(dir + "/none.ccf: cannot be opened: "), std::string::npos) << r;
    // The second search starts one past the first match, so any second mention of none.ccf would
    // be found here.
    EXPECT_EQ(r.find("none.ccf", r.find("none.ccf") + 1), std::string::npos) << r;
}

// A line that stops the library's loading (no "=", a malformed value) does
// not stop the check: every problem is reported, in line order, the file
// named once per line, an unknown spelling with the spellings its key takes.
TEST(CcfTool, CheckGoesOnPastALineThatStopsTheLoading) {
    const std::string dir = vextest::makeSubDir("ccf_tool_every");
    const std::string f = dir + "/many.ccf";
    vextest::writeFile(f, "format name = \"a\"\n"
                          "format width 3\n"
                          "format peltype = grey\n"
                          "format interlace = 3\n"
                          "format widht = 1\n"
                          "ccf_checksum 0x1\n");
    std::ostringstream out;
    // Five problems in one file still count as one failing file.
    EXPECT_EQ(vexccf::checkFiles({f}, out), 1);
    const std::string r = out.str();
    const std::string expected[] = {
        f + ":2: Equals not found\n",
        f + ":3: format peltype: Parse error on Line [3]: Bad Enum Value (allowed: mono, RGBpacked, RGBplanar, UYVY, "
            "RAW8, UYYVYY, UYV, RGB24, RGBpacked16, mono16, RAW16, RGB48, mono10, mono12, mono16bigendian, BGR24)\n",
        f + ":4: Invalid value. Expected boolean; read: \"non 0/1 value\"\n",
        f + ":5: format widht: Parse error on Line [5]: Mapping Error\n",
        f + ":6: Invalid Checksum\n",
    };
    // at moves past each match, so every expected line must be found after the previous one, which
    // checks their order as well as their presence.
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = r.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "in:\n" << r;
        if (found != std::string::npos) at = found + line.size();
    }
    // Each line names the file once.
    for (size_t start = 0, end; (end = r.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = r.substr(start, end - start);
        // Searching from position 1 skips the path at the front of the line, so any further copy
        // of it on that line fails the check.
        EXPECT_EQ(line.find(f, 1), std::string::npos) << line;
    }
    // The library's own loading still stops at the first such line.
    const cc_ccfFileResult loading = cfProcessCameraConfigFile(plat::utf8ToUtf16(f), false);
    ASSERT_EQ(loading.issues.size(), 1u);
    EXPECT_EQ(loading.issues[0].line, 2);
    EXPECT_TRUE(loading.issues[0].fileSkipped);
}

TEST(CcfTool, TheCommandLineNeedsASubcommandAndGivesAnExitCode) {
    const std::string dir = vextest::makeSubDir("ccf_tool_cli");
    const std::string f = dir + "/x.ccf";
    vextest::writeFile(f, "format name = \"x\"\n");
    std::ostringstream out, err;
    // argv points into the strings held by args, which live as long as the lambda call, so the
    // pointers stay valid during run.
    auto run = [&](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return vexccf::run(static_cast<int>(argv.size()), argv.data(), out, err);
    };
    // With no subcommand run fails.
    EXPECT_NE(run({"vexccf"}), 0);
    // Before signing the file has no checksum line, so check fails; after sign, the same check
    // passes.
    EXPECT_NE(run({"vexccf", "check", f}), 0);
    EXPECT_EQ(run({"vexccf", "sign", f}), 0);
    EXPECT_EQ(run({"vexccf", "check", f}), 0);
}

} // namespace
