// FIFOs of the simulating module driven through the module interface with
// small fakes of the library objects: acquisitions completed in order with
// their stamp, timeouts, image layouts per pixel kind, camera ports, trigger
// models, faults per ticket, settings, omitted interfaces, callbacks on the
// module's threads, overruns, flush and the library's pool bridge.
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "tests/sim/fifo_fakes.h"

namespace simtest {
namespace {

constexpr double kLong = 20.0; // a completion that must succeed: a generous limit, never reached

// Gathers everything one complete call yields: the status it returns, then the word and info
// record that the module writes back into the FakeArgs, and the result object. Status and word
// start at -1 so a call that never sets them cannot pass for a success.
struct Completion {
    Status status = -1;
    int32_t word = -1;
    InfoRead info;
    Ref<ccIUnknown> result;
};

// The stamp at the start of row 0 of plane 0: ticket, trigger, board, port.
struct Stamp {
    int32_t ticket = 0, trigger = 0, board = 0, port = 0;
};

// Copies the first 16 bytes with memcpy instead of casting the pointer, so the pel address need
// not be aligned for int32_t. The caller must pass a non-null address with at least 16 readable
// bytes.
Stamp stampAt(const void* p) {
    int32_t v[4];
    std::memcpy(v, p, sizeof v);
    return {v[0], v[1], v[2], v[3]};
}

// Each helper queries the interface it needs from the FIFO on every call, so a test can mix
// helpers freely without keeping interface references of its own.
class SimFifo : public SimTest {
protected:
    // With a status pointer, a refusal is handed back for the test to check, and the returned Ref
    // stays empty. Without one, anything but kModOk fails the test and prints the simulator's
    // "lasterror" reply to show why.
    Ref<ccIUnknown> newFifo(int32_t boardIndex, const std::u16string& format, int32_t kind, Status* status = nullptr) {
        auto b = board(boardIndex);
        auto factory = query<ccIModFifoFactory>(b.get(), kIdFifoFactory);
        EXPECT_TRUE(factory);
        FormatRecord rec(format, kind);
        Ref<ccIUnknown> f;
        Status st = factory->newFifo(f.out(), rec.get(), kind);
        if (status != nullptr) *status = st;
        else EXPECT_EQ(st, kModOk) << sim().run("lasterror");
        return f;
    }
    // Kind 0 on the Mono 640x480 format, on port 0 of the chosen board unless a test moves it.
    Ref<ccIUnknown> greyFifo(int32_t boardIndex = 0) { return newFifo(boardIndex, u"Sim Mono 640x480", 0); }

    static Ref<ccIModFifo> main(ccIUnknown* fifo) { return query<ccIModFifo>(fifo, kIdFifo); }

    // The FakeArgs carries the timeout in and receives the word and info out, so both are copied
    // only after complete has returned.
    static Completion complete(ccIUnknown* fifo, double timeout = kLong) {
        Completion c;
        FakeArgs args(timeout);
        c.status = main(fifo)->complete(&args, c.result.out());
        c.word = args.word_;
        c.info = args.info_;
        return c;
    }

    // Returns the module's started flag. The tests below expect 1 when a start acquires or arms,
    // and 0 when it is ignored: in Automatic, free-run or slave mode, or while triggers are
    // disabled. It starts at -1 so a flag that is never written shows up.
    static int32_t start(ccIUnknown* fifo, int32_t ticket) {
        int32_t started = -1;
        EXPECT_EQ(main(fifo)->start(ticket, &started), kModOk);
        return started;
    }

    // Returns null when the result offers no image data interface, as ticket 4's noimage fault
    // does, so callers can assert on it instead of dereferencing.
    static void* pelAddress(ccIUnknown* result) {
        auto data = query<ccIModImageData>(result, kIdImageData);
        void* p = nullptr;
        if (data) {
            EXPECT_EQ(data->pelAddress(&p), kModOk);
        }
        return p;
    }

    // The tests below use code 0 for Manual, 1 for Automatic, 2 for semi-automatic and 3 for a
    // slave. The ASSERT inside this void helper returns only from the helper, not from the test.
    static void setCode(ccIUnknown* fifo, int32_t code) { ASSERT_EQ(main(fifo)->setTriggerCode(code), kModOk); }

    // Index -1 is the default the tests use for a setting without a channel. The last two record
    // fields are always sent as zero.
    static Status setSetting(ccIUnknown* fifo, int32_t code, double value, int32_t index = -1) {
        cc_SettingRecord r{code, index, value, 0, 0};
        return query<ccIModSettings>(fifo, kIdSettings)->setSetting(&r);
    }

    // The op picks the counter: 14 reads pendingAcqs, 15 reads completedAcqs, and any other value
    // reads isBusy (the pool test passes 11).
    static int32_t count(ccIUnknown* fifo, int op) {
        int32_t n = -1;
        auto m = main(fifo);
        if (op == 14) EXPECT_EQ(m->pendingAcqs(&n), kModOk);
        else if (op == 15) EXPECT_EQ(m->completedAcqs(&n), kModOk);
        else EXPECT_EQ(m->isBusy(&n), kModOk);
        return n;
    }

    // Polls until the condition holds (bounded; for events of the module's threads).
    template <class F>
    static bool waitUntil(F f) {
        // At most 20000 polls 1 ms apart, so at least about 20 s in all. The last check after the
        // loop still counts a condition met during the final sleep.
        for (int i = 0; i < 20000; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return f();
    }
    // True as soon as any log line matches the filter. This suits lines that the module's own
    // threads write a little after the call that caused them.
    bool waitLog(const std::string& filter) {
        return waitUntil([&] { return !sim().log(filter).empty(); });
    }

    // Takes the text after "exception=" up to the next space. For example, "...
    // exception=ccTimeout::Expired ..." gives "ccTimeout::Expired". With no space after it, find
    // returns npos, the length wraps to a huge count, and substr takes the rest of the string.
    // With no marker at all, the whole reply comes back, so a failed comparison shows it.
    std::string lastErrorClass() {
        std::string e = sim().run("lasterror");
        size_t at = e.find("exception=");
        return at == std::string::npos ? e : e.substr(at + 10, e.find(' ', at) - at - 10);
    }
};

TEST_F(SimFifo, ManualStartsCompleteInOrderWithTheStampInTheMemoryHandedOut) {
    load();
    auto fifo = greyFifo(1);
    ASSERT_TRUE(fifo);
    // The third ticket has bit 31 set, so it is negative as an int32_t. It must come back
    // unchanged through start, the info record and the stamp.
    const int32_t tickets[] = {5, 6, static_cast<int32_t>(0x80000007u)};
    for (int32_t t : tickets) EXPECT_EQ(start(fifo.get(), t), 1);
    for (int i = 0; i < 3; ++i) {
        Completion c = complete(fifo.get());
        ASSERT_EQ(c.status, kModOk);
        // Word 1 marks a complete image; ticket 6's incomplete fault below gives 0.
        EXPECT_EQ(c.word, 1);
        EXPECT_EQ(c.info.ticket, tickets[i]) << "the ticket of start comes back whole, bit 31 included";
        // Trigger numbers count from 1 per FIFO, one for each acquisition.
        EXPECT_EQ(c.info.trigger, i + 1);
        EXPECT_EQ(c.info.status, 0);
        // Ticket in the high 32 bits, trigger in the low. For example, ticket 5 with trigger 1
        // gives 0x0000000500000001.
        EXPECT_EQ(c.info.extra, (static_cast<int64_t>(tickets[i]) << 32) | (i + 1));
        void* p = pelAddress(c.result.get());
        ASSERT_NE(p, nullptr);
        Stamp s = stampAt(p);
        EXPECT_EQ(s.ticket, tickets[i]);
        EXPECT_EQ(s.trigger, i + 1);
        // Board 1 because the FIFO was made with greyFifo(1); port 0 is where new FIFOs start.
        EXPECT_EQ(s.board, 1);
        EXPECT_EQ(s.port, 0);
        // The pattern past the stamp: row 1 starts with the ticket's byte plus 3.
        EXPECT_EQ(static_cast<const uint8_t*>(p)[640], static_cast<uint8_t>(static_cast<uint32_t>(tickets[i]) * 7u + 3u));
        // The log names the very address the image object hands out.
        // The log names the very address the image object hands out, for this ticket.
        const std::string tail = std::string(" ticket ") + std::to_string(tickets[i]) + " trigger " + std::to_string(i + 1);
        // The address is formatted with %p, as the log is expected to print it, so the strings
        // compare exactly.
        char addr[64];
        std::snprintf(addr, sizeof addr, "image %p", p);
        // Exactly one match per ticket: the ticket and trigger in the tail keep the three loop
        // passes from matching each other's lines.
        EXPECT_EQ(sim().log(std::string("board1.fifo1 acquired") + tail + " " + addr).size(), 1u);
        EXPECT_EQ(sim().log(std::string("board1.fifo1.24.2 complete ->") + tail + " status 0x0 word 1 " + addr).size(), 1u);
    }
}

TEST_F(SimFifo, CompletionTimeoutReturnsTheTimeoutStatusWithExpired) {
    load();
    auto fifo = greyFifo();
    // Nothing was started, so the 0.01 s wait must run out.
    Completion c = complete(fifo.get(), 0.01);
    EXPECT_EQ(c.status, kModStatusTimeout);
    // No result object is handed out on a timeout.
    EXPECT_FALSE(c.result);
    EXPECT_EQ(lastErrorClass(), "ccTimeout::Expired");
    // A timeout leaves the FIFO usable.
    EXPECT_EQ(start(fifo.get(), 1), 1);
    // The ticket started after the timeout completes normally.
    EXPECT_EQ(complete(fifo.get()).info.ticket, 1);
}

// The storage kind, width, row length and height expected for each format and pixel kind.
struct LayoutCase {
    const char16_t* format;
    int32_t kind;
    int32_t storage, width, rowLength, height;
};

TEST_F(SimFifo, ImageLayoutPerPixelKind) {
    load();
    // Widths are counted in each kind's own unit. Mono16, Mono10, Mono12 and UYVY give 1280 for
    // 640 pels, and RGB24 gives 1920 (640 times 3), while RGB16, RGB32, Bayer and Packed12 give
    // 640. Only the planar format has storage kind 3.
    const LayoutCase cases[] = {
        {u"Sim Mono 640x480", 0, 1, 640, 640, 480},       {u"Sim Mono16 640x480", 9, 1, 1280, 1280, 480},
        {u"Sim RGB16 640x480", 8, 1, 640, 640, 480},      {u"Sim RGB32 640x480", 1, 1, 640, 640, 480},
        {u"Sim Planar 640x480", 2, 3, 640, 640, 480},     {u"Sim UYVY 640x480", 3, 1, 1280, 1280, 480},
        {u"Sim Bayer 640x480", 4, 1, 640, 640, 480},      {u"Sim RGB24 640x480", 7, 1, 1920, 1920, 480},
        {u"Sim Mono10 640x480", 12, 1, 1280, 1280, 480},  {u"Sim Mono12 640x480", 13, 1, 1280, 1280, 480},
        {u"Sim Packed12 640x480", 18, 1, 640, 640, 480},
    };
    for (const LayoutCase& lc : cases) {
        // narrow turns the UTF-16 format name into text that SCOPED_TRACE can print.
        SCOPED_TRACE(narrow(lc.format));
        auto fifo = newFifo(0, lc.format, lc.kind);
        ASSERT_TRUE(fifo);
        ASSERT_EQ(start(fifo.get(), 42), 1);
        Completion c = complete(fifo.get());
        ASSERT_EQ(c.status, kModOk);
        auto storage = query<ccIModImageStorage>(c.result.get(), kIdImageStorage);
        auto data = query<ccIModImageData>(c.result.get(), kIdImageData);
        ASSERT_TRUE(storage && data);
        // The result also answers the local image interface, besides storage and data.
        EXPECT_TRUE(answers(c.result.get(), kIdLocalImage));
        int32_t v = -1, w = -1, row = -1, h = -1, present = -1;
        EXPECT_EQ(storage->storageKind(&v), kModOk);
        EXPECT_EQ(v, lc.storage);
        EXPECT_EQ(storage->pixelKind(&v), kModOk);
        EXPECT_EQ(v, lc.kind);
        EXPECT_EQ(data->width(&w), kModOk);
        EXPECT_EQ(data->rowLength(&row), kModOk);
        EXPECT_EQ(data->height(&h), kModOk);
        EXPECT_EQ(data->imagePresent(&present), kModOk);
        EXPECT_EQ(w, lc.width);
        EXPECT_EQ(row, lc.rowLength);
        EXPECT_EQ(h, lc.height);
        EXPECT_EQ(present, 1);
        int32_t wx = -1, wy = -1, ww = -1, wh = -1;
        EXPECT_EQ(data->window(&wx, &wy, &ww, &wh), kModOk);
        EXPECT_EQ(std::make_tuple(wx, wy, ww, wh), std::make_tuple(0, 0, lc.width, lc.height))
            << "the window counts the unit of the width";
        void* plane0 = nullptr;
        EXPECT_EQ(storage->planeAddress(0, &plane0), kModOk);
        // Plane 0 and the pel address are the same memory, and the stamp sits at its start.
        EXPECT_EQ(plane0, pelAddress(c.result.get()));
        EXPECT_EQ(stampAt(plane0).ticket, 42);
        // Planar storage holds three contiguous planes of 640 * 480 bytes each, and asking for a
        // fourth plane is refused.
        if (lc.storage == 3) {
            void* p1 = nullptr;
            void* p2 = nullptr;
            EXPECT_EQ(storage->planeAddress(1, &p1), kModOk);
            EXPECT_EQ(storage->planeAddress(2, &p2), kModOk);
            EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(plane0), 640 * 480);
            EXPECT_EQ(static_cast<uint8_t*>(p2) - static_cast<uint8_t*>(p1), 640 * 480);
            EXPECT_NE(storage->planeAddress(3, &p1), kModOk);
        }
        if (lc.kind == 12) {
            // 10 significant bits: the high byte of each pel keeps bits 2..7 clear.
            const auto* px = static_cast<const uint8_t*>(plane0) + 1280;
            for (int x = 1; x < 1280; x += 2) ASSERT_EQ(px[x] & 0xFC, 0) << x;
        }
    }
}

TEST_F(SimFifo, RefusesFormatsAndKindsTheCamerasCannotDeliver) {
    // Two ports: the camera on port 0 delivers only Mono as kind 0; the camera on port 1 also
    // delivers Mono16 as kind 9.
    load("[board 0]\nports = 2\n[camera 0.0]\nformats = \"Sim Mono 640x480\"\nkinds = 0\n"
         "[camera 0.1]\nformats = \"Sim Mono 640x480\", \"Sim Mono16 640x480\"\nkinds = 0, 9\n");
    Status st = 0;
    // No camera on the board lists RGB24, so creation fails with BadParams and the Ref stays
    // empty.
    auto none = newFifo(0, u"Sim RGB24 640x480", 7, &st);
    EXPECT_NE(st, kModOk);
    EXPECT_FALSE(none);
    EXPECT_EQ(lastErrorClass(), "ccBoard::BadParams");
    // The format is known, but no camera pairs it with kind 1.
    newFifo(0, u"Sim Mono 640x480", 1, &st);
    EXPECT_NE(st, kModOk) << "no camera delivers kind 1";
    newFifo(0, u"Sim Mono 640x480", 10, &st);
    EXPECT_NE(st, kModOk) << "kind 10 is never synthesised";
    // Accepted by port 1 only: made on port 0, refused to move anywhere that cannot take it.
    auto fifo = newFifo(0, u"Sim Mono16 640x480", 9);
    ASSERT_TRUE(fifo);
    // Port 1's camera lists Mono16, so the move succeeds, and the stamp of the next image reports
    // port 1.
    EXPECT_EQ(setSetting(fifo.get(), kSetCameraPort, 1), kModOk);
    EXPECT_NE(setSetting(fifo.get(), kSetCameraPort, 0), kModOk) << "the camera on port 0 takes no Mono16";
    // ports = 2 gives ports 0 and 1 only.
    EXPECT_NE(setSetting(fifo.get(), kSetCameraPort, 2), kModOk) << "no port 2 on this board";
    ASSERT_EQ(start(fifo.get(), 3), 1);
    EXPECT_EQ(stampAt(pelAddress(complete(fifo.get()).result.get())).port, 1);
    // The frame grabber's own newFifo makes grey FIFOs.
    auto fg = query<ccIModFrameGrabber>(board(0).get(), kIdFrameGrabber);
    FormatRecord grey(u"Sim Mono 640x480");
    Ref<ccIUnknown> f2;
    EXPECT_EQ(fg->newFifo(f2.out(), grey.get()), kModOk);
    EXPECT_TRUE(answers(f2.get(), kIdFifo));
}

TEST_F(SimFifo, CameraLocationMovesTheFifoToTheCamerasPort) {
    load();
    auto fifo = greyFifo(0);
    auto loc = query<ccIModCameraLocation>(fifo.get(), kIdCameraLocation);
    // Channel 1 of the board's link interface gives the camera on port 1. Its location is
    // accepted, and setting it moves the FIFO there, as the stamp's port shows.
    auto link = query<ccIMod2400d>(board(0).get(), kIdProbe2400d);
    Ref<ccIUnknown> ch1, other;
    ASSERT_EQ(link->channel(1, ch1.out()), kModOk);
    auto cam1 = query<ccIUnknown>(ch1.get(), kIdLinkCamera);
    int32_t ok = -1;
    EXPECT_EQ(loc->locationOk(cam1.get(), &ok), kModOk);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(loc->setLocation(cam1.get()), kModOk);
    ASSERT_EQ(start(fifo.get(), 1), 1);
    EXPECT_EQ(stampAt(pelAddress(complete(fifo.get()).result.get())).port, 1);
    // A camera of another board is not a location of this FIFO.
    auto link1 = query<ccIMod2400d>(board(1).get(), kIdProbe2400d);
    ASSERT_EQ(link1->channel(0, other.out()), kModOk);
    auto camOther = query<ccIUnknown>(other.get(), kIdLinkCamera);
    EXPECT_EQ(loc->locationOk(camOther.get(), &ok), kModOk);
    EXPECT_EQ(ok, 0);
    EXPECT_NE(loc->setLocation(camOther.get()), kModOk);
}

// In Automatic, start's ticket 9 is never used. The module numbers the acquisitions itself, so
// tickets and trigger numbers both run 1 and 2 from the two triggers on port 0.
TEST_F(SimFifo, AutomaticAcquiresOnHardwareTriggersWithModuleTickets) {
    load();
    auto fifo = greyFifo();
    setCode(fifo.get(), 1);
    EXPECT_EQ(start(fifo.get(), 9), 0) << "start does not acquire in Automatic";
    sim().run("trigger board0.port1 1"); // another port: not this FIFO
    sim().run("trigger board0.port0 2");
    for (int i = 1; i <= 2; ++i) {
        Completion c = complete(fifo.get());
        ASSERT_EQ(c.status, kModOk);
        EXPECT_EQ(c.info.ticket, i);
        EXPECT_EQ(c.info.trigger, i);
    }
    // A third acquisition would have come from the port 1 trigger; none arrives.
    EXPECT_EQ(complete(fifo.get(), 0.01).status, kModStatusTimeout) << "the other port's trigger did nothing";
}

// Semi-automatic: each start arms one acquisition, counted as pending, and each trigger on the
// port takes the oldest armed one.
TEST_F(SimFifo, SemiAutomaticArmsOnStartAndAcquiresOnTheNextTrigger) {
    load();
    auto fifo = greyFifo();
    setCode(fifo.get(), 2);
    EXPECT_EQ(start(fifo.get(), 21), 1);
    EXPECT_EQ(start(fifo.get(), 22), 1);
    EXPECT_EQ(count(fifo.get(), 14), 2);
    EXPECT_EQ(count(fifo.get(), 15), 0);
    EXPECT_EQ(complete(fifo.get(), 0.01).status, kModStatusTimeout) << "armed only";
    sim().run("trigger board0.port0");
    Completion c = complete(fifo.get());
    EXPECT_EQ(c.info.ticket, 21);
    EXPECT_EQ(count(fifo.get(), 14), 1);
    // Two triggers: the first takes ticket 22, and the second finds nothing armed. The module's
    // thread logs it as an overrun with ticket 0, and the trigger count still advances to 3, which
    // is why the test waits for that log line.
    sim().run("trigger board0.port0 2"); // the second finds nothing armed: missed
    EXPECT_EQ(complete(fifo.get()).info.ticket, 22);
    EXPECT_TRUE(waitLog("board0.fifo1 overrun ticket 0 trigger 3"));
}

// clock = manual means free-run frames come only from "clock tick" commands.
TEST_F(SimFifo, FreeRunAcquiresOnTheManualClockWithoutStart) {
    load("[fifo]\nclock = manual\n");
    auto fifo = greyFifo();
    // Only the fifth of the thirteen flags is set; the log line checked next reports this model as
    // free-run.
    FakeTrigger freeRun({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(main(fifo.get())->setTriggerModel(&freeRun), kModOk);
    EXPECT_FALSE(sim().log("setTriggerModel -> flags 0 0 0 0 1 0 0 0 0 0 0 0 0 free-run").empty());
    EXPECT_EQ(start(fifo.get(), 5), 0);
    EXPECT_EQ(complete(fifo.get(), 0.01).status, kModStatusTimeout) << "no frame before the clock ticks";
    // Three ticks on port 0 give three frames with module tickets 1 to 3. The command replies "1"
    // here, and "0" once the FIFO is back in Manual.
    EXPECT_EQ(sim().run("clock tick board0.port0 3"), "1");
    for (int i = 1; i <= 3; ++i) {
        Completion c = complete(fifo.get());
        ASSERT_EQ(c.status, kModOk);
        EXPECT_EQ(c.info.ticket, i);
        EXPECT_EQ(stampAt(pelAddress(c.result.get())).trigger, i);
    }
    // Back to Manual: ticks no longer acquire.
    setCode(fifo.get(), 0);
    EXPECT_EQ(sim().run("clock tick"), "0");
}

TEST_F(SimFifo, SlaveAcquiresWhenItsMasterAcquires) {
    load();
    auto master = greyFifo();
    auto slave = greyFifo();
    // The slave goes to port 1 because a FIFO on the master's own port cannot be its slave, as the
    // next check shows.
    ASSERT_EQ(setSetting(slave.get(), kSetCameraPort, 1), kModOk);
    auto ms = query<ccIModMaster>(slave.get(), kIdMaster);
    auto masterMain = main(master.get());
    int32_t can = -1;
    EXPECT_EQ(ms->canBeSlaveOf(masterMain.get(), &can), kModOk);
    EXPECT_EQ(can, 1);
    auto sameBoardSamePort = greyFifo();
    EXPECT_EQ(query<ccIModMaster>(sameBoardSamePort.get(), kIdMaster)->canBeSlaveOf(masterMain.get(), &can), kModOk);
    EXPECT_EQ(can, 0) << "same port";
    // A FakeArgs is no FIFO, so setMaster refuses it with InvalidMaster.
    FakeArgs notAFifo(0);
    EXPECT_NE(ms->setMaster(&notAFifo), kModOk);
    EXPECT_EQ(lastErrorClass(), "ccAcqFifo::InvalidMaster");

    // Code 3 is set before setMaster. From then on start on the slave returns 0, and the slave
    // acquires only when the master does, with the master's trigger number.
    setCode(slave.get(), 3);
    ASSERT_EQ(ms->setMaster(masterMain.get()), kModOk);
    EXPECT_EQ(start(slave.get(), 1), 0) << "a slave does not start";
    EXPECT_EQ(complete(slave.get(), 0.01).status, kModStatusTimeout);
    ASSERT_EQ(start(master.get(), 100), 1);
    ASSERT_EQ(start(master.get(), 101), 1);
    Completion m1 = complete(master.get()), m2 = complete(master.get());
    Completion s1 = complete(slave.get()), s2 = complete(slave.get());
    ASSERT_EQ(s1.status, kModOk);
    ASSERT_EQ(s2.status, kModOk);
    EXPECT_EQ(s1.info.trigger, m1.info.trigger);
    EXPECT_EQ(s2.info.trigger, m2.info.trigger);
    EXPECT_EQ(stampAt(pelAddress(s1.result.get())).port, 1);
    // Detached: the master acquires alone.
    ASSERT_EQ(ms->setMaster(nullptr), kModOk);
    ASSERT_EQ(start(master.get(), 102), 1);
    complete(master.get());
    EXPECT_EQ(complete(slave.get(), 0.01).status, kModStatusTimeout);
}

TEST_F(SimFifo, SetMasterRefusesWhatCanBeSlaveOfRefusesAndKeepsTheMasterItHad) {
    load();
    auto master = greyFifo();                  // board 0, port 0
    auto slave = greyFifo();
    ASSERT_EQ(setSetting(slave.get(), kSetCameraPort, 1), kModOk); // board 0, port 1
    auto otherBoard = greyFifo(1);            // board 1, port 0
    ASSERT_EQ(setSetting(otherBoard.get(), kSetCameraPort, 1), kModOk);
    auto samePort = greyFifo();                // board 0, port 1 like the slave
    ASSERT_EQ(setSetting(samePort.get(), kSetCameraPort, 1), kModOk);
    auto slaveOfMaster = greyFifo();           // board 0, port 0, made a slave below
    auto ms = query<ccIModMaster>(slave.get(), kIdMaster);
    // slaveOfMaster becomes a slave of samePort (ports 0 and 1 differ, so it is allowed), which
    // makes it a slave itself and so unfit as a master.
    ASSERT_EQ(query<ccIModMaster>(slaveOfMaster.get(), kIdMaster)->setMaster(main(samePort.get()).get()), kModOk);

    setCode(slave.get(), 3);
    ASSERT_EQ(ms->setMaster(main(master.get()).get()), kModOk);
    struct Case {
        const char* what;
        ccIUnknown* candidate;
    };
    const Case refused[] = {
        {"a FIFO of another board", main(otherBoard.get()).get()},
        {"a FIFO on the same camera port", main(samePort.get()).get()},
        {"a FIFO that is itself a slave", main(slaveOfMaster.get()).get()},
        {"the FIFO itself", main(slave.get()).get()},
    };
    // Each refused candidate must fail both the query and setMaster, and every failure must leave
    // the slave's current master in place, as the acquisitions after the loop prove.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        int32_t can = -1;
        ASSERT_EQ(ms->canBeSlaveOf(c.candidate, &can), kModOk);
        EXPECT_EQ(can, 0);
        EXPECT_NE(ms->setMaster(c.candidate), kModOk);
        EXPECT_EQ(lastErrorClass(), "ccAcqFifo::InvalidMaster");
    }
    // Still the slave of the master it had: it acquires when that master does.
    ASSERT_EQ(start(master.get(), 7), 1);
    Completion m = complete(master.get());
    Completion s = complete(slave.get());
    ASSERT_EQ(s.status, kModOk);
    EXPECT_EQ(s.info.trigger, m.info.trigger);
    // A start on the refused board 1 master must not drive the slave.
    ASSERT_EQ(start(otherBoard.get(), 8), 1);
    complete(otherBoard.get());
    EXPECT_EQ(complete(slave.get(), 0.01).status, kModStatusTimeout) << "the refused master drives nothing";
}

TEST_F(SimFifo, DisabledTriggersRefuseStartsAndHardwareTriggers) {
    load();
    auto fifo = greyFifo();
    auto m = main(fifo.get());
    // Triggers start enabled. While they are disabled, start returns 0 and queues nothing, so the
    // next completion after enabling carries ticket 2, not 1.
    int32_t on = -1;
    EXPECT_EQ(m->triggerEnabled(&on), kModOk);
    EXPECT_EQ(on, 1);
    ASSERT_EQ(m->setTriggerEnabled(0), kModOk);
    EXPECT_EQ(m->triggerEnabled(&on), kModOk);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(start(fifo.get(), 1), 0);
    ASSERT_EQ(m->setTriggerEnabled(1), kModOk);
    EXPECT_EQ(start(fifo.get(), 2), 1);
    EXPECT_EQ(complete(fifo.get()).info.ticket, 2);
    // Code 4 is refused; the tests use codes 0 to 3.
    EXPECT_NE(m->setTriggerCode(4), kModOk);
}

TEST_F(SimFifo, TicketFaultsShapeTheResult) {
    // Ticket 3's kind comes from the configuration; the other faults are added at run time. Every
    // completion still returns kModOk: the faults shape the result object and info record, not the
    // status of complete.
    load("[fifo]\nticket.3 = kind=10\n");
    auto fifo = greyFifo();
    sim().run("fifo fault board0.fifo1 2 status=0x104 detail=7 text=\"camera too hot\" extra=99");
    sim().run("fifo fault board0.fifo1 4 noimage");
    // As the assertions show, no51 leaves out the image storage interface, while noimage (ticket
    // 4) leaves out image data.
    sim().run("fifo fault board0.fifo1 5 no51");
    sim().run("fifo fault board0.fifo1 6 incomplete notpresent");
    // A late ticket completes after the next one, hence the order 1..6, 8, 7.
    sim().run("fifo fault board0.fifo1 7 late");
    for (int32_t t = 1; t <= 8; ++t) ASSERT_EQ(start(fifo.get(), t), 1);
    std::vector<int32_t> order;
    for (int i = 0; i < 8; ++i) {
        Completion c = complete(fifo.get());
        ASSERT_EQ(c.status, kModOk);
        const int32_t t = c.info.ticket;
        order.push_back(t);
        int32_t kind = -1;
        auto storage = query<ccIModImageStorage>(c.result.get(), kIdImageStorage);
        if (t == 2) {
            EXPECT_EQ(c.info.status, 0x104);
            EXPECT_EQ(c.info.detail, 7);
            EXPECT_EQ(c.info.text, u"camera too hot");
            EXPECT_EQ(c.info.extra, 99);
        }
        if (t == 3) {
            ASSERT_TRUE(storage);
            EXPECT_EQ(storage->pixelKind(&kind), kModOk);
            EXPECT_EQ(kind, 10);
        }
        EXPECT_EQ(answers(c.result.get(), kIdImageData), t != 4) << t;
        EXPECT_EQ(static_cast<bool>(storage), t != 5) << t;
        EXPECT_EQ(c.word, t == 6 ? 0 : 1) << t;
        if (t == 6) {
            int32_t present = -1;
            EXPECT_EQ(query<ccIModImageData>(c.result.get(), kIdImageData)->imagePresent(&present), kModOk);
            EXPECT_EQ(present, 0);
        }
    }
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 8, 7})) << "ticket 7 completes after ticket 8";
}

// Numbers in [fifo] are decimal or 0x hex like everywhere in the
// configuration: a leading zero is no octal prefix (ticket.010 used to be
// ticket 8, and "08" an error).
TEST_F(SimFifo, FifoNumbersAreDecimalOrHexNeverOctal) {
    // Read as decimal or hex: ticket.010 is ticket 10, ticket.0x0B is ticket 11, status=011 is 11,
    // and queue_depth = 08 is accepted. Tickets 8 and 9 have no entry, so their status is 0.
    load("[fifo]\nticket.010 = status=0x104\nticket.0x0B = status=011\nqueue_depth = 08\n");
    ASSERT_EQ(sim().configError(), "");
    auto fifo = greyFifo();
    for (int32_t t = 8; t <= 11; ++t) ASSERT_EQ(start(fifo.get(), t), 1);
    for (int i = 0; i < 4; ++i) {
        Completion c = complete(fifo.get());
        ASSERT_EQ(c.status, kModOk);
        const int32_t t = c.info.ticket;
        EXPECT_EQ(c.info.status, t == 10 ? 0x104 : t == 11 ? 11 : 0) << t;
    }
}

TEST_F(SimFifo, SettingsAreLoggedKeptAndReadBack) {
    // The four numbers for code 1000 are its minimum, maximum, default and kind, as the
    // information list below reads them back; settings_omit removes code 9008 everywhere.
    load("[fifo]\nsetting.1000 = 0.001, 2, 0.25, 0\nsettings_omit = 9008\n");
    auto fifo = greyFifo();
    EXPECT_EQ(setSetting(fifo.get(), kSetContrast, 0.75, 2), kModOk);
    EXPECT_FALSE(sim().log("board0.fifo1.38.2 setSetting code 1019 index 2 value 0.75").empty());
    auto s = query<ccIModSettings>(fifo.get(), kIdSettings);
    struct ReadCase {
        int32_t code, index;
        double value;
        int32_t valid;
    };
    // Values are kept per index: writing index 2 leaves index -1 at its published default. An
    // omitted code reads back invalid with value 0.
    const ReadCase reads[] = {
        {1019, 2, 0.75, 1},  // as sent
        {1019, -1, 0.6, 1},  // the published default
        {1000, -1, 0.25, 1}, // the configured default
        {9013, -1, 1, 1},
        {9008, -1, 0, 0},    // left out of the list
    };
    for (const ReadCase& rc : reads) {
        cc_SettingRecord r{rc.code, rc.index, 0, 0, 0};
        ASSERT_EQ(s->getSetting(&r), kModOk);
        EXPECT_EQ(r.valid, rc.valid) << rc.code;
        EXPECT_DOUBLE_EQ(r.value, rc.value) << rc.code;
    }
    // 3.0 exceeds the configured maximum of 2, so it is refused with BadParams; an unknown code
    // such as 4242 is refused as NotSupported.
    EXPECT_NE(setSetting(fifo.get(), kSetExposure, 3.0), kModOk) << "above the configured maximum";
    EXPECT_EQ(lastErrorClass(), "ccBoard::BadParams");
    EXPECT_NE(setSetting(fifo.get(), 4242, 1.0), kModOk);
    EXPECT_EQ(lastErrorClass(), "ccBoard::NotSupported");
    // An infinite value is accepted here.
    EXPECT_EQ(setSetting(fifo.get(), kSetTimeout, std::numeric_limits<double>::infinity()), kModOk);

    // The information list: every record, in the table's order, then null.
    auto list = query<ccIModSettingInfoList>(fifo.get(), kIdSettingInfoList);
    std::map<int32_t, std::tuple<double, double, double, int32_t>> items;
    // The list has no count: item keeps returning kModOk and signals its end with a null item.
    for (int32_t i = 0;; ++i) {
        Ref<ccIUnknown> item;
        ASSERT_EQ(list->item(item.out(), i), kModOk);
        if (!item) break;
        auto info = query<ccIModSettingInfo>(item.get(), kIdSettingInfo);
        int32_t code = 0, kind = -1;
        double mn = 0, mx = 0, def = 0;
        EXPECT_EQ(info->code(&code), kModOk);
        EXPECT_EQ(info->kind(&kind), kModOk);
        EXPECT_EQ(info->minimum(&mn), kModOk);
        EXPECT_EQ(info->maximum(&mx), kModOk);
        EXPECT_EQ(info->defaultValue(&def), kModOk);
        items[code] = {mn, mx, def, kind};
    }
    EXPECT_EQ(items.count(9008), 0u);
    EXPECT_EQ(items.at(1000), std::make_tuple(0.001, 2.0, 0.25, 0));
    // The maximum of 1 is the number of ports minus one, the default board having two ports.
    EXPECT_EQ(items.at(1001), std::make_tuple(0.0, 1.0, 0.0, 1)) << "ports - 1";
    EXPECT_EQ(items.at(6002), std::make_tuple(0.0, 0.01, 0.0, 0));
    EXPECT_EQ(items.at(1015), std::make_tuple(0.0, 255.0, 15.0, 3));
    EXPECT_TRUE(std::isinf(std::get<1>(items.at(1003))));

    // Dedicated interfaces.
    auto geo = query<ccIModGeometry>(fifo.get(), kIdGeometry);
    // A value written through the settings interface reads back through the geometry interface, so
    // both share the stored value.
    EXPECT_EQ(setSetting(fifo.get(), kSetChargeTransferInterval, 0.5), kModOk);
    double cti = -1;
    EXPECT_EQ(geo->chargeTransferInterval(&cti), kModOk);
    EXPECT_EQ(cti, 0.5);
    int32_t x = -1, y = -1, w = -1, h = -1;
    EXPECT_EQ(geo->fullWindow(&x, &y, &w, &h), kModOk);
    EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(0, 0, 640, 480));
    // The window starts at x 600 and asks for 100 pels, but the image is 640 wide, so only 40
    // remain.
    EXPECT_EQ(geo->setROI(600, 10, 100, 20), kModOk);
    ASSERT_EQ(start(fifo.get(), 1), 1);
    Completion c = complete(fifo.get());
    EXPECT_EQ(query<ccIModImageData>(c.result.get(), kIdImageData)->window(&x, &y, &w, &h), kModOk);
    EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(600, 10, 40, 20)) << "clipped to the image";
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(geo->setLookupTable(lut, 256, 0), kModOk);
    // The log line reports the table's length, its channel and its first and last entries.
    EXPECT_FALSE(sim().log("40.3 setLookupTable length 256 channel 0 first 0 last 255").empty());
    std::vector<int32_t> samples;
    auto sv = query<ccIModSampleValues>(fifo.get(), kIdSampleValues);
    // The sample values end at the first 0, so 0 can never be a sample.
    for (int32_t i = 0;; ++i) {
        int32_t v = 0;
        ASSERT_EQ(sv->value(&v, i), kModOk);
        if (v == 0) break;
        samples.push_back(v);
    }
    EXPECT_EQ(samples, (std::vector<int32_t>{1, 2, 4}));
    int32_t sup = -1;
    auto roi = query<ccIModROIModes>(fifo.get(), kIdROIModes);
    EXPECT_EQ(roi->supported(1, &sup), kModOk);
    EXPECT_EQ(sup, 1);
    EXPECT_EQ(roi->supported(2, &sup), kModOk);
    EXPECT_EQ(sup, 0);
    auto groups = query<ccIModPropertyQuery>(fifo.get(), kIdPropertyQuery);
    // Group 3 is present by default; the next test configures groups 1 and 7, and then it is
    // absent.
    EXPECT_EQ(groups->hasGroup(3, &sup), kModOk);
    EXPECT_EQ(sup, 1);
    EXPECT_EQ(query<ccIModCustomProperties>(fifo.get(), kIdCustomProperties)->set(u"Gain=3"), kModOk);
    EXPECT_FALSE(sim().log("111.1 set \"Gain=3\"").empty());
}

TEST_F(SimFifo, OmittedInterfacesAndGroupsAreNotOffered) {
    // omit_ids removes exactly those interfaces; the second list checks that the others are still
    // offered.
    load("[fifo]\nomit_ids = 30, 31, 38, 118\ngroups = 1, 7\n");
    auto fifo = greyFifo();
    for (int32_t id : {30, 31, 38, 118}) EXPECT_FALSE(answers(fifo.get(), id)) << id;
    for (int32_t id : {24, 28, 29, 40, 43, 45, 46, 61, 65, 75, 76, 83, 92, 93, 111, 120})
        EXPECT_TRUE(answers(fifo.get(), id)) << id;
    auto groups = query<ccIModPropertyQuery>(fifo.get(), kIdPropertyQuery);
    int32_t present = -1;
    EXPECT_EQ(groups->hasGroup(7, &present), kModOk);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(groups->hasGroup(3, &present), kModOk);
    EXPECT_EQ(present, 0);
}

TEST_F(SimFifo, QuietModeLogsFailuresOnly) {
    // fill = none writes only the stamp, so byte 640 (row 1, x 0) stays 0.
    load("[module]\nlog_calls = 0\n[fifo]\nfill = none\n");
    auto fifo = greyFifo();
    ASSERT_EQ(start(fifo.get(), 1), 1);
    Completion c = complete(fifo.get());
    ASSERT_EQ(c.status, kModOk);
    EXPECT_EQ(stampAt(pelAddress(c.result.get())).ticket, 1) << "the stamp is written without the fill";
    EXPECT_EQ(static_cast<const uint8_t*>(pelAddress(c.result.get()))[640], 0) << "and nothing else";
    // The fill changes for FIFOs that already exist: ticket 2 then gives 2 * 7 + 3 = 17 at row 1.
    sim().run("fifo fill pattern"); // at run time, for FIFOs that exist
    ASSERT_EQ(start(fifo.get(), 2), 1);
    Completion c2 = complete(fifo.get());
    EXPECT_EQ(static_cast<const uint8_t*>(pelAddress(c2.result.get()))[640], 2 * 7 + 3);
    // With log_calls = 0, successful calls leave no log lines, but the failed setSetting still
    // leaves exactly one.
    EXPECT_TRUE(sim().log("24.1 start").empty());
    EXPECT_TRUE(sim().log("24.2 complete").empty());
    EXPECT_TRUE(sim().log(".addref").empty());
    EXPECT_NE(setSetting(fifo.get(), 4242, 1.0), kModOk);
    EXPECT_EQ(sim().log("board0.fifo1.38.2 setSetting code 4242").size(), 1u) << "failures are still logged";
}

TEST_F(SimFifo, DefaultBoardsTakeTheConfiguredFormats) {
    // Configured formats replace the built-in Sim formats on the default boards, which is why
    // board 1 then refuses Sim Mono.
    load("[format \"Bench 64x32\"]\nwidth = 64\nheight = 32\nkind = 0\n"
         "[format \"Bench RGB 64x32\"]\nwidth = 64\nheight = 32\nbits = 24\nkind = 7\n");
    auto fifo = newFifo(0, u"Bench 64x32", 0);
    ASSERT_TRUE(fifo);
    ASSERT_EQ(start(fifo.get(), 1), 1);
    Completion c = complete(fifo.get());
    int32_t w = -1, h = -1;
    auto data = query<ccIModImageData>(c.result.get(), kIdImageData);
    EXPECT_EQ(data->width(&w), kModOk);
    EXPECT_EQ(data->height(&h), kModOk);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(64, 32));
    // Board 1 port 0 accepts any configured format, including the 24-bit RGB one as kind 7.
    EXPECT_TRUE(newFifo(1, u"Bench RGB 64x32", 7)) << "board 1 port 0 takes every format";
    Status st = 0;
    auto noPort0 = newFifo(1, u"Sim Mono 640x480", 0, &st);
    EXPECT_NE(st, kModOk) << "default formats are not there when formats are configured";
}

TEST_F(SimFifo, BadFifoConfigurationIsReported) {
    // Any clock value other than manual or auto is reported through configError and its text.
    load("[fifo]\nclock = sometimes\n");
    EXPECT_NE(sim().configError().find("clock takes manual or auto"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Callbacks, overruns, flush and the pool on the module's threads.

using SimFifoConcurrency = SimFifo;

// Six fakes write to one shared log. The info callbacks appear in it with an "info:" prefix, so
// plain and info entries for the same event can be told apart.
struct Wrappers {
    explicit Wrappers(CallbackLog& log)
        : complete(log, "complete"), movePart(log, "movePart"), overrun(log, "overrun"), infoComplete(log, "complete"),
          infoMovePart(log, "movePart"), infoOverrun(log, "overrun") {}
    // The ASSERTs return only from this helper, so a test continues after a failed registration.
    void registerOn(ccIUnknown* fifo) {
        auto cb = query<ccIModCallbacks>(fifo, kIdCallbacks);
        auto icb = query<ccIModInfoCallbacks>(fifo, kIdInfoCallbacks);
        ASSERT_EQ(cb->setComplete(&complete), kModOk);
        ASSERT_EQ(cb->setMovePart(&movePart), kModOk);
        ASSERT_EQ(cb->setOverrun(&overrun), kModOk);
        ASSERT_EQ(icb->setComplete(&infoComplete), kModOk);
        ASSERT_EQ(icb->setMovePart(&infoMovePart), kModOk);
        ASSERT_EQ(icb->setOverrun(&infoOverrun), kModOk);
    }
    FakeCallback complete, movePart, overrun;
    FakeInfoCallback infoComplete, infoMovePart, infoOverrun;
};

TEST_F(SimFifoConcurrency, CallbacksRunInOrderOnAModuleThread) {
    load();
    // The log outlives the FIFO, whose threads may call until it is gone.
    CallbackLog log;
    Wrappers w(log);
    auto fifo = greyFifo();
    w.registerOn(fifo.get());
    // Three tickets, each logged as movePart, info:movePart, complete, info:complete: 12 entries,
    // all on one thread that is not the test's. Entry i belongs to ticket i / 4 + 1; for example,
    // entry 7 is ticket 2's info:complete.
    for (int32_t t = 1; t <= 3; ++t) ASSERT_EQ(start(fifo.get(), t), 1);
    ASSERT_TRUE(log.waitFor("info:complete", 3));
    auto entries = log.snapshot();
    ASSERT_EQ(entries.size(), 12u);
    const char* perTicket[] = {"movePart", "info:movePart", "complete", "info:complete"};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].what, perTicket[i % 4]) << i;
        EXPECT_NE(entries[i].thread, std::this_thread::get_id()) << "callbacks run on the module's thread";
        EXPECT_EQ(entries[i].thread, entries[0].thread);
        if (entries[i].what.rfind("info:", 0) == 0) {
            EXPECT_EQ(entries[i].ticket, static_cast<int32_t>(i / 4 + 1));
        }
    }
    // The callbacks do not take the completions: all three are still queued for complete.
    for (int32_t t = 1; t <= 3; ++t) EXPECT_EQ(complete(fifo.get()).info.ticket, t);
}

TEST_F(SimFifoConcurrency, OverrunWhenCompletionsAreNotTaken) {
    // queue_depth = 2: with no completion taken, the third acquisition finds the queue full and is
    // reported as an overrun with ticket 3.
    load("[fifo]\nqueue_depth = 2\n");
    // The log outlives the FIFO, whose threads may call until it is gone.
    CallbackLog log;
    Wrappers w(log);
    auto fifo = greyFifo();
    w.registerOn(fifo.get());
    for (int32_t t = 1; t <= 3; ++t) ASSERT_EQ(start(fifo.get(), t), 1);
    ASSERT_TRUE(log.waitFor("info:overrun", 1));
    auto entries = log.snapshot();
    // waitFor above ensures an info:overrun entry exists, so the iterator can be dereferenced.
    auto over = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.what == "info:overrun"; });
    EXPECT_EQ(over->ticket, 3);
    EXPECT_EQ(count(fifo.get(), 15), 2);
    EXPECT_EQ(complete(fifo.get()).info.ticket, 1);
    EXPECT_EQ(complete(fifo.get()).info.ticket, 2);
    // Only tickets 1 and 2 were kept; ticket 3 never arrives.
    EXPECT_EQ(complete(fifo.get(), 0.01).status, kModStatusTimeout) << "the overrun acquisition is lost";
}

TEST_F(SimFifoConcurrency, NoCallbackAfterTriggersAreDisabled) {
    load("[fifo]\nframe_rate = 0\nqueue_depth = 2\n");
    // The log outlives the FIFO, whose threads may call until it is gone.
    CallbackLog log;
    Wrappers w(log);
    auto fifo = greyFifo();
    w.registerOn(fifo.get());
    // Free-run keeps frames coming; 20 completions are taken before triggers are disabled.
    FakeTrigger freeRun({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(main(fifo.get())->setTriggerModel(&freeRun), kModOk);
    // Keep frames coming while the client takes them, then disable.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(complete(fifo.get()).status, kModOk);
    ASSERT_EQ(main(fifo.get())->setTriggerEnabled(0), kModOk);
    // After closed is set, any callback that arrives counts in afterClose. The remaining queued
    // frames are drained with short waits, whatever their status, and the reset joins the thread,
    // so any later call would be counted.
    log.closed.store(true); // the library would delete the wrappers here
    for (int i = 0; i < 3; ++i) complete(fifo.get(), 0.01);
    fifo.reset(); // joins the module's thread
    EXPECT_EQ(log.afterClose.load(), 0);
}

TEST_F(SimFifoConcurrency, DestroyingAFifoWithAcquisitionsInFlightFreesEverything) {
    // Ticket 3 is late, so acquisitions are still in flight when the FIFO goes.
    load("[fifo]\nticket.3 = late\n");
    {
        // The log outlives the FIFO, whose threads may call until it is gone.
        CallbackLog log;
        Wrappers w(log);
        auto fifo = greyFifo();
        w.registerOn(fifo.get());
        for (int32_t t = 1; t <= 6; ++t) ASSERT_EQ(start(fifo.get(), t), 1);
        // c outlives the FIFO within the scope: its image must stay readable after the reset and
        // be freed only when c is released at the end of the scope.
        Completion c = complete(fifo.get()); // one taken and still held past the FIFO
        ASSERT_EQ(c.status, kModOk);
        ASSERT_EQ(main(fifo.get())->setTriggerEnabled(0), kModOk);
        fifo.reset();
        EXPECT_EQ(sim().stats()["fifos"], 0);
        EXPECT_EQ(sim().stats()["threads"], 0) << "the worker was joined";
        EXPECT_EQ(stampAt(pelAddress(c.result.get())).ticket, 1) << "a taken image outlives its FIFO";
    }
    // The last image count falls to zero only once c has been released.
    EXPECT_EQ(sim().stats()["images"], 0);
}

TEST_F(SimFifoConcurrency, FlushCancelsPendingAcquisitionsAndAWaitingCompletion) {
    load();
    auto fifo = greyFifo();
    // Semi-automatic, so both starts stay armed and the waiter's completion blocks.
    setCode(fifo.get(), 2);
    ASSERT_EQ(start(fifo.get(), 1), 1);
    ASSERT_EQ(start(fifo.get(), 2), 1);
    EXPECT_EQ(count(fifo.get(), 14), 2);
    Status waited = 0;
    std::thread waiter([&] { waited = complete(fifo.get(), std::numeric_limits<double>::infinity()).status; });
    // Waits until "fifo list" reports waiting=1, so flush runs only while the other thread is
    // blocked inside complete.
    EXPECT_TRUE(waitUntil([&] { return sim().run("fifo list").find("waiting=1") != std::string::npos; }));
    ASSERT_EQ(main(fifo.get())->flush(), kModOk);
    waiter.join();
    // The blocked wait ends with the cancelled status, not a timeout, and both armed acquisitions
    // are gone, so a later trigger acquires nothing.
    EXPECT_EQ(waited, kModStatusTimeoutCancelled);
    EXPECT_EQ(count(fifo.get(), 14), 0);
    sim().run("trigger board0.port0");
    EXPECT_EQ(complete(fifo.get(), 0.01).status, kModStatusTimeout) << "nothing armed after the flush";
}

TEST_F(SimFifoConcurrency, ImagesComeFromThePoolBridgeAndGoBack) {
    // pool_wait_ms = 0 means an acquisition does not wait when the pool has no image. The pool
    // holds two images and is declared outside the scope, so it outlives the FIFO and its thread.
    load("[fifo]\npool_wait_ms = 0\n");
    FakePool pool(2);
    {
        // The log outlives the FIFO, whose threads may call until it is gone.
        CallbackLog log;
        Wrappers w(log);
        auto fifo = newFifo(0, u"Sim RGB16 640x480", 8);
        auto pc = query<ccIModPoolControl>(fifo.get(), kIdPoolControl);
        ASSERT_EQ(pc->setPool(&pool), kModOk);
        int32_t state = -1;
        EXPECT_EQ(pc->poolState(&state), kModOk);
        EXPECT_EQ(state, 1);
        w.registerOn(fifo.get());
        for (int32_t t = 1; t <= 3; ++t) ASSERT_EQ(start(fifo.get(), t), 1);
        Completion c1 = complete(fifo.get());
        Completion c2 = complete(fifo.get());
        Completion c3 = complete(fifo.get());
        ASSERT_EQ(c1.status, kModOk);
        void* p1 = pelAddress(c1.result.get());
        // The first image comes from the pool, and the pool was asked for kind 8 at 640 by 480.
        EXPECT_TRUE(pool.owns(p1));
        EXPECT_EQ(stampAt(p1).ticket, 1);
        EXPECT_EQ(pool.requests[0].kind, 8);
        EXPECT_EQ(pool.requests[0].width, 640);
        EXPECT_EQ(pool.requests[0].height, 480);
        // Two images held: the third acquisition found no memory.
        EXPECT_EQ(c3.info.ticket, 3);
        // With both pool images taken, ticket 3 still completes, but its status carries
        // kAcqNoImageMemory, its image is not present, and an overrun is reported.
        EXPECT_EQ(c3.info.status & kAcqNoImageMemory, kAcqNoImageMemory);
        int32_t present = -1;
        EXPECT_EQ(query<ccIModImageData>(c3.result.get(), kIdImageData)->imagePresent(&present), kModOk);
        EXPECT_EQ(present, 0);
        EXPECT_TRUE(log.waitFor("info:overrun", 1));
        // Waiting for all three info:complete entries lets the callbacks drop their references, so
        // outstanding counts only what c1 and c2 hold.
        EXPECT_TRUE(log.waitFor("info:complete", 3)); // the callbacks' own references are gone
        EXPECT_EQ(pool.outstanding(), 2);
        c1.result.reset();
        // Releasing c1's last reference returns its image, which ticket 4 can then use.
        EXPECT_EQ(pool.outstanding(), 1) << "the last release gives the image back to the pool";
        ASSERT_EQ(start(fifo.get(), 4), 1);
        Completion c4 = complete(fifo.get());
        EXPECT_TRUE(pool.owns(pelAddress(c4.result.get())));
        // With the pool removed, ticket 5's image uses the module's own memory.
        EXPECT_EQ(pc->setPool(nullptr), kModOk);
        ASSERT_EQ(start(fifo.get(), 5), 1);
        Completion c5 = complete(fifo.get());
        EXPECT_FALSE(pool.owns(pelAddress(c5.result.get()))) << "without a pool the module uses its own memory";
        c2.result.reset();
        c4.result.reset();
    }
    // After the scope, every pool image is back, the module thread that used the pool has reported
    // its exit once, and no reference to the pool remains.
    EXPECT_EQ(pool.outstanding(), 0);
    EXPECT_EQ(pool.threadExits.load(), 1) << "the module's thread that used the pool reports its end";
    EXPECT_EQ(pool.refs, 0) << "every reference on the bridge was given back";
}

TEST_F(SimFifoConcurrency, FlushCancelsAWaitInThePool) {
    // A 60 s pool wait and a pool that never has an image keep ticket 1 waiting inside the pool.
    load("[fifo]\npool_wait_ms = 60000\n");
    FakePool pool(0); // never has an image
    auto fifo = greyFifo();
    ASSERT_EQ(query<ccIModPoolControl>(fifo.get(), kIdPoolControl)->setPool(&pool), kModOk);
    ASSERT_EQ(start(fifo.get(), 1), 1);
    ASSERT_TRUE(waitUntil([&] { return pool.requestCount() == 1; })) << "the acquisition waits in the pool";
    // isBusy reports 1 while the acquisition waits for memory.
    EXPECT_EQ(count(fifo.get(), 11), 1) << "busy while waiting for memory";
    // flush must cancel the pool wait; the pool records at least one cancellation.
    ASSERT_EQ(main(fifo.get())->flush(), kModOk);
    fifo.reset(); // would hang here if the pool wait were not cancelled
    EXPECT_GE(pool.cancelled, 1);
}

} // namespace
} // namespace simtest
