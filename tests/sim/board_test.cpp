// Board objects: probe ids per model, the frame-grabber interface, identity,
// non-volatile memory with the serial number, link channels and cameras.
#include <cstring>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

using SimBoard = SimTest;

// Checks the board objects the simulating module builds from configuration text. Each model
// answers exactly one id from kProbeIds; the list holds the probe ids of every model, and each
// model's id is tested against all of them. Every board also offers a frame-grabber face that
// leads back to the same object. Format-support queries are matched exactly against each camera's
// format names and kinds. Link channels, an identity with logged disconnects and non-volatile
// memory kept per board index are covered as well. Each test loads a configuration, fetches a
// board by index, queries interfaces by id and checks the returned status, the call log, the
// live-object counters or the last error.
const int32_t kProbeIds[] = {64, 53, 72, 70, 63, 67, 105, 42, 44, 68, 97, 106};

// One row of the parameterized model test: the model name written into the board section, the
// single probe id it must answer, and the value expected from that probe's flag.
struct ModelCase {
    const char* model;
    // Since 0 is not in kProbeIds, a probe of 0 makes the loop expect every listed id to be
    // refused, and the frame-grabber check of the probe id is skipped.
    int32_t probe; // 0: none
    // In the cases, 2400c and 3304 expect 1 and 2400m and 3301 expect 0; every other model passes
    // -1, so no flag is read.
    int32_t flag;  // operation 1 of 64/67; -1 when the probe has no flag
};

// Joins the fixture's load, board and query helpers with gtest's GetParam, so each ModelCase runs
// the same test body once.
class SimBoardModel : public SimTest, public ::testing::WithParamInterface<ModelCase> {};

// For example "2400l" must answer 53 and refuse the other eleven ids, while "unknown" refuses all
// twelve.
TEST_P(SimBoardModel, AnswersExactlyTheProbeIdOfItsModel) {
    const ModelCase& m = GetParam();
    // The configuration is a single board section naming the model, so every other board setting
    // keeps its default.
    load(std::string("[board 0]\nmodel = ") + m.model + "\n");
    auto b = board(0);
    ASSERT_TRUE(b);
    // answers() yields a bool, so the comparison with id == m.probe checks answered and refused
    // ids in one expression.
    for (int32_t id : kProbeIds) EXPECT_EQ(answers(b.get(), id), id == m.probe) << "probe id " << id;
    if (m.flag >= 0) {
        auto f = query<ccIModProbeFlag>(b.get(), m.probe);
        int32_t v = -1;
        ASSERT_EQ(f->flag(&v), kModOk);
        EXPECT_EQ(v, m.flag);
    }
    // Only the gige model answers the two extra ids; this is checked apart from kProbeIds, so no
    // other model may answer them.
    bool gige = std::string(m.model) == "gige";
    EXPECT_EQ(answers(b.get(), kIdGigEExtraA), gige);
    EXPECT_EQ(answers(b.get(), kIdGigEExtraB), gige);
    // Every board has the frame-grabber interface, and every face answers every id.
    auto fg = query<ccIUnknown>(b.get(), kIdFrameGrabber);
    ASSERT_TRUE(fg);
    EXPECT_TRUE(answers(fg.get(), kIdBoardIdentity));
    if (m.probe != 0) {
        EXPECT_TRUE(answers(fg.get(), m.probe));
    }
    // Querying the base id through the frame-grabber face must return the very pointer of the
    // board, so both faces are one object with one reference count.
    auto self = query<ccIUnknown>(fg.get(), kIdUnknown);
    EXPECT_EQ(self.get(), b.get());
}

// Fifteen cases: one per named model plus a model the module does not know. The name generator
// prefixes "m" to each model, giving test names such as m2400c and mgige.
INSTANTIATE_TEST_SUITE_P(
    Models, SimBoardModel,
    ::testing::Values(ModelCase{"2400c", 64, 1}, ModelCase{"2400m", 64, 0}, ModelCase{"2400l", 53, -1},
                      ModelCase{"2400d", 72, -1}, ModelCase{"2402", 70, -1}, ModelCase{"2420", 63, -1},
                      ModelCase{"3304", 67, 1}, ModelCase{"3301", 67, 0}, ModelCase{"3300l", 105, -1},
                      ModelCase{"3700", 42, -1}, ModelCase{"1394dcam", 44, -1}, ModelCase{"3600", 68, -1},
                      ModelCase{"gige", 97, -1}, ModelCase{"imaging", 106, -1}, ModelCase{"unknown", 0, -1}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string("m") + info.param.model; });

// On a 3300l board the first six probes are refused and 105 is answered; clearLog first drops the
// entries made by load and board(0), so exactly seven query lines remain.
TEST_F(SimBoard, ProbeLogShowsEachQueryInOrder) {
    load("[board 0]\nmodel = 3300l\n");
    auto b = board(0);
    sim().clearLog();
    // The ids follow the order of kProbeIds, so index 5 is 67 and index 6 is 105.
    for (int32_t id : {64, 53, 72, 70, 63, 67, 105}) answers(b.get(), id);
    auto lines = sim().log("board0.0.query");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "board0.0.query 64 -> absent");
    EXPECT_EQ(lines[5], "board0.0.query 67 -> absent");
    // rfind with position 0 tests only the start of the line, so whatever the line holds after
    // "ok" is not compared.
    EXPECT_EQ(lines[6].rfind("board0.0.query 105 -> ok", 0), 0u) << lines[6];
}

// Board 0 sets ports, format_flag and board_kind. Board 1 sets only ports, so its format flag must
// read as the default 0.
TEST_F(SimBoard, FrameGrabberReportsPortsFlagAndKind) {
    load("[board 0]\nports = 3\nformat_flag = 1\nboard_kind = 7\n"
         "[board 1]\nports = 1\n");
    auto b0 = board(0);
    auto fg = query<ccIModFrameGrabber>(b0.get(), kIdFrameGrabber);
    int32_t v = -1;
    ASSERT_EQ(fg->numCameraPorts(&v), kModOk);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(fg->boardFormatFlag(&v), kModOk);
    EXPECT_EQ(v, 1);
    // The board-kind interface is reached through the frame-grabber face rather than through the
    // board pointer.
    auto kind = query<ccIModBoardKind>(fg.get(), kIdBoardKind);
    ASSERT_EQ(kind->kind(&v), kModOk);
    EXPECT_EQ(v, 7);

    auto b1 = board(1);
    auto fg1 = query<ccIModFrameGrabber>(b1.get(), kIdFrameGrabber);
    ASSERT_EQ(fg1->numCameraPorts(&v), kModOk);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(fg1->boardFormatFlag(&v), kModOk);
    EXPECT_EQ(v, 0);
    // A null output pointer is refused with a non-OK status rather than being written through.
    EXPECT_NE(fg1->numCameraPorts(nullptr), kModOk);
}

// Camera 0.0 accepts A and B in kinds 0 and 1; camera 0.1 accepts A only, in
// kind 3; port 2 has no camera although its section names A.
const char* kAcceptRig =
    "[format \"A\"]\nwidth=4\nheight=4\n[format \"B\"]\nwidth=4\nheight=4\n"
    "[board 0]\nports = 3\n"
    "[camera 0.0]\nname = \"Cam A\"\nformats = \"A\", \"B\", \"Sony XC75 640x480\"\nkinds = 0, 1\n"
    "[camera 0.1]\nformats = \"A\"\nkinds = 3\n"
    "[camera 0.2]\npresent = 0\nformats = \"A\"\n"
    "[board 1]\nomit_ids = 49\n";

// isSupported on the FIFO factory takes a name and a kind. A name is accepted when a present
// camera lists it exactly and delivers that kind, or when the kind is -1 and any present camera
// lists the name.
TEST_F(SimBoard, SupportTestsMatchNamesExactlyAndDeliverableKinds) {
    load(kAcceptRig);
    auto b = board(0);
    auto f49 = query<ccIModFifoFactory>(b.get(), kIdFifoFactory);
    auto fg = query<ccIModFrameGrabber>(b.get(), kIdFrameGrabber);
    // "a" tests case sensitivity. The long name appears only in camera 0.0's format list, with no
    // [format] section of its own, yet it must still match.
    FormatRecord a(u"A"), bfmt(u"B"), lower(u"a"), builtIn(u"Sony XC75 640x480"), missing(u"C");
    // Same name as A but marked with the null pixel kind; it must be refused even though A itself
    // is accepted.
    FormatRecord nullFormat(u"A", kPixelKindNullFormat);
    struct Case {
        const FormatRecord* f;
        int32_t kind;
        int32_t expect;
    };
    // A with kind 3 passes through camera 0.1, while A with kind 2 fails because no camera
    // delivers kind 2. B with kind 3 fails because only camera 0.0 lists B, and it delivers kinds
    // 0 and 1.
    const Case cases[] = {
        {&a, -1, 1},     {&a, 0, 1},          {&a, 1, 1},           {&a, 3, 1}, // port 1 delivers kind 3
        {&a, 2, 0},      {&bfmt, 1, 1},       {&bfmt, 3, 0},        {&lower, -1, 0}, // case-sensitive
        {&missing, -1, 0}, {&builtIn, 0, 1},  {&nullFormat, -1, 0}, // the null format is never accepted
    };
    for (const Case& c : cases) {
        int32_t out = -1;
        // An unsupported format still returns kModOk with out set to 0; only bad arguments give a
        // non-OK status.
        ASSERT_EQ(f49->isSupported(c.f->get(), c.kind, &out), kModOk);
        EXPECT_EQ(out, c.expect) << narrow(c.f->name) << " kind " << c.kind;
    }
    // Interface 23 operation 2 asks about kind 0.
    int32_t out = -1;
    // Without a kind argument, A and B are both accepted through camera 0.0, which delivers kind
    // 0, while "a" stays refused.
    ASSERT_EQ(fg->isSupported(a.get(), &out), kModOk);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(fg->isSupported(bfmt.get(), &out), kModOk);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(fg->isSupported(lower.get(), &out), kModOk);
    EXPECT_EQ(out, 0);
    EXPECT_NE(fg->isSupported(nullptr, &out), kModOk);
    EXPECT_NE(f49->isSupported(a.get(), 0, nullptr), kModOk);
}

// A is listed by cameras 0.0 and 0.1, and by port 2, whose present = 0 keeps it from counting, so
// the count is 2. B is listed by 0.0 only, giving 1, and C by none, giving 0.
TEST_F(SimBoard, NumCameraPortsForCountsPortsWhoseCameraAcceptsTheFormat) {
    load(kAcceptRig);
    auto b = board(0);
    auto fg = query<ccIModFrameGrabber>(b.get(), kIdFrameGrabber);
    FormatRecord a(u"A"), bfmt(u"B"), missing(u"C");
    int32_t n = -1;
    ASSERT_EQ(fg->numCameraPortsFor(a.get(), &n), kModOk);
    EXPECT_EQ(n, 2) << "port 2 has no camera";
    ASSERT_EQ(fg->numCameraPortsFor(bfmt.get(), &n), kModOk);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(fg->numCameraPortsFor(missing.get(), &n), kModOk);
    EXPECT_EQ(n, 0);
    // An all-zero record is refused with an error status, unlike an unknown name, which simply
    // counts 0.
    cc_VidFmtRecord noBasics{};
    EXPECT_NE(fg->numCameraPortsFor(&noBasics, &n), kModOk);
}

// Each out pointer is preset to the board so the test can tell that a failed newFifo writes
// nullptr back rather than leaving the old value.
TEST_F(SimBoard, FifoCreationRefusesUnknownFormatsCleanly) {
    load();
    auto b = board(0);
    auto fg = query<ccIModFrameGrabber>(b.get(), kIdFrameGrabber);
    auto f49 = query<ccIModFifoFactory>(b.get(), kIdFifoFactory);
    FormatRecord a(u"No Such Format", 0);
    ccIUnknown* fifo = b.get();
    EXPECT_NE(fg->newFifo(&fifo, a.get()), kModOk);
    EXPECT_EQ(fifo, nullptr);
    fifo = b.get();
    EXPECT_NE(f49->newFifo(&fifo, a.get(), 0), kModOk);
    EXPECT_EQ(fifo, nullptr);
    // A refused format leaves a last error naming ccBoard::BadParams.
    EXPECT_NE(sim().lastError().find("ccBoard::BadParams"), std::string::npos);
    fifo = b.get();
    EXPECT_NE(f49->newFifo(&fifo, nullptr, 0), kModOk);
    EXPECT_EQ(fifo, nullptr);
}

// Channels are reached through the interface queried with kIdProbe2400d. Ports 0 to 2 each have
// one, and ports outside that range are refused.
TEST_F(SimBoard, LinkChannelsExistForPorts0To2WithCameraNameAndFormats) {
    load(kAcceptRig);
    auto b = board(0);
    auto link = query<ccIMod2400d>(b.get(), kIdProbe2400d);
    FormatRecord a(u"A"), bfmt(u"B");
    struct Expect {
        int32_t present;
        const char16_t* name;
        int32_t acceptsA, acceptsB;
    };
    // Port 1 has no name key and reports "SimCam 0.1". Port 2 is absent, so it reports an empty
    // name and accepts nothing, although its section lists A.
    const Expect expect[3] = {{1, u"Cam A", 1, 1}, {1, u"SimCam 0.1", 1, 0}, {0, u"", 0, 0}};
    for (int32_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        Ref<ccIUnknown> ch;
        ASSERT_EQ(link->channel(p, ch.out()), kModOk);
        ASSERT_TRUE(ch);
        auto cam = query<ccIModLinkCamera>(ch.get(), kIdLinkCamera);
        ASSERT_TRUE(cam);
        int32_t v = -1;
        ASSERT_EQ(cam->present(&v), kModOk);
        EXPECT_EQ(v, expect[p].present);
        char16_t buf[256];
        int32_t len = 256;
        // len goes in as the buffer capacity in UTF-16 units and comes back as the name length,
        // with no terminator counted.
        ASSERT_EQ(cam->name(&len, buf), kModOk);
        EXPECT_EQ(std::u16string(buf, static_cast<size_t>(len)), expect[p].name);
        ASSERT_EQ(cam->accepts(a.get(), &v), kModOk);
        EXPECT_EQ(v, expect[p].acceptsA);
        ASSERT_EQ(cam->accepts(bfmt.get(), &v), kModOk);
        EXPECT_EQ(v, expect[p].acceptsB);
        // One identity per port.
        Ref<ccIUnknown> again;
        // A second channel() call for the same port, while the first reference is held, returns
        // the same object.
        ASSERT_EQ(link->channel(p, again.out()), kModOk);
        EXPECT_EQ(again.get(), ch.get());
    }
    Ref<ccIUnknown> none;
    // Ports 3 and -1 are refused and leave the output reference empty.
    EXPECT_NE(link->channel(3, none.out()), kModOk);
    EXPECT_FALSE(none);
    EXPECT_NE(link->channel(-1, none.out()), kModOk);
    // Every channel reference has gone out of scope by this point, so the live counter must be
    // back at 0.
    EXPECT_EQ(sim().stats()["channels"], 0) << "channel objects are freed at their last release";
}

// With ports = 1, ports 1 and 2 still give channel objects, but their cameras report present 0.
TEST_F(SimBoard, OnePortBoardHasChannelObjectsWithoutCamerasOnPorts1And2) {
    load("[board 0]\nports = 1\n");
    auto b = board(0);
    auto link = query<ccIMod2400d>(b.get(), kIdProbe2400d);
    for (int32_t p = 0; p < 3; ++p) {
        Ref<ccIUnknown> ch;
        ASSERT_EQ(link->channel(p, ch.out()), kModOk);
        auto cam = query<ccIModLinkCamera>(ch.get(), kIdLinkCamera);
        int32_t present = -1;
        ASSERT_EQ(cam->present(&present), kModOk);
        EXPECT_EQ(present, p == 0 ? 1 : 0);
    }
}

// The identity returns the configured unique id, and each disconnect call is logged with its
// argument, in call order.
TEST_F(SimBoard, IdentityGivesUniqueIdAndLogsDisconnect) {
    load("[board 0]\nunique_id = \"uid-42\"\n");
    auto b = board(0);
    auto id = query<ccIModBoardIdentity>(b.get(), kIdBoardIdentity);
    char16_t buf[256];
    int32_t len = 256;
    ASSERT_EQ(id->uniqueId(&len, buf), kModOk);
    EXPECT_EQ(std::u16string(buf, static_cast<size_t>(len)), u"uid-42");
    ASSERT_EQ(id->disconnect(1), kModOk);
    ASSERT_EQ(id->disconnect(0), kModOk);
    EXPECT_EQ(sim().log("board0.116.1 disconnect"), (std::vector<std::string>{"board0.116.1 disconnect 1",
                                                                               "board0.116.1 disconnect 0"}));
}

TEST_F(SimBoard, NonVolatileMemoryHoldsTheSerialWithEscapedBytes) {
    // The doubled backslash passes the four characters \x07 to the configuration parser, which
    // must turn them into the single byte 7 seen in the expected data.
    load("[board 0]\nserial = \"SN-0001\\x07\"\nnv_size = 32\n");
    auto b = board(0);
    auto size = query<ccIModNVSize>(b.get(), kIdNVSize);
    auto mem = query<ccIModNVMemory>(b.get(), kIdNVMemory);
    ASSERT_TRUE(size);
    ASSERT_TRUE(mem);
    int32_t n = 0;
    ASSERT_EQ(size->size(&n), kModOk);
    EXPECT_EQ(n, 32);
    uint8_t bytes[16];
    // A 16-byte read returns the seven serial characters and the escaped byte, followed by eight
    // zero bytes; nv_size alone sets the reported size of 32.
    ASSERT_EQ(mem->read(0, 16, bytes), kModOk);
    const uint8_t expect[16] = {'S', 'N', '-', '0', '0', '0', '1', 0x07, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expect, 16), 0) << "NUL padded";
}

// Memory of 16 bytes: a write of 3 at offset 13 ends exactly at 16 and is accepted, while a read
// of 3 at offset 14 would end at 17 and is refused.
TEST_F(SimBoard, NonVolatileMemoryWritesAreKeptAndRangesChecked) {
    load("[board 0]\nnv_size = 16\n");
    auto b = board(0);
    auto mem = query<ccIModNVMemory>(b.get(), kIdNVMemory);
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(mem->write(13, 3, data), kModOk);
    uint8_t back[3] = {};
    ASSERT_EQ(mem->read(13, 3, back), kModOk);
    EXPECT_EQ(std::memcmp(back, data, 3), 0);
    // The range checks: an end past the size, a negative offset or length, and a null buffer with
    // a nonzero length are all refused.
    EXPECT_NE(mem->read(14, 3, back), kModOk);
    EXPECT_NE(mem->write(-1, 1, data), kModOk);
    EXPECT_NE(mem->read(0, -1, back), kModOk);
    EXPECT_NE(mem->read(0, 1, nullptr), kModOk);
    // A zero-length read at offset 16 touches no byte, so it succeeds even with a null buffer.
    EXPECT_EQ(mem->read(16, 0, nullptr), kModOk) << "an empty read at the end is fine";
    // The memory belongs to the board, not to one board object.
    mem.reset();
    b.reset();
    auto b2 = board(0);
    auto mem2 = query<ccIModNVMemory>(b2.get(), kIdNVMemory);
    ASSERT_EQ(mem2->read(13, 3, back), kModOk);
    EXPECT_EQ(std::memcmp(back, data, 3), 0);
}

TEST_F(SimBoard, SerialTextThroughFrameGrabberOnlyForCameraModels) {
    load("[board 0]\nmodel = gige\nserial = \"GIGE-7\"\n"
         "[board 1]\nmodel = 2400d\nserial = \"D-1\"\n");
    auto g = board(0);
    auto fg = query<ccIModFrameGrabber>(g.get(), kIdFrameGrabber);
    int32_t len = -1;
    // A null buffer is a size query: len comes back as 6, the character count of "GIGE-7" with no
    // terminator, and a second call fills a string of exactly that size.
    ASSERT_EQ(fg->serialNumber(&len, nullptr), kModOk);
    ASSERT_EQ(len, 6);
    std::u16string s(6, u'?');
    ASSERT_EQ(fg->serialNumber(&len, s.data()), kModOk);
    EXPECT_EQ(s, u"GIGE-7");

    auto d = board(1);
    auto fgd = query<ccIModFrameGrabber>(d.get(), kIdFrameGrabber);
    // On a 2400d board the serial is configured but not reported through this face, so the length
    // is 0.
    ASSERT_EQ(fgd->serialNumber(&len, nullptr), kModOk);
    EXPECT_EQ(len, 0);
}

// omit_ids removes the listed ids from board 0 only; ids not listed, such as 72, 52 and 66, stay
// answered, and board 1 still answers the ids it is checked for.
TEST_F(SimBoard, OmittedIdsAreNotAnswered) {
    load("[board 0]\nomit_ids = 49,116,54,23,81\n[board 1]\n");
    auto b = board(0);
    for (int32_t id : {49, 116, 54, 23, 81}) EXPECT_FALSE(answers(b.get(), id)) << id;
    for (int32_t id : {72, 52, 66}) EXPECT_TRUE(answers(b.get(), id)) << id;
    auto other = board(1);
    for (int32_t id : {49, 116, 23, 81}) EXPECT_TRUE(answers(other.get(), id)) << "board 1 keeps " << id;
}

// setConfig writes one log line carrying its argument under the board's io-configuration target.
TEST_F(SimBoard, IOConfigurationIsLogged) {
    load();
    auto b = board(1);
    auto io = query<ccIModIOConfig>(b.get(), kIdIOConfig);
    ASSERT_EQ(io->setConfig(11), kModOk);
    EXPECT_EQ(sim().log("board1.80.1"), std::vector<std::string>{"board1.80.1 setConfig 11"});
}

// In the default configuration board 1 has two ports whose cameras accept the mono format and only
// one that accepts the RGB32 format.
TEST_F(SimBoard, DefaultRigBoard1SecondCameraIsMonochrome) {
    load();
    auto b = board(1);
    auto fg = query<ccIModFrameGrabber>(b.get(), kIdFrameGrabber);
    FormatRecord mono(u"Sim Mono 640x480", 0), rgb(u"Sim RGB32 640x480", 1);
    int32_t n = -1;
    ASSERT_EQ(fg->numCameraPortsFor(mono.get(), &n), kModOk);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(fg->numCameraPortsFor(rgb.get(), &n), kModOk);
    EXPECT_EQ(n, 1);
}

TEST_F(SimBoard, NamedFeaturesOfGigEAndImagingBoards) {
    // feature.X gives a string value, list.X and list2.X give two separate lists, kind.X gives a
    // number, and text.X gives texts read by index, with index 1 being the second.
    load("[board 0]\nmodel = gige\nfeature.Gain = \"12\"\nfeature.Reset = \"\"\n"
         "list.Modes = \"Mono8\", \"RGB8\"\nlist2.Modes = \"Fast\"\nkind.Gain = 3\n"
         "text.Gain = \"dB\", \"Gain of the sensor\"\n"
         "[board 1]\nmodel = imaging\n[board 2]\nmodel = 2400d\n");
    auto g = board(0);
    auto f = query<ccIModFeatures>(g.get(), kIdFeatures);
    auto l = query<ccIModFeatureLists>(g.get(), kIdFeatureLists);
    ASSERT_TRUE(f);
    ASSERT_TRUE(l);
    char value[256];
    int32_t len = 256;
    ASSERT_EQ(f->value("Gain", &len, value), kModOk);
    EXPECT_EQ(std::string(value, static_cast<size_t>(len)), "12");
    // set replaces the stored value, so the next value() call returns the new text.
    ASSERT_EQ(f->set("Gain", "20"), kModOk);
    len = 256;
    ASSERT_EQ(f->value("Gain", &len, value), kModOk);
    EXPECT_EQ(std::string(value), "20");
    EXPECT_EQ(f->run("Reset"), kModOk);
    // Running an unknown feature fails and leaves a last error naming the gige feature exception;
    // setting an unknown feature fails too.
    EXPECT_NE(f->run("Nothing"), kModOk);
    EXPECT_NE(sim().lastError().find("ccGigEVisionCamera::FeatureError"), std::string::npos);
    EXPECT_NE(f->set("Nothing", "1"), kModOk);

    // Lists end with a nonzero status.
    std::vector<std::u16string> items;
    // Items are read by increasing index until the first non-OK status, which marks the end of the
    // list.
    for (int32_t i = 0;; ++i) {
        char16_t buf[256];
        int32_t n = 256;
        if (l->item(u"Modes", i, &n, buf) != kModOk) break;
        items.emplace_back(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(items, (std::vector<std::u16string>{u"Mono8", u"RGB8"}));
    char16_t buf[256];
    int32_t n = 256;
    ASSERT_EQ(l->secondItem(u"Modes", 0, &n, buf), kModOk);
    EXPECT_EQ(std::u16string(buf, static_cast<size_t>(n)), u"Fast");
    n = 256;
    ASSERT_EQ(l->text(u"Gain", 1, &n, buf), kModOk);
    EXPECT_EQ(std::u16string(buf, static_cast<size_t>(n)), u"Gain of the sensor");
    int32_t k = 0;
    ASSERT_EQ(l->kind(u"Gain", &k), kModOk);
    EXPECT_EQ(k, 3);
    // Kind is configured only for Gain, so asking for the kind of the Modes list fails.
    EXPECT_NE(l->kind(u"Modes", &k), kModOk);

    // The imaging model answers both feature ids but has no features configured, so any run fails,
    // and the last error names the imaging feature exception.
    auto img = board(1);
    EXPECT_TRUE(answers(img.get(), kIdFeatures));
    EXPECT_TRUE(answers(img.get(), kIdFeatureLists));
    auto fi = query<ccIModFeatures>(img.get(), kIdFeatures);
    EXPECT_NE(fi->run("Anything"), kModOk);
    EXPECT_NE(sim().lastError().find("ccImagingDevice::FeatureError"), std::string::npos);
    auto d = board(2);
    EXPECT_FALSE(answers(d.get(), kIdFeatures));
    EXPECT_FALSE(answers(d.get(), kIdFeatureLists));
}

// Feature keys on a model other than gige or imaging make the configuration fail; the fixture
// helper then checks that the failure shows through board counting.
TEST_F(SimBoard, FeatureKeysNeedAFeatureModel) {
    load("[board 0]\nmodel = 2400d\nfeature.Gain = \"1\"\n");
    EXPECT_NE(sim().configError().find("need model gige or imaging"), std::string::npos);
    expectCountFailsForConfiguration();
}

} // namespace
} // namespace simtest
