// Boards over the simulating module: class selection by probe id, the order
// of the board list, the 2400d table, serial numbers, unique ids, link
// cameras and module failures. Each test is a scenario.
#include <gtest/gtest.h>

#include <map>

#include "acq/board/board_classes.h"
#include "acq/module/module_issues.h"
#include "acq/vidfmt/video_format.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/support/temp_env.h"

namespace {

using simrig::kSimFile;

using simrig::useRig;

// The dynamic_cast to a reference throws std::bad_cast if a board is not a ccUnknownFG.
ccUnknownFG& fg(int32_t i) { return dynamic_cast<ccUnknownFG&>(ccBoard::board(i)); }

TEST(Boards, ClassIsChosenByTheFirstProbeIdTheBoardAnswers) {
    SIMRIG_SCENARIO();
    // model -> expected class and default I/O configuration
    const std::vector<std::tuple<std::string, std::u16string, int32_t>> table = {
        {"2400c", u"cc2400c", 8},       {"2400m", u"cc2400m", 8},         {"2400l", u"cc2400l", 8},
        {"2400d", u"cc2400d", 11},      {"2402", u"cc2402", 13},          {"2420", u"cc2420", 4},
        {"3304", u"cc3304", 15},        {"3301", u"cc3301", 14},          {"3300l", u"cc3300l", 26},
        {"3700", u"cc3700", -1},        {"1394dcam", u"cc1394DCAM", -1},  {"3600", u"cc3600", 1},
        {"gige", u"ccGigEVisionCamera", -1}, {"imaging", u"ccImagingDevice", -1}, {"unknown", u"ccUnknownFG", -1},
    };
    std::string config;
    // The zero pad keeps code-unit order equal to table order past row 9: "b10" sorts after "b09",
    // whereas an unpadded "b9" would sort after "b10".
    for (size_t i = 0; i < table.size(); ++i) {
        // Names sort in table order ("b00", "b01", ...).
        config += "[board " + std::to_string(i) + "]\nname = \"b" + (i < 10 ? "0" : "") + std::to_string(i) +
                  "\"\nmodel = " + std::get<0>(table[i]) + "\nports = 2\n";
    }
    useRig(config);
    ASSERT_EQ(ccBoard::boardCount(), static_cast<int32_t>(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        ccUnknownFG& board = fg(static_cast<int32_t>(i));
        EXPECT_EQ(board.className(), std::get<1>(table[i])) << std::get<0>(table[i]);
        EXPECT_EQ(board.defaultIOConfig(), std::get<2>(table[i])) << std::get<0>(table[i]);
        // Because the sorted list matches table order, each board's registration index equals its
        // row.
        EXPECT_EQ(board.index(), static_cast<int32_t>(i));
    }
    // Only row 3 is a 2400d, so the 2400d table holds one board, named b03.
    EXPECT_EQ(cc2400d::count2400d(), 1);
    EXPECT_EQ(cc2400d::board2400d(0).name(), u"b03");
}

TEST(Boards, ListIsSortedByNameThenRegistrationIndex) {
    SIMRIG_SCENARIO();
    useRig("[board 0]\nname = \"zeta\"\nmodel = 2400d\n"
           "[board 1]\nname = \"Sim\"\nmodel = 2400d\n"
           "[board 2]\nname = \"Sim\"\nmodel = 2400d\n"
           "[board 3]\nname = \"alpha\"\nmodel = 2420\n");
    ASSERT_EQ(ccBoard::boardCount(), 4);
    // Code unit order: upper case before lower case.
    EXPECT_EQ(ccBoard::board(0).name(), u"Sim");
    // The two boards named Sim tie on name and are ordered by registration index, 1 before 2.
    EXPECT_EQ(ccBoard::board(0).index(), 1);
    EXPECT_EQ(ccBoard::board(1).name(), u"Sim");
    EXPECT_EQ(ccBoard::board(1).index(), 2);
    EXPECT_EQ(ccBoard::board(2).name(), u"alpha");
    EXPECT_EQ(ccBoard::board(3).name(), u"zeta");
    // The 2400d table keeps creation order.
    ASSERT_EQ(cc2400d::count2400d(), 3);
    // The 2400d table skips alpha, a 2420, and lists zeta, Sim (1) and Sim (2) in registration
    // order. Indices past its end or below zero throw.
    EXPECT_EQ(cc2400d::board2400d(0).name(), u"zeta");
    EXPECT_EQ(cc2400d::board2400d(2).index(), 2);
    EXPECT_THROW(cc2400d::board2400d(3), ccBoardDefs::BadParams);
    EXPECT_THROW(cc2400d::board2400d(-1), ccBoardDefs::BadParams);
}

TEST(Boards, IdentitySerialNumbersAndUniqueIds) {
    SIMRIG_SCENARIO();
    useRig("[board 0]\nname = \"a\"\nmodel = 2400d\nserial = \"SN-01\\x07X\"\nunique_id = \"sim-a\"\nboard_kind = 7\n"
           "[board 1]\nname = \"b\"\nmodel = 2400d\nomit_ids = 81,52,116,66\n"
           "[board 2]\nname = \"c\"\nmodel = gige\nserial = \"GIGE-9\"\n");
    ASSERT_EQ(ccBoard::boardCount(), 3);
    ccUnknownFG& a = fg(0);
    ccUnknownFG& b = fg(1);
    // The control character in the configured serial comes back replaced by a question mark.
    EXPECT_EQ(a.serialNumber(), u"SN-01?X");
    EXPECT_EQ(a.uniqueId(), u"sim-a");
    EXPECT_EQ(a.boardKind(), 7);
    // With those interface ids omitted, board b reports an empty serial number and unique id and a
    // board kind of -2.
    EXPECT_EQ(b.serialNumber(), u"");
    EXPECT_EQ(b.uniqueId(), u"");
    EXPECT_EQ(b.boardKind(), -2);
    b.disconnect(true); // nothing to call without the identity interface
    a.disconnect(true);
    // The simulator's call log shows a 116.1 call for board 0 at disconnect and no 116 call at all
    // for board 1.
    EXPECT_NE(simrig::simControl(kSimFile, "log get board0.116.1").find("116.1"), std::string::npos);
    EXPECT_EQ(simrig::simControl(kSimFile, "log get board1.116").find("116"), std::string::npos);
    EXPECT_EQ(fg(2).serialNumber(), u"GIGE-9");
}

TEST(Boards, LinkCamerasFollowThePortsThatHaveACamera) {
    SIMRIG_SCENARIO();
    useRig("[format \"Sim Mono 64x48\"]\nwidth = 64\nheight = 48\nbits = 8\nkind = 0\n"
           "[board 0]\nname = \"two\"\nmodel = 2400d\nports = 2\n"
           "[camera 0.0]\npresent = 1\nname = \"CamA\"\nformats = \"Sim Mono 64x48\"\n"
           "[camera 0.1]\npresent = 0\n"
           "[board 1]\nname = \"zone\"\nmodel = 2400d\nports = 1\n"
           "[camera 1.0]\npresent = 1\nname = \"CamB\"\n");
    ASSERT_EQ(cc2400d::count2400d(), 2);
    cc2400d& two = cc2400d::board2400d(0);
    cc2400d& one = cc2400d::board2400d(1);
    // There is one channel per configured port. The default I/O configuration is 11 with two ports
    // and 9 with one.
    EXPECT_EQ(two.numChannels(), 2);
    EXPECT_EQ(two.defaultIOConfig(), 11);
    EXPECT_EQ(one.numChannels(), 1);
    EXPECT_EQ(one.defaultIOConfig(), 9);

    ccVexLinkCamera* cam = two.linkCamera(0);
    ASSERT_NE(cam, nullptr);
    // A link camera is named by its port number, while boardName gives the camera's configured
    // name.
    EXPECT_EQ(cam->name(), u"0");
    EXPECT_EQ(cam->parent(), static_cast<ccVexDevice*>(&two));
    EXPECT_EQ(two.parent(), &ccVexDeviceRoot::instance());
    EXPECT_EQ(ccVexDeviceRoot::instance().name(), u"QVL Root Device");
    EXPECT_EQ(two.name(), u"two");
    EXPECT_EQ(cam->boardName(), u"CamA");
    EXPECT_TRUE(cam->acceptsFormat(u"Sim Mono 64x48"));
    EXPECT_FALSE(cam->acceptsFormat(u"sim mono 64x48")) << "names compare exactly";
    const auto& formats = cam->videoFormats();
    ASSERT_EQ(formats.size(), 1u) << "only the format the camera accepts";
    EXPECT_EQ(formats[0]->name(), u"Sim Mono 64x48");
    EXPECT_EQ(&cam->videoFormats(), &formats) << "cached";
    // Port 1 has no camera present and port 2 is past the board's two ports, so both give null, as
    // does channel 3.
    EXPECT_EQ(two.linkCamera(1), nullptr);
    EXPECT_EQ(two.linkCamera(2), nullptr);
    EXPECT_EQ(two.channel(3), nullptr);

    // Paths of channel numbers.
    EXPECT_EQ(two.findDevice(u"0"), cam);
    // Only the exact decimal text of an existing channel matches. Empty, absent, dotted, padded,
    // signed, zero-filled and non-numeric paths all give null.
    for (const char16_t* bad : {u"", u"1", u"0.", u"0.0", u"x", u"-0", u" 0", u"00000000000"})
        EXPECT_EQ(two.findDevice(bad), nullptr) << plat::utf16ToUtf8(bad);
    EXPECT_EQ(two.findCamera(u"0"), cam);
    // Unlike findDevice, findCamera throws BadParams for a channel without a camera.
    EXPECT_THROW(two.findCamera(u"1"), ccVexLinkFrameGrabberDefs::BadParams);
}

TEST(Boards, FormatSupportWithAndWithoutTheFifoFactoryInterface) {
    SIMRIG_SCENARIO();
    useRig("[format \"Sim Mono 64x48\"]\nwidth = 64\nheight = 48\nbits = 8\nkind = 0\n"
           "[board 0]\nname = \"with49\"\nmodel = 2400d\nports = 2\n"
           "[camera 0.0]\npresent = 1\nformats = \"Sim Mono 64x48\"\nkinds = 0,3\n"
           "[camera 0.1]\npresent = 1\nformats = \"Sim Mono 64x48\"\nkinds = 0\n"
           "[board 1]\nname = \"without49\"\nmodel = 2400d\nports = 1\nomit_ids = 49\n"
           "[camera 1.0]\npresent = 1\nformats = \"Sim Mono 64x48\"\nkinds = 0,3\n");
    ASSERT_EQ(ccBoard::boardCount(), 2);
    const std::u16string name = u"Sim Mono 64x48";
    // The record is built in the test and points at basics, so changing basics.name below changes
    // what the same record asks for.
    vexmod::cc_VidFmtBasics basics{name.c_str(), 64, 48, 8, 0, 0, 1, 1};
    vexmod::cc_VidFmtRecord record{&basics, nullptr, nullptr, nullptr, nullptr, 0};
    ccUnknownFG& with49 = fg(0);
    ccUnknownFG& without49 = fg(1);
    // Kind 3 is supported because port 0 accepts kinds 0 and 3. Kind -1 is also accepted, and kind
    // 8 is accepted by neither port.
    EXPECT_TRUE(with49.isSupported(record, 3));
    EXPECT_TRUE(with49.isSupported(record, -1));
    EXPECT_FALSE(with49.isSupported(record, 8));
    // Both ports list the format, so both are counted.
    EXPECT_EQ(with49.numCameraPortsIfSupported(record), 2);
    EXPECT_TRUE(without49.isSupported(record, 0));
    EXPECT_FALSE(without49.isSupported(record, 3)) << "only kind 0 can be asked without interface 49";
    const std::u16string other = u"Other";
    basics.name = other.c_str();
    // After the rename to a format no camera accepts, the same record is unsupported and counts no
    // ports.
    EXPECT_FALSE(with49.isSupported(record, -1));
    EXPECT_EQ(with49.numCameraPortsIfSupported(record), 0);
}

TEST(Boards, BoardWithoutTheFrameGrabberInterfaceIsLeftOutAndLogged) {
    SIMRIG_SCENARIO();
    useRig("[board 0]\nname = \"bad\"\nmodel = 2400d\nomit_ids = 23\n"
           "[board 1]\nname = \"good\"\nmodel = 2400d\n");
    // Board 0 lacks interface 23 and is left out, so only good remains, now at position 0.
    ASSERT_EQ(ccBoard::boardCount(), 1);
    EXPECT_EQ(ccBoard::board(0).name(), u"good");
    // The omission is recorded in the event log written to the test's temporary directory.
    const std::string log = vextest::readFile(vextest::tempDir() + "/eventlog.txt");
    EXPECT_NE(log.find("board 0 left out: ccUnknownFG::MissingFunctionality"), std::string::npos) << log;
    // Readable by clients too.
    const std::vector<ccModuleIssue> issues = cfLastModuleIssues();
    ASSERT_EQ(issues.size(), 1u);
    // The single module issue is attributed to the board-open step.
    EXPECT_EQ(issues[0].step, ccModuleStep::boardOpen);
}

} // namespace
