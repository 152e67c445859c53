// The output helpers of vexacq: JSON text that reads back, misuse refused,
// and aligned tables.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "tests/tools/support/tool_rig.h"
#include "tools/common/output.h"

namespace {

// Each text is written as the only value of an object and parsed back, so the test proves escaping
// and reading are exact inverses. The parser passes bytes of 0x80 and above through unchanged.
TEST(VexacqOutput, JsonStringsReadBackExactly) {
    // The NUL text needs its explicit length of 13 because building a string from a C string stops
    // at the first zero byte. The last literal is split before "e" because e is a hex digit and
    // would otherwise extend the \x9F escape.
    const std::string texts[] = {"", "plain", "quote \" and backslash \\", "tab\tnew line\nreturn\r",
                                 std::string("nul \0 and \x01\x1f\x7f", 13), "gr\xC3\xB6\xC3\x9F" "e"};
    for (const std::string& t : texts) {
        std::ostringstream out;
        vextool::JsonWriter json(out);
        json.beginObject().key("k").str(t).endObject();
        EXPECT_TRUE(json.done());
        const toolrig::Json doc = toolrig::parseJson(out.str());
        EXPECT_EQ(doc["k"].text, t) << out.str();
    }
}

TEST(VexacqOutput, JsonNestingNumbersAndLiterals) {
    std::ostringstream out;
    vextool::JsonWriter json(out);
    json.beginObject();
    json.key("empty").beginArray().endArray();
    json.key("none").beginObject().endObject();
    // 1.0 / 0.0 is infinity, which JSON has no number for, so the test expects the writer to put
    // null in its place.
    json.key("n").num(int64_t{-42}).key("x").num(0.25).key("inf").num(1.0 / 0.0);
    json.key("codes").numbers({1, 4, 12}).key("t").boolean(true).key("z").null();
    json.endObject();
    const toolrig::Json doc = toolrig::parseJson(out.str());
    EXPECT_EQ(doc["empty"].kind, toolrig::Json::Array);
    EXPECT_EQ(doc["empty"].size(), 0u);
    EXPECT_EQ(doc["none"].kind, toolrig::Json::Object);
    EXPECT_EQ(doc["n"].number, -42);
    EXPECT_EQ(doc["x"].number, 0.25);
    EXPECT_EQ(doc["inf"].kind, toolrig::Json::Null) << "not a JSON number";
    EXPECT_EQ(doc["codes"].size(), 3u);
    EXPECT_EQ(doc["codes"][2].number, 12);
    EXPECT_TRUE(doc["t"].boolean);
    EXPECT_EQ(doc["z"].kind, toolrig::Json::Null);
    EXPECT_EQ(out.str().back(), '\n');
}

// After each throw the test keeps using the same writer, so a refused call must leave its state
// unchanged. For example, key("k") is still accepted after two refused calls.
TEST(VexacqOutput, JsonMisuseIsRefused) {
    std::ostringstream out;
    {
        vextool::JsonWriter json(out);
        json.beginObject();
        EXPECT_THROW(json.str("no key"), std::logic_error);
        EXPECT_THROW(json.endArray(), std::logic_error);
        json.key("k");
        EXPECT_THROW(json.key("second key"), std::logic_error);
        EXPECT_THROW(json.endObject(), std::logic_error) << "a key without value";
    }
    {
        vextool::JsonWriter json(out);
        EXPECT_THROW(json.key("outside"), std::logic_error);
        json.beginArray().endArray();
        EXPECT_THROW(json.num(int64_t{1}), std::logic_error) << "a second document";
    }
}

TEST(VexacqOutput, TablesAlignColumnsByCharactersAndHideControlCharacters) {
    // The column widths are 2, 8 and 4 characters ("22", "tab?here", "last"), with two blanks
    // between columns. The non-ASCII name counts as 5 characters though it is 7 bytes, and the tab
    // prints as '?'. The last column and the short row get no trailing blanks.
    vextool::Table table({"a", "name", "last"});
    table.add({"1", "gr\xC3\xB6\xC3\x9F" "e", "x"});
    table.add({"22", "tab\there"});
    std::ostringstream out;
    table.print(out);
    EXPECT_EQ(out.str(),
              "a   name      last\n"
              "1   gr\xC3\xB6\xC3\x9F" "e     x\n"
              "22  tab?here\n");
}

} // namespace
