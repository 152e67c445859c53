// 16-bit grey PNG files of data of fewer bits (8-bit grey widened, 10- and
// 12-bit cameras): the file says the data's depth in an sBIT chunk (values
// stored at the 16-bit scale, given back by a reader that honours it), and
// the contact sheet scales them by that depth, so it shows what the same
// run written as 8-bit grey shows.
#include <gtest/gtest.h>

#include "tests/tools/support/frames.h"
#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::decodeFile;
using toolrig::Png;
using toolrig::Result;
using toolrig::Rig;

TEST(VexacqGrabDepth, Grey16FilesCarryTheDataDepthAndTheSheetScalesByIt) {
    struct Case {
        const char* format;
        int32_t bits; // the sBIT value expected; 0: none (16-bit data)
    };
    const Case cases[] = {
        {"Sim Mono 640x480", 8},
        {"Sim Mono10 640x480", 10},
        {"Sim Mono12 640x480", 12},
        {"Sim Mono16 640x480", 0},
    };
    Rig rig{"vexacq-grab-depth"};
    int n = 0;
    for (const char* via : {"library", "server"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(via) + " " + c.format);
            const std::string wide = rig.dir() + "/wide-" + std::to_string(n);
            const std::string narrow = rig.dir() + "/narrow-" + std::to_string(n++);
            auto grab = [&](const std::string& pixel, const std::string& folder) {
                return rig.run({"grab", "--via", via, "--format", c.format, "--pixel", pixel, "--count", "2", "--out",
                                folder});
            };
            const Result r16 = grab("grey16", wide);
            ASSERT_EQ(r16.exitCode, 0) << r16.err;
            const Result r8 = grab("grey8", narrow);
            ASSERT_EQ(r8.exitCode, 0) << r8.err;

            const Png frame = decodeFile(wide + "/frame-0002.png");
            ASSERT_EQ(frame.depth, 16);
            EXPECT_EQ(frame.significantBits, c.bits);
            // Given back, every value fits the depth, and the top of the
            // depth is used (the pattern runs through every value).
            const int32_t depth = c.bits == 0 ? 16 : c.bits;
            uint32_t highest = 0;
            for (int32_t y = 1; y < frame.height; y += 5)
                for (int32_t x = 0; x < frame.width; ++x) highest = std::max<uint32_t>(highest, frame.sample16(x, y));
            EXPECT_LT(highest, 1u << depth);
            EXPECT_GE(highest, 1u << (depth - 1));

            // The sheets of the two runs hold the same pels.
            const Png sheet16 = decodeFile(wide + "/contact-sheet.png");
            const Png sheet8 = decodeFile(narrow + "/contact-sheet.png");
            ASSERT_EQ(sheet16.width, sheet8.width);
            ASSERT_EQ(sheet16.height, sheet8.height);
            int32_t differing = 0;
            for (int32_t y = 0; y < sheet8.height; ++y)
                for (int32_t x = 0; x < sheet8.width; ++x) differing += sheet16.byte(x, y) != sheet8.byte(x, y);
            EXPECT_EQ(differing, 0);
        }
    }
}

} // namespace
