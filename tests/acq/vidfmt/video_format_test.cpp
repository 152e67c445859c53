// The video format registry, its lookups and support tests, the per-board
// registry limits, camera information parsing and the built-in table.
#include <gtest/gtest.h>

#include <memory>

#include "acq/board/frame_grabber.h"
#include "acq/vidfmt/builtin_formats.h"
#include "acq/vidfmt/pixel_kinds.h"
#include "acq/vidfmt/video_format.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"

namespace {

// A format built in the test, with its record and texts.
struct TestFormat {
    // basics stores name.c_str(), so name must not change once the format is built.
    std::u16string name;
    cc_VidFmtBasics basics{};
    cc_VidFmtRecord record{};
    std::unique_ptr<cc_VidFmtCameraInfo> camera;
    std::unique_ptr<cc_VidFmtSignalInfo> signal;
    // Declared last, so it is destroyed first: the format leaves the registry before the record,
    // infos and name it points to are destroyed.
    std::unique_ptr<ccStdVideoFormat> format;

    // Any camera or signal info is created before the record is filled, so the two find calls can
    // see it; with no alias, find may return an info already registered under this name, such as a
    // built-in row's. The ccStdVideoFormat is made last, and making it registers it under name.
    explicit TestFormat(std::u16string n, int32_t pixelKind = -1, std::u16string alias = {},
                        int32_t pelType = -1, bool withSignal = false)
        : name(std::move(n)) {
        if (!alias.empty()) {
            camera = std::make_unique<cc_VidFmtCameraInfo>(name, false);
            camera->formatAlias = alias;
        }
        if (withSignal) {
            signal = std::make_unique<cc_VidFmtSignalInfo>(name);
            signal->pelType = pelType;
        }
        basics = cc_VidFmtBasics{name.c_str(), 64, 48, 8, 0, 0, 1, 1};
        record = cc_VidFmtRecord{&basics, cc_VidFmtSignalInfo::find(name), nullptr, cc_VidFmtCameraInfo::find(name),
                                 nullptr, pixelKind};
        format = std::make_unique<ccStdVideoFormat>(&record);
    }
};

// A frame grabber whose implementation supports the names and kinds it is
// told, and records what it was asked.
class FakeImpl : public cc_FrameGrabber {
public:
    std::u16string supportedName;
    int32_t lastKind = -99;
    std::u16string lastName;
    int32_t numCameraPorts() override { return 2; }
    int32_t numCameraPorts(const cc_VidFmtRecord&) override { return 2; }
    bool isSupported(const cc_VidFmtRecord& r, int32_t kind) override {
        lastKind = kind;
        lastName = r.basics->name;
        // Only the kinds -1, 0 and 8 are accepted, and only for supportedName; asking with pixel
        // code 3 arrives as kind 8 and code 1 as kind 0, while code 4 arrives as kind 1 and is
        // refused.
        return lastName == supportedName && (kind == -1 || kind == 0 || kind == 8);
    }
    bool boardFormatFlag() override { return false; }
    int32_t boardKind() override { return -2; }
    void disconnect(bool) override {}
    std::u16string uniqueId() override { return {}; }
};

class FakeGrabber : public ccFrameGrabber {
public:
    FakeImpl impl;
    bool withImpl = true;
    // Returning nullptr models a grabber without an implementation; withImpl switches to this for
    // the last part of the support test.
    cc_FrameGrabber* createImpl() override { return withImpl ? &impl : nullptr; }
};

TEST(VideoFormats, LookupIsExactAndANewFormatReplacesTheOldOne) {
    TestFormat lower(u"vf case");
    TestFormat upper(u"VF CASE");
    EXPECT_EQ(cfFindVideoFormat(u"vf case"), lower.format.get());
    EXPECT_EQ(cfFindVideoFormat(u"VF CASE"), upper.format.get());
    // Lookup compares code units exactly, so a mixed-case spelling matches neither format;
    // cfFindVideoFormat returns null where cfGetVideoFormat throws NotFound.
    EXPECT_EQ(cfFindVideoFormat(u"Vf Case"), nullptr);
    EXPECT_THROW(cfGetVideoFormat(u"Vf Case"), ccVideoFormatDefs::NotFound);
    {
        // Registering the same name replaces lower. When second is destroyed at the closing brace
        // its name is removed, and lower, though still alive, is not put back.
        TestFormat second(u"vf case");
        EXPECT_EQ(cfFindVideoFormat(u"vf case"), second.format.get());
    }
    // The replaced format was not reinstated, and the replacing one left.
    EXPECT_EQ(cfFindVideoFormat(u"vf case"), nullptr);
}

TEST(VideoFormats, ViewsAreSortedByCodeUnits) {
    TestFormat b(u"vf-b"), a(u"vf-a"), upperZ(u"vf-Z");
    const ccVideoFormatList all = cfAllVideoFormats();
    ASSERT_EQ(all.size(), cfStdVideoFormats().size());
    // Names compare as char16_t code units, so the upper case 'Z' (0x5A) sorts before 'a' (0x61)
    // rather than after it.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1]->name(), all[i]->name());
    auto pos = [&](const std::u16string& n) {
        return std::find_if(all.begin(), all.end(), [&](auto* f) { return f->name() == n; }) - all.begin();
    };
    EXPECT_LT(pos(u"vf-Z"), pos(u"vf-a")) << "upper case sorts before lower case";
    EXPECT_LT(pos(u"vf-a"), pos(u"vf-b"));
}

TEST(VideoFormats, PixelCodesAndKindsCorrespond) {
    const std::vector<std::tuple<int32_t, int32_t, std::u16string>> table = {
        {1, 0, u"mono"},   {2, 9, u"mono16"}, {3, 8, u"RGBpacked16"}, {4, 1, u"RGBpacked"}, {5, 4, u"RAW8"},
        {6, 10, u"RAW16"}, {7, 5, u"UYYVYY"}, {8, 3, u"UYVY"},        {9, 6, u"UYV"},       {10, 7, u"RGB24"},
        {11, 11, u"RGB48"}, {12, 2, u"RGBplanar"}, {13, 12, u"mono10"}, {14, 13, u"mono12"}, {15, 15, u"BGR24"},
        {16, 14, u"mono16bigendian"}, {17, 16, u""}, {18, 17, u""}, {19, 18, u""},
    };
    // Each row is checked both ways: code to kind, kind back to code, and the spelling to its code
    // when the row has one; codes 17 to 19 have kinds but no spelling.
    for (const auto& [code, kind, spelling] : table) {
        EXPECT_EQ(cfPixelKindOfCode(code), kind) << code;
        EXPECT_EQ(cfCodeOfPixelKind(kind), code) << code;
        if (!spelling.empty()) { EXPECT_EQ(cfCodeOfPelType(spelling), code); }
    }
    for (int32_t other : {-1, 0, 20, 4097}) {
        EXPECT_EQ(cfPixelKindOfCode(other), -1);
        // Codes outside the table map to kind -1 and kinds outside it to code -1. Since kind 0 is
        // valid (it maps to code 1), the kind checked when other is 0 is 19 instead.
        EXPECT_EQ(cfCodeOfPixelKind(other == 0 ? 19 : other), -1);
    }
    // Spellings compare case-sensitively.
    EXPECT_EQ(cfCodeOfPelType(u"MONO"), -1);
}

TEST(VideoFormats, DefaultPixelFormatFollowsSignalInfoThenPixelKind) {
    TestFormat plain(u"vf-plain");
    TestFormat rgb16(u"vf-kind8", 8);
    TestFormat odd(u"vf-kind99", 99);
    TestFormat signal(u"vf-signal", 8, {}, 3 /* UYVY */, true);
    TestFormat noPelType(u"vf-signal-none", 8, {}, -1, true);
    TestFormat alias(u"vf-alias", -1, u"vf-kind8");
    TestFormat broken(u"vf-broken", -1, u"vf-nowhere");
    // The result is a pixel code. A signal info decides when present: its pelType is a kind
    // converted to a code, so 3 gives 8, and pelType -1 gives -1 even though the record's kind is
    // 8. Otherwise the record's kind is converted: 8 gives 3, the unknown 99 gives -1, and a plain
    // kind -1 gives 1.
    EXPECT_EQ(plain.format->defaultPelFormat(), 1);
    EXPECT_EQ(rgb16.format->defaultPelFormat(), 3);
    EXPECT_EQ(odd.format->defaultPelFormat(), -1);
    EXPECT_EQ(signal.format->defaultPelFormat(), 8);
    EXPECT_EQ(noPelType.format->defaultPelFormat(), -1);
    // The alias takes the default of the format it names, kind 8 and so code 3; an alias naming no
    // registered format throws NotFound.
    EXPECT_EQ(alias.format->defaultPelFormat(), 3);
    // With true the camera info's alias is followed to the target's record; with false the
    // format's own record is returned.
    EXPECT_EQ(alias.format->resolvedRecord(true), &rgb16.record);
    EXPECT_EQ(alias.format->resolvedRecord(false), &alias.record);
    EXPECT_THROW(broken.format->defaultPelFormat(), ccVideoFormatDefs::NotFound);
}

TEST(VideoFormats, SupportTestGoesThroughTheResolvedRecordAndPixelKind) {
    TestFormat target(u"vf-target");
    TestFormat alias(u"vf-to-target", -1, u"vf-target");
    TestFormat broken(u"vf-broken-alias", -1, u"vf-missing");
    FakeGrabber grabber;
    grabber.impl.supportedName = u"vf-target";
    // The alias resolves to the target's record, and pixel code 3 is turned into kind 8 before the
    // implementation is asked.
    EXPECT_TRUE(alias.format->isSupported(grabber, 3));
    EXPECT_EQ(grabber.impl.lastKind, 8);
    EXPECT_EQ(grabber.impl.lastName, u"vf-target");
    // -1 reaches the implementation unchanged, while code 4 becomes kind 1, which FakeImpl
    // refuses.
    EXPECT_TRUE(target.format->isSupported(grabber, -1));
    EXPECT_EQ(grabber.impl.lastKind, -1);
    EXPECT_FALSE(target.format->isSupported(grabber, 4));
    // Unlike defaultPelFormat, the support test does not throw for an alias that cannot be
    // resolved.
    EXPECT_FALSE(broken.format->isSupported(grabber, 1)) << "a broken alias answers false";
    EXPECT_TRUE(grabber.isSupportedForGrey(*target.format));
    EXPECT_EQ(grabber.numCameraPorts(*target.format), 2);
    // The port count also goes through the resolved record, so the broken alias gets 0 although
    // the implementation always answers 2.
    EXPECT_EQ(grabber.numCameraPorts(*broken.format), 0);

    const ccVideoFormatList list{broken.format.get(), target.format.get(), alias.format.get()};
    // The filter keeps the list's order and drops each format whose support test for code 1 fails,
    // here the broken alias.
    const ccVideoFormatList supported = cfVideoFormatsFor(list, grabber, 1);
    ASSERT_EQ(supported.size(), 2u);
    EXPECT_EQ(supported[0], target.format.get());
    EXPECT_EQ(supported[1], alias.format.get());

    grabber.withImpl = false;
    // Without an implementation every support test answers false and the port count is 0.
    EXPECT_FALSE(target.format->isSupported(grabber, -1));
    EXPECT_EQ(grabber.numCameraPorts(*target.format), 0);
}

class BoardLimits : public ::testing::Test {
protected:
    // Creates or opens the board's key under the test tree and writes one value into it; TearDown
    // deletes the whole tree, so each test starts with no keys.
    void set(const std::u16string& key, const std::u16string& name, const plat::RegValue& value) {
        plat::HKEY k = nullptr;
        ASSERT_EQ(plat::createKey(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\" + key,
                                  plat::KEY_ALL_ACCESS, &k),
                  plat::ERROR_SUCCESS);
        ASSERT_EQ(plat::setValue(k, name, value), plat::ERROR_SUCCESS);
        plat::closeKey(k);
    }
    void TearDown() override {
        plat::deleteTree(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig");
    }
    static plat::RegValue num(uint32_t n) { return plat::RegValue::ofNumber(n); }
    // A text value under a name read as a number counts as absent, as the last case below shows.
    static plat::RegValue txt(const char16_t* t) { return plat::RegValue::ofText(t); }
};

TEST_F(BoardLimits, NoKeysAcceptEverything) { EXPECT_TRUE(cfBoardAllowsFormat(0, u"b", u"any")); }

TEST_F(BoardLimits, LimitWithoutListAcceptsNothingAndExcludeWithoutListEverything) {
    set(u"board_b_0", u"limitFmt", num(1));
    // Keys are named "board_" + name + "_" + index. limitFmt with no format list accepts nothing,
    // while excludeFmt with no list excludes nothing.
    EXPECT_FALSE(cfBoardAllowsFormat(0, u"b", u"any"));
    set(u"board_c_1", u"excludeFmt", num(1));
    EXPECT_TRUE(cfBoardAllowsFormat(1, u"c", u"any"));
}

TEST_F(BoardLimits, ListEndsAtTheFirstGap) {
    set(u"board_b_3", u"limitFmt", num(1));
    set(u"board_b_3", u"format0", txt(u"A"));
    set(u"board_b_3", u"format2", txt(u"C"));
    // The list is read from format0 upwards and stops at the first missing index, so format2 after
    // the gap at format1 is never reached.
    EXPECT_TRUE(cfBoardAllowsFormat(3, u"b", u"A"));
    EXPECT_FALSE(cfBoardAllowsFormat(3, u"b", u"C")) << "index 2 is never read";
    EXPECT_FALSE(cfBoardAllowsFormat(3, u"b", u"a")) << "names compare exactly";
    EXPECT_TRUE(cfBoardAllowsFormat(4, u"b", u"C")) << "another index is another key";

    set(u"board_x_0", u"excludeFmt", num(1));
    set(u"board_x_0", u"format0", txt(u"A"));
    EXPECT_FALSE(cfBoardAllowsFormat(0, u"x", u"A"));
    EXPECT_TRUE(cfBoardAllowsFormat(0, u"x", u"B"));
}

TEST_F(BoardLimits, FirstKeyNarrowsToFormat0BeforeTheSecondKeyApplies) {
    set(u"board5", u"limitFmt", num(1));
    set(u"board5", u"format0", txt(u"Only"));
    // The key "board" + index, which ignores the board name, is consulted first and "board_" +
    // name + "_" + index after it; a format must pass both.
    EXPECT_TRUE(cfBoardAllowsFormat(5, u"n", u"Only"));
    EXPECT_FALSE(cfBoardAllowsFormat(5, u"n", u"Other"));
    set(u"board_n_5", u"excludeFmt", num(1));
    set(u"board_n_5", u"format0", txt(u"Only"));
    EXPECT_FALSE(cfBoardAllowsFormat(5, u"n", u"Only")) << "the second key still applies";
    // Step 1 with limitFmt but no format0 accepts.
    set(u"board6", u"limitFmt", num(1));
    EXPECT_TRUE(cfBoardAllowsFormat(6, u"n", u"Any"));
    // A value of the wrong type counts as absent.
    set(u"board7", u"limitFmt", txt(u"1"));
    set(u"board7", u"format0", txt(u"Only"));
    EXPECT_TRUE(cfBoardAllowsFormat(7, u"n", u"Other"));
}

TEST(CameraInfo, NameIsSplitIntoFields) {
    struct Case {
        std::u16string name;
        std::vector<std::u16string> fields; // manufacturer, model, resolution, drive type, options
    };
    const std::vector<Case> cases = {
        {u"Sony XC75 640x480", {u"Sony", u"XC75", u"640x480", u"", u""}},
        {u"Acme;Cam\t1024x768 fast extra", {u"Acme", u"Cam", u"1024x768", u"fast", u""}},
        {u"Acme Cam (rapid) 640x480", {u"Acme", u"Cam", u"", u"", u"rapid"}},
        {u"Acme (opt", {u"Acme", u"(opt", u"", u"", u""}},
        {u"NoSeparators", {u"", u"", u"", u"", u""}},
        {u"  Lead  Blank ", {u"Lead", u"Blank", u"", u"", u""}},
    };
    for (const Case& c : cases) {
        // Names are split at blanks, tabs and semicolons into manufacturer, model, resolution and
        // drive type, and further words are dropped. A parenthesised word ends the plain fields
        // and its contents become the options, with resolution and drive type left empty; an
        // unclosed parenthesis is an ordinary word. A name with no separator gives all empty
        // fields.
        cc_VidFmtCameraInfo info(c.name, true);
        EXPECT_EQ(info.cameraManufacturer, c.fields[0]) << plat::utf16ToUtf8(c.name);
        EXPECT_EQ(info.cameraModel, c.fields[1]) << plat::utf16ToUtf8(c.name);
        EXPECT_EQ(info.formatResolution, c.fields[2]) << plat::utf16ToUtf8(c.name);
        EXPECT_EQ(info.formatDriveType, c.fields[3]) << plat::utf16ToUtf8(c.name);
        EXPECT_EQ(info.formatOptions, c.fields[4]) << plat::utf16ToUtf8(c.name);
    }
}

TEST(CameraInfo, EarliestCameraInfoWinsButSignalInfoIsReplaced) {
    auto first = std::make_unique<cc_VidFmtCameraInfo>(u"ext-x", false);
    auto second = std::make_unique<cc_VidFmtCameraInfo>(u"ext-x", false);
    // Of two camera infos with the same name the earlier stays the one found until it is
    // destroyed; of two signal infos the later replaces the earlier at once.
    EXPECT_EQ(cc_VidFmtCameraInfo::find(u"ext-x"), first.get());
    first.reset();
    EXPECT_EQ(cc_VidFmtCameraInfo::find(u"ext-x"), second.get());
    auto s1 = std::make_unique<cc_VidFmtSignalInfo>(u"ext-x");
    auto s2 = std::make_unique<cc_VidFmtSignalInfo>(u"ext-x");
    EXPECT_EQ(cc_VidFmtSignalInfo::find(u"ext-x"), s2.get());
    s1.reset(); // already out of the registry: removing it again changes nothing
    EXPECT_EQ(cc_VidFmtSignalInfo::find(u"ext-x"), s2.get());
    s2.reset();
    // With both signal infos destroyed, nothing is found under the name.
    EXPECT_EQ(cc_VidFmtSignalInfo::find(u"ext-x"), nullptr);
}

TEST(BuiltinFormats, AllRowsArePresentBeforeAnyBoard) {
    int present = 0;
    // Each index below kBuiltinFormatCount yields a registered format that was not read from a
    // configuration file, and the count pins the table at 51 rows.
    for (int32_t i = 0; i < kBuiltinFormatCount; ++i) {
        ccStdVideoFormat* f = cfBuiltinVideoFormat(i);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(cfFindVideoFormat(f->name()), f);
        EXPECT_FALSE(f->fromCameraConfigFile());
        EXPECT_EQ(f->record()->basics->bitsPerPel, 8u);
        EXPECT_EQ(f->record()->basics->listed, 1);
        ++present;
    }
    EXPECT_EQ(present, 51);
}

TEST(BuiltinFormats, CameraInformationOfNotableRows) {
    // text turns a null pointer into "<null>" so that an absent field, such as the reserve row's
    // drive type, can be compared.
    auto text = [](const char16_t* t) { return t ? std::u16string(t) : std::u16string(u"<null>"); };
    ccStdVideoFormat& xc75 = cfGetVideoFormat(u"Sony XC75 640x480");
    EXPECT_EQ(text(xc75.cameraManufacturer()), u"Sony");
    // The camera fields come from the table's own texts, not from splitting the name: the model
    // here has a hyphen the name lacks, and another row's manufacturer is spelt differently from
    // its name.
    EXPECT_EQ(text(xc75.cameraModel()), u"XC-75");
    EXPECT_EQ(text(xc75.formatResolution()), u"640x480");
    EXPECT_EQ(text(cfGetVideoFormat(u"Hitachi KP-F100 1280x1024").formatOptions()),
              u"rapid-reset, shutter-sw-twoTrigger");
    EXPECT_EQ(text(cfGetVideoFormat(u"NED LS FTH 2048").formatResolution()), u"2048x2048");
    ccStdVideoFormat& reserve = cfGetVideoFormat(u"Reserve Camera Format #3");
    EXPECT_EQ(text(reserve.cameraManufacturer()), u"Reserved");
    EXPECT_EQ(text(reserve.cameraModel()), u"Format #3");
    EXPECT_EQ(text(reserve.formatResolution()), u"760x574");
    EXPECT_EQ(text(reserve.formatDriveType()), u"<null>");
    ccStdVideoFormat& null = cfGetVideoFormat(u"Vexora NullFormat");
    EXPECT_EQ(null.record()->basics->width, 1u);
    EXPECT_EQ(null.record()->pixelKind, 4097);
    // Pixel kind 4097 has no code (see the out-of-range loop above), so this row's default pixel
    // format is -1.
    EXPECT_EQ(null.defaultPelFormat(), -1);
    const cc_VidFmtBasics& half = *cfGetVideoFormat(u"Sony XC-ST50CE 380x287").record()->basics;
    EXPECT_EQ(half.halfSize, 1);
    EXPECT_EQ(half.interlaced, 1);
    EXPECT_EQ(cfGetVideoFormat(u"PULNiX TM-6CN 760x574").record()->basics->boardTimed, 0);
    EXPECT_EQ(text(cfGetVideoFormat(u"PULNiX TM-6CN 760x574").cameraManufacturer()), u"Pulnix");
}

TEST(BuiltinFormats, ARowReplacedByANewFormatKeepsItsCameraInformation) {
    const ccStdVideoFormat* row = cfFindVideoFormat(u"Jai CV-M90 640x480");
    ASSERT_NE(row, nullptr);
    {
        TestFormat replacement(u"Jai CV-M90 640x480", 0);
        EXPECT_EQ(cfFindVideoFormat(u"Jai CV-M90 640x480"), replacement.format.get());
        ASSERT_NE(replacement.record.cameraInfo, nullptr);
        // With no alias given, the replacement's camera info comes from cc_VidFmtCameraInfo::find
        // on the row's name, which returns the built-in row's information.
        EXPECT_EQ(replacement.record.cameraInfo->cameraModel, u"CV-M90") << "the row's camera information is found";
    }
}

TEST(VideoFormatsConfigFiles, DisallowVariableIsConsultedUntilAReadingHappened) {
    // The reading happens once per process: this needs a process of its own.
    if (!simrig::runningAlone()) GTEST_SKIP() << "runs alone (ctest runs it in its own process)";
    static int reads = 0;
    // The reader is replaced by a counter, so the test sees how often a reading is attempted
    // without touching any files.
    cfSetCameraConfigReader([] { ++reads; });
    ::setenv("VEXORA_DISALLOW_CCF_READING", "", 1);
    // While the variable is set, even to an empty string, loading returns false and the reader is
    // not called.
    EXPECT_FALSE(cfLoadCameraConfigFiles());
    EXPECT_EQ(reads, 0);
    ::unsetenv("VEXORA_DISALLOW_CCF_READING");
    EXPECT_TRUE(cfLoadCameraConfigFiles());
    EXPECT_EQ(reads, 1);
    ::setenv("VEXORA_DISALLOW_CCF_READING", "1", 1);
    // Once a reading has happened the variable is no longer consulted and the reader is not called
    // again.
    EXPECT_TRUE(cfLoadCameraConfigFiles()) << "done once, done for good";
    EXPECT_EQ(reads, 1);
    ::unsetenv("VEXORA_DISALLOW_CCF_READING");
}

} // namespace
