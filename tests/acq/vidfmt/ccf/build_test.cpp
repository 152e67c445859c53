// Building registered video formats from parsed configuration files.
#include <gtest/gtest.h>

#include "acq/vidfmt/builtin_formats.h"
#include "acq/vidfmt/ccf/vf_storage.h"
#include "acq/vidfmt/pixel_kinds.h"
#include "acq/vidfmt/video_format.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/acq/vidfmt/ccf/ccf_test_util.h"

namespace {

namespace E = cc_ccfEnums;

// Builds the format of text (a file body without checksum) and answers it.
ccStdVideoFormat* build(const std::string& text) {
    // Returns the format the registry holds under the file's name after the build, not something
    // made from the store itself; a failed build gives nullptr.
    const cc_camCfgStorePH s = ccftest::parseText(text);
    if (!cfBuildFormatFromStore(*s)) return nullptr;
    std::u16string name;
    s->read(cc_ccfKey::name, name);
    return cfFindVideoFormat(name);
}

// The name line ends in a newline, so body lines follow as separate keys.
std::string named(const std::string& name, const std::string& body = {}) {
    return "format name = \"" + name + "\"\n" + body;
}

// Width, height and bits per pel are all 0xFFFFFFFF, the value this test takes as unknown size;
// with no video_interface key the format counts as board-timed, and signal and timing extensions
// exist while camera-link information does not.
TEST(CcfBuild, ANameAloneGivesAListedBoardTimedFormatWithUnknownSize) {
    ccStdVideoFormat* f = build(named("CcfBuild NameOnly"));
    ASSERT_NE(f, nullptr);
    const cc_VidFmtBasics& b = *f->record()->basics;
    EXPECT_EQ(b.width, 0xFFFFFFFFu);
    EXPECT_EQ(b.height, 0xFFFFFFFFu);
    EXPECT_EQ(b.bitsPerPel, 0xFFFFFFFFu);
    EXPECT_EQ(b.interlaced, 0);
    EXPECT_EQ(b.halfSize, 0);
    EXPECT_EQ(b.listed, 1);
    EXPECT_EQ(b.boardTimed, 1); // no video_interface
    EXPECT_EQ(f->record()->pixelKind, -1);
    ASSERT_NE(f->record()->signalInfo, nullptr);
    ASSERT_NE(f->record()->timingInfo, nullptr);
    EXPECT_EQ(f->record()->camLinkInfo, nullptr);
    EXPECT_TRUE(f->fromCameraConfigFile());
}

// A missing name key and an empty name string both make cfBuildFormatFromStore return false.
TEST(CcfBuild, NoNameOrAnEmptyNameBuildsNothing) {
    EXPECT_FALSE(cfBuildFormatFromStore(*ccftest::parseText("format width = 5\n")));
    EXPECT_FALSE(cfBuildFormatFromStore(*ccftest::parseText("format name = \"\"\n")));
}

// Pins each default the builder fills in when no key is given, compared as raw numbers, so a
// changed default shows up here.
TEST(CcfBuild, SignalAndTimingDefaultsWhenKeysAreAbsent) {
    ccStdVideoFormat* f = build(named("CcfBuild Defaults"));
    ASSERT_NE(f, nullptr);
    const cc_VidFmtSignalInfo& s = *f->record()->signalInfo;
    EXPECT_EQ(s.videoInterface, 5);
    EXPECT_EQ(s.videoEncoding, 7);
    EXPECT_EQ(s.bitsPerPel, -1);
    EXPECT_EQ(s.pelType, -1);
    EXPECT_EQ(s.horizReference, 3);
    EXPECT_EQ(s.pclkSource, 3);
    EXPECT_EQ(s.pclkFrequency, -1.0);
    EXPECT_EQ(s.shutterMode, 5);
    EXPECT_EQ(s.strobeMode, 4);
    EXPECT_EQ(s.ccfVersion, 0.0);
    const cc_VidFmtTimingInfo& t = *f->record()->timingInfo;
    EXPECT_EQ(t.tapInterleave, 4);
    EXPECT_EQ(t.colorPlaneOrder, 0);
    EXPECT_EQ(t.hdDirection, 1);
    EXPECT_EQ(t.vdDirection, 1);
    EXPECT_EQ(t.ctrl1Direction, 2);
    EXPECT_EQ(t.ctrl2Direction, 2);
    EXPECT_EQ(t.pclkDirection, 3);
    EXPECT_EQ(t.hdInterface, 0);
    EXPECT_EQ(t.ctrl1Interface, 3);
    EXPECT_EQ(t.aoiPerField, 1);
    // INT32_MIN is the default minimum position when no rapid_reset_min_position key is given.
    EXPECT_EQ(t.rapidResetMinPosition, INT32_MIN);
    EXPECT_EQ(t.initAcqCount, 1);
    EXPECT_TRUE(t.originInField0);
    EXPECT_FALSE(t.rapidReset);
    EXPECT_EQ(f->defaultPelFormat(), -1); // signal information without peltype
}

// bits_per_pel 10 reaches both the unsigned basics field and the signed signal field; the name is
// split by spaces into manufacturer "CcfBuild", model, resolution "CX-1" and drive type "640x480",
// with "rapid-reset" taken from the parentheses.
TEST(CcfBuild, KeysReachBasicsSignalTimingAndCamera) {
    ccStdVideoFormat* f = build(named("CcfBuild Acme CX-1 640x480 progressive (rapid-reset)",
                                      "format width = 640\nformat height = 480\nformat bits_per_pel = 10\n"
                                      "format interlace = 1\nformat peltype = mono16\nformat taps = 2\n"
                                      "format video_encoding = NTSC\nformat pclk_frequency = 40.5\n"
                                      "format htotal = 800\nformat strobe_mode = fixed\nccf version = 3.1\n"
                                      "format tap_interleave = leftright\nformat hd_polarity = active_high\n"
                                      "format vlock_position = 2.5\nformat rapid_reset = 1\n"
                                      "format rapid_reset_min_position = 12\nformat origin_in_field0 = 0\n"
                                      "format im_shutter_capable = 1\nformat shutter_line = ctrl2\n"
                                      "format cti_end_field0 = 0.75\nformat cti_end_field1 = 0.5\n"
                                      "format camera_model = \"Model-X\"\n"));
    ASSERT_NE(f, nullptr);
    const cc_VidFmtBasics& b = *f->record()->basics;
    EXPECT_EQ(b.width, 640u);
    EXPECT_EQ(b.height, 480u);
    EXPECT_EQ(b.bitsPerPel, 10u);
    EXPECT_EQ(b.interlaced, 1);
    const cc_VidFmtSignalInfo& s = *f->record()->signalInfo;
    EXPECT_EQ(s.bitsPerPel, 10);
    // The signal record keeps the file's pixel-type code, which differs from the library code that
    // defaultPelFormat returns for the same mono16.
    EXPECT_EQ(s.pelType, 9);
    EXPECT_EQ(s.taps, 2);
    EXPECT_EQ(s.videoEncoding, 2);
    EXPECT_EQ(s.pclkFrequency, 40.5);
    EXPECT_EQ(s.htotal, 800);
    EXPECT_EQ(s.strobeMode, 1);
    EXPECT_EQ(s.ccfVersion, 3.1);
    EXPECT_EQ(s.ctiEndField0, 0.75); // cti_end_field0 reaches both
    const cc_VidFmtTimingInfo& t = *f->record()->timingInfo;
    EXPECT_EQ(t.ctiEndField0, 0.75);
    EXPECT_EQ(t.tapInterleave, 3);
    EXPECT_EQ(t.hdPolarity, 1);
    EXPECT_EQ(t.vlockPosition, 2.5);
    EXPECT_TRUE(t.rapidReset);
    EXPECT_EQ(t.rapidResetMinPosition, 12);
    EXPECT_FALSE(t.originInField0);
    EXPECT_TRUE(t.imShutterCapable);
    EXPECT_EQ(t.shutterLine, 2);
    EXPECT_EQ(f->defaultPelFormat(), 2); // mono16 is library code 2
    // Name parsing, then the explicit key replaces the model.
    EXPECT_EQ(std::u16string(f->cameraManufacturer()), u"CcfBuild");
    // Name parsing would give "Acme" as model; the camera_model key overrides it.
    EXPECT_EQ(std::u16string(f->cameraModel()), u"Model-X");
    EXPECT_EQ(std::u16string(f->formatResolution()), u"CX-1");
    EXPECT_EQ(std::u16string(f->formatDriveType()), u"640x480");
    EXPECT_EQ(std::u16string(f->formatOptions()), u"rapid-reset");
}

// One board-timing case: a label for SCOPED_TRACE, extra file lines and the expected boardTimed
// flag.
struct TimedCase {
    const char* what;
    std::string body;
    uint8_t boardTimed;
};

// The cases show the rule: analog and digital formats are board-timed unless the pixel clock
// source is pll or external, or any of hd, vd, ctrl1, ctrl2 or pclk is an input; ieee1394 and
// cameralink stay board-timed whatever these keys say.
TEST(CcfBuild, BoardTimedFollowsTheInterfaceDirectionsAndPixelClock) {
    const TimedCase cases[] = {
        {"analog, all defaults", "format video_interface = analog\n", 1},
        {"analog, pll clock", "format video_interface = analog\nformat pclk_source = pll\n", 0},
        {"analog, external clock", "format video_interface = analog\nformat pclk_source = external\n", 0},
        {"analog, oscillator", "format video_interface = analog\nformat pclk_source = oscillator\n", 1},
        {"analog, hd in", "format video_interface = analog\nformat hd_direction = in\n", 0},
        {"digital_422, vd in", "format video_interface = digital_422\nformat vd_direction = in\n", 0},
        {"digital_644, ctrl1 in", "format video_interface = digital_644\nformat ctrl1_direction = in\n", 0},
        {"analog, ctrl2 in", "format video_interface = analog\nformat ctrl2_direction = in\n", 0},
        {"analog, pclk in", "format video_interface = analog\nformat pclk_direction = in\n", 0},
        {"analog, all out", "format video_interface = analog\nformat hd_direction = out\nformat pclk_direction = out\n", 1},
        {"ieee1394 whatever the directions", "format video_interface = ieee1394\nformat hd_direction = in\n", 1},
        {"cameralink with pll", "format video_interface = cameralink\nformat pclk_source = pll\n", 1},
    };
    // Each case gets its own name through n, since a later store of the same name replaces the
    // earlier format.
    int n = 0;
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ccStdVideoFormat* f = build(named("CcfBuild Timed " + std::to_string(n++), c.body));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->record()->basics->boardTimed, c.boardTimed);
    }
}

// camlink vfalias is kept only when video_interface is cameralink; with analog no camera-link
// record is made at all.
TEST(CcfBuild, CameraLinkAliasOnlyForCameraLinkFiles) {
    ccStdVideoFormat* cl = build(named("CcfBuild CL", "format video_interface = cameralink\ncamlink vfalias = \"Base 8\"\n"));
    ASSERT_NE(cl, nullptr);
    ASSERT_NE(cl->record()->camLinkInfo, nullptr);
    EXPECT_EQ(cl->record()->camLinkInfo->videoFormatAlias, u"Base 8");
    ccStdVideoFormat* an = build(named("CcfBuild NotCL", "format video_interface = analog\ncamlink vfalias = \"Base 8\"\n"));
    ASSERT_NE(an, nullptr);
    EXPECT_EQ(an->record()->camLinkInfo, nullptr);
}

// format_alias wins over the file's own keys: even with cameralink and mono given, no signal,
// timing or camera-link record is made, and the format resolves to its target and takes RGBpacked
// from it.
TEST(CcfBuild, AnAliasedFormatHasNoSignalOrTimingAndFollowsItsTarget) {
    ccStdVideoFormat* target = build(named("CcfBuild AliasTarget", "format peltype = RGBpacked\n"));
    ASSERT_NE(target, nullptr);
    ccStdVideoFormat* f = build(named("CcfBuild Aliased",
                                      "format format_alias = \"CcfBuild AliasTarget\"\n"
                                      "format video_interface = cameralink\nformat peltype = mono\n"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->record()->signalInfo, nullptr);
    EXPECT_EQ(f->record()->timingInfo, nullptr);
    EXPECT_EQ(f->record()->camLinkInfo, nullptr);
    EXPECT_EQ(f->record()->basics->boardTimed, 0);
    EXPECT_EQ(f->resolvedRecord(true), target->record());
    EXPECT_EQ(f->defaultPelFormat(), 4); // RGBpacked of the target
}

// The second build of a name gets a new storage object and a new registered format, and the signal
// and camera extensions found by that name are the second file's.
TEST(CcfBuild, ALaterStoreOfTheSameNameReplacesTheStorageAndTheFormat) {
    ccStdVideoFormat* first = build(named("CcfBuild Twice", "format width = 1\nformat video_interface = analog\n"));
    ASSERT_NE(first, nullptr);
    const cc_vfStoragePH firstStorage = cfFindVfStorage(u"CcfBuild Twice");
    ASSERT_TRUE(firstStorage);
    const cc_vfStorage* firstRep = firstStorage.rep();
    ccStdVideoFormat* second = build(named("CcfBuild Twice", "format width = 2\nformat video_interface = cameralink\n"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->record()->basics->width, 2u);
    EXPECT_NE(cfFindVfStorage(u"CcfBuild Twice").rep(), firstRep);
    EXPECT_EQ(cfFindVideoFormat(u"CcfBuild Twice"), second);
    // The extensions of the new file are found by name.
    ASSERT_NE(cc_VidFmtSignalInfo::find(u"CcfBuild Twice"), nullptr);
    EXPECT_EQ(cc_VidFmtSignalInfo::find(u"CcfBuild Twice")->videoInterface, 4);
    EXPECT_EQ(cc_VidFmtCameraInfo::find(u"CcfBuild Twice"), second->record()->cameraInfo);
}

// The storage is built by hand: signalInfo and cameraInfo create the extensions, makeFormat
// registers the format, and dropping the only handle at the closing brace unregisters all three.
TEST(CcfBuild, ReleasingTheOnlyStorageUnregistersItsFormatAndExtensions) {
    {
        cc_vfStoragePH st(new cc_vfStorage(u"CcfBuild Released"));
        st->signalInfo();
        st->cameraInfo();
        st->makeFormat(-1);
        EXPECT_NE(cfFindVideoFormat(u"CcfBuild Released"), nullptr);
    }
    EXPECT_EQ(cfFindVideoFormat(u"CcfBuild Released"), nullptr);
    EXPECT_EQ(cc_VidFmtSignalInfo::find(u"CcfBuild Released"), nullptr);
    EXPECT_EQ(cc_VidFmtCameraInfo::find(u"CcfBuild Released"), nullptr);
}

TEST(CcfBuild, AFileRedefiningABuiltInFormatReplacesItButKeepsItsCameraInformation) {
    // Skipped unless run alone, as its replacement of built-in format 0 lasts for the rest of the
    // process.
    SIMRIG_SCENARIO(); // replaces a built-in format for the rest of the process
    ccStdVideoFormat* builtin = cfBuiltinVideoFormat(0);
    ASSERT_NE(builtin, nullptr);
    const std::u16string name = builtin->name();
    const cc_VidFmtCameraInfo* builtinCamera = builtin->record()->cameraInfo;
    // A file that takes built-in format 0's name registers a new format object under that name,
    // with width 7 and a signal record built from the file.
    ccStdVideoFormat* f = build(named(plat::utf16ToUtf8(name), "format width = 7\nformat peltype = RGB24\n"));
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, builtin);
    EXPECT_EQ(cfFindVideoFormat(name), f);
    EXPECT_EQ(f->record()->basics->width, 7u);
    EXPECT_EQ(f->record()->cameraInfo, builtinCamera); // the earliest camera information of the name
    ASSERT_NE(f->record()->signalInfo, nullptr);
    EXPECT_EQ(f->record()->signalInfo->pelType, 7);
}

} // namespace
