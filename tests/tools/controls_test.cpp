// vexacq controls and the messages of --set: what a camera port offers,
// with the module's ranges and defaults in the units the user types, and
// values outside them refused in those units (no setting codes, no values
// in the library's units).
#include <gtest/gtest.h>

#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::Json;
using toolrig::Result;
using toolrig::Rig;

const char* const kMono = "Sim Mono 640x480";

class VexacqControls : public ::testing::Test {
protected:
    // gtest builds the fixture anew for each test, so a sim configuration set in one test does not
    // carry into another.
    Rig rig{"vexacq-controls"};
};

TEST_F(VexacqControls, ListsEverySettingWithTheModulesRangeAndDefaultInTheUsersUnits) {
    const Result r = rig.run({"controls", "--format", kMono});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole text is compared, so any change of column width, order, unit or wording shows.
    EXPECT_EQ(r.out,
              "setting          type      unit  minimum  maximum   default  current\n"
              "exposure         number    ms    0.01     10000     5        5\n"
              "timeout          number    s     above 0  no limit  10       10\n"
              "settling         number    ms    0        1000      0        0\n"
              "contrast         number    -     0        1         0.6      0.6\n"
              "brightness       number    -     0        1         0.4      0.4\n"
              "strobe           on/off    -     off      on        off      off\n"
              "strobe-duration  number    ms    0.001    10        0.02     0.02\n"
              "strobe-delay     number    ms    0        100       0        0\n"
              "strobe-polarity  high/low  -     low      high      high     high\n"
              "bandwidth        number    -     0        1         1        1\n"
              "test-pattern     integer   -     0        15        0        0\n");
}

TEST_F(VexacqControls, JsonGivesNumbersAndTheSettingsTheModuleDoesNotPublishAsNull) {
    // settings_omit keeps one setting from being published, and setting.1000 gives the exposure a
    // range in the library's units: 0.001 to 2 s with default 0.01 s, which the tool reports as 1,
    // 2000 and 10 ms below.
    rig.setSimConfigText("[fifo]\nsettings_omit = 1018\nsetting.1000 = 0.001, 2, 0.01, 0\n");
    const Result r = rig.run({"controls", "--format", kMono, "--port", "1", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json doc = toolrig::parseJson(r.out);
    EXPECT_EQ(doc["port"].number, 1);
    const Json& controls = doc["controls"];
    // All 11 rows remain: the setting the module no longer publishes stays in the list, with null
    // fields instead of numbers.
    ASSERT_EQ(controls.size(), 11u);
    const Json& exposure = controls[0];
    EXPECT_EQ(exposure["name"].text, "exposure");
    EXPECT_EQ(exposure["unit"].text, "ms");
    EXPECT_DOUBLE_EQ(exposure["minimum"].number, 1);
    EXPECT_DOUBLE_EQ(exposure["maximum"].number, 2000);
    EXPECT_DOUBLE_EQ(exposure["default"].number, 10);
    // timeout has no upper limit, which the JSON gives as null and the text table as "no limit".
    EXPECT_EQ(controls[1]["maximum"].kind, Json::Null) << "no limit";
    EXPECT_EQ(controls[5]["type"].text, "on/off");
    EXPECT_EQ(controls[5]["current"].text, "off");
    const Json& bandwidth = controls[9];
    EXPECT_EQ(bandwidth["name"].text, "bandwidth");
    EXPECT_EQ(bandwidth["minimum"].kind, Json::Null);
    EXPECT_EQ(bandwidth["default"].kind, Json::Null);
    // The unpublished setting still has a current value, but no minimum or default.
    EXPECT_EQ(bandwidth["current"].kind, Json::Number);
}

// Each refusal quotes the value as typed and the range in the user's unit, e.g. 0.001 falls below
// the 0.01 ms minimum; test-pattern has no unit, so none is printed.
TEST_F(VexacqControls, ValuesOutsideTheRangeAreRefusedInTheUnitsTyped) {
    const struct {
        const char* set;
        const char* line;
    } cases[] = {
        {"exposure=20000", "vexacq: exposure=20000 is outside the camera's range 0.01 to 10000 ms\n"},
        {"exposure=0.001", "vexacq: exposure=0.001 is outside the camera's range 0.01 to 10000 ms\n"},
        {"strobe-delay=250", "vexacq: strobe-delay=250 is outside the camera's range 0 to 100 ms\n"},
        {"test-pattern=99", "vexacq: test-pattern=99 is outside the camera's range 0 to 15\n"},
        {"timeout=-1", "vexacq: bad value '-1' for timeout: want a number above 0 (s), or inf or none for no "
                       "limit\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const Result r = rig.run({"settings", "show", "--format", kMono, "--set", c.set});
        // Every refused value ends the run with exit code 2.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.line);
    }
    // No limit is a value of its own.
    for (const char* none : {"timeout=none", "timeout=inf"}) {
        const Result r = rig.run({"settings", "show", "--format", kMono, "--set", none, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Either spelling gives a null timeout in the JSON.
        EXPECT_EQ(toolrig::parseJson(r.out)["settings"]["timeout"].kind, Json::Null);
    }
}

} // namespace
