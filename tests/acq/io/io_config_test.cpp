// The I/O configurations: every id's line table, the checks, counts, ids
// and clones.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "acq/io/io_config.h"

namespace {

// One expected configuration: its id and the exact sets of input and output line numbers its
// checks must accept.
struct Row {
    int32_t id;
    std::set<int> inputs, outputs;
};

// Inclusive at both ends: range(2, 7) gives {2, ..., 7}, six lines; when a exceeds b the set is
// empty.
std::set<int> range(int a, int b) {
    std::set<int> s;
    for (int n = a; n <= b; ++n) s.insert(n);
    return s;
}
// Union of two line sets; a is taken by value so table rows can be written as sums.
std::set<int> operator+(std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST(IOConfig, EveryIdAcceptsExactlyItsLines) {
    const std::set<int> evens8to14{8, 10, 12, 14};
    const std::vector<Row> table = {
        {1, range(0, 7), range(0, 7)},
        {2, range(0, 7), range(0, 7)},
        {3, range(2, 7), range(2, 7)},
        {4, range(0, 15), range(0, 19)},
        {6, range(0, 7), range(12, 19)},
        {7, range(0, 7), range(0, 19)},
        {8, {}, {0}},
        {9, range(0, 7), range(0, 7)},
        {10, range(0, 1), range(2, 7)},
        {11, range(0, 11), range(0, 11)},
        {12, std::set<int>{0, 1, 10, 11}, range(2, 9)},
        {13, range(0, 3), range(0, 3)},
        {14, range(0, 15), range(0, 15)},
        {15, range(0, 15), range(0, 15)},
        {16, range(0, 3) + evens8to14, range(4, 7) + std::set<int>{9, 11, 13, 15}},
        {17, range(0, 3) + evens8to14, range(4, 7) + std::set<int>{9, 11, 13, 15}},
        {18, range(0, 8) + evens8to14, range(4, 15)},
        {19, range(0, 8) + evens8to14, range(4, 15)},
        {26, range(8, 15), range(8, 15)},
        {27, evens8to14, std::set<int>{9, 11, 13, 15}},
        {28, evens8to14, range(8, 15)},
    };
    for (const Row& row : table) {
        const ccIOConfig* config = cfIOConfigById(row.id);
        ASSERT_NE(config, nullptr) << row.id;
        EXPECT_EQ(cfIOConfigId(*config), row.id);
        // The counts are the set sizes, e.g. id 16 has inputs 0-3 plus 8, 10, 12, 14, giving 8.
        EXPECT_EQ(config->numInputs(), static_cast<int32_t>(row.inputs.size())) << row.id;
        EXPECT_EQ(config->numOutputs(), static_cast<int32_t>(row.outputs.size())) << row.id;
        for (int line = 0; line < 40; ++line) {
            const auto l = static_cast<uint8_t>(line);
            if (row.inputs.count(line)) EXPECT_NO_THROW(config->checkInput(l)) << row.id << " in " << line;
            else EXPECT_THROW(config->checkInput(l), ccParallelIODefs::BadParams) << row.id << " in " << line;
            if (row.outputs.count(line)) EXPECT_NO_THROW(config->checkOutput(l)) << row.id << " out " << line;
            else EXPECT_THROW(config->checkOutput(l), ccParallelIODefs::BadParams) << row.id << " out " << line;
        }
        // clone returns a new owned object; the same id shows the same class, and a distinct
        // address shows it is not the shared instance.
        const std::unique_ptr<ccIOConfig> copy = config->clone();
        EXPECT_EQ(cfIOConfigId(*copy), row.id) << "a clone is of the same class";
        EXPECT_NE(copy.get(), config);
    }
}

// Id 5 throws Unspecified from every query, yet its id still maps back to 5.
TEST(IOConfig, LightControlThrowsUnspecifiedAndUnknownIdsGiveNone) {
    const ccIOConfig* light = cfIOConfigById(5);
    ASSERT_NE(light, nullptr);
    EXPECT_THROW(light->checkInput(0), ccParallelIODefs::Unspecified);
    EXPECT_THROW(light->checkOutput(0), ccParallelIODefs::Unspecified);
    EXPECT_THROW(light->numInputs(), ccParallelIODefs::Unspecified);
    EXPECT_THROW(light->numOutputs(), ccParallelIODefs::Unspecified);
    EXPECT_EQ(cfIOConfigId(*light), 5);
    // The two configurations derived from it override everything.
    EXPECT_NE(dynamic_cast<const ccIOLightControl2400*>(cfIOConfigById(6)), nullptr);
    // Id 8 accepts output 0 in the table above, so the derived class does not keep the Unspecified
    // throw.
    EXPECT_NO_THROW(cfIOConfigById(8)->checkOutput(0));
    // Ids missing from the table, including the gap 20-25, zero and negatives, give null.
    for (int32_t id : {0, 20, 21, 25, 29, -1, 1000}) EXPECT_EQ(cfIOConfigById(id), nullptr) << id;
}

} // namespace
