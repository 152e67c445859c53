/*
 * Tests getProfileString, which looks up a key in a section of an INI-style text file and returns
 * its value, or the default, cut to a buffer size. Each test writes the file into a folder made
 * for it, which SetUp names through VEXPLAT_WINDIR, and reads through get, which asks for
 * Pictra.INI with a 40-character buffer and the default "DEFAULT". The cases cover line syntax,
 * quoting, case rules, truncation, file naming, rereading, text encodings and how the folder is
 * chosen when VEXPLAT_WINDIR is unset.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/profile/profile.h"
#include "platform/text/utf.h"
#include "tests/platform/sysinfo/scoped_env.h"
#include "tests/support/temp_env.h"

using namespace plat;

namespace vextest {
namespace {

class ProfileTest : public ::testing::Test {
protected:
    // Relative profile names resolve in this folder while VEXPLAT_WINDIR points at it.
    void SetUp() override {
        windir_ = makeSubDir("windir");
        env_.set("VEXPLAT_WINDIR", windir_);
    }
    // buf counts the terminating character: a result holds at most buf - 1 characters.
    std::u16string get(std::u16string_view section, std::u16string_view key, size_t buf = 40,
                       std::u16string_view def = u"DEFAULT") {
        return getProfileString(section, key, def, buf, u"Pictra.INI");
    }

    std::string windir_;
    ScopedEnv env_;
};

// Covers the same key and section twice in different case, comments, a key before any section,
// quotes in each arrangement, extra '=' signs, an empty value, a line without '=' and blanks
// around names and values.
const char* const kPictra =
    "; settings of the suite\n"
    "GlobalKey=before any section\n"
    "[VexFrameGrabber]\n"
    "AcquisitionPoolSize = 512K \n"
    "acquisitionpoolsize=second wins never\n"
    "  ; Commented=yes\n"
    "Quoted=\"  spaced inside  \"\n"
    "Single='single'\n"
    "Mismatched=\"open'\n"
    "Nested=\"\"twice\"\"\n"
    "Lone=\"\n"
    "Inline=value ; not a comment\n"
    "Equals=a=b=c\n"
    "Empty=\n"
    "NoEqualsLine\n"
    "\tTabbed\t=\tt\t\n"
    "[ VexFrameGrabber2400D #0 ]\n"
    "IOConfig=external\n"
    "[VEXFRAMEGRABBER]\n"
    "OnlyInSecond=ignored\n"
    "AcquisitionPoolSize=ignored too\n";

TEST_F(ProfileTest, LookupRules) {
    writeFile(windir_ + "/Pictra.INI", kPictra);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    };
    // Each row is looked up with a 40-character buffer. For example, "AcquisitionPoolSize = 512K "
    // yields "512K" because blanks around key and value are trimmed, and the later lower-case
    // duplicate loses to the first.
    const Case cases[] = {
        {u"VexFrameGrabber", u"AcquisitionPoolSize", u"512K"},
        {u"vexframegrabber", u"ACQUISITIONPOOLSIZE", u"512K"},  // names without regard to case, first wins
        {u"VexFrameGrabber", u"Commented", u"DEFAULT"},          // comment line
        {u"VexFrameGrabber", u"; Commented", u"DEFAULT"},
        {u"VexFrameGrabber", u"Quoted", u"  spaced inside  "},   // one pair of quotes removed, inside kept
        {u"VexFrameGrabber", u"Single", u"single"},
        {u"VexFrameGrabber", u"Mismatched", u"\"open'"},
        {u"VexFrameGrabber", u"Nested", u"\"twice\""},
        {u"VexFrameGrabber", u"Lone", u"\""},
        {u"VexFrameGrabber", u"Inline", u"value ; not a comment"},
        {u"VexFrameGrabber", u"Equals", u"a=b=c"},
        {u"VexFrameGrabber", u"Empty", u""},                     // present but empty: not the default
        {u"VexFrameGrabber", u"NoEqualsLine", u"DEFAULT"},
        {u"VexFrameGrabber", u"Tabbed", u"t"},
        {u"VexFrameGrabber", u"Missing", u"DEFAULT"},
        {u"VexFrameGrabber", u"OnlyInSecond", u"DEFAULT"},       // a repeated section is not searched
        {u"VexFrameGrabber", u"GlobalKey", u"DEFAULT"},
        {u"VexFrameGrabber2400D #0", u"IOConfig", u"external"},  // blanks inside brackets dropped
        {u"VexFrameGrabber2400D #1", u"IOConfig", u"DEFAULT"},
        {u"NoSuchSection", u"AcquisitionPoolSize", u"DEFAULT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get(c.section, c.key), c.expected) << utf16ToUtf8(c.section) << " / " << utf16ToUtf8(c.key);
    }
}

// Buffer 40 leaves 39 'x'. The 61-character value needs 62 to fit whole, and 61 drops the final
// 'y'. Buffers 1 and 0 give an empty string, and the default is cut the same way: 5 gives "16MB".
TEST_F(ProfileTest, ValueAndDefaultAreCutToTheBuffer) {
    const std::string sixty(60, 'x');
    writeFile(windir_ + "/Pictra.INI", "[S]\nLong=" + sixty + "y\nShort=abc\n");
    EXPECT_EQ(get(u"S", u"Long", 40), std::u16string(39, u'x'));
    EXPECT_EQ(get(u"S", u"Long", 62), ascii16(sixty + "y"));
    EXPECT_EQ(get(u"S", u"Long", 61), ascii16(sixty));
    EXPECT_EQ(get(u"S", u"Short", 4), u"abc");
    EXPECT_EQ(get(u"S", u"Short", 3), u"ab");
    EXPECT_EQ(get(u"S", u"Short", 1), u"");
    EXPECT_EQ(get(u"S", u"Short", 0), u"");
    EXPECT_EQ(get(u"S", u"Absent", 5, u"16MB-default"), u"16MB");
}

// No file is written, so every lookup returns the default passed in.
TEST_F(ProfileTest, MissingFileGivesTheDefault) {
    EXPECT_EQ(get(u"VexFrameGrabber", u"AcquisitionPoolSize", 40, u"16MB"), u"16MB");
    EXPECT_EQ(get(u"VexFrameGrabber2400D #0", u"IOConfig", 40, u"Standard"), u"Standard");
}

// With only pictra.ini present, the name matches without regard to case; once the exact name
// exists, it is chosen over PICTRA.INI.
TEST_F(ProfileTest, FileNameMatchesExactlyFirstThenWithoutRegardToCase) {
    writeFile(windir_ + "/pictra.ini", "[S]\nK=lower\n");
    EXPECT_EQ(get(u"S", u"K"), u"lower");
    writeFile(windir_ + "/PICTRA.INI", "[S]\nK=upper\n");
    writeFile(windir_ + "/Pictra.INI", "[S]\nK=exact\n");
    EXPECT_EQ(get(u"S", u"K"), u"exact");
    // '?' is taken literally, so no file matches and the default comes back.
    EXPECT_EQ(getProfileString(u"S", u"K", u"d", 40, u"Pictra.IN?"), u"d") << "no wildcard lookup";
}

// The change is seen with no reload step, so nothing from the first read is reused.
TEST_F(ProfileTest, FileIsReadOnEveryCall) {
    writeFile(windir_ + "/Pictra.INI", "[S]\nK=1\n");
    EXPECT_EQ(get(u"S", u"K"), u"1");
    writeFile(windir_ + "/Pictra.INI", "[S]\nK=2\n");
    EXPECT_EQ(get(u"S", u"K"), u"2");
}

// A UTF-8 byte order mark is skipped, CRLF endings are removed, section and key match without
// regard to case, UTF-8 is decoded, and the last line counts without a newline.
TEST_F(ProfileTest, TextFormsOfTheFile) {
    writeFile(windir_ + "/Pictra.INI",
              "\xEF\xBB\xBF[S]\r\nK=crlf\r\nU=caf\xC3\xA9\r\nBad=\xFF\r\n[T]\r\nL=last line without newline");
    EXPECT_EQ(get(u"S", u"K"), u"crlf");
    EXPECT_EQ(get(u"s", u"u"), u"caf\u00e9");
    EXPECT_EQ(get(u"S", u"Bad"), u"\u00ff") << "a byte that is not UTF-8 is widened";
    EXPECT_EQ(get(u"T", u"L"), u"last line without newline");
}

// A name containing a slash or a backslash is used as a path instead of being looked up in the
// profile folder.
TEST_F(ProfileTest, PathsAndTheDefaultFolder) {
    const std::string other = makeSubDir("elsewhere");
    writeFile(other + "/my.ini", "[S]\nK=by path\n");
    EXPECT_EQ(getProfileString(u"S", u"K", u"d", 40, utf8ToUtf16(other + "/my.ini")), u"by path");
    std::string backslashed = other + "\\my.ini";
    EXPECT_EQ(getProfileString(u"S", u"K", u"d", 40, utf8ToUtf16(backslashed)), u"by path");

    // Without VEXPLAT_WINDIR, the folder is XDG_CONFIG_HOME/vexplat, and without that,
    // HOME/.config/vexplat; the last case only compares the path.
    const std::string config = makeSubDir("xdg-config");
    env_.unset("VEXPLAT_WINDIR");
    env_.set("XDG_CONFIG_HOME", config);
    EXPECT_EQ(profileDirectory(), utf8ToUtf16(config + "/vexplat"));
    writeFile(config + "/vexplat/Pictra.INI", "[S]\nK=from config\n");
    EXPECT_EQ(get(u"S", u"K"), u"from config");

    env_.unset("XDG_CONFIG_HOME");
    env_.set("HOME", "/home/someone");
    EXPECT_EQ(profileDirectory(), u"/home/someone/.config/vexplat");
}

} // namespace
} // namespace vextest
