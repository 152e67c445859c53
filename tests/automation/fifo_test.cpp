// The FIFO object over the simulating module: creation from a board,
// tickets, saved completions, images over the module's memory, flush and
// the FIFO's own properties.
#include <gtest/gtest.h>

#include "automation/base/com_error.h"
#include "automation/fifo/acq_fifo.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/errinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/server_rig.h"
#include "vexcore/coordspace.h"
#include "vexcore/ids.h"
#include "vexcore/settings.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"
#include "vexcore/image.h"
#include "vexcore/pixel_access.h"
#include "std/pelbuf/pel_root_pool.h"

#include <chrono>
#include <string>
#include <cstring>
#include <thread>

namespace {

using namespace plat::com;
using namespace vexcore;

// Turns an unsigned hex literal into an HRESULT, so the expected error codes can be compared with
// the signed results.
constexpr HRESULT hr(uint32_t v) { return static_cast<HRESULT>(v); }

// The default rig, board 0, and a FIFO on it.
struct Rig {
    // Loads the server module, creates the board collection from its ProgID, takes board 0 and
    // creates a FIFO on it with the given format and port. EXPECT is used rather than ASSERT, so a
    // failure is recorded and construction goes on; tests then check rig.fifo before using it.
    explicit Rig(const char16_t* format = u"Sim Mono 640x480", int32_t port = 0) {
        simrig::useRig("");
        EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()),
                  S_OK);
        EXPECT_EQ(boards->get_Item(0, board.put()), S_OK);
        ComBstr name(format);
        EXPECT_EQ(board->CreateAcqFifo(name.get(), 1, port, VARIANT_TRUE, fifo.put()), S_OK);
    }
    ComPtr<IVexFrameGrabbers> boards;
    ComPtr<IVexFrameGrabber> board;
    ComPtr<IVexAcqFifo> fifo;
};

int32_t pel(IVexImage* image, int32_t x, int32_t y, int32_t plane = 0) {
    // -1 remains if GetPixel fails without writing, and the EXPECT reports that failure.
    int32_t v = -1;
    EXPECT_EQ(image->GetPixel(x, y, plane, &v), S_OK);
    return v;
}

// The module's pattern: byte x of row y of plane p of ticket t.
int32_t pattern(int32_t t, int32_t x, int32_t y, int32_t p = 0) { return (t * 7 + p * 85 + x + 3 * y) & 0xFF; }

// Tickets are issued as 1, 2 and 3 in order, and can then be completed in any order. Completions
// skipped on the way are kept for later.
TEST(Fifo, TicketsCompletionsOutOfOrderAndImagesOverTheModulesMemory) {
    SIMRIG_SCENARIO();
    Rig rig;
    ASSERT_TRUE(rig.fifo);
    int32_t t = 0;
    for (int32_t expected = 1; expected <= 3; ++expected) {
        ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
        EXPECT_EQ(t, expected);
    }
    // 3 first: 1 and 2 are taken from the library and kept.
    ComPtr<IDispatch> image;
    int32_t used = 0, trigger = -1;
    int64_t extra = 0;
    ASSERT_EQ(rig.fifo->CompleteAcquireEx(3, &used, &trigger, &extra, image.put()), S_OK);
    EXPECT_EQ(used, 3);
    // The extra value holds the ticket in its high 32 bits and the trigger number in its low bits.
    // For example, trigger 5 gives (3 << 32) | 5.
    EXPECT_EQ(extra, (int64_t{3} << 32) | trigger);
    ComPtr<IVexImage> third = image.as<IVexImage>();
    ASSERT_TRUE(third);
    int32_t w = 0, h = 0, kind = 0;
    third->get_Width(&w);
    third->get_Height(&h);
    third->get_Kind(&kind);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Kind 1 is the image kind that the 8-bit mono format gives, the same as in the format table
    // further down.
    EXPECT_EQ(kind, 1);
    // The module's four-int32 stamp covers the first 16 bytes of row 0, so pattern values are only
    // checked away from it. For example, pattern(3, 20, 5) is (21 + 20 + 15) & 0xFF, which is 56.
    EXPECT_EQ(pel(third.get(), 0, 0), 3); // the stamp's ticket
    EXPECT_EQ(pel(third.get(), 20, 5), pattern(3, 20, 5));
    EXPECT_EQ(pel(third.get(), 639, 479), pattern(3, 639, 479));
    int32_t pending = -1, ready = -1;
    VARIANT_BOOL busy = VARIANT_TRUE;
    ASSERT_EQ(rig.fifo->GetFifoState(&pending, &ready, &busy), S_OK);
    // At least the two completions kept for tickets 1 and 2 must be waiting.
    EXPECT_GE(ready, 2);
    ASSERT_EQ(rig.fifo->CompleteAcquire(1, &used, &trigger, image.put()), S_OK);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(pel(image.as<IVexImage>().get(), 20, 5), pattern(1, 20, 5));
    // Ticket 1 has already been handed out, so completing it again fails.
    EXPECT_EQ(rig.fifo->CompleteAcquire(1, &used, &trigger, image.put()), hr(0x8004E607));
    {
        // The error names the member the client called.
        ComPtr<IErrorInfo> e;
        // GetErrorInfo must be called straight after the failing call, because the next call on
        // this thread can replace the error object.
        ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
        ComBstr source;
        e->GetSource(source.put());
        EXPECT_EQ(source.view(), u"CompleteAcquire");
    }
    EXPECT_EQ(rig.fifo->CompleteAcquireEx(1, &used, &trigger, &extra, image.put()), hr(0x8004E607));
    {
        ComPtr<IErrorInfo> e;
        ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
        ComBstr source;
        e->GetSource(source.put());
        EXPECT_EQ(source.view(), u"CompleteAcquireEx");
    }
    // 0 and negative numbers other than -1 are not tickets, and 4 was never issued. All three get
    // the same error, which differs from the error for a ticket already completed.
    EXPECT_EQ(rig.fifo->CompleteAcquire(0, &used, &trigger, image.put()), hr(0x8004E606));
    EXPECT_EQ(rig.fifo->CompleteAcquire(-2, &used, &trigger, image.put()), hr(0x8004E606));
    EXPECT_EQ(rig.fifo->CompleteAcquire(4, &used, &trigger, image.put()), hr(0x8004E606));
    // -1 asks for the next kept completion, and only ticket 2 is left.
    ASSERT_EQ(rig.fifo->CompleteAcquire(-1, &used, &trigger, image.put()), S_OK); // the saved 2
    EXPECT_EQ(used, 2);
    // With no kept completion left, -1 gets a third distinct error.
    EXPECT_EQ(rig.fifo->CompleteAcquire(-1, &used, &trigger, image.put()), hr(0x8004E612));

    // Disposing of an image hands its root back; its pels cannot be read then.
    ComPtr<IVexPixelMemory> memory;
    ASSERT_EQ(third->get_PixelMemory(memory.put()), S_OK);
    // Dispose goes through the image's pixel memory. After it, reading a pixel must fail.
    ASSERT_EQ(memory->Dispose(), S_OK);
    int32_t v = 0;
    EXPECT_TRUE(failed(third->GetPixel(0, 0, 0, &v)));
}

TEST(Fifo, TheViewShowsTheModulesStampAndHoldsTheRootAcrossDispose) {
    SIMRIG_SCENARIO();
    // The port is passed when the FIFO is created, so it is already in place before any
    // acquisition and shows up in the stamp.
    Rig rig(u"Sim Mono 640x480", 1); // camera port 1: set before the FIFO acquires
    int32_t t = 0;
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    ComPtr<IDispatch> image;
    int32_t used = 0, trigger = 0;
    ASSERT_EQ(rig.fifo->CompleteAcquire(t, &used, &trigger, image.put()), S_OK);
    PixelViewLock view;
    // The view locks plane 0 of the image and gives direct access to the module's pixel memory.
    ASSERT_EQ(view.acquire(image.get(), 0), S_OK);
    ASSERT_NE(view.view().address, nullptr);
    EXPECT_EQ(view.view().width, 640);
    EXPECT_EQ(view.view().height, 480);
    int32_t stamp[4] = {};
    // The first 16 bytes are read as four int32 values: ticket, trigger, board and port.
    std::memcpy(stamp, view.view().address, sizeof stamp); // the module's own bytes
    EXPECT_EQ(stamp[0], t);
    EXPECT_EQ(stamp[1], trigger);
    EXPECT_EQ(stamp[2], 0); // board
    EXPECT_EQ(stamp[3], 1); // port

    // Dispose while the view is out: the root stays until the view ends.
    ccPtrHandle<ccPelRootPool> pool = cfDefaultPelRootPool();
    // The pool's cached-root count before Dispose is the baseline for the checks below.
    const int32_t cached = pool->cachedRoots();
    ComPtr<IVexPixelMemory> memory;
    ASSERT_EQ(image.as<IVexImage>()->get_PixelMemory(memory.put()), S_OK);
    ASSERT_EQ(memory->Dispose(), S_OK);
    // While the view is held, Dispose must not return the root to the pool, so the count stays the
    // same.
    EXPECT_EQ(pool->cachedRoots(), cached);
    // A volatile read makes the byte really come from memory. That memory must still hold the
    // stamp's ticket in its first byte.
    EXPECT_EQ(static_cast<const volatile uint8_t*>(view.view().address)[0], static_cast<uint8_t>(t));
    view.release();
    // The module gives its image's memory back on its own thread: wait for it
    // (bounded; a guard against a hang, not a timing check).
    for (int i = 0; i < 2000 && pool->cachedRoots() != cached + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Releasing the view is what returns the root, so the pool holds exactly one root more than
    // before.
    EXPECT_EQ(pool->cachedRoots(), cached + 1) << "the root went back to the pool with the last view";
    int32_t v = 0;
    // Once the root is gone, neither pixel reads nor a new view can reach the memory.
    EXPECT_TRUE(failed(image.as<IVexImage>()->GetPixel(0, 0, 0, &v)));
    EXPECT_TRUE(failed(view.acquire(image.get(), 0)));
}

TEST(Fifo, FlushDiscardsSavedCompletions) {
    SIMRIG_SCENARIO();
    Rig rig;
    int32_t t = 0;
    rig.fifo->StartAcquire(&t);
    rig.fifo->StartAcquire(&t);
    ComPtr<IDispatch> image;
    int32_t used = 0, trigger = 0;
    // Completing ticket 2 first keeps ticket 1's completion waiting, which Flush must then
    // discard.
    ASSERT_EQ(rig.fifo->CompleteAcquire(2, &used, &trigger, image.put()), S_OK);
    ASSERT_EQ(rig.fifo->Flush(), S_OK);
    EXPECT_EQ(rig.fifo->CompleteAcquire(-1, &used, &trigger, image.put()), hr(0x8004E612));
    // The discarded ticket 1 now fails like an unknown ticket rather than being found.
    EXPECT_EQ(rig.fifo->CompleteAcquire(1, &used, &trigger, image.put()), hr(0x8004E607));
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    // Flush does not restart numbering: the next ticket is 3.
    EXPECT_EQ(t, 3);
    ASSERT_EQ(rig.fifo->CompleteAcquire(-1, &used, &trigger, image.put()), S_OK);
    EXPECT_EQ(used, 3);
}

TEST(Fifo, PropertiesCheckTheirValues) {
    SIMRIG_SCENARIO();
    Rig rig;
    // Timeout accepts only positive values; zero and negatives are refused with E_INVALIDARG.
    EXPECT_EQ(rig.fifo->put_Timeout(0), E_INVALIDARG);
    EXPECT_EQ(rig.fifo->put_Timeout(-5), E_INVALIDARG);
    EXPECT_EQ(rig.fifo->put_Timeout(2500), S_OK);
    struct Name {
        const char16_t* text;
        uint32_t message; // 0: accepted
    } names[] = {{u"root", 0},          {u"a/b\\c", 0},        {u"a/", 0},           {u"", 0x80048240},
                 {u"/a", 0x80048242},   {u"a//b", 0x80048241}, {u"..", 0x80048243},  {u"../x", 0x80048243},
                 {u" a", 0x80048244},   {u"a/b ", 0x80048244}, {u"a\tb", 0x80048245}, {u"a/..", 0}};
    // Each refused name gets the same HRESULT. The help context tells the reasons apart: ".." and
    // "../x" share one, " a" and "a/b " share another, and "a/.." is accepted. Accepted names must
    // read back unchanged.
    for (const Name& n : names) {
        SCOPED_TRACE(plat::utf16ToUtf8(n.text));
        ComBstr b(n.text);
        const HRESULT r = rig.fifo->put_SelectedSpaceName(b.get());
        if (n.message == 0) {
            EXPECT_EQ(r, S_OK);
            ComBstr back;
            rig.fifo->get_SelectedSpaceName(back.put());
            EXPECT_EQ(back.view(), n.text);
        } else {
            EXPECT_EQ(r, hr(0x8004E281));
            ComPtr<IErrorInfo> e;
            ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
            DWORD context = 0;
            e->GetHelpContext(&context);
            EXPECT_EQ(context, n.message);
        }
    }
    int32_t pf = 0;
    ASSERT_EQ(rig.fifo->get_PixelFormat(&pf), S_OK);
    EXPECT_EQ(pf, 1); // an 8-bit grey format
    // 5 and 7 are refused on this mono FIFO.
    EXPECT_EQ(rig.fifo->put_PixelFormat(5), E_INVALIDARG); // not a Bayer format
    EXPECT_EQ(rig.fifo->put_PixelFormat(7), E_INVALIDARG);
    // 0xFFFF is accepted, yet the format read back is still 1.
    EXPECT_EQ(rig.fifo->put_PixelFormat(0xFFFF), S_OK);
    rig.fifo->get_PixelFormat(&pf);
    EXPECT_EQ(pf, 1);
    // The default rig refuses port 2 and takes port 1.
    EXPECT_EQ(rig.fifo->put_CameraPort(2), E_INVALIDARG);
    EXPECT_EQ(rig.fifo->put_CameraPort(1), S_OK);
    ComPtr<IDispatch> owner;
    ASSERT_EQ(rig.fifo->get_FrameGrabber(owner.put()), S_OK);
    // FrameGrabber must return the same COM object as board 0, checked by identity rather than by
    // pointer value.
    EXPECT_TRUE(isSameObject(owner.get(), rig.board.get()));
    VARIANT_BOOL present = VARIANT_FALSE;
    // The setting info interface is reached by QueryInterface on the FIFO itself.
    ASSERT_EQ(rig.fifo.as<IVexAcqSettingInfo>()->IsPresent(1000, &present), S_OK);
    EXPECT_EQ(present, VARIANT_TRUE); // exposure
}

TEST(Fifo, SixteenBitAndPlanarImagesLateBound) {
    SIMRIG_SCENARIO();
    Rig rig(u"Sim Mono16 640x480");
    // Everything below goes through IDispatch by name. byRef passes the out arguments of
    // CompleteAcquire.
    Dispatch fifo(rig.fifo.get());
    EXPECT_EQ(toInt32(fifo.get(u"PixelFormat")), 2);
    const int32_t ticket = toInt32(fifo.call(u"StartAcquire"));
    ComVariant used, trigger;
    Dispatch image(fifo.call(u"CompleteAcquire", ticket, byRef(used), byRef(trigger)));
    EXPECT_EQ(toInt32(used), ticket);
    EXPECT_EQ(toInt32(image.get(u"Kind")), 2);
    EXPECT_EQ(toInt32(image.get(u"DepthCode")), 4); // 16 bits

    // A second FIFO on a new rig, with a planar colour format.
    Rig colour(u"Sim Planar 640x480");
    Dispatch cf(colour.fifo.get());
    EXPECT_EQ(toInt32(cf.get(u"PixelFormat")), 12);
    const int32_t t2 = toInt32(cf.call(u"StartAcquire"));
    Dispatch planar(cf.call(u"CompleteAcquire", t2, byRef(used), byRef(trigger)));
    EXPECT_EQ(toInt32(planar.get(u"Kind")), 12);
    // Plane 1 follows the pattern with the plane term p * 85. If t2 is 1, pixel (20, 5) gives (7 +
    // 85 + 20 + 15) & 0xFF, which is 127.
    EXPECT_EQ(toInt32(planar.call(u"GetPixel", 20, 5, 1)), pattern(t2, 20, 5, 1));
}

TEST(Fifo, EachFormatGivesItsKindOfImage) {
    SIMRIG_SCENARIO();
    struct Case {
        const char16_t* format;
        int32_t pixelFormat; // the FIFO's initial PixelFormat
        int32_t kind;        // of the image
        int32_t depthCode;   // 16-bit images only
    } cases[] = {
        {u"Sim Mono 640x480", 1, 1, 0},    {u"Sim Mono16 640x480", 2, 2, 4}, {u"Sim Mono10 640x480", 2, 2, 1},
        {u"Sim Mono12 640x480", 2, 2, 2},  {u"Sim RGB32 640x480", 12, 12, 0}, {u"Sim Planar 640x480", 12, 12, 0},
        {u"Sim Bayer 640x480", 12, 12, 0}, {u"Sim UYVY 640x480", 12, 12, 0},
    };
    // One board makes a FIFO for each format in turn.
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::utf16ToUtf8(c.format));
        ComPtr<IVexAcqFifo> fifo;
        ComBstr name(c.format);
        ASSERT_EQ(rig.board->CreateAcqFifo(name.get(), 1, 0, VARIANT_TRUE, fifo.put()), S_OK);
        int32_t pf = 0;
        fifo->get_PixelFormat(&pf);
        EXPECT_EQ(pf, c.pixelFormat);
        Dispatch late(fifo.get());
        const int32_t t = toInt32(late.call(u"StartAcquire"));
        ComVariant used, trigger;
        Dispatch image(late.call(u"CompleteAcquire", t, byRef(used), byRef(trigger)));
        EXPECT_EQ(toInt32(image.get(u"Kind")), c.kind);
        // DepthCode is only checked for kind 2, the 16-bit kind. The depthCode field of the other
        // cases is not used.
        if (c.kind == 2) {
            EXPECT_EQ(toInt32(image.get(u"DepthCode")), c.depthCode);
        }
    }
    // A Bayer mosaic as it came, once PixelFormat asks for it.
    ComPtr<IVexAcqFifo> bayer;
    ComBstr name(u"Sim Bayer 640x480");
    ASSERT_EQ(rig.board->CreateAcqFifo(name.get(), 1, 0, VARIANT_TRUE, bayer.put()), S_OK);
    // On this Bayer format, PixelFormat 5 is accepted and gives the raw mosaic as a kind 1 image
    // that follows the module's pattern.
    ASSERT_EQ(bayer->put_PixelFormat(5), S_OK);
    int32_t t = 0;
    ASSERT_EQ(bayer->StartAcquire(&t), S_OK);
    ComPtr<IDispatch> raw;
    int32_t used = 0, trigger = 0;
    ASSERT_EQ(bayer->CompleteAcquire(t, &used, &trigger, raw.put()), S_OK);
    ComPtr<IVexImage> mosaic = raw.as<IVexImage>();
    ASSERT_TRUE(mosaic);
    int32_t kind = 0;
    mosaic->get_Kind(&kind);
    EXPECT_EQ(kind, 1);
    // With t = 1, pixel (21, 7) gives (7 + 21 + 21) & 0xFF, which is 49.
    EXPECT_EQ(pel(mosaic.get(), 21, 7), pattern(t, 21, 7));
}

TEST(Fifo, TicketsRestartAtOneOnlyWhenNothingIsOutstanding) {
    SIMRIG_SCENARIO();
    Rig rig;
    // The implementation object is reached from the interface so numbering can be moved straight
    // to the largest positive int32 value.
    auto* object = vexauto::CVexAcqFifo2400d::fromInterface(rig.fifo.get());
    object->skipTicketsTo(0x7FFFFFFF);
    int32_t t = 0;
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    EXPECT_EQ(t, 0x7FFFFFFF);
    // The next number would pass the last ticket while 0x7FFFFFFF is out.
    EXPECT_EQ(rig.fifo->StartAcquire(&t), hr(0x8004E613));
    ComPtr<IErrorInfo> e;
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    DWORD context = 0;
    e->GetHelpContext(&context);
    EXPECT_EQ(context, 0x8004E618u);
    ComPtr<IDispatch> image;
    int32_t used = 0, trigger = 0;
    ASSERT_EQ(rig.fifo->CompleteAcquire(0x7FFFFFFF, &used, &trigger, image.put()), S_OK);
    EXPECT_EQ(used, 0x7FFFFFFF);
    // Completing the last ticket leaves nothing outstanding, so numbering restarts at 1.
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    EXPECT_EQ(t, 1);
    ASSERT_EQ(rig.fifo->CompleteAcquire(-1, &used, &trigger, image.put()), S_OK);
    EXPECT_EQ(used, 1);
}

// The thread's error object after a failed member.
struct Reported {
    std::u16string source, text;
    DWORD context = 0;
};
// Reads the thread's error object. If there is none, the result has empty strings and context 0,
// which a later comparison then reports.
Reported reported() {
    Reported r;
    ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.put()) != S_OK || !e) return r;
    ComBstr source, text;
    e->GetSource(source.put());
    e->GetDescription(text.put());
    e->GetHelpContext(&r.context);
    r.source = std::u16string(source.view());
    r.text = std::u16string(text.view());
    return r;
}

// One change of CameraPort and what it must give.
struct PortCase {
    const char* name;
    int32_t startPort;   // the FIFO's port at creation
    bool encoderPortOne; // EncoderPort = 1 before the change
    int32_t to;          // the port asked for
    // The HRESULT expected from put_CameraPort.
    HRESULT result;
    uint32_t message;         // the error's message identifier (0: not checked)
    const char16_t* textPart; // a part of the error's text (null: not checked)
    const char* moduleCall;   // a call the module must have logged (null: none)
};

// Each case gets a fresh FIFO on the shared rig at its start port, so no case depends on an
// earlier one. A failed put must report put_CameraPort as the error's source and leave the port as
// it was.
void checkPortCases(autotest::ServerRig& rig, std::initializer_list<PortCase> cases) {
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IVexAcqFifo> fifo = rig.fifo(u"Sim Mono 640x480", c.startPort);
        ASSERT_TRUE(fifo);
        if (c.encoderPortOne) {
            ComPtr<IVexAcqLineScan> lineScan;
            ASSERT_EQ(fifo->QueryInterface(IVexAcqLineScan::iid, lineScan.putVoid()), S_OK);
            // EncoderPort is set through the line-scan interface before the port change under
            // test.
            ASSERT_EQ(lineScan->put_EncoderPort(1), S_OK);
        }
        EXPECT_EQ(fifo->put_CameraPort(c.to), c.result);
        int32_t now = -1;
        fifo->get_CameraPort(&now);
        if (c.result == S_OK) {
            EXPECT_EQ(now, c.to);
        } else {
            const Reported r = reported();
            EXPECT_EQ(r.source, u"put_CameraPort");
            if (c.message) {
                EXPECT_EQ(r.context, c.message);
            }
            if (c.textPart) {
                EXPECT_NE(r.text.find(c.textPart), std::u16string::npos) << plat::utf16ToUtf8(r.text);
            }
            EXPECT_EQ(now, c.startPort) << "a refused port is not stored";
        }
        if (c.moduleCall) {
            // Asks the simulating module for its log of the named call, and expects the call's
            // name to appear in the reply.
            EXPECT_NE(simrig::simControl(simrig::kSimFile, std::string("log get ") + c.moduleCall).find(c.moduleCall),
                      std::string::npos);
        }
    }
}

// CameraPort on a FIFO with a camera-port member: port 0 is refused while
// the second encoder port is in use (as EncoderPort = 1 is refused on port
// 0), and a port the library refuses keeps the library's own text.
TEST(Fifo, CameraPortAgainstTheEncoderPortAndTheLibrary) {
    SIMRIG_SCENARIO();
    // The rig is configured for three ports on board 0 and two encoder ports, and camera 0.2 gets
    // its own format.
    autotest::ServerRig rig("[board 0]\nports = 3\n[fifo]\nencoder_ports = 2\n"
                            "[camera 0.2]\nformats = \"Sim Mono 1280x1024\"\n");
    checkPortCases(rig, {
        {"encoder port 1 forbids camera port 0", 1, true, 0, E_INVALIDARG, 0x80048260, nullptr, nullptr},
        {"encoder port 0 lets camera port 0 be", 1, false, 0, S_OK, 0, nullptr, nullptr},
        {"the library refuses the port: its text is kept", 0, false, 2, E_INVALIDARG, 0, u"BadParams", nullptr},
    });
}

// CameraPort on a FIFO whose library FIFO has no camera-port member: the
// port names the board's link camera that becomes the FIFO's camera
// location; a port without a camera is refused with the library's text.
TEST(Fifo, CameraPortWithoutACameraPortMemberNamesTheLinkCamera) {
    SIMRIG_SCENARIO();
    // Port 2 is configured with no camera present.
    std::string config = "[board 0]\nports = 3\n[camera 0.2]\npresent = 0\n[fifo]\ngroups = 1";
    for (int g = 2; g <= 33; ++g)
        if (g != 7) config += ", " + std::to_string(g); // every property group but the camera port
    autotest::ServerRig rig(config + "\n");
    checkPortCases(rig, {
        {"the link camera becomes the location", 0, false, 1, S_OK, 0, nullptr, "setLocation"},
        {"no camera on that port", 0, false, 2, E_INVALIDARG, 0, u"no link camera at \"2\"", nullptr},
    });
}

// Acquire reports a completion failure as its own (the member the client
// called), not as the CompleteAcquire it uses inside.
TEST(Fifo, AcquireNamesItselfInItsCompletionFailures) {
    SIMRIG_SCENARIO();
    // Acquire's first acquisition: ticket 1 with bit 31 set.
    autotest::ServerRig rig("[fifo]\nticket." + std::to_string(static_cast<int32_t>(0x80000001u)) +
                            " = incomplete\n");
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    ComPtr<IDispatch> image;
    int32_t trigger = 0;
    // Only the first acquisition's ticket is marked incomplete. Acquire fails, gives no image and
    // names itself as the source. The next Acquire gets a different ticket and succeeds.
    ASSERT_EQ(fifo->Acquire(&trigger, image.put()), hr(0x8004E60A));
    EXPECT_EQ(reported().source, u"Acquire");
    EXPECT_FALSE(image);
    EXPECT_EQ(fifo->Acquire(&trigger, image.put()), S_OK) << "the next one is good";
}

// Every acquired image gets its own copy of the FIFO's coordinate space
// tree (and the selected space name); without a tree, none.
TEST(Fifo, EachImageGetsACopyOfTheCoordinateSpaceTree) {
    SIMRIG_SCENARIO();
    Rig rig;
    // Each call does one Acquire and returns its image, or null.
    auto acquire = [&] {
        ComPtr<IDispatch> image;
        int32_t trigger = 0;
        EXPECT_EQ(rig.fifo->Acquire(&trigger, image.put()), S_OK);
        return image.as<IVexImage>();
    };
    ComPtr<IVexCoordSpaceTree> none;
    ComPtr<IVexImage> plain = acquire();
    ASSERT_TRUE(plain);
    // Before any tree is set, the image reports S_OK with no tree.
    ASSERT_EQ(plain->get_CoordinateSpaceTree(none.put()), S_OK);
    EXPECT_FALSE(none);

    ComPtr<IVexCoordSpaceTree> tree;
    ASSERT_EQ(CoCreateInstance(CLSID_VexCoordSpaceTree, nullptr, CLSCTX_INPROC_SERVER, IVexCoordSpaceTree::iid,
                               tree.putVoid()),
              S_OK);
    // The six numbers given to AddSpace come back from Transform; the first (0.1) and the last (4)
    // are checked.
    ASSERT_EQ(tree->AddSpace(ComBstr(u"mm").get(), nullptr, 0.1, 0, 0, 0.1, 3, 4), S_OK);
    ASSERT_EQ(rig.fifo->putref_CoordinateSpaceTree(tree.as<IDispatch>().get()), S_OK);
    // The selected space name need not be a space in the tree; "camera" is accepted and copied to
    // each image.
    ASSERT_EQ(rig.fifo->put_SelectedSpaceName(ComBstr(u"camera").get()), S_OK);
    ComPtr<IVexImage> first = acquire(), second = acquire();
    ASSERT_TRUE(first && second);
    ComPtr<IVexCoordSpaceTree> a, b;
    ASSERT_EQ(first->get_CoordinateSpaceTree(a.put()), S_OK);
    ASSERT_EQ(second->get_CoordinateSpaceTree(b.put()), S_OK);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // Each image's tree is a separate object, distinct from both the FIFO's tree and the other
    // image's tree.
    EXPECT_FALSE(isSameObject(a.get(), tree.get())) << "a copy, not the FIFO's tree";
    EXPECT_FALSE(isSameObject(a.get(), b.get())) << "one copy per image";
    int32_t count = 0;
    a->get_Count(&count);
    EXPECT_EQ(count, 1);
    ComBstr name;
    a->get_Name(0, name.put());
    EXPECT_EQ(name.view(), u"mm");
    double m[6] = {};
    ASSERT_EQ(a->Transform(nullptr, ComBstr(u"mm").get(), &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]), S_OK);
    EXPECT_DOUBLE_EQ(m[0], 0.1);
    EXPECT_DOUBLE_EQ(m[5], 4);
    ComBstr space;
    first->get_SelectedSpaceName(space.put());
    EXPECT_EQ(space.view(), u"camera");
}

TEST(Fifo, AnUnboundFifoSaysSo) {
    // No rig scenario is set up: the FIFO is created from its class with no board behind it.
    EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Vexora.VexAcqFifo2400d", &clsid), S_OK);
    ComPtr<IVexAcqFifo> fifo;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexAcqFifo::iid, fifo.putVoid()), S_OK);
    int32_t t = 0;
    // StartAcquire, Prepare and Flush all fail with the same error while no board is behind the
    // FIFO.
    EXPECT_EQ(fifo->StartAcquire(&t), hr(0x8004E608));
    EXPECT_EQ(fifo->Prepare(), hr(0x8004E608));
    EXPECT_EQ(fifo->Flush(), hr(0x8004E608));
    int32_t pf = 0;
    fifo->AcquiredPixelFormat(&pf);
    // With no board, AcquiredPixelFormat reports 0xFFFE.
    EXPECT_EQ(pf, 0xFFFE);
    ComPtr<IUnknown> setting;
    // An unbound FIFO does not offer the interface with this identifier.
    EXPECT_EQ(fifo->QueryInterface(makeGuid("C0DE2450-5E1A-4C3B-9A2F-6E7D8C9B0A1F"), setting.putVoid()), E_NOINTERFACE);
}

} // namespace
