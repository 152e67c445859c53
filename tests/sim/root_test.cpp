// The module root: configuration, board enumeration, format lists and the
// background start-up.
#include <algorithm>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

using SimRoot = SimTest;

// Uses the two-call protocol. The first call with a null buffer yields the length, and the second
// fills a string of exactly that length, pre-filled with '?'.
std::u16string formatName(ccIModFormatList* list, int32_t i) {
    int32_t len = -1;
    EXPECT_EQ(list->name(i, &len, nullptr), kModOk);
    std::u16string s(static_cast<size_t>(len), u'?');
    EXPECT_EQ(list->name(i, &len, s.data()), kModOk);
    return s;
}

TEST_F(SimRoot, WithoutConfigurationPresentsTwo2400dBoardsWithCamerasOnPorts0And1) {
    load();
    // The "config" command sums up the loaded configuration: the default source, no error, two
    // boards and thirteen formats.
    EXPECT_EQ(sim().run("config"), "source=default\nerror=\nboards=2\nformats=13\n");
    ASSERT_EQ(boardCount(), 2);
    EXPECT_EQ(boardName(0), u"Sim2400d-0");
    EXPECT_EQ(boardName(1), u"Sim2400d-1");
    for (int32_t i = 0; i < 2; ++i) {
        auto b = board(i);
        ASSERT_TRUE(b);
        auto link = query<ccIMod2400d>(b.get(), kIdProbe2400d);
        ASSERT_TRUE(link);
        auto fg = query<ccIModFrameGrabber>(b.get(), kIdFrameGrabber);
        int32_t ports = 0;
        EXPECT_EQ(fg->numCameraPorts(&ports), kModOk);
        EXPECT_EQ(ports, 2);
        // Port 2 lies past the two camera ports, yet channel() still gives an object, and that
        // object reports no camera present.
        for (int32_t p = 0; p < 3; ++p) {
            Ref<ccIUnknown> ch;
            ASSERT_EQ(link->channel(p, ch.out()), kModOk);
            auto cam = query<ccIModLinkCamera>(ch.get(), kIdLinkCamera);
            int32_t present = -1;
            EXPECT_EQ(cam->present(&present), kModOk);
            EXPECT_EQ(present, p < 2 ? 1 : 0) << "board " << i << " port " << p;
        }
    }
}

TEST_F(SimRoot, DefaultFormatsCarrySeveralPixelKinds) {
    load();
    auto list = query<ccIModFormatListKinds>(root(), kIdFormatListKinds);
    ASSERT_TRUE(list);
    int32_t n = 0;
    ASSERT_EQ(list->count(&n), kModOk);
    ASSERT_EQ(n, 13);
    std::set<int32_t> kinds;
    bool replacesBuiltIn = false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t kind = -2, w = 0, h = 0, bits = 0;
        ASSERT_EQ(list->pixelKind(i, &kind), kModOk);
        ASSERT_EQ(list->size(i, &w, &h, &bits), kModOk);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        kinds.insert(kind);
        // The default list holds a row named like a built-in format but 320 wide, so the
        // configured row must take the place of the built-in one.
        if (formatName(list.get(), i) == u"Sony XC75 640x480") {
            replacesBuiltIn = true;
            EXPECT_EQ(w, 320); // another size than the built-in row of that name
        }
    }
    EXPECT_TRUE(replacesBuiltIn);
    // Each of these kinds must appear in at least one default format.
    for (int32_t k : {0, 1, 2, 3, 4, 7, 8, 9, 12, 13, 18}) EXPECT_TRUE(kinds.count(k)) << "kind " << k;
}

TEST_F(SimRoot, ConfiguredFormatsReplaceTheDefaultList) {
    load("[format \"A 8x4\"]\nwidth = 8\nheight = 4\nbits = 16\nkind = 9\n"
         "[format \"B\"]\nwidth=2\nheight=2\n");
    auto list = query<ccIModFormatListKinds>(root(), kIdFormatListKinds);
    int32_t n = 0, w = 0, h = 0, bits = 0, kind = 0;
    ASSERT_EQ(list->count(&n), kModOk);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(formatName(list.get(), 0), u"A 8x4");
    ASSERT_EQ(list->size(0, &w, &h, &bits), kModOk);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(bits, 16);
    ASSERT_EQ(list->pixelKind(0, &kind), kModOk);
    EXPECT_EQ(kind, 9);
    ASSERT_EQ(list->pixelKind(1, &kind), kModOk);
    EXPECT_EQ(kind, -1) << "a format without kind has none";
    // Index 2 lies one past the two formats, and -1 lies before the first; both are refused.
    EXPECT_NE(list->size(2, &w, &h, &bits), kModOk);
    EXPECT_NE(list->name(-1, &n, nullptr), kModOk);
}

TEST_F(SimRoot, FormatListIdFollowsConfiguration) {
    struct Case {
        const char* value;
        bool has115, has35;
    };
    // The value 115 exposes both list ids, 35 exposes only the plain list, and "none" exposes
    // neither.
    for (Case c : {Case{"115", true, true}, Case{"35", false, true}, Case{"none", false, false}}) {
        SCOPED_TRACE(c.value);
        load(std::string("[module]\nformat_list = ") + c.value + "\n");
        EXPECT_EQ(answers(root(), kIdFormatListKinds), c.has115);
        EXPECT_EQ(answers(root(), kIdFormatList), c.has35);
        // The format lists are faces of the id-21 object as well.
        auto r21 = query<ccIUnknown>(root(), kIdRoot);
        EXPECT_EQ(answers(r21.get(), kIdFormatList), c.has35);
        // The root is reset each round so the next load reads its own configuration.
        root_.reset();
    }
}

TEST_F(SimRoot, RootIdsCanBeOmitted) {
    // Keeping only id 22 drops the root face and the start-up face, so nothing holds the boards
    // back.
    load("[module]\nroot_ids = 22\n");
    EXPECT_FALSE(answers(root(), kIdRoot));
    EXPECT_TRUE(answers(root(), kIdBoards));
    EXPECT_FALSE(answers(root(), kIdStartup));
    EXPECT_EQ(boardCount(), 2) << "without start-up the boards are there at once";
}

TEST_F(SimRoot, EveryFaceOfTheRootIsOneObject) {
    load();
    auto b22 = query<ccIUnknown>(root(), kIdBoards);
    // Each face is reached from the previous one, and id 0 from the last must give back the root
    // itself.
    auto r21 = query<ccIUnknown>(b22.get(), kIdRoot);
    auto u0 = query<ccIUnknown>(r21.get(), kIdUnknown);
    EXPECT_EQ(u0.get(), root()) << "id 0 from any face gives the same object";
    EXPECT_TRUE(answers(r21.get(), kIdStartup));
}

TEST_F(SimRoot, LastErrorGivesAnErrorObjectOnlyAfterAFailure) {
    load();
    auto r = query<ccIModRoot>(root(), kIdRoot);
    // err starts non-null so the test can see that the failing call writes null into it.
    ccIUnknown* err = root(); // overwritten with null
    EXPECT_NE(r->lastError(&err), kModOk) << "no failure yet on this thread";
    EXPECT_EQ(err, nullptr);

    auto b = boards();
    Ref<ccIUnknown> none;
    // Asking for board 7 fails, which gives this thread a last error to fetch.
    EXPECT_NE(b->board(none.out(), 7), kModOk);
    Ref<ccIUnknown> object;
    ASSERT_EQ(r->lastError(object.out()), kModOk);
    auto bytes = query<ccIModError>(object.get(), kIdError);
    ASSERT_TRUE(bytes);
    int32_t size = 0;
    // The error's bytes also follow the two-call protocol: a null buffer returns the size.
    ASSERT_EQ(bytes->bytes(&size, nullptr), kModOk);
    ASSERT_GT(size, 2);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    int32_t small = 2;
    // A length of 2 is below the size just reported, so the copy is refused.
    EXPECT_NE(bytes->bytes(&small, data.data()), kModOk) << "a buffer too small is refused";
    ASSERT_EQ(bytes->bytes(&size, data.data()), kModOk);
    EXPECT_EQ(data[0], 3) << "seekable, format version 1";
    EXPECT_EQ(data[1], 1) << "little-endian";
}

TEST_F(SimRoot, ErrorObjectsCanBeSwitchedOff) {
    // With error objects off, a failure still happens but lastError yields no object.
    load("[module]\nerror_objects = 0\n");
    auto b = boards();
    Ref<ccIUnknown> none;
    EXPECT_NE(b->board(none.out(), 7), kModOk);
    auto r = query<ccIModRoot>(root(), kIdRoot);
    Ref<ccIUnknown> object;
    EXPECT_NE(r->lastError(object.out()), kModOk);
    EXPECT_FALSE(object);
}

TEST_F(SimRoot, BoardNameFollowsTheTwoCallProtocol) {
    // The configuration's \x41 escape is decoded, giving "BoardA", six characters.
    load("[board 0]\nname = \"Board\\x41\"\n");
    auto b = boards();
    int32_t len = -1;
    ASSERT_EQ(b->name(0, &len, nullptr), kModOk);
    EXPECT_EQ(len, 6) << "length in characters, without NUL";

    char16_t exact[6];
    // An exact fit of 6 is accepted, and no NUL is written.
    len = 6;
    ASSERT_EQ(b->name(0, &len, exact), kModOk);
    EXPECT_EQ(std::u16string(exact, 6), u"BoardA");

    char16_t roomy[10];
    std::fill(std::begin(roomy), std::end(roomy), u'#');
    // With 10 slots the six characters and a NUL fill slots 0..6, and slot 7 must keep its '#'.
    len = 10;
    ASSERT_EQ(b->name(0, &len, roomy), kModOk);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::u16string(roomy), u"BoardA") << "NUL-terminated when room is left";
    EXPECT_EQ(roomy[7], u'#') << "nothing written past the NUL";

    char16_t small[4];
    std::fill(std::begin(small), std::end(small), u'#');
    // A length of 3 cuts the name to "Boa", still succeeds, and reports 3 back.
    len = 3;
    ASSERT_EQ(b->name(0, &len, small), kModOk);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::u16string(small, 3), u"Boa");
    EXPECT_EQ(small[3], u'#') << "a cut text writes no more than the buffer length";

    // Only board 0 is configured, so index 1 is refused, and a null length pointer is refused as
    // well.
    EXPECT_NE(b->name(1, &len, nullptr), kModOk);
    EXPECT_NE(b->name(0, nullptr, nullptr), kModOk);
    Ref<ccIUnknown> none;
    EXPECT_NE(b->board(none.out(), 1), kModOk);
    // A refused board() leaves the out reference empty.
    EXPECT_FALSE(none);
    EXPECT_NE(sim().lastError().find("ccBoard::BadParams"), std::string::npos);
}

TEST_F(SimRoot, BoardEnumerationGivesOneObjectPerBoard) {
    load();
    auto a = board(0);
    auto b = board(0);
    EXPECT_EQ(a.get(), b.get());
    // The "boards" statistic counts live board objects, so two lookups of board 0 count one.
    EXPECT_EQ(sim().stats()["boards"], 1);
    a.reset();
    b.reset();
    EXPECT_EQ(sim().stats()["boards"], 0) << "freed at the last release";
}

// ---------------------------------------------------------------------------
// Configuration errors: reported, and no boards.

struct BadConfig {
    const char* name;
    const char* text;
    const char* message; // part of the reported error
};

// Each BadConfig runs as its own instance; its name becomes the test name.
class SimConfigError : public SimTest, public ::testing::WithParamInterface<BadConfig> {};

TEST_P(SimConfigError, ReportsTheProblemAndEnumeratesNoBoards) {
    load(GetParam().text);
    std::string err = sim().configError();
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    // The failed load is recorded as the last error of the thread that made the root.
    EXPECT_NE(sim().lastError().find("configuration"), std::string::npos) << "the entry thread's last error";
    auto list = query<ccIModFormatList>(root(), kIdFormatList);
    int32_t n = -1;
    // The format list still answers but holds no formats.
    ASSERT_EQ(list->count(&n), kModOk);
    EXPECT_EQ(n, 0);
    // The board count fails with the error (also on a thread that did not make the root).
    std::thread other([&] { expectCountFailsForConfiguration(); });
    other.join();
    // After the other thread's count, this thread's last error still names the configuration
    // problem.
    EXPECT_NE(sim().lastError().find(GetParam().message), std::string::npos);
    // The log holds the entry call exactly once.
    EXPECT_EQ(sim().log("entry GetComponentInterface").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimConfigError,
    ::testing::Values(
        BadConfig{"UnknownKey", "[module]\nstartup_delay = 5\n", "VEXSIM_CONFIG_TEXT:2: unknown key 'startup_delay'"},
        BadConfig{"BadNumber", "[module]\nstartup_delay_ms = soon\n", ":2: bad value 'soon'"},
        BadConfig{"NegativeDelay", "[module]\nstartup_delay_ms = -1\n", "bad value '-1'"},
        BadConfig{"UnknownSection", "[modul]\n", "unknown section [modul]"},
        BadConfig{"KeyOutsideSection", "model = 2400d\n", "outside a section"},
        BadConfig{"UnknownModel", "[board 0]\nmodel = 2401\n", "unknown model '2401'"},
        BadConfig{"TooManyPorts", "[board 0]\nports = 4\n", "bad value '4' for 'ports'"},
        BadConfig{"SerialTooLong", "[board 0]\nserial = \"12345678901234567\"\n", "at most 16 bytes"},
        BadConfig{"BadEscape", "[board 0]\nserial = \"A\\x7\"\n", "two hex digits"},
        BadConfig{"Unterminated", "[board 0]\nname = \"abc\n", "unterminated"},
        BadConfig{"DuplicateKey", "[board 0]\nports = 1\nports = 2\n", "duplicate key 'ports'"},
        BadConfig{"DuplicateSection", "[board 0]\n[board 0]\n", "duplicate section"},
        BadConfig{"DuplicateBoardSpelledTwoWays", "[board 0]\n[board 00]\n", "duplicate section [board 00]"},
        BadConfig{"DuplicateCameraSpelledTwoWays", "[board 0]\n[camera 0.1]\n[camera 0.0x1]\n",
                  "duplicate section [camera 0.0x1]"},
        BadConfig{"BoardGap", "[board 0]\n[board 2]\n", "missing [board 1]"},
        BadConfig{"CameraWithoutBoard", "[board 0]\n[camera 1.0]\n", "no [board] section"},
        BadConfig{"CameraPortOutOfRange", "[board 0]\n[camera 0.3]\n", "P 0..2"},
        BadConfig{"FormatWithoutSize", "[format \"X\"]\nwidth = 2\n", "needs width and height"},
        BadConfig{"FormatKindOutOfRange", "[format \"X\"]\nwidth=1\nheight=1\nkind=19\n", "bad value '19'"},
        BadConfig{"UnquotedFormatName", "[format X]\n", "quoted name"},
        BadConfig{"RootIdNotOfTheRoot", "[module]\nroot_ids = 21,23\n", "21, 22 and 100 only"},
        BadConfig{"FormatListValue", "[module]\nformat_list = 36\n", "115, 35 or none"},
        BadConfig{"OmitUnknownId", "[board 0]\nomit_ids = 23,999\n", "id 999"},
        BadConfig{"DefaultRigWithBoards", "[module]\nrig = default\n[board 0]\n", "cannot be combined"},
        BadConfig{"FaultKey", "[fault]\nbreak = board0.23.1\n", "unknown key 'break'"},
        BadConfig{"FaultTarget", "[fault]\nfail = board0.23\n", "bad target"},
        BadConfig{"FaultWhen", "[fault]\nfail = board0.23.1 when=twice\n", "when takes"},
        BadConfig{"FaultZeroStatus", "[fault]\nfail = board0.23.1 status=0\n", "nonzero"},
        BadConfig{"ListWithEmptyItem", "[board 0]\nomit_ids = 23,,49\n", "empty list item"}),
    [](const ::testing::TestParamInfo<BadConfig>& info) { return std::string(info.param.name); });

TEST_F(SimRoot, BothConfigurationVariablesAtOnceAreAnError) {
    // Both variables are set for this scope, which the loader rejects as ambiguous.
    ScopedEnv text("VEXSIM_CONFIG_TEXT", "[module]\n");
    ScopedEnv file("VEXSIM_CONFIG", "/nonexistent.ini");
    loadAsIs();
    EXPECT_NE(sim().configError().find("both"), std::string::npos);
    expectCountFailsForConfiguration();
}

TEST_F(SimRoot, UnreadableConfigurationFileIsAnError) {
    // nullptr unsets the text variable, so only the file path applies.
    ScopedEnv text("VEXSIM_CONFIG_TEXT", nullptr);
    ScopedEnv file("VEXSIM_CONFIG", "/nonexistent/vexsim.ini");
    loadAsIs();
    EXPECT_NE(sim().configError().find("cannot read"), std::string::npos);
    expectCountFailsForConfiguration();
}

TEST_F(SimRoot, ConfigurationIsReadWhenTheRootIsMadeNotAtLoading) {
    load("[module]\nrig = empty\n");
    EXPECT_EQ(boardCount(), 0);
    root_.reset();
    // This load follows a root reset, so the new root reads this configuration rather than the
    // earlier empty rig.
    load("[board 0]\n[board 1]\n[board 2]\n");
    EXPECT_EQ(boardCount(), 3);
    EXPECT_EQ(boardName(2), u"Sim2400d") << "default name from the model";
}

TEST_F(SimRoot, CommentsQuotesAndBlankLinesAreAccepted) {
    // Covers comment lines, blank lines, a trailing comment, a CRLF ending, and a '#' and escaped
    // quotes inside a quoted value.
    load("# a comment\n\n[board 0]   # trailing comment\r\n"
         "name = \"a # not a comment, \\\"quoted\\\"\"  # comment\n"
         "model = 2400d\n");
    EXPECT_EQ(sim().configError(), "");
    EXPECT_EQ(boardName(0), u"a # not a comment, \"quoted\"");
}

// ---------------------------------------------------------------------------
// Background start-up (interface 100).

TEST_F(SimRoot, StartupDelayKeepsTheModulePendingUntilDone) {
    // 3600000 ms is one hour, so the start-up does not finish during the test unless
    // completeStartup ends it.
    load("[module]\nstartup_delay_ms = 3600000\n");
    auto s = query<ccIModStartup>(root(), kIdStartup);
    int32_t done = -1;
    // Before start, a zero-length wait reports done = 1.
    ASSERT_EQ(s->wait(0.0, &done), kModOk);
    EXPECT_EQ(done, 1) << "nothing pending before start";
    ASSERT_EQ(s->start(), kModOk);
    EXPECT_EQ(sim().stats()["threads"], 1);
    // A wait that times out still returns kModOk, with done = 0.
    ASSERT_EQ(s->wait(0.01, &done), kModOk);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(sim().startupState(), "pending");
    EXPECT_EQ(boardCount(), 0) << "no boards while start-up is pending";
    EXPECT_EQ(sim().log("count -> 0 (start-up pending)").size(), 1u);
    sim().completeStartup();
    // A negative timeout waits without limit.
    ASSERT_EQ(s->wait(-1.0, &done), kModOk);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(boardCount(), 2);
    // The second start succeeds but only logs that it had already started.
    EXPECT_EQ(s->start(), kModOk) << "a second start is harmless";
    EXPECT_EQ(sim().log("start -> already started").size(), 1u);
}

TEST_F(SimRoot, StartupCompletesAfterItsDelay) {
    load("[module]\nstartup_delay_ms = 20\n");
    auto s = query<ccIModStartup>(root(), kIdStartup);
    ASSERT_EQ(s->start(), kModOk);
    int32_t done = 0;
    // Infinity is accepted as no limit.
    ASSERT_EQ(s->wait(std::numeric_limits<double>::infinity(), &done), kModOk);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(sim().log("root startup done after 20 ms").size(), 1u);
    EXPECT_EQ(boardCount(), 2);
}

TEST_F(SimRoot, StartupThatNeverCompletesStaysPendingAndIsJoinedAtTheLastRelease) {
    // With startup_done = 0 the start-up never finishes by itself.
    load("[module]\nstartup_done = 0\n");
    auto s = query<ccIModStartup>(root(), kIdStartup);
    ASSERT_EQ(s->start(), kModOk);
    int32_t done = -1;
    ASSERT_EQ(s->wait(0.05, &done), kModOk);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(sim().stats()["threads"], 1);
    s.reset();
    // Releasing the last references ends the root, and the statistics show its start-up thread is
    // gone too.
    root_.reset();
    auto st = sim().stats();
    EXPECT_EQ(st["threads"], 0) << "the start-up thread ends with the root";
    EXPECT_EQ(st["roots"], 0);
}

TEST_F(SimRoot, FailedStartupFailsTheWaitAndReportsNoBoards) {
    // The start-up fails after a 10 ms delay.
    load("[module]\nstartup_fail = 1\nstartup_delay_ms = 10\n");
    auto s = query<ccIModStartup>(root(), kIdStartup);
    int32_t done = 0;
    ASSERT_EQ(s->wait(0, &done), kModOk) << "nothing has failed before the start";
    ASSERT_EQ(s->start(), kModOk);
    // A failed start-up makes wait return kModStatusFailed, yet done is 1 because it is over.
    EXPECT_EQ(s->wait(-1, &done), kModStatusFailed);
    EXPECT_EQ(done, 1);
    const std::string error = sim().lastError();
    // The last error carries the exception and the text as named fields.
    EXPECT_NE(error.find("exception=ccBoard::HardwareNotResponding"), std::string::npos) << error;
    EXPECT_NE(error.find("text=start-up failed"), std::string::npos) << error;
    EXPECT_EQ(boardCount(), 0);
}

TEST_F(SimRoot, WaitRejectsNaN) {
    load();
    auto s = query<ccIModStartup>(root(), kIdStartup);
    int32_t done = 0;
    // A NaN timeout and a null done pointer are both refused.
    EXPECT_NE(s->wait(std::numeric_limits<double>::quiet_NaN(), &done), kModOk);
    EXPECT_NE(s->wait(1.0, nullptr), kModOk);
}

TEST_F(SimRoot, WaitWithoutLimitReturnsWhenStartupCompletesOnAnotherThread) {
    load("[module]\nstartup_done = 0\n");
    auto s = query<ccIModStartup>(root(), kIdStartup);
    ASSERT_EQ(s->start(), kModOk);
    int32_t done = 0;
    // The waiter blocks without limit until this thread calls completeStartup; join then makes
    // done safe to read.
    std::thread waiter([&] { EXPECT_EQ(s->wait(-1, &done), kModOk); });
    // The waiter returns once the start-up is completed from outside.
    sim().completeStartup();
    waiter.join();
    EXPECT_EQ(done, 1);
}

} // namespace
} // namespace simtest
