// The module's configuration text: what each line gives, and a clear error
// (naming the source and line) for every bad one.
#include <gtest/gtest.h>

#include "genicam/src/config.h"

namespace {

using vexgc::CameraEntry;
using vexgc::parseConfig;

// One table row: a configuration text, a fragment its error must contain (null when the text must
// parse), and the camera count, which is checked only for good texts.
struct Case {
    const char* text;
    const char* error; // a part of the error, or null when the text is good
    size_t cameras;
};

// Parsing only: no entry is opened here (no discovery, no device id looked up).
TEST(GenicamConfig, LinesGiveCamerasOrNamedErrors) {
    const Case cases[] = {
        {"", nullptr, 0},
        {"# nothing but a comment\n\n", nullptr, 0},
        {"camera = fake", nullptr, 1},
        {"camera = fake CAM7\ncamera = gige 127.0.0.1\ncamera = id CAM-123\ncamera = auto", nullptr, 4},
        {"buffers = 16\ncamera = fake # trailing comment", nullptr, 1},
        {"camera = gige", "line 1: camera = gige needs an IPv4 address", 0},
        {"camera = fake\ncamera = gige 300.1.1.1", "line 2: \"300.1.1.1\" is not an IPv4 address", 0},
        {"camera = id", "needs a device id", 0},
        {"camera = auto now", "camera = auto takes no value", 0},
        {"camera = usb 1", "unknown camera kind \"usb\"", 0},
        {"camera = fake A B", "at most one value", 0},
        {"camera = fake SERIALTOOLONG1234", "longer than 15 characters", 0},
        {"buffers = 1", "buffers must be 2..64", 0},
        {"buffers = 8x", "buffers must be 2..64", 0},
        {"exposure = 3", "unknown key \"exposure\"", 0},
        {"camera fake", "expected key = value", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The second argument names the source, and an error must begin with that name, so "test"
        // is what the prefix check below looks for.
        auto cfg = parseConfig(c.text, "test");
        if (c.error == nullptr) {
            EXPECT_EQ(cfg.error, "");
            EXPECT_EQ(cfg.cameras.size(), c.cameras);
        } else {
            EXPECT_NE(cfg.error.find(c.error), std::string::npos) << cfg.error;
            // rfind starting at position 0 can only match at the start, so a result of 0 means the
            // error begins with "test line ".
            EXPECT_EQ(cfg.error.rfind("test line ", 0), 0u) << cfg.error;
        }
    }
}

TEST(GenicamConfig, EntriesKeepKindValueAndLine) {
    auto cfg = parseConfig("buffers = 4\ncamera = fake\ncamera = gige 127.0.0.1\ncamera = id GV-01", "t");
    ASSERT_EQ(cfg.error, "");
    EXPECT_EQ(cfg.buffers, 4);
    ASSERT_EQ(cfg.cameras.size(), 3u);
    EXPECT_EQ(cfg.cameras[0].kind, CameraEntry::Fake);
    EXPECT_EQ(cfg.cameras[0].value, "GC0001"); // the default serial
    EXPECT_EQ(cfg.cameras[0].line, 2);
    EXPECT_EQ(cfg.cameras[1].kind, CameraEntry::GigE);
    EXPECT_EQ(cfg.cameras[1].value, "127.0.0.1");
    EXPECT_EQ(cfg.cameras[2].kind, CameraEntry::DeviceId);
    EXPECT_EQ(cfg.cameras[2].value, "GV-01");
}

// EXPECT failures are not fatal, so each unsetenv still runs and later tests see neither variable.
// Having both variables set is reported before the missing file is noticed. With neither set, the
// result has no error, no cameras and the source none.
TEST(GenicamConfig, BothVariablesAreAnError) {
    ::setenv("VEXGENICAM_CONFIG", "/nonexistent", 1);
    ::setenv("VEXGENICAM_CONFIG_TEXT", "camera = fake", 1);
    auto cfg = vexgc::loadConfig();
    EXPECT_NE(cfg.error.find("both VEXGENICAM_CONFIG and VEXGENICAM_CONFIG_TEXT"), std::string::npos);
    ::unsetenv("VEXGENICAM_CONFIG_TEXT");
    cfg = vexgc::loadConfig();
    EXPECT_EQ(cfg.error, "cannot read VEXGENICAM_CONFIG file /nonexistent");
    ::unsetenv("VEXGENICAM_CONFIG");
    cfg = vexgc::loadConfig();
    EXPECT_EQ(cfg.error, "");
    EXPECT_EQ(cfg.source, "none");
    EXPECT_TRUE(cfg.cameras.empty());
}

} // namespace
