/*
 * Tests the message catalogues: registering a catalogue by base name, loading messages by numeric
 * id in the current language, switching and refusing languages, falling back when a language has
 * no catalogue, logging a catalogue file that cannot be loaded, and how catalogue files are
 * parsed. The fixture resets all catalogues and sets language 0x0409 before each test, and resets
 * again afterwards, so no registration or language setting carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/text/utf.h"
#include "std/except/errors.h"
#include "std/except/messages.h"
#include "tests/platform/sysinfo/scoped_env.h"
#include "tests/support/temp_env.h"

namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        cfResetMessageCataloguesForTest();
        cfSetMessageLanguage(0x0409);
    }
    void TearDown() override { cfResetMessageCataloguesForTest(); }
};

// Loads message id from the registered catalogues in the current language and converts it to UTF-8
// for comparison.
std::string text(uint32_t id) { return plat::utf16ToUtf8(cfLoadMessage(id)); }

} // namespace

TEST_F(Messages, LanguageSwitchChangesCatalogueTexts) {
    cfRegisterMessageCatalogue(u"vexqvl");
    EXPECT_EQ(text(2), "Acquisition timed out");
    cfSetMessageLanguage(0x0407);
    EXPECT_EQ(cfMessageLanguage(), 0x0407);
    EXPECT_EQ(plat::utf16ToUtf8(cfMessageLanguageAbbrev()), "DEU");
    // After the switch the same id 2 gives the text of the 0x0407 catalogue, written as escaped
    // UTF-8 bytes; switching back restores the first text.
    EXPECT_EQ(text(2), "Zeit\xC3\xBC" "berschreitung bei der Bildaufnahme");
    cfSetMessageLanguage(0x0409);
    EXPECT_EQ(text(2), "Acquisition timed out");
}

TEST_F(Messages, MissingLanguageFallsBackToEnglish) {
    cfRegisterMessageCatalogue(u"vexqvl");
    cfSetMessageLanguage(0x040C); // no French catalogue is shipped
    EXPECT_EQ(plat::utf16ToUtf8(cfMessageLanguageAbbrev()), "FRA");
    EXPECT_EQ(text(3), "The frame grabber is not responding");
}

TEST_F(Messages, UnknownLanguageIsRefusedAndLeavesTheLanguage) {
    cfSetMessageLanguage(0x0407);
    // 0x7FFF is refused with BadParams and the language stays 0x0407; setting the current id again
    // does not throw, and an empty base name is refused too.
    EXPECT_THROW(cfSetMessageLanguage(0x7FFF), ccDictionaryDefs::BadParams);
    EXPECT_EQ(cfMessageLanguage(), 0x0407);
    EXPECT_NO_THROW(cfSetMessageLanguage(0x0407)); // the current id again: nothing happens
    EXPECT_THROW(cfRegisterMessageCatalogue(u""), ccDictionaryDefs::BadParams);
}

TEST_F(Messages, MissingCatalogueIsLoggedAndReported) {
    const std::string log = std::getenv("VEXPLAT_EVENTLOG");
    // The event log is read before and after registering, so the record checked is exactly the
    // text this registration appended.
    const std::string before = vextest::readFile(log);
    cfRegisterMessageCatalogue(u"vexnocatalogue");
    const std::string after = vextest::readFile(log);
    ASSERT_GT(after.size(), before.size());
    const std::string record = after.substr(before.size());
    // rfind from position 0 checks a prefix: the record starts with the level, the source and the
    // message, then names the file tried, the base name with "ENU.dll" appended.
    EXPECT_EQ(record.rfind("ERROR\tVexora\tCan't load string resources: ", 0), 0u) << record;
    EXPECT_NE(record.find("vexnocatalogueENU.dll"), std::string::npos) << record;
    try {
        // The failure is also reported later: looking up id 5 throws BadParams naming the same
        // file.
        cfMessageCatalogueFor(5);
        FAIL();
    } catch (const ccStringLiteral::BadParams& e) {
        EXPECT_EQ(plat::utf16ToUtf8(e.message(false)),
                  "Unable to load resource dll for current language (vexnocatalogueENU.dll)");
    }
}

// A catalogue holds "<decimal id>\t<text>" lines: an id field with a sign,
// blanks or more than 32 bits names no message (it used to be read like
// "%d", so "-1" answered for 0xFFFFFFFF and 4294967298 for 2), and a file
// with "\r\n" line ends reads like one with "\n" ends (it used to be no
// catalogue at all, its header not matching).
TEST_F(Messages, CatalogueLinesAreReadAsTheFormatSays) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    struct File {
        const char* base;
        const char* bytes;
        std::vector<Case> cases;
    };
    // Expected results besides the comment above: the duplicate id 1 keeps its first text "one",
    // "00000000009" also names no message, 4294967295 is the largest id read, the last line
    // without a line end is still read, and an id not found gives an empty text.
    const std::vector<File> files{
        {"vexids",
         "VEXCAT 1\n-1\tsigned\n 7\tblank\n+5\tplus\n4294967298\twraps\n00000000009\tlong\n"
         "4294967295\tlast\n1\tone\n1\tsecond one\n3\tno line end",
         {{0xFFFFFFFFu, "last"}, {7, ""}, {5, ""}, {2, ""}, {9, ""}, {1, "one"}, {3, "no line end"}}},
        {"vexcrlf", "VEXCAT 1\r\n1\tone\r\n2\ttwo\r\n", {{1, "one"}, {2, "two"}}},
    };
    const std::string dir = vextest::makeSubDir("catalogue");
    vextest::ScopedEnv env;
    env.set("VEXORA_PATH", dir);
    for (const File& f : files) {
        // Each catalogue is written as base + "ENU.so" into the directory VEXORA_PATH names, then
        // registered by base name; the reset after each file lets the next one register from an
        // empty state.
        vextest::writeFile(dir + "/" + f.base + "ENU.so", f.bytes);
        cfRegisterMessageCatalogue(plat::utf8ToUtf16(f.base));
        for (const Case& c : f.cases) EXPECT_EQ(text(c.id), c.text) << f.base << " " << c.id;
        cfResetMessageCataloguesForTest();
    }
}
