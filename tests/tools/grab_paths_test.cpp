// The two acquisition paths of vexacq grab give the same frame: for every
// video format of the simulated camera and every pixel layout, a grab
// through the acquisition library and one through the automation server
// write PNG files (frame and contact sheet) whose pels are equal, the
// module's stamp included. The module draws its camera-like scene, so
// colour, grey ramps and edges all pass through the conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/support/frames.h"
#include "tests/tools/support/tool_rig.h"

namespace {

using toolrig::decodeFile;
using toolrig::Png;
using toolrig::Result;
using toolrig::Rig;

const char* const kLayouts[] = {"grey8", "grey16", "rgb16", "rgb32", "planar"};

// Where two decoded files differ first, or "" when they are equal.
std::string firstDifference(const Png& a, const Png& b) {
    if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.channels != b.channels)
        return "size or kind: " + std::to_string(a.width) + "x" + std::to_string(a.height) + " depth " +
               std::to_string(a.depth) + " channels " + std::to_string(a.channels) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height) + " depth " + std::to_string(b.depth) +
               " channels " + std::to_string(b.channels);
    int32_t rows = 0;
    std::string first;
    for (size_t y = 0; y < a.rows.size(); ++y) {
        if (a.rows[y] == b.rows[y]) continue;
        ++rows;
        if (first.empty())
            for (size_t i = 0; i < a.rows[y].size(); ++i)
                if (a.rows[y][i] != b.rows[y][i]) {
                    first = "row " + std::to_string(y) + " byte " + std::to_string(i) + ": " +
                            std::to_string(a.rows[y][i]) + " against " + std::to_string(b.rows[y][i]);
                    break;
                }
    }
    return rows == 0 ? std::string() : std::to_string(rows) + " rows differ, first at " + first;
}

class VexacqGrabPaths : public ::testing::TestWithParam<const char*> {};

TEST_P(VexacqGrabPaths, TheLibraryAndTheServerWriteTheSamePelsInEveryLayout) {
    const std::string format = GetParam();
    Rig rig{"vexacq-paths"};
    rig.setSimConfigText("[fifo]\nfill = scene\n");
    for (const char* layout : kLayouts) {
        SCOPED_TRACE(format + " as " + layout);
        std::string folders[2];
        int i = 0;
        for (const char* via : {"library", "server"}) {
            folders[i] = rig.dir() + "/" + layout + "-" + via;
            const Result r = rig.run({"grab", "--via", via, "--format", format, "--pixel", layout, "--count", "2",
                                      "--out", folders[i]});
            ASSERT_EQ(r.exitCode, 0) << via << ": " << r.err << r.out;
            ++i;
        }
        for (const char* file : {"frame-0001.png", "frame-0002.png", "contact-sheet.png"}) {
            const Png library = decodeFile(folders[0] + "/" + file), server = decodeFile(folders[1] + "/" + file);
            ASSERT_GT(library.width, 0) << file;
            EXPECT_EQ(firstDifference(library, server), "") << file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, VexacqGrabPaths,
                         ::testing::Values("Sim Mono 640x480", "Sim Mono16 640x480", "Sim Mono10 640x480",
                                           "Sim Mono12 640x480", "Sim Packed12 640x480", "Sim RGB16 640x480",
                                           "Sim RGB32 640x480", "Sim RGB24 640x480", "Sim Planar 640x480",
                                           "Sim UYVY 640x480", "Sim Bayer 640x480"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(4, name.find(' ', 4) - 4); // "Sim X 640x480" -> X
                             return name;
                         });

} // namespace
