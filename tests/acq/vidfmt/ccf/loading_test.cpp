// Finding configuration files along the search path and loading them at the
// first lookup. Loading happens once per process, so those tests run alone
// (as ctest runs them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "acq/vidfmt/ccf/ccf_reader.h"
#include "acq/vidfmt/video_format.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/acq/vidfmt/ccf/ccf_test_util.h"
#include "tests/support/temp_env.h"
#include "tools/ccftool/ccf_tool.h"

namespace {

using ccftest::withChecksum;

// Sets the two search path variables for one test and restores them after.
class SearchPath {
public:
    // Saves both variables before overwriting them. An absent user path unsets VEXORA_PATH, so
    // only the system folders are searched.
    SearchPath(const std::string& system, const std::optional<std::string>& user) {
        save("VEXORA_SYSTEM_PATH", saved_[0]);
        save("VEXORA_PATH", saved_[1]);
        ::setenv("VEXORA_SYSTEM_PATH", system.c_str(), 1);
        if (user) ::setenv("VEXORA_PATH", user->c_str(), 1);
        else ::unsetenv("VEXORA_PATH");
    }
    // Restores each variable and removes those that were unset before, so later tests see the
    // starting environment.
    ~SearchPath() {
        restore("VEXORA_SYSTEM_PATH", saved_[0]);
        restore("VEXORA_PATH", saved_[1]);
    }

private:
    // Leaves the optional empty when the variable is unset, which restore then turns back into an
    // unset.
    static void save(const char* name, std::optional<std::string>& to) {
        if (const char* v = std::getenv(name)) to = v;
    }
    static void restore(const char* name, const std::optional<std::string>& from) {
        if (from) ::setenv(name, from->c_str(), 1);
        else ::unsetenv(name);
    }
    // Index 0 holds the system path, index 1 the user path.
    std::optional<std::string> saved_[2];
};

std::vector<std::string> fileNames(const std::vector<std::u16string>& paths) {
    std::vector<std::string> out;
    // Keeps only the part after the last '/'. With no slash, find_last_of gives npos, and npos + 1
    // wraps to 0, so the whole string is kept.
    for (const auto& p : paths) out.push_back(plat::utf16ToUtf8(p.substr(p.find_last_of(u'/') + 1)));
    return out;
}

// A file that names a format and ends with a matching checksum line, so loading accepts it.
std::string validFile(const std::string& name, const std::string& body = {}) {
    return withChecksum("format name = \"" + name + "\"\n" + body);
}

// The search stops at the first folder holding at least one file with the .ccf extension, matched
// without regard to case; .ccfx and .ccf.bak do not count.
TEST(CcfDiscovery, TheFirstFolderWithFilesWinsAndOnlyTheCcfExtensionCounts) {
    const std::string empty = vextest::makeSubDir("ccf_disc_empty");
    const std::string a = vextest::makeSubDir("ccf_disc_a");
    const std::string b = vextest::makeSubDir("ccf_disc_b");
    vextest::writeFile(empty + "/x.ccfx", "x");
    vextest::writeFile(empty + "/notes.txt", "x");
    vextest::writeFile(a + "/b.ccf", "x");
    vextest::writeFile(a + "/A.CCF", "x");
    vextest::writeFile(a + "/c.ccfx", "x");
    vextest::writeFile(a + "/d.ccf.bak", "x");
    vextest::writeFile(b + "/late.ccf", "x");
    {
        // The system path is split on ';' and searched before the user path. The first folder has
        // no .ccf file, so a is used and b is never reached.
        SearchPath path(empty + ";" + a, b);
        // The found names come back with A.CCF before b.ccf.
        EXPECT_EQ(fileNames(cc_ccfReader::findFiles()), (std::vector<std::string>{"A.CCF", "b.ccf"}));
    }
    {
        // When no system folder holds files, the user folder is searched next.
        SearchPath path(empty, b); // only the user folder has files
        EXPECT_EQ(fileNames(cc_ccfReader::findFiles()), std::vector<std::string>{"late.ccf"});
    }
    {
        // The leading ';' makes an empty element, which is skipped.
        SearchPath path(";" + empty, std::nullopt); // an empty element is no folder
        EXPECT_TRUE(cc_ccfReader::findFiles().empty());
    }
    {
        // A trailing '/' on the folder does not double the separator in the found paths.
        SearchPath path(a + "/", std::nullopt); // separators normalised; the full path is kept
        const auto found = cc_ccfReader::findFiles();
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(plat::utf16ToUtf8(found[0]), a + "/A.CCF");
    }
}

// Loading runs at the first lookup that needs it and reads the files of the winning folder. Bad
// files are reported and skipped while the rest still load.
TEST(CcfLoading, TheFirstLookupLoadsGoodFilesAndReportsAndSkipsBadOnes) {
    SIMRIG_SCENARIO();
    const std::string none = vextest::makeSubDir("ccf_load_none");
    const std::string dir = vextest::makeSubDir("ccf_load");
    const std::string later = vextest::makeSubDir("ccf_load_later");
    vextest::writeFile(none + "/skip.ccfx", validFile("CcfLoad Ccfx"));
    vextest::writeFile(dir + "/a_bad_parse.ccf",
                       withChecksum("format name = \"CcfLoad BadParse\"\nformat width = 5\nformat height 480\n"));
    vextest::writeFile(dir + "/b_bad_sum.ccf", "format name = \"CcfLoad BadSum\"\nccf_checksum 0x12345678\n");
    // The misspelled key is reported but does not skip the file, so width 320 still applies.
    vextest::writeFile(dir + "/c_good.ccf", validFile("CcfLoad Good", "format widht = 3\nformat width = 320\n"));
    vextest::writeFile(dir + "/d_dup.ccf", validFile("CcfLoad Dup", "format width = 1\n"));
    // Both files name the same format, and the one read later replaces the earlier one.
    vextest::writeFile(dir + "/e_dup.ccf", validFile("CcfLoad Dup", "format width = 2\n"));
    // Bytes that are not a configuration file make the loader skip this file with at least one
    // issue.
    vextest::writeFile(dir + "/f_binary.ccf", std::string("\x00\x01\xFE\xFF\n\x7F\x80", 7));
    vextest::writeFile(dir + "/g_after.ccf", validFile("CcfLoad After"));
    vextest::writeFile(later + "/never.ccf", validFile("CcfLoad Never"));
    ::setenv("VEXORA_SYSTEM_PATH", (none + ";" + dir).c_str(), 1);
    ::setenv("VEXORA_PATH", later.c_str(), 1);
    ::unsetenv("VEXORA_DISALLOW_CCF_READING");

    // A lookup that does not load finds nothing, because no file has been read yet.
    EXPECT_EQ(cfFindVideoFormat(u"CcfLoad Good"), nullptr); // not read before the first loading lookup
    // This lookup starts the loading.
    ccStdVideoFormat& good = cfGetVideoFormat(u"CcfLoad Good");
    EXPECT_EQ(good.record()->basics->width, 320u);
    EXPECT_TRUE(good.fromCameraConfigFile());
    EXPECT_EQ(cfGetVideoFormat(u"CcfLoad Dup").record()->basics->width, 2u); // the later file wins
    EXPECT_NO_THROW(cfGetVideoFormat(u"CcfLoad After")); // files after the bad ones still load
    EXPECT_THROW(cfGetVideoFormat(u"CcfLoad BadParse"), ccVideoFormatDefs::NotFound);
    EXPECT_THROW(cfGetVideoFormat(u"CcfLoad BadSum"), ccVideoFormatDefs::NotFound);
    EXPECT_THROW(cfGetVideoFormat(u"CcfLoad Never"), ccVideoFormatDefs::NotFound);
    EXPECT_THROW(cfGetVideoFormat(u"CcfLoad Ccfx"), ccVideoFormatDefs::NotFound);

    // The issues of the last loading, each with path, file line, reason and whether the file was
    // skipped.
    const std::vector<cc_ccfIssue> issues = cfLastCameraConfigIssues();
    auto find = [&](const std::string& file) -> const cc_ccfIssue* {
        for (const cc_ccfIssue& i : issues)
            if (plat::utf16ToUtf8(i.path) == dir + "/" + file) return &i;
        return nullptr;
    };
    const cc_ccfIssue* parse = find("a_bad_parse.ccf");
    ASSERT_NE(parse, nullptr);
    EXPECT_EQ(parse->line, 3);
    EXPECT_EQ(parse->reason, u"Equals not found");
    EXPECT_TRUE(parse->fileSkipped);
    const cc_ccfIssue* sum = find("b_bad_sum.ccf");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->reason, plat::utf8ToUtf16(dir) + u"/b_bad_sum.ccf: Invalid Checksum");
    EXPECT_TRUE(sum->fileSkipped);
    const cc_ccfIssue* mapping = find("c_good.ccf");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->line, 2);
    EXPECT_EQ(mapping->reason, u"format widht: Parse error on Line [2]: Mapping Error");
    EXPECT_FALSE(mapping->fileSkipped);
    bool binarySkipped = false;
    for (const cc_ccfIssue& i : issues)
        if (plat::utf16ToUtf8(i.path) == dir + "/f_binary.ccf") binarySkipped = binarySkipped || i.fileSkipped;
    EXPECT_TRUE(binarySkipped);

    // The event log names the file and the line.
    const std::string log = vextest::readFile(std::getenv("VEXPLAT_EVENTLOG"));
    EXPECT_NE(log.find("File " + dir + "/a_bad_parse.ccf, line 3: Equals not found"), std::string::npos) << log;
    EXPECT_NE(log.find("b_bad_sum.ccf: Invalid Checksum"), std::string::npos);

    // A later file the loading did not see is not read again.
    vextest::writeFile(dir + "/h_new.ccf", validFile("CcfLoad New"));
    // Loading has already happened in this process, so a file added afterwards is not read.
    EXPECT_THROW(cfGetVideoFormat(u"CcfLoad New"), ccVideoFormatDefs::NotFound);
}

// signFile rewrites the placeholder checksum line so the file loads; checkFiles prints one report
// line per file.
TEST(CcfLoading, AFileSignedByTheToolIsAcceptedAndCheckReportsABrokenOne) {
    SIMRIG_SCENARIO();
    const std::string dir = vextest::makeSubDir("ccf_tool_load");
    const std::string good = dir + "/signed.ccf";
    const std::string broken = dir + "/broken.ccf";
    vextest::writeFile(good, "// camera\nformat name = \"CcfTool Signed\"\nformat width = 1024\nccf_checksum 0x0\n");
    vextest::writeFile(broken, "format name = \"CcfTool Broken\"\nformat interlace = 2\n");
    std::ostringstream out;
    ASSERT_EQ(vexccf::signFile(good, out), 0) << out.str();
    std::ostringstream report;
    EXPECT_EQ(vexccf::checkFiles({good, broken}, report), 1);
    // A broken file is reported as path, file line and the value error.
    EXPECT_NE(report.str().find(broken + ":2: Invalid value. Expected boolean"), std::string::npos) << report.str();
    EXPECT_NE(report.str().find(good + ": OK"), std::string::npos) << report.str();

    ::setenv("VEXORA_SYSTEM_PATH", dir.c_str(), 1);
    ::unsetenv("VEXORA_PATH");
    EXPECT_EQ(cfGetVideoFormat(u"CcfTool Signed").record()->basics->width, 1024u);
    EXPECT_THROW(cfGetVideoFormat(u"CcfTool Broken"), ccVideoFormatDefs::NotFound);
}

} // namespace
