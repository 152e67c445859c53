// Everything that depends on the modules brings them up first: in a fresh
// process, the very first format lookup or list already knows the module's
// formats, whatever entry it comes through. Each case is a scenario (the
// modules load once per process).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "acq/board/board.h"
#include "acq/vidfmt/video_format.h"
#include "tests/acq/support/sim_rig.h"

namespace {

constexpr const char16_t* kModuleFormat = u"Sim Mono 640x480"; // a format of the module's default rig

bool holds(const ccVideoFormatList& list, std::u16string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const ccStdVideoFormat* f) { return f->name() == name; });
}

struct FirstUse {
    const char* name;
    std::function<bool()> findsTheModuleFormat;
};

class ModuleFirstUse : public ::testing::TestWithParam<FirstUse> {};

TEST_P(ModuleFirstUse, TheFirstLookupKnowsTheModulesFormats) {
    SIMRIG_SCENARIO();
    simrig::useRig("");
    EXPECT_TRUE(GetParam().findsTheModuleFormat()) << "before any board count";
    EXPECT_EQ(ccBoard::boardCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleFirstUse,
    ::testing::Values(
        FirstUse{"FindVideoFormat", [] { return cfFindVideoFormat(kModuleFormat) != nullptr; }},
        FirstUse{"GetVideoFormat",
                 [] {
                     ccStdVideoFormat& f = cfGetVideoFormat(kModuleFormat);
                     return f.record()->basics->width == 640 && f.record()->pixelKind == 0;
                 }},
        FirstUse{"AllVideoFormats", [] { return holds(cfAllVideoFormats(), kModuleFormat); }},
        FirstUse{"StdVideoFormats", [] { return holds(cfStdVideoFormats(), kModuleFormat); }}),
    [](const ::testing::TestParamInfo<FirstUse>& info) { return std::string(info.param.name); });

} // namespace
