// The board collection and the board objects over the simulating module,
// early-bound and late-bound by name. The board list is read once per
// process, so each test is a scenario (ctest runs it alone in its process).
#include <gtest/gtest.h>

#include "acq/board/board_classes.h"
#include "acq/io/io_config.h"
#include "acq/vidfmt/video_format.h"
#include "automation/base/com_error.h"
#include "automation/server_ids.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/enum_variant.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/support/temp_env.h"
#include "vexcore/board.h"
#include "vexcore/ids.h"
#include "vexcore/services.h"

namespace {

using namespace plat::com;
using namespace vexcore;

// The code get_Item returns for an index outside the items; the tests also expect it as the error
// object's help context.
constexpr HRESULT kBadIndex = static_cast<HRESULT>(0x8004C180);

// Registers the linked server's classes in-process (no registry writes) and
// creates the board collection by programmatic identifier.
ComPtr<IVexFrameGrabbers> makeBoards() {
    // Each collection made here loads the server again, so a test that makes two collections needs
    // the second load to succeed too.
    EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
    CLSID clsid{};
    // The identifier resolves only after loadServer has registered the classes; failures are
    // non-fatal, so boards can come back null and callers assert on it where they depend on it.
    EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
    ComPtr<IVexFrameGrabbers> boards;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()), S_OK);
    return boards;
}

// Fetches the item again on each call; the enumeration check relies on this returning the same
// object as Next hands out.
ComPtr<IVexFrameGrabber> boardAt(IVexFrameGrabbers* boards, int32_t i) {
    ComPtr<IVexFrameGrabber> b;
    EXPECT_EQ(boards->get_Item(i, b.put()), S_OK);
    return b;
}

// Reads Count, then each entry by index from get_Item, or from get_Key when keys is true; a count
// of zero gives an empty vector.
std::vector<std::u16string> texts(IVexStringCollection* c, bool keys = false) {
    int32_t n = 0;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < n; ++i) {
        // A fresh holder per entry, so each put() receives an empty string slot.
        ComBstr b;
        EXPECT_EQ(keys ? c->get_Key(i, b.put()) : c->get_Item(i, b.put()), S_OK);
        out.emplace_back(b.view());
    }
    return out;
}

// The fields of the thread's error object, copied out so they can be compared after it is
// released.
struct ErrorSeen {
    std::u16string source, text, helpFile;
    GUID iid{};
    DWORD context = 0;
};
// GetErrorInfo takes the thread's current error object and clears it, so each call must follow the
// failing call directly; when there is none the check fails and an empty record is returned.
ErrorSeen takeError() {
    ErrorSeen s;
    ComPtr<IErrorInfo> e;
    EXPECT_EQ(GetErrorInfo(0, e.put()), S_OK);
    if (!e) return s;
    ComBstr a, b, c;
    e->GetSource(a.put());
    e->GetDescription(b.put());
    e->GetHelpFile(c.put());
    e->GetGUID(&s.iid);
    e->GetHelpContext(&s.context);
    s.source = a.view();
    s.text = b.view();
    s.helpFile = c.view();
    return s;
}

// Switches the server's message language by LCID: 0x0407 is German and 0x0409 English.
void setLanguage(int32_t lang) {
    ComPtr<IVexMessageDictionary> d;
    ASSERT_EQ(CoCreateInstance(CLSID_VexMessageDictionary, nullptr, CLSCTX_INPROC_SERVER, IVexMessageDictionary::iid,
                               d.putVoid()),
              S_OK);
    ASSERT_EQ(d->SetLanguage(lang), S_OK);
}

TEST(Boards, TheDefaultRigThroughTheCollection) {
    SIMRIG_SCENARIO();
    simrig::useRig("");
    auto boards = makeBoards();
    ASSERT_TRUE(boards);
    int32_t n = 0;
    ASSERT_EQ(boards->get_Count(&n), S_OK);
    ASSERT_EQ(n, 2);
    const char16_t* names[] = {u"Sim2400d-0", u"Sim2400d-1"};
    const char16_t* serials[] = {u"SIM2400D-0001", u"SIM2400D-0002"};
    // What `vexacq boards --json` prints for the default rig
    // (VexacqTool.BoardsJsonReadsBackAsTheDefaultRig).
    const char16_t* ids[] = {u"sim-board-0", u"sim-board-1"};
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        auto b = boardAt(boards.get(), i);
        // The library-side board at the same index, so each value is checked against both the
        // literal and the library.
        cc2400d& lib = cc2400d::board2400d(i);
        ComBstr name, serial, id;
        ASSERT_EQ(b->get_Name(name.put()), S_OK);
        ASSERT_EQ(b->get_SerialNumber(serial.put()), S_OK);
        ASSERT_EQ(b->get_UniqueID(id.put()), S_OK);
        EXPECT_EQ(name.view(), names[i]);
        // The qualified call picks ccBoard's name(), not an override that cc2400d may declare.
        EXPECT_EQ(name.view(), lib.ccBoard::name());
        EXPECT_EQ(serial.view(), serials[i]);
        EXPECT_EQ(serial.view(), lib.serialNumber());
        EXPECT_EQ(id.view(), ids[i]);
        EXPECT_EQ(id.view(), lib.uniqueId());
        int32_t index = -1, ports = 0;
        // The result is not checked; index starts at -1 so a failed call shows up as a mismatch
        // below.
        b->get_BoardIndex(&index);
        EXPECT_EQ(index, i);
        ASSERT_EQ(b->get_NumBoardCameraPorts(&ports), S_OK);
        EXPECT_EQ(ports, 2);
        int32_t found = -1;
        // Same here: found stays -1 if FindItem fails.
        boards->FindItem(b.get(), &found);
        EXPECT_EQ(found, i);
    }
    ComBstr family;
    // The collection also answers the module interface, which carries the family name.
    ComPtr<IVexFrameGrabberModule> module = boards.as<IVexFrameGrabberModule>();
    ASSERT_EQ(module->get_Name(family.put()), S_OK);
    EXPECT_EQ(family.view(), u"Vexora 2400d");

    // An index outside the items, in English and then in German.
    ComPtr<IVexFrameGrabber> none;
    // Index 5 with two items is rejected; the error object names get_Item and the collection's
    // interface, and uses the HRESULT itself as its help context.
    EXPECT_EQ(boards->get_Item(5, none.put()), kBadIndex);
    ErrorSeen e = takeError();
    EXPECT_EQ(e.source, u"get_Item");
    EXPECT_EQ(e.iid, IVexFrameGrabbers::iid);
    EXPECT_EQ(e.text, u"The index is out of range.");
    EXPECT_EQ(e.context, 0x8004C180u);
    EXPECT_EQ(e.helpFile, u"vexx2400d.chm");
    // Under German, -1 is rejected with the same code, so negative indexes count as out of range
    // too; English is restored afterwards.
    setLanguage(0x0407);
    EXPECT_EQ(boards->get_Item(-1, none.put()), kBadIndex);
    EXPECT_EQ(takeError().text, u"Der Index liegt außerhalb des gültigen Bereichs.");
    setLanguage(0x0409);

    // Enumeration hands out the boards' dispatch interfaces.
    ComPtr<IUnknown> unk;
    ASSERT_EQ(boards->get__NewEnum(unk.put()), S_OK);
    ComPtr<IEnumVARIANT> en = unk.as<IEnumVARIANT>();
    // Three slots for two boards: Next fills only as many as exist and reports the count in got.
    VARIANT v[3];
    ULONG got = 0;
    en->Next(3, v, &got);
    ASSERT_EQ(got, 2u);
    for (ULONG i = 0; i < got; ++i) {
        EXPECT_EQ(v[i].vt, VT_DISPATCH);
        // Each handed-out dispatch pointer is the same object get_Item returns at that position.
        EXPECT_TRUE(isSameObject(v[i].pdispVal, boardAt(boards.get(), static_cast<int32_t>(i)).get()));
        // Releases the reference Next placed in the VARIANT.
        VariantClear(&v[i]);
    }
}

TEST(Boards, SameHardwareComparesComputerNameBoardNameAndPosition) {
    SIMRIG_SCENARIO();
    simrig::useRig("");
    auto first = makeBoards();
    auto second = makeBoards();
    auto a0 = boardAt(first.get(), 0), a1 = boardAt(first.get(), 1), b0 = boardAt(second.get(), 0);
    EXPECT_FALSE(isSameObject(a0.get(), b0.get())); // each collection has its own objects
    VARIANT_BOOL same = VARIANT_FALSE;
    // A board matches itself, and also the board at the same position in another collection,
    // though the objects differ; a different position does not match.
    ASSERT_EQ(a0->SameHardware(a0.get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_TRUE);
    ASSERT_EQ(a0->SameHardware(b0.get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_TRUE);
    ASSERT_EQ(a0->SameHardware(a1.get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_FALSE);
    // A null board to compare is E_INVALIDARG, and a null result pointer is E_POINTER.
    EXPECT_EQ(a0->SameHardware(nullptr, &same), E_INVALIDARG);
    EXPECT_EQ(a0->SameHardware(a1.get(), nullptr), E_POINTER);
    // Only the last failure's error object is still there, since GetErrorInfo was not called in
    // between.
    EXPECT_EQ(takeError().source, u"SameHardware"); // with an error object
}

TEST(Boards, AvailableVideoFormatsAreTheUnionOverTheCamerasInChannelOrder) {
    SIMRIG_SCENARIO();
    // Board 0 has two ports; one format is listed by both cameras, and each camera also has one
    // format of its own.
    simrig::useRig("[board 0]\nports = 2\n"
                   "[camera 0.0]\nformats = \"Sim RGB32 640x480\", \"Sim Mono 640x480\"\n"
                   "[camera 0.1]\nformats = \"Sim Mono 640x480\", \"Sim Mono 1280x1024\"\n");
    auto boards = makeBoards();
    auto b = boardAt(boards.get(), 0);
    ComPtr<IVexStringCollection> formats;
    ASSERT_EQ(b->get_AvailableVideoFormats(formats.put()), S_OK);
    // Each camera lists its formats in registry order (by name); the second
    // camera adds only what the first lacks.
    EXPECT_EQ(texts(formats.get()),
              (std::vector<std::u16string>{u"Sim Mono 640x480", u"Sim RGB32 640x480", u"Sim Mono 1280x1024"}));
    // This collection has no keys: every key reads back empty.
    EXPECT_EQ(texts(formats.get(), true), (std::vector<std::u16string>{u"", u"", u""}));
    int32_t ports = -1;
    ComBstr listed(u"Sim Mono 1280x1024"), unlisted(u"Sim Planar 640x480");
    // Only camera 0.1 lists the 1280x1024 format, hence one port.
    ASSERT_EQ(b->get_NumCameraPorts(listed.get(), &ports), S_OK);
    EXPECT_EQ(ports, 1); // one camera accepts it
    // A format no camera lists fails with this code and the message below.
    EXPECT_EQ(b->get_NumCameraPorts(unlisted.get(), &ports), static_cast<HRESULT>(0x8004E600));
    EXPECT_EQ(takeError().text, u"The video format is not available on this frame grabber.");

    // CreateAcqFifo checks its port before anything else.
    ComPtr<IVexAcqFifo> fifo;
    ComBstr mono(u"Sim Mono 640x480");
    EXPECT_EQ(b->CreateAcqFifo(mono.get(), 1, 2, VARIANT_TRUE, fifo.put()), E_INVALIDARG);
    EXPECT_EQ(takeError().text, u"CameraPort must be at least 0 and less than 2.");
    // With a valid port 0, the unlisted format is what fails, with the same code
    // get_NumCameraPorts gives.
    EXPECT_EQ(b->CreateAcqFifo(unlisted.get(), 1, 0, VARIANT_TRUE, fifo.put()), static_cast<HRESULT>(0x8004E600));
}

TEST(Boards, FormatOptionsAreSortedUniqueDescriptionsKeyedByPosition) {
    SIMRIG_SCENARIO();
    // Four distinct formats: camera 0.0 lists three, and camera 0.1 repeats one of them and adds
    // one more.
    simrig::useRig("[board 0]\nports = 2\n"
                   "[camera 0.0]\nformats = \"Sony XC75 640x480\", \"Sim Mono 640x480\", \"PULNiX TM-6CN 760x574\"\n"
                   "[camera 0.1]\nformats = \"Sony XC75 640x480\", \"Jai CV-M90 640x480\"\n");
    auto boards = makeBoards();
    auto b = boardAt(boards.get(), 0);
    ComPtr<IVexStringCollection> formats;
    ASSERT_EQ(b->get_AvailableVideoFormats(formats.put()), S_OK);
    const auto list = texts(formats.get());
    // Camera 0.0's three formats come sorted by name; camera 0.1's repeated format is skipped and
    // its new one is appended last.
    ASSERT_EQ(list, (std::vector<std::u16string>{u"PULNiX TM-6CN 760x574", u"Sim Mono 640x480", u"Sony XC75 640x480",
                                                 u"Jai CV-M90 640x480"}));
    // Builds the expected option text: bit i of fields selects part i (manufacturer, model,
    // resolution, drive type, options), null parts are skipped and the rest joined by single
    // spaces; fields 3 gives manufacturer and model, and 7 adds the resolution.
    auto describe = [&](const char16_t* name, int fields) {
        ccStdVideoFormat* f = cfFindVideoFormat(name);
        std::u16string t;
        const char16_t* parts[] = {f->cameraManufacturer(), f->cameraModel(), f->formatResolution(),
                                   f->formatDriveType(), f->formatOptions()};
        for (int i = 0; i < 5; ++i)
            if ((fields & (1 << i)) && parts[i]) t += (t.empty() ? u"" : u" ") + std::u16string(parts[i]);
        return t;
    };
    ComPtr<IVexStringCollection> options;
    // Fields 3 with all five filters null: one text per distinct description, sorted, four here
    // because no two formats share manufacturer and model.
    ASSERT_EQ(b->GetAvailableVideoFormatOptions(3, nullptr, nullptr, nullptr, nullptr, nullptr, options.put()), S_OK);
    const auto got = texts(options.get());
    const auto keys = texts(options.get(), true);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    // The format without camera information gives the empty text.
    EXPECT_EQ(got[0], u"");
    // Keys are the formats' zero-based positions in the list above: the format without camera
    // information is second there, hence "1", and the third listed format's description carries
    // "2".
    EXPECT_EQ(keys[0], u"1");
    const auto sony = std::find(got.begin(), got.end(), u"Sony XC-75");
    ASSERT_NE(sony, got.end());
    EXPECT_EQ(keys[static_cast<size_t>(sony - got.begin())], u"2");
    // A description built directly from another format's parts must appear among the options.
    EXPECT_NE(std::find(got.begin(), got.end(), describe(u"Jai CV-M90 640x480", 3)), got.end());

    // Filters compare exactly; fields 0 leaves one empty text.
    ComBstr sonyMaker(u"Sony"), lower(u"sony");
    // An exact-case manufacturer filter leaves one format, described here with three fields; the
    // lower-case spelling matches nothing.
    ASSERT_EQ(b->GetAvailableVideoFormatOptions(7, sonyMaker.get(), nullptr, nullptr, nullptr, nullptr, options.put()),
              S_OK);
    EXPECT_EQ(texts(options.get()), (std::vector<std::u16string>{describe(u"Sony XC75 640x480", 7)}));
    ASSERT_EQ(b->GetAvailableVideoFormatOptions(3, lower.get(), nullptr, nullptr, nullptr, nullptr, options.put()), S_OK);
    EXPECT_TRUE(texts(options.get()).empty());
    // With no fields selected every format describes to the empty text, which is collapsed into
    // one entry keyed "0", the first format's position.
    ASSERT_EQ(b->GetAvailableVideoFormatOptions(0, nullptr, nullptr, nullptr, nullptr, nullptr, options.put()), S_OK);
    EXPECT_EQ(texts(options.get()), std::vector<std::u16string>{u""});
    EXPECT_EQ(texts(options.get(), true), std::vector<std::u16string>{u"0"});

    // Late-bound: None (a null text) is a filter that is not applied; an
    // empty text is one that only formats without the field pass.
    Dispatch board(b.get());
    // Same call as the first early-bound one: four options.
    Dispatch lateNull(board.call(u"GetAvailableVideoFormatOptions", 3, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(toInt32(lateNull.get(u"Count")), 4);
    // The empty manufacturer filter lets through only the format without that field, so one option
    // remains, and its text is empty.
    Dispatch lateEmpty(board.call(u"GetAvailableVideoFormatOptions", 3, u"", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(toInt32(lateEmpty.get(u"Count")), 1);
    EXPECT_EQ(toString(lateEmpty.get(u"Item", 0)), u"");
}

TEST(Boards, IOConfigFromTheIniFileReachesTheModuleAndBadValuesAreRetried) {
    SIMRIG_SCENARIO();
    simrig::useRig("");
    // The INI file lives under the directory named by VEXPLAT_WINDIR and has one section per board
    // index; it is written before the collection is made.
    const std::string ini = std::string(getenv("VEXPLAT_WINDIR")) + "/Pictra.INI";
    vextest::writeFile(ini, "[VexFrameGrabber2400D #1]\nIOConfig = sideways\n[VexFrameGrabber2400D #0]\nIOConfig = external\n");
    auto boards = makeBoards();
    ComPtr<IVexStringCollection> formats;
    // Reading formats makes board 0 run its set-up; the simulator then reports the I/O
    // configuration it was given.
    ASSERT_EQ(boardAt(boards.get(), 0)->get_AvailableVideoFormats(formats.put()), S_OK);
    EXPECT_EQ(simrig::simControl(simrig::kSimFile, "io config board0"),
              std::to_string(cfIOConfigId(ccIOMultiChannelExternal2400d())));

    auto second = boardAt(boards.get(), 1);
    // Board 1's unknown value makes the set-up fail with E_FAIL; the error quotes the section and
    // the value, and carries its own help context.
    EXPECT_EQ(second->get_AvailableVideoFormats(formats.put()), E_FAIL);
    ErrorSeen e = takeError();
    EXPECT_EQ(e.context, 0x80048114u);
    EXPECT_EQ(e.text, u"The value of IOConfig in section [VexFrameGrabber2400D #1] of the INI file is not valid: \"sideways\".");
    vextest::writeFile(ini, "[VexFrameGrabber2400D #1]\nIOConfig = STANDARD\n");
    // The failed set-up was not kept: after the file is corrected, the next request runs it again
    // and succeeds.
    ASSERT_EQ(second->get_AvailableVideoFormats(formats.put()), S_OK); // the set-up ran again
    EXPECT_EQ(simrig::simControl(simrig::kSimFile, "io config board1"),
              std::to_string(cfIOConfigId(ccIOMultiChannel2400d())));
}

TEST(Boards, TheBoardScenarioLateBoundByName) {
    SIMRIG_SCENARIO();
    simrig::useRig("");
    auto boards = makeBoards();
    // Mirrors the early-bound checks through name lookup on the dispatch interfaces.
    Dispatch collection(boards.get());
    EXPECT_EQ(toString(collection.get(u"Name")), u"Vexora 2400d");
    EXPECT_EQ(toInt32(collection.get(u"Count")), 2);
    Dispatch board(collection.get(u"Item", 1));
    EXPECT_EQ(toString(board.get(u"Name")), u"Sim2400d-1");
    EXPECT_EQ(toString(board.get(u"SerialNumber")), u"SIM2400D-0002");
    EXPECT_EQ(toString(board.get(u"UniqueID")), u"sim-board-1");
    EXPECT_EQ(toInt32(board.get(u"BoardIndex")), 1);
    EXPECT_EQ(toInt32(board.get(u"NumVexLinkChannels")), 2);
    EXPECT_EQ(toString(board.get(u"DeviceName")), u"Sim2400d-1");
    EXPECT_TRUE(toBool(board.get(u"SupportsPixelFormat", 12)));
    Dispatch formats(board.get(u"AvailableVideoFormats"));
    EXPECT_GT(toInt32(formats.get(u"Count")), 1);
    // In the default rig both cameras accept this format.
    EXPECT_EQ(toInt32(board.get(u"NumCameraPorts", u"Sim Mono 640x480")), 2);
    // A Dispatch wrapper can itself be passed as an argument to a late-bound call.
    EXPECT_TRUE(toBool(board.call(u"SameHardware", board)));
    board.put(u"Tag", 5);
    EXPECT_EQ(toInt32(board.get(u"Tag")), 5);
    // Late-bound failures arrive as DispatchError, carrying the HRESULT and the error object's
    // fields.
    try {
        collection.get(u"Item", 5);
        ADD_FAILURE() << "Item(5) succeeded";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), kBadIndex);
        EXPECT_EQ(e.source(), u"get_Item");
        EXPECT_EQ(e.description(), u"The index is out of range.");
        EXPECT_EQ(e.helpContext(), 0x8004C180u);
    }
    try {
        // Clone is not supported on the board and fails with E_NOINTERFACE.
        board.call(u"Clone");
        ADD_FAILURE() << "Clone succeeded";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), E_NOINTERFACE);
    }
}

TEST(Boards, WithoutBoardsTheCollectionIsEmpty) {
    SIMRIG_SCENARIO();
    // A rig with no boards: the collection is still created but is empty, and index 0 is rejected
    // with the usual out-of-range code.
    simrig::useRig("[module]\nrig = empty\n");
    auto boards = makeBoards();
    ASSERT_TRUE(boards);
    int32_t n = -1;
    ASSERT_EQ(boards->get_Count(&n), S_OK);
    EXPECT_EQ(n, 0);
    ComPtr<IVexFrameGrabber> b;
    EXPECT_EQ(boards->get_Item(0, b.put()), kBadIndex);
}

} // namespace
