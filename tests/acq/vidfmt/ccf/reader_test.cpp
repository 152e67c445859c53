// Reading configuration files into content lines, parsing the lines into a
// store, and the checksum.
#include <gtest/gtest.h>

#include "acq/vidfmt/ccf/ccf_reader.h"
#include "acq/vidfmt/ccf/checksum.h"
#include "acq/vidfmt/video_format.h"
#include "platform/text/utf.h"
#include "tests/acq/vidfmt/ccf/ccf_test_util.h"
#include "tests/support/temp_env.h"

namespace {

using ccftest::parseText;
using Lines = std::vector<std::u16string>;
using Numbers = std::vector<int32_t>;

// Reads text held in memory under the name "mem"; comments are collected only when keepComments is
// true.
cc_ccfFileInfoPH read(const std::string& text, bool keepComments = false) {
    return cc_ccfReader::readBytes(text, u"mem", keepComments);
}

struct LineCase {
    const char* what;
    std::string text;
    Lines lines;
    Numbers numbers;
};

// Each case gives the content lines left once comments and line ends are removed, with the file
// line number of each.
TEST(CcfLineReader, CommentsBlankLinesAndJoinedQuotesGiveTheContentLines) {
    const LineCase cases[] = {
        {"line comment cut", "format width = 5 // five\n", {u"format width = 5 "}, {1}},
        {"carriage return cut", "a b\r\nc d\rjunk\n", {u"a b", u"c d"}, {1, 2}},
        {"empty lines skipped, numbers kept", "\n\na\n\nb", {u"a", u"b"}, {3, 5}},
        {"a line of blanks is content", "   \n", {u"   "}, {1}},
        {"block comment over lines", "a /* x\ny\nz */ lost\nb\n", {u"a ", u"b"}, {1, 4}},
        {"block comment on one line, rest discarded", "a /* x */ format width = 3\n", {u"a "}, {1}},
        {"// wins over an earlier /*", "a /* b // c\nd\n", {u"a /* b ", u"d"}, {1, 2}},
        {"only a comment", "// x\n/* y */\n", {}, {}},
        {"// inside quotes still a comment", "format name = \"a//b\"\n", {u"format name = \"a"}, {1}},
        {"quote joined without separator", "format name = \"Acme\nCam\"\nformat width = 1\n",
         {u"format name = \"AcmeCam\"", u"format width = 1"}, {1, 3}},
        {"end of file inside a block comment", "a\n/* open\nb\n", {u"a"}, {1}},
        {"bytes widened as they are", "x \xE9\xFF\n", {u"x \u00E9\u00FF"}, {1}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const cc_ccfFileInfoPH info = read(c.text);
        EXPECT_EQ(info->lines, c.lines);
        EXPECT_EQ(info->lineNumbers, c.numbers);
    }
}

// Comments are keyed by the file line where they start, without the comment marks; a block comment
// keeps its inner line break.
TEST(CcfLineReader, CommentsAreKeptOnlyWhenAsked) {
    const std::string text = "// head\nformat width = 1 // tail\n/* a\nb */\n";
    EXPECT_TRUE(read(text)->comments.empty());
    const cc_ccfFileInfoPH info = read(text, true);
    EXPECT_EQ(info->comments.at(1), u" head");
    EXPECT_EQ(info->comments.at(2), u" tail");
    EXPECT_EQ(info->comments.at(3), u" a\nb ");
    // The parser takes the comment of the first line as the header comment.
    EXPECT_EQ(cc_ccfReader::parse(*info)->headerComment, u" head");
}

TEST(CcfLineReader, ALineOf255BytesIsReadAndOneOf256EndsTheReading) {
    const std::string base = "format name = \"";
    // The prefix is 15 bytes, so 239 x's plus the closing quote make 255 bytes; l256 has one more
    // x.
    const std::string l255 = base + std::string(255 - base.size() - 1, 'x') + "\"";
    const std::string l256 = base + std::string(256 - base.size() - 1, 'x') + "\"";
    ASSERT_EQ(l255.size(), 255u);
    ASSERT_EQ(l256.size(), 256u);

    cc_ccfFileInfoPH info = read(l255 + "\nformat width = 1\n");
    EXPECT_EQ(info->lines.size(), 2u);
    EXPECT_EQ(info->overlongLine, -1);
    // CR and LF are not part of the length, so a 255-byte line ended by CRLF still reads.
    info = read(l255 + "\r\nformat width = 1\r\n"); // the line end is not counted
    EXPECT_EQ(info->lines.size(), 2u);

    // A 256-byte line stops the reading. Lines before it stay, nothing after it is read, and
    // overlongLine gives its file line, here 2.
    info = read("format width = 1\n" + l256 + "\nformat height = 2\n");
    EXPECT_EQ(info->lines, Lines{u"format width = 1"});
    EXPECT_EQ(info->overlongLine, 2);
    // The limit also applies inside a block comment.
    info = read("a /* comment\n" + l256 + "\n*/ b\nc\n"); // also inside a block comment
    EXPECT_EQ(info->lines, Lines{u"a "});
    EXPECT_EQ(info->overlongLine, 2);
}

TEST(CcfLineReader, TheLastChecksumLineGivesTheStoredValue) {
    // Checksum lines are taken out of the content lines. The last one gives the stored value;
    // blanks before the value and a trailing comment are allowed, and that line's number is kept.
    cc_ccfFileInfoPH info = read("ccf_checksum 12\nformat width = 1\nccf_checksum   0xABCD // signed\n");
    EXPECT_EQ(info->lines, Lines{u"format width = 1"});
    EXPECT_EQ(info->storedChecksum, 0xABCDu);
    EXPECT_TRUE(info->checksumReadable);
    EXPECT_EQ(info->checksumLine, 3);

    // Without a checksum line the stored value is 0 and checksumLine is -1.
    info = read("format width = 1\n");
    EXPECT_EQ(info->storedChecksum, 0u);
    EXPECT_EQ(info->checksumLine, -1);

    // An unreadable value marks the checksum unreadable, and checksumHolds then fails.
    info = read("format width = 1\nccf_checksum zz\n");
    EXPECT_FALSE(info->checksumReadable);
    EXPECT_FALSE(cc_ccfReader::checksumHolds(*info));
}

TEST(CcfLineReader, AFileThatCannotBeOpenedOrHasATooLongPathIsAGeneralError) {
    const std::u16string missing = u"/nonexistent/dir/x.ccf";
    try {
        cc_ccfReader::readFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const cc_ccfReaderDefs::GeneralError& e) {
        EXPECT_EQ(e.errorCode(), 0x10005A31);
        // The message puts the reason in parentheses right after the path, with no space between.
        EXPECT_EQ(e.text(), u"File: " + missing + u"(couldn't be opened)");
    }
    // A path of 262 units is refused as too long.
    const std::u16string longPath = u"/" + std::u16string(261, u'a');
    try {
        cc_ccfReader::readFile(longPath);
        ADD_FAILURE() << "no error";
    } catch (const cc_ccfReaderDefs::GeneralError& e) {
        EXPECT_EQ(e.text(), u"File: " + longPath + u"(path too long)");
    }
}

// --- Parsing -------------------------------------------------------------------------

std::vector<cc_camCfgStore::Error> errorsOf(const cc_camCfgStore& s, const std::u16string& section) {
    auto it = s.errors().find(section);
    return it == s.errors().end() ? std::vector<cc_camCfgStore::Error>{} : it->second;
}

TEST(CcfParser, UnknownKeysAndSpellingsAreRecordedWithTheirLineAndParsingGoesOn) {
    // Unknown keys and spellings are recorded and parsing carries on to the following lines.
    const cc_camCfgStorePH s = parseText(
        "format widht = 5\n"                    // 1: unknown name
        "format width=640\n"                    // 2: name glued to "=": one word, no key
        "Format width = 1\n"                    // 3: sections compare exactly
        "format peltype = Mono\n"               // 4: spelling compares exactly
        "format height = 480\n"                 // 5
        "\n"
        "format name = \"multi\n"               // 7: joined with line 8
        "line\" \n"
        "format hd_polarity = sideways\n");     // 9
    const auto format = errorsOf(*s, u"format");
    ASSERT_EQ(format.size(), 4u);
    EXPECT_EQ(format[0].name, u"widht");
    // The message is ": Parse error on Line [n]: " followed by the reason.
    EXPECT_EQ(format[0].message, u": Parse error on Line [1]: Mapping Error");
    EXPECT_EQ(format[1].name, u"width=640");
    EXPECT_EQ(format[1].message, u": Parse error on Line [2]: Mapping Error");
    EXPECT_EQ(format[2].message, u": Parse error on Line [4]: Bad Enum Value");
    EXPECT_EQ(format[3].message, u": Parse error on Line [9]: Bad Enum Value");
    ASSERT_EQ(errorsOf(*s, u"Format").size(), 1u);
    EXPECT_FALSE(s->has(cc_ccfKey::peltype)); // a new entry is added only after its value parsed
    EXPECT_FALSE(s->has(cc_ccfKey::hd_polarity));
    // width is absent because "width=640" was read as one unknown name.
    EXPECT_FALSE(s->has(cc_ccfKey::width));
    int32_t h = 0;
    EXPECT_TRUE(s->read(cc_ccfKey::height, h));
    EXPECT_EQ(h, 480);
    std::u16string name;
    EXPECT_TRUE(s->read(cc_ccfKey::name, name));
    // The quoted name was joined across two file lines with nothing between.
    EXPECT_EQ(name, u"multiline");
}

TEST(CcfParser, AParseErrorWithoutALineLeavesTheLinePartOut) {
    cc_camCfgStore s;
    // A line of -1 leaves the "on Line [n]" part out.
    s.addParseError(u"format", u"x", -1, u"Mapping Error");
    EXPECT_EQ(errorsOf(s, u"format").at(0).message, u": Parse error: Mapping Error");
}

// A scalar key given again replaces the value, a timing key appends one point per line, and a bad
// spelling leaves the earlier value.
TEST(CcfParser, AKeyGivenTwiceKeepsTheSecondValueAndTimingKeysCollectPoints) {
    const cc_camCfgStorePH s = parseText(
        "format width = 1\nformat width = 2\n"
        "format vsync = 1 1.5\nformat vsync = 0 2.5\nformat vsync = 1 10\n"
        "format peltype = RGB24\nformat peltype = nonsense\n");
    int32_t w = 0;
    EXPECT_TRUE(s->read(cc_ccfKey::width, w));
    EXPECT_EQ(w, 2);
    const cc_camCfgEntryPH v = s->entry(cc_ccfKey::vsync);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->pointCount(), 3);
    EXPECT_EQ(v->vPoint(0), (cs_v_timingSpec{true, 1.5}));
    EXPECT_EQ(v->vPoint(1), (cs_v_timingSpec{false, 2.5}));
    EXPECT_EQ(v->vPoint(2), (cs_v_timingSpec{true, 10.0}));
    ce_pelType p = ce_pelType::none;
    EXPECT_TRUE(s->read(cc_ccfKey::peltype, p)); // the bad second spelling keeps the first value
    EXPECT_EQ(p, ce_pelType::RGB24);
}

TEST(CcfParser, BlanksAroundEqualsSemicolonsAndTrailingTextAreAccepted) {
    // Tabs and ';' separate words like blanks, a word after the value is ignored, and a line of
    // blanks yields nothing.
    const cc_camCfgStorePH s = parseText("  format\twidth \t=\t 7 trailing\n;format;height = 9x\n   \n");
    int32_t w = 0, h = 0;
    EXPECT_TRUE(s->read(cc_ccfKey::width, w));
    EXPECT_TRUE(s->read(cc_ccfKey::height, h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9); // "%d" ignores the letters after the digits
    EXPECT_EQ(s->errorCount(), 0u);
}

struct ThrowCase {
    const char* what;
    std::string text;
    int32_t code;
    std::u16string message;
    int32_t line;
};

// Missing equals signs and malformed values throw a cc_ccfException instead of being recorded, and
// parse writes the failing file line through the pointer.
TEST(CcfParser, MissingEqualsAndMalformedValuesThrowAndNameTheLine) {
    const ThrowCase cases[] = {
        {"no equals", "format width = 1\nformat height 480\n", 0x10005A0A, u"Equals not found", 2},
        {"nothing after the name", "format width\n", 0x10005A0A, u"Equals not found", 1},
        {"double with letters", "format pclk_frequency = 2.5MHz\n", 0x10005A09,
         u"Invalid value. Expected double; read: \"2.5MHz\"", 1},
        {"boolean 2", "\nformat interlace = 2\n", 0x10005A07, u"Invalid value. Expected boolean; read: \"non 0/1 value\"",
         2},
        {"unquoted string", "format name = Acme\n", 0x10005A06,
         u"Invalid value. Expected quoted string; read: \"Acme\"", 1},
        {"nothing after equals: the equals sign is the value", "format width =  \n", 0x10005A04,
         u"Invalid value. Expected integer; read: \"=\"", 1},
        {"timing point without position", "format hsync = 1\n", 0x10005A04,
         u"Invalid value. Expected integer; read: \"\"", 1},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.what);
        const cc_ccfFileInfoPH info = read(c.text);
        // Starting at -99 shows that the line really was written by parse.
        int32_t line = -99;
        try {
            cc_ccfReader::parse(*info, &line);
            ADD_FAILURE() << "no exception";
        } catch (const ccExceptionWithString& e) {
            EXPECT_NE(dynamic_cast<const cc_ccfException*>(&e), nullptr);
            EXPECT_EQ(e.errorCode(), c.code);
            EXPECT_EQ(e.text(), c.message);
            EXPECT_EQ(line, c.line);
        }
    }
}

// --- Checksum ------------------------------------------------------------------------

TEST(CcfChecksum, UnitsAreShiftedByTheirIndexAmongCountedUnitsSkippingBlanksAndTabs) {
    // 'a' 'b' 'c' 'd' 'e' at counted indexes 0..4: shifts 0, 8, 16, 24, 0.
    const uint32_t expected = 0x61u + (0x62u << 8) + (0x63u << 16) + (0x64u << 24) + 0x65u;
    EXPECT_EQ(cfCcfChecksum({u"a b", u"\tc", u"d e"}), expected);
    EXPECT_EQ(cfCcfChecksum({u"abcde"}), expected); // line breaks and blanks do not count
    EXPECT_NE(cfCcfChecksum({u"bacde"}), expected); // order does
    // An empty file sums to 0, which is why a stored 0 accepts a file of comments only.
    EXPECT_EQ(cfCcfChecksum({}), 0u);
    // Wrapping: 0xFF << 24 added twice overflows.
    std::u16string wide(8, u'\u00FF');
    // Eight units at counted indexes 0 to 7 use the shifts 0, 8, 16 and 24 twice, so the sum is 2
    // * 0xFFFFFFFF, kept to 32 bits as 0xFFFFFFFE.
    EXPECT_EQ(cfCcfChecksum({wide}), static_cast<uint32_t>(2ull * 0xFFFFFFFFull));
    // The line is written with eight upper-case hex digits.
    EXPECT_EQ(cfCcfChecksumLine(0x1a2b), u"ccf_checksum 0x00001A2B");
}

// A file passes when the stored value equals the sum of its content lines; the value FFFFFFFF also
// passes here without matching.
TEST(CcfChecksum, AFileIsAcceptedOnlyWithItsChecksumOrTheReservedValue) {
    const std::string text = "format name = \"x\"\nformat width = 1\n";
    EXPECT_FALSE(cc_ccfReader::checksumHolds(*read(text))); // no checksum line: checked against 0
    EXPECT_TRUE(cc_ccfReader::checksumHolds(*read(ccftest::withChecksum(text))));
    EXPECT_TRUE(cc_ccfReader::checksumHolds(*read(text + "ccf_checksum FFFFFFFF\n")));
    // A line after the checksum line changes the sum, so the file no longer passes.
    EXPECT_FALSE(cc_ccfReader::checksumHolds(*read(ccftest::withChecksum(text) + "format width = 2\n")));
    EXPECT_TRUE(cc_ccfReader::checksumHolds(*read("// only comments\n\nccf_checksum 0\n")));
}

// Processing a file with a wrong checksum keeps the parsed store but builds no format.
TEST(CcfChecksum, AMismatchIsRecordedUnderTheChecksumSectionAndBuildsNothing) {
    const std::string dir = vextest::makeSubDir("ccf_checksum");
    const std::string path = dir + "/bad.ccf";
    vextest::writeFile(path, "format name = \"CcfChecksumBad\"\nccf_checksum 0x1\n");
    const cc_ccfFileResult r = cfProcessCameraConfigFile(plat::utf8ToUtf16(path), true);
    EXPECT_FALSE(r.checksumOk);
    EXPECT_FALSE(r.formatBuilt);
    ASSERT_TRUE(r.store);
    // The mismatch is recorded under the section "ccf_checksum" with an empty name, and its
    // message starts with the path.
    const auto errors = errorsOf(*r.store, u"ccf_checksum");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].name, u"");
    EXPECT_EQ(errors[0].message, plat::utf8ToUtf16(path) + u": Invalid Checksum");
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_TRUE(r.issues[0].fileSkipped);
    // The issue points at the checksum line, the second line of the file.
    EXPECT_EQ(r.issues[0].line, 2);
    // No format of that name was registered.
    EXPECT_EQ(cfFindVideoFormat(u"CcfChecksumBad"), nullptr);
}

} // namespace
