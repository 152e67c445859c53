// The link cameras of a board over the simulating module: the board's link
// channel members, the link camera collection, a camera's name, address and
// formats, and the FIFOs it makes for its own port. Each test reads the
// board list, so each is a scenario (ctest runs it alone in its process).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/link/link_camera.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/enum_variant.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "tests/acq/support/sim_rig.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"
#include "vexcore/image.h"

namespace {

using namespace plat::com;
using namespace vexcore;

constexpr HRESULT kFormatNotAccepted = static_cast<HRESULT>(0x8004E600);
constexpr HRESULT kBadIndex = static_cast<HRESULT>(0x8004C180);

// Selects the rig configuration first, then loads the server module, creates the board collection
// from its ProgID and returns board 0. It uses EXPECT rather than ASSERT because gtest's ASSERT
// macros only work in functions that return void. On any failure it returns a null pointer, so the
// caller's next ASSERT or dereference stops the test.
ComPtr<IVexFrameGrabber> boardOf(const std::string& config) {
    simrig::useRig(config);
    EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
    ComPtr<IVexFrameGrabbers> boards;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()), S_OK);
    ComPtr<IVexFrameGrabber> board;
    if (boards) {
        EXPECT_EQ(boards->get_Item(0, board.put()), S_OK);
    }
    return board;
}

// Calls one of IVexLinkDevice's string getters through a member pointer, so one helper reads both
// Address and DeviceName. The text is copied into a u16string before the ComBstr releases the BSTR
// on return.
std::u16string text(HRESULT (IVexLinkDevice::*get)(BSTR*), IVexLinkDevice* d) {
    ComBstr b;
    EXPECT_EQ((d->*get)(b.put()), S_OK);
    return std::u16string(b.view());
}

// Reads the collection by Count and then Item(0..n-1). If Count fails, n stays 0 and the vector
// comes back empty after the failed expectation.
std::vector<std::u16string> names(IVexStringCollection* c) {
    int32_t n = 0;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < n; ++i) {
        ComBstr b;
        EXPECT_EQ(c->get_Item(i, b.put()), S_OK);
        out.emplace_back(b.view());
    }
    return out;
}

// Returns the help context of the current error info, or 0 when GetErrorInfo finds none. The tests
// compare this with the HRESULT of the call that just failed.
DWORD errorContext() {
    ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.put()) != S_OK || !e) return 0;
    DWORD context = 0;
    e->GetHelpContext(&context);
    return context;
}

// Port 1 is marked absent, so three channels give a two-item collection. Items are indexed densely
// (0 and 1), while their addresses keep the port numbers 0 and 2.
TEST(LinkCameras, TheCollectionHoldsTheCamerasPresentAndAnEmptyChannelGivesNull) {
    SIMRIG_SCENARIO();
    // Three ports, no camera on port 1.
    ComPtr<IVexFrameGrabber> board = boardOf("[board 0]\nports = 3\n[camera 0.1]\npresent = 0\n");
    // The channel members live on the board object itself and are reached by asking the board for
    // IVexLinkChannels.
    ComPtr<IVexLinkChannels> channels = board.as<IVexLinkChannels>();
    ASSERT_TRUE(channels);
    int32_t n = 0;
    ASSERT_EQ(channels->get_NumVexLinkChannels(&n), S_OK);
    EXPECT_EQ(n, 3);

    ComPtr<IVexLinkCameras> cameras;
    ASSERT_EQ(channels->get_VexLinkCameras(VARIANT_FALSE, cameras.put()), S_OK);
    ASSERT_EQ(cameras->get_Count(&n), S_OK);
    ASSERT_EQ(n, 2);
    // Expected values per collection index: index 1 holds port 2, because the absent port leaves
    // no gap in the collection.
    const char16_t* const addresses[] = {u"0", u"2"};
    const char16_t* const deviceNames[] = {u"SimCam 0.0", u"SimCam 0.2"};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ComPtr<IVexLinkCamera> camera;
        ASSERT_EQ(cameras->get_Item(i, camera.put()), S_OK);
        EXPECT_EQ(text(&IVexLinkDevice::get_Address, camera.get()), addresses[i]);
        EXPECT_EQ(text(&IVexLinkDevice::get_DeviceName, camera.get()), deviceNames[i]);
        int32_t at = -1;
        // FindItem recognises the very object get_Item returned and gives back its index.
        ASSERT_EQ(cameras->FindItem(camera.get(), &at), S_OK);
        EXPECT_EQ(at, i);
    }
    ComPtr<IVexLinkCamera> none;
    // Index 2 equals the count, so it is one past the end and must give kBadIndex.
    EXPECT_EQ(cameras->get_Item(2, none.put()), kBadIndex);
    EXPECT_EQ(errorContext(), static_cast<DWORD>(kBadIndex));

    // Channel 1 has no device: null and S_OK; out of range: E_INVALIDARG.
    ComPtr<IVexLinkDevice> device;
    // Channel lookup differs from the collection. An empty channel succeeds with a null device,
    // while an index outside 0..2 is an argument error.
    ASSERT_EQ(channels->get_VexLinkDevice(1, device.put()), S_OK);
    EXPECT_FALSE(device);
    EXPECT_EQ(channels->get_VexLinkDevice(3, device.put()), E_INVALIDARG);
    EXPECT_EQ(channels->get_VexLinkDevice(-1, device.put()), E_INVALIDARG);
    ASSERT_EQ(channels->get_VexLinkDevice(2, device.put()), S_OK);
    ASSERT_TRUE(device);
    EXPECT_EQ(text(&IVexLinkDevice::get_Address, device.get()), u"2");
    ComPtr<IVexLinkCamera> asCamera = device.as<IVexLinkCamera>();
    ASSERT_TRUE(asCamera);
    int32_t at = 0;
    // The device from the channel is a separate object from the collection's port-2 item. FindItem
    // therefore reports -1 rather than 1, showing that it matches by object identity, not by
    // address.
    ASSERT_EQ(cameras->FindItem(asCamera.get(), &at), S_OK);
    EXPECT_EQ(at, -1); // every request makes a new object

    // The enumerator gives the collection's objects in order.
    ComPtr<IUnknown> e;
    // get__NewEnum hands back IUnknown, and IEnumVARIANT is queried from it.
    ASSERT_EQ(cameras->get__NewEnum(e.put()), S_OK);
    ComPtr<IEnumVARIANT> items = e.as<IEnumVARIANT>();
    ASSERT_TRUE(items);
    for (int32_t i = 0; i < 2; ++i) {
        VARIANT v;
        VariantInit(&v);
        ULONG got = 0;
        // Each Next(1, ...) yields one VT_DISPATCH variant. isSameObject checks it against
        // get_Item for the same index, so the enumerator gives the collection's own objects, not
        // new ones. VariantClear drops the variant's reference.
        ASSERT_EQ(items->Next(1, &v, &got), S_OK);
        ASSERT_EQ(v.vt, VT_DISPATCH);
        ComPtr<IVexLinkCamera> item;
        ASSERT_EQ(cameras->get_Item(i, item.put()), S_OK);
        EXPECT_TRUE(isSameObject(v.pdispVal, item.get()));
        VariantClear(&v);
    }

    // The board as a link device: its name in the device tree and its own.
    ComBstr address, name, boardName;
    // Both the board's link Address and its DeviceName must equal its Name.
    ASSERT_EQ(channels->get_Address(address.put()), S_OK);
    ASSERT_EQ(channels->get_DeviceName(name.put()), S_OK);
    ASSERT_EQ(board->get_Name(boardName.put()), S_OK);
    EXPECT_EQ(address.view(), boardName.view());
    EXPECT_EQ(name.view(), boardName.view());
}

// In the collection made with VARIANT_TRUE on the rig's own layout, item 1 is the camera at
// address "1". Its FIFO must report port 1 of 2 and point back at the board, not the camera.
TEST(LinkCameras, CameraOneMakesFifosOnPortOneWhoseFrameGrabberIsTheBoard) {
    SIMRIG_SCENARIO();
    ComPtr<IVexFrameGrabber> board = boardOf("");
    ComPtr<IVexLinkCameras> cameras;
    ASSERT_EQ(board.as<IVexLinkChannels>()->get_VexLinkCameras(VARIANT_TRUE, cameras.put()), S_OK);
    ComPtr<IVexLinkCamera> camera;
    ASSERT_EQ(cameras->get_Item(1, camera.put()), S_OK);
    ASSERT_EQ(text(&IVexLinkDevice::get_Address, camera.get()), u"1");

    // The name must match exactly; the refusal test below shows that case differences are refused.
    ComBstr format(u"Sim Mono 640x480");
    ComPtr<IVexAcqFifo> fifo;
    // The second argument must be 1; 0 or 2 give E_INVALIDARG further down. The VARIANT_TRUE third
    // argument shows up as AutoPrepareEnabled.
    ASSERT_EQ(camera->CreateAcqFifo(format.get(), 1, VARIANT_TRUE, fifo.put()), S_OK);
    ASSERT_TRUE(fifo);
    int32_t v = -1;
    ASSERT_EQ(fifo->get_CameraPort(&v), S_OK);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(fifo->get_NumCameraPorts(&v), S_OK);
    EXPECT_EQ(v, 2);
    // 1 is what initialPixelFormat gives for this grey format.
    ASSERT_EQ(fifo->get_PixelFormat(&v), S_OK);
    EXPECT_EQ(v, 1);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(fifo->get_AutoPrepareEnabled(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    ComBstr name;
    ASSERT_EQ(fifo->get_VideoFormat(name.put()), S_OK);
    EXPECT_EQ(name.view(), u"Sim Mono 640x480");
    ComPtr<IDispatch> grabber;
    // FrameGrabber is returned as IDispatch, so identity is compared with isSameObject rather than
    // by raw pointers.
    ASSERT_EQ(fifo->get_FrameGrabber(grabber.put()), S_OK);
    EXPECT_TRUE(isSameObject(grabber.get(), board.get()));
    EXPECT_FALSE(isSameObject(grabber.get(), camera.get()));

    // The image's stamp names the port: bytes 12 to 15 of row 0.
    int32_t trigger = 0;
    ComPtr<IDispatch> image;
    ASSERT_EQ(fifo->Acquire(&trigger, image.put()), S_OK);
    ComPtr<IVexImage> pels = image.as<IVexImage>();
    ASSERT_TRUE(pels);
    int32_t port = -1, boardByte = -1;
    // Reading at x 12 gives the first byte of the port stamp, and x 8 gives the board number, 0
    // for board 0.
    ASSERT_EQ(pels->GetPixel(12, 0, 0, &port), S_OK);
    ASSERT_EQ(pels->GetPixel(8, 0, 0, &boardByte), S_OK);
    EXPECT_EQ(port, 1);
    EXPECT_EQ(boardByte, 0);

    // Camera 0 makes FIFOs on port 0.
    ComPtr<IVexLinkCamera> first;
    ASSERT_EQ(cameras->get_Item(0, first.put()), S_OK);
    ComPtr<IVexAcqFifo> onZero;
    // VARIANT_FALSE here makes AutoPrepareEnabled false, the mirror of the port-1 FIFO above.
    ASSERT_EQ(first->CreateAcqFifo(format.get(), 1, VARIANT_FALSE, onZero.put()), S_OK);
    ASSERT_EQ(onZero->get_CameraPort(&v), S_OK);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(onZero->get_AutoPrepareEnabled(&on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);
}

TEST(LinkCameras, CreateAcqFifoRefusesFormatsItDoesNotAcceptAndASecondArgumentOtherThanOne) {
    SIMRIG_SCENARIO();
    ComPtr<IVexFrameGrabber> board = boardOf("");
    ComPtr<IVexLinkDevice> device;
    ASSERT_EQ(board.as<IVexLinkChannels>()->get_VexLinkDevice(0, device.put()), S_OK);
    ComPtr<IVexLinkCamera> camera = device.as<IVexLinkCamera>();
    ASSERT_TRUE(camera);
    // One holder is reused across every case, and after each refused call it must still be null.
    ComPtr<IVexAcqFifo> fifo;
    struct Case {
        const char16_t* format;
        int32_t second;
        HRESULT expected;
    };
    // Matching is exact and case-sensitive: a lowercase name or an uppercase X is refused like an
    // unknown name or the empty string. The second argument is checked separately, so a good name
    // with 0 or 2 gives E_INVALIDARG.
    const Case cases[] = {
        {u"sim mono 640x480", 1, kFormatNotAccepted}, // differs only in case
        {u"Sim Mono 640X480", 1, kFormatNotAccepted},
        {u"No Such Format", 1, kFormatNotAccepted},
        {u"", 1, kFormatNotAccepted},
        {u"Sim Mono 640x480", 0, E_INVALIDARG},
        {u"Sim Mono 640x480", 2, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE needs narrow text, so each UTF-16 unit is copied one to one into a char;
        // this is readable for these ASCII names.
        SCOPED_TRACE(std::string(c.format, c.format + std::char_traits<char16_t>::length(c.format)) + " " +
                     std::to_string(c.second));
        ComBstr format(c.format);
        EXPECT_EQ(camera->CreateAcqFifo(format.get(), c.second, VARIANT_FALSE, fifo.put()), c.expected);
        EXPECT_FALSE(fifo);
        // Only the format refusal has its error info checked; nothing is asserted about error info
        // for E_INVALIDARG.
        if (c.expected == kFormatNotAccepted) {
            EXPECT_EQ(errorContext(), 0x8004E600u);
        }
    }
    ComBstr format(u"Sim Mono 640x480");
    // A null out pointer gives E_POINTER even when the format and the second argument are both
    // valid.
    EXPECT_EQ(camera->CreateAcqFifo(format.get(), 1, VARIANT_FALSE, nullptr), E_POINTER);
}

TEST(LinkCameras, AvailableVideoFormatsAreTheNamesCreateAcqFifoAccepts) {
    SIMRIG_SCENARIO();
    // Board 1's camera 1 accepts the 8-bit grey formats only.
    ComPtr<IVexFrameGrabber> board = boardOf("");
    (void)board;
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
    ComPtr<IVexFrameGrabbers> boards;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()), S_OK);
    ComPtr<IVexFrameGrabber> second;
    ASSERT_EQ(boards->get_Item(1, second.put()), S_OK);
    ComPtr<IVexLinkDevice> device;
    // Board 1, channel 1 gives the device named "SimCam 1.1", following the "SimCam board.port"
    // naming seen in the first test.
    ASSERT_EQ(second.as<IVexLinkChannels>()->get_VexLinkDevice(1, device.put()), S_OK);
    ComPtr<IVexLinkCamera> camera = device.as<IVexLinkCamera>();
    ASSERT_TRUE(camera);
    ComPtr<IVexStringCollection> formats;
    ASSERT_EQ(camera->get_AvailableVideoFormats(formats.put()), S_OK);
    const std::vector<std::u16string> listed = names(formats.get());
    ASSERT_FALSE(listed.empty());
    // The list must contain the mono format and leave out the RGB32 one. Every listed name must
    // then be accepted and the left-out one refused, so the list and CreateAcqFifo agree.
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"Sim Mono 640x480"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), u"Sim RGB32 640x480"), listed.end());
    for (const std::u16string& f : listed) {
        SCOPED_TRACE(std::string(f.begin(), f.end()));
        ComBstr name(f);
        ComPtr<IVexAcqFifo> fifo;
        EXPECT_EQ(camera->CreateAcqFifo(name.get(), 1, VARIANT_FALSE, fifo.put()), S_OK);
    }
    ComBstr colour(u"Sim RGB32 640x480");
    ComPtr<IVexAcqFifo> fifo;
    EXPECT_EQ(camera->CreateAcqFifo(colour.get(), 1, VARIANT_FALSE, fifo.put()), kFormatNotAccepted);

    // Late-bound through the camera's dispatch form.
    Dispatch late(camera.get());
    EXPECT_EQ(toString(late.get(u"Address")), u"1");
    EXPECT_EQ(toString(late.get(u"DeviceName")), u"SimCam 1.1");
    Dispatch lateFormats(late.get(u"AvailableVideoFormats"));
    EXPECT_EQ(toInt32(lateFormats.get(u"Count")), static_cast<int32_t>(listed.size()));
}

TEST(LinkCameras, AColourFormatStartsInPixelFormatTwelveAndDeepGreyInOne) {
    SIMRIG_SCENARIO();
    ComPtr<IVexFrameGrabber> board = boardOf("");
    ComPtr<IVexLinkDevice> device;
    ASSERT_EQ(board.as<IVexLinkChannels>()->get_VexLinkDevice(0, device.put()), S_OK);
    ComPtr<IVexLinkCamera> camera = device.as<IVexLinkCamera>();
    struct Case {
        const char16_t* format;
        int32_t linkCamera; // what this camera's FIFO starts with
        int32_t board;      // what the board's FIFO for the same format starts with
    };
    // A 16-bit grey camera: 1 here, 2 from the board (each creator keeps its own rule).
    const Case cases[] = {{u"Sim Mono 640x480", 1, 1}, {u"Sim RGB32 640x480", 12, 12}, {u"Sim Mono16 640x480", 1, 2}};
    for (const Case& c : cases) {
        ComBstr name(c.format);
        ComPtr<IVexAcqFifo> mine, boards;
        ASSERT_EQ(camera->CreateAcqFifo(name.get(), 1, VARIANT_FALSE, mine.put()), S_OK);
        // The board's CreateAcqFifo takes one more argument than the camera's, passed as 0 here
        // before the auto-prepare flag.
        ASSERT_EQ(board->CreateAcqFifo(name.get(), 1, 0, VARIANT_FALSE, boards.put()), S_OK);
        int32_t p = 0;
        ASSERT_EQ(mine->get_PixelFormat(&p), S_OK);
        EXPECT_EQ(p, c.linkCamera);
        ASSERT_EQ(boards->get_PixelFormat(&p), S_OK);
        EXPECT_EQ(p, c.board);
    }
}

// portOfAddress reads leading decimal digits. "12.3" stops at the dot and gives 12. "" and "x1"
// have no leading digit and give 0. 99999999999 exceeds int32, so it is expected to clamp to
// 0x7FFFFFFF.
TEST(LinkCameraParts, TheAddressGivesThePortByItsLeadingDigits) {
    struct Case {
        const char16_t* address;
        int32_t port;
    };
    const Case cases[] = {{u"0", 0}, {u"1", 1}, {u"2", 2}, {u"12.3", 12}, {u"", 0}, {u"x1", 0}, {u"99999999999", 0x7FFFFFFF}};
    for (const Case& c : cases) EXPECT_EQ(vexauto::CVexLinkCamera2400d::portOfAddress(c.address), c.port);
    // initialPixelFormat maps 4 and 12 to 12, and maps 1, 2 and -1 to 1.
    EXPECT_EQ(vexauto::CVexLinkCamera2400d::initialPixelFormat(4), 12);
    EXPECT_EQ(vexauto::CVexLinkCamera2400d::initialPixelFormat(12), 12);
    EXPECT_EQ(vexauto::CVexLinkCamera2400d::initialPixelFormat(1), 1);
    EXPECT_EQ(vexauto::CVexLinkCamera2400d::initialPixelFormat(2), 1);
    EXPECT_EQ(vexauto::CVexLinkCamera2400d::initialPixelFormat(-1), 1);
}

// There is no rig scenario here; the objects come straight from their classes. The camera is
// unbound, so Address and CreateAcqFifo give E_UNEXPECTED. The collection starts with zero items.
TEST(LinkCameraParts, AnObjectMadeByItsClassIsUnboundAndAnEmptyCollection) {
    ASSERT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Vexora.VexLinkCamera2400d", &clsid), S_OK);
    ComPtr<IVexLinkCamera> camera;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexLinkCamera::iid, camera.putVoid()), S_OK);
    ComBstr address;
    EXPECT_EQ(camera->get_Address(address.put()), E_UNEXPECTED);
    ComPtr<IVexAcqFifo> fifo;
    ComBstr format(u"Sim Mono 640x480");
    EXPECT_EQ(camera->CreateAcqFifo(format.get(), 1, VARIANT_FALSE, fifo.put()), E_UNEXPECTED);
    ASSERT_EQ(CLSIDFromProgID(u"Vexora.VexLinkCamera2400ds", &clsid), S_OK);
    ComPtr<IVexLinkCameras> cameras;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexLinkCameras::iid, cameras.putVoid()), S_OK);
    int32_t n = -1;
    ASSERT_EQ(cameras->get_Count(&n), S_OK);
    EXPECT_EQ(n, 0);
    ComPtr<IVexObject> copy;
    // Clone through IVexObject is expected to be refused with E_NOINTERFACE.
    EXPECT_EQ(camera.as<IVexObject>()->Clone(copy.put()), E_NOINTERFACE);
}

} // namespace
