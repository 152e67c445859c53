// 16-bit grey PNG files of data of fewer bits (8-bit grey widened, 10- and
// 12-bit cameras): the file says the data's depth in an sBIT chunk (values
// stored at the 16-bit scale, given back by a reader that honours it), and
// the contact sheet scales them by that depth instead of showing them near
// black.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/support/frames.h"
#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::decodeFile;
using toolrig::Png;
using toolrig::Result;
using toolrig::Rig;

TEST(VexacqGrabDepth, Grey16FilesCarryTheDataDepthAndTheSheetScalesByIt) {
    struct Case {
        const char* via;
        const char* format;
        int32_t bits; // the sBIT value expected; 0: none (the values use 16 bits)
    };
    // Both paths acquire the format's own pixel format and hand 16-bit grey
    // out at the data's depth (8-bit grey widened, 10 and 12 bits as they
    // came); 16-bit data uses the whole range.
    const Case cases[] = {
        {"server", "Sim Mono 640x480", 8},    {"server", "Sim Mono10 640x480", 10},
        {"server", "Sim Mono12 640x480", 12}, {"server", "Sim Mono16 640x480", 0},
        {"library", "Sim Mono 640x480", 8},   {"library", "Sim Mono10 640x480", 10},
    };
    Rig rig{"vexacq-grab-depth"};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.via) + " " + c.format);
        const std::string folder = rig.dir() + "/run-" + std::to_string(n++);
        const Result r = rig.run({"grab", "--via", c.via, "--format", c.format, "--pixel", "grey16", "--count", "1",
                                  "--out", folder});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Png frame = decodeFile(folder + "/frame-0001.png");
        ASSERT_EQ(frame.depth, 16);
        ASSERT_EQ(frame.width, 640);
        ASSERT_EQ(frame.height, 480);
        EXPECT_EQ(frame.significantBits, c.bits);
        // Given back, every value fits the depth, and the top of the depth
        // is used (the pattern runs through every value).
        const int32_t depth = c.bits == 0 ? 16 : c.bits;
        uint32_t highest = 0;
        for (int32_t y = 1; y < frame.height; y += 5)
            for (int32_t x = 0; x < frame.width; ++x) highest = std::max<uint32_t>(highest, frame.sample16(x, y));
        EXPECT_LT(highest, 1u << depth);
        EXPECT_GE(highest, 1u << (depth - 1));

        // The sheet's one tile (160 x 120, every fourth pel) shows each
        // value's top 8 bits of that depth; the label's corner is left out.
        const Png sheet = decodeFile(folder + "/contact-sheet.png");
        ASSERT_EQ(sheet.width, 160);
        ASSERT_EQ(sheet.height, 120);
        int32_t differing = 0;
        for (int32_t y = 16; y < sheet.height; ++y)
            for (int32_t x = 0; x < sheet.width; ++x)
                differing += sheet.byte(x, y) != (frame.sample16(4 * x, 4 * y) >> (depth - 8));
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
