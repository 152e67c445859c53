// The result-code table and the server's message catalogues say the same:
// every row of the table is in both catalogues with its texts, and every
// entry of a catalogue is a row of the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "platform/text/utf.h"
#include "tests/support/temp_env.h"
#include "vexcore/result_codes.h"

namespace {

// One row as the VEX_RESULT_CODES list expands it: the code's name as text, its numeric id, and
// its English and German message.
struct Row {
    const char* name;
    uint32_t id;
    std::u16string english, german;
};

// Built once, on the first call, by the static local's initialiser lambda; later calls return the
// same map, so the duplicate-id check below reports only during that first call.
const std::map<uint32_t, Row>& table() {
    static const std::map<uint32_t, Row> rows = [] {
        std::map<uint32_t, Row> m;
// Each expansion of the list adds one row keyed by id; #name turns the code's identifier into text
// for messages, and a repeated id fails the test while the first row stays in the map.
#define VEX_ROW(name, id, en, de) EXPECT_TRUE(m.emplace(id, Row{#name, id, en, de}).second) << #name " repeats an id";
        VEX_RESULT_CODES(VEX_ROW)
#undef VEX_ROW
        return m;
    }();
    return rows;
}

// A catalogue source: "VEXCAT 1", then one "<decimal id>\t<text>" per line.
std::map<uint32_t, std::u16string> readCatalogue(const std::string& language) {
    // The language code is spliced into the file name, e.g. "DEU" gives <source
    // dir>/server/catalogues/vexx2400dDEU.txt.
    const std::string path = std::string(VEX_SOURCE_DIR) + "/server/catalogues/vexx2400d" + language + ".txt";
    std::istringstream in(vextest::readFile(path));
    std::map<uint32_t, std::u16string> entries;
    std::string line;
    EXPECT_TRUE(std::getline(in, line)) << path << " is empty";
    EXPECT_EQ(line, "VEXCAT 1");
    while (std::getline(in, line)) {
        // Blank lines are tolerated anywhere after the header.
        if (line.empty()) continue;
        const size_t tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << path << ": " << line;
        // A line without a tab is reported above and skipped, so no id is parsed from it.
        if (tab == std::string::npos) continue;
        // std::stoul reads the decimal id before the tab and throws on text that does not start
        // with a number.
        const uint32_t id = static_cast<uint32_t>(std::stoul(line.substr(0, tab)));
        // The text after the tab is kept as UTF-16 to match the table's strings; a repeated id
        // fails and keeps its first text.
        EXPECT_TRUE(entries.emplace(id, plat::utf8ToUtf16(line.substr(tab + 1))).second) << path << " repeats " << id;
    }
    return entries;
}

TEST(ResultCodes, TheTableAndBothCataloguesHoldTheSameCodesAndTexts) {
    ASSERT_FALSE(table().empty());
    // ENU is compared with each row's English text and DEU with its German text.
    for (const auto& [language, german] : {std::pair{"ENU", false}, std::pair{"DEU", true}}) {
        SCOPED_TRACE(language);
        const auto catalogue = readCatalogue(language);
        for (const auto& [id, row] : table()) {
            const auto found = catalogue.find(id);
            if (found == catalogue.end()) {
                ADD_FAILURE() << row.name << " is not in the catalogue";
                continue;
            }
            // Both sides are converted to UTF-8 so a mismatch prints readable text.
            EXPECT_EQ(plat::utf16ToUtf8(found->second), plat::utf16ToUtf8(german ? row.german : row.english))
                << row.name;
        }
        // The reverse direction: a catalogue id with no table row is reported with its text.
        for (const auto& [id, text] : catalogue)
            EXPECT_TRUE(table().count(id)) << "the catalogue's " << id << " (" << plat::utf16ToUtf8(text)
                                           << ") has no row in the table";
    }
}

} // namespace
