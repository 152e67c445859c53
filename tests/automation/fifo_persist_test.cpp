// The FIFO's persistence over the simulating module: a whole configuration
// saved to a settings file and loaded by another process (bound, every
// value back, the values pushed to the module in key order), the load's
// edge cases, master and slaves as a graph, Clone, and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/base/com_error.h"
#include "core/persist/archive_object.h"
#include "core/persist/persist_format.h"
#include "platform/com/client/event_sink.h"
#include "platform/com/iface/connection.h"
#include "platform/com/base/safearray.h"
#include "platform/com/runtime/file_stream.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/persist.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/com/runtime/memory_stream.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/server_rig.h"
#include "tests/support/temp_env.h"
#include "vexcore/board.h"
#include "vexcore/coordspace.h"
#include "vexcore/fifo.h"
#include "vexcore/ids.h"
#include "vexcore/persistence.h"
#include "vexcore/settings.h"

namespace {

using namespace plat::com;
using namespace vexcore;
namespace flags = vexcore::persistFlags;

// The result an unbound FIFO gives for StartAcquire. The load tests use it to tell a bound FIFO
// from an unbound one.
constexpr HRESULT kUnbound = static_cast<HRESULT>(0x8004E608);

// The server over the simulating module; FIFOs on board 0 or made by class.
struct Server : autotest::ServerRig {
    using autotest::ServerRig::ServerRig;
    // Forwards to the rig's fifo with the default format and port 0.
    ComPtr<IVexAcqFifo> create(const char16_t* format = u"Sim Mono 640x480", int32_t port = 0) {
        return fifo(format, port);
    }
    // A FIFO made by class is not yet bound; ChildLoadsTheSettingsFile expects kUnbound from it
    // before Load.
    static ComPtr<IVexAcqFifo> byClass() { return fifoByClass(); }
};

// Converts any numeric VARIANT to double, so integer and floating properties compare the same way.
// The const_cast is needed because ComVariant::get is not const.
double num(const ComVariant& v) {
    VARIANT d;
    VariantInit(&d);
    EXPECT_EQ(VariantChangeType(&d, const_cast<ComVariant&>(v).get(), 0, VT_R8), S_OK);
    return d.dblVal;
}

// The values a whole-configuration test sets, by name, in key order, with
// the setting code the module receives and the factor to the module's units.
struct Setting {
    const char16_t* name;
    double value;
    // The code is searched in the module's log as "setSetting code <code> ".
    int32_t code; // 0: not a setting code
    // The divisor from the property's units to the module's. For example, Exposure 20 with scale
    // 1000 must reach the module as 0.02.
    double scale;
};
// Row order matters: ChildLoadsTheSettingsFile requires each coded row's last send to follow the
// previous row's, so the rows must stay in the order the FIFO pushes its keys.
const Setting kSettings[] = {
    {u"Timeout", 1234, 0, 1},
    {u"Brightness", 0.25, 1020, 1},
    {u"LightPower", 0.5, 2002, 1},
    {u"TriggerLowToHigh", 0, 1008, 1},
    {u"HorizontalAdjustment", 0.5, 1011, 1},
    {u"ChargeTransferInterval", 0.25, 1009, 1},
    {u"Exposure", 20, 1000, 1000},
    {u"SettlingTime", 2, 1002, 1000},
    {u"MasterClockFrequency", 20, 3002, 1},
    {u"OffsetClampMode", 2, 6003, 1},
    {u"TriggerDelay", 10, 6002, 1000},
    {u"StrobeDelay", 1, 1007, 1000},
    {u"CameraBandwidth", 0.75, 1018, 1},
};

// Sets each row through late-bound IDispatch puts. TriggerLowToHigh and OffsetClampMode go in as
// int32 (0 and 2); every other row goes in as double.
void setAll(IVexAcqFifo* fifo) {
    ComPtr<IDispatch> disp;
    ASSERT_EQ(fifo->QueryInterface(IDispatch::iid, disp.putVoid()), S_OK);
    Dispatch f(disp);
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(plat::utf16ToUtf8(s.name));
        // Both names are compared as views, because s.name is a raw pointer.
        if (std::u16string_view(s.name) == u"TriggerLowToHigh" || std::u16string_view(s.name) == u"OffsetClampMode")
            f.put(s.name, static_cast<int32_t>(s.value));
        else
            f.put(s.name, s.value);
    }
}

// Reads each row back and compares it as a double through num. The same check serves a loaded FIFO
// and a clone.
void expectAll(IVexAcqFifo* fifo) {
    ComPtr<IDispatch> disp;
    ASSERT_EQ(fifo->QueryInterface(IDispatch::iid, disp.putVoid()), S_OK);
    Dispatch f(disp);
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(plat::utf16ToUtf8(s.name));
        EXPECT_DOUBLE_EQ(num(f.get(s.name)), s.value);
    }
}

// Asks the simulator's control channel for the log lines matching filter. An empty filter is used
// only to print the log when a check fails.
std::string moduleLog(const std::string& filter) {
    return simrig::simControl(simrig::kSimFile, "log get " + filter);
}

// Position in the module's log of the last value sent for a code, and the value.
std::pair<size_t, double> lastSent(int32_t code) {
    const std::string lines = moduleLog("setSetting code ");
    // The trailing space keeps code 100 from matching a line for 1000.
    const std::string key = "setSetting code " + std::to_string(code) + " ";
    // rfind takes the last send of the code. A default pushed after the loaded value would
    // therefore replace it and move its position, failing the order check.
    const size_t at = lines.rfind(key);
    if (at == std::string::npos) return {std::string::npos, 0};
    const size_t v = lines.find(" value ", at);
    // The number starts just past " value ", which is 7 characters long.
    return {at, std::strtod(lines.c_str() + v + 7, nullptr)};
}

ComPtr<IVexCoordSpaceTree> tree() {
    ComPtr<IVexCoordSpaceTree> t;
    EXPECT_EQ(CoCreateInstance(CLSID_VexCoordSpaceTree, nullptr, CLSCTX_INPROC_SERVER, IVexCoordSpaceTree::iid,
                               t.putVoid()),
              S_OK);
    // A tree with one space named mm; the child checks Count == 1 after loading.
    EXPECT_EQ(t->AddSpace(ComBstr(u"mm").get(), nullptr, 0.1, 0, 0, 0.1, 3, 4), S_OK);
    return t;
}

// Saves a full configuration to a file, then runs this same binary filtered to
// ChildLoadsTheSettingsFile, with the path in VEX_PERSIST_CHILD_FILE. The load then happens in a
// fresh process that holds nothing from the save.
TEST(FifoPersist, ASettingsFileLoadsInAnotherProcessBoundWithItsValuesPushedInKeyOrder) {
    SIMRIG_SCENARIO();
    const std::string dir = vextest::makeSubDir("persist");
    const std::string path = dir + "/fifo.vxs";
    {
        // The server and FIFO live in this block, so both are gone before the child runs.
        Server server;
        ComPtr<IVexAcqFifo> fifo = server.create();
        setAll(fifo.get());
        ComPtr<IVexCoordSpaceTree> t = tree();
        ComPtr<IDispatch> td;
        t.as(td);
        ASSERT_EQ(fifo->putref_CoordinateSpaceTree(td.get()), S_OK);
        ASSERT_EQ(fifo->put_SelectedSpaceName(ComBstr(u"@\\mm").get()), S_OK);
        ComVariant tag(u"line 7");
        ASSERT_EQ(fifo.as<IVexObject>()->put_Tag(*tag.get()), S_OK);
        // Through IPersistStream into a file stream committed at once.
        ComPtr<IStream> file;
        ASSERT_EQ(createFileStream(plat::utf8ToUtf16(path), FileStreamMode::Create, file.put()), S_OK);
        // The second argument clears the dirty flag, which is why IsDirty must be S_FALSE
        // afterwards.
        ASSERT_EQ(fifo.as<IPersistStream>()->Save(file.get(), 1), S_OK);
        // Committed so the bytes are in the file before the child process reads it.
        ASSERT_EQ(file->Commit(0), S_OK);
        EXPECT_EQ(fifo.as<IPersistStream>()->IsDirty(), S_FALSE);
        uint64_t size = 0;
        ASSERT_EQ(fifo.as<IPersistStream>()->GetSizeMax(&size), S_OK);
        // GetSizeMax must equal the written size exactly, not just bound it.
        EXPECT_EQ(size, std::filesystem::file_size(path));
    }
    // The Linux link to the running executable, so the child is this same test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string log = dir + "/child.log";
    const std::string cmd = "VEX_PERSIST_CHILD_FILE='" + path + "' '" + self +
                            "' --gtest_filter=FifoPersist.ChildLoadsTheSettingsFile > '" + log + "' 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(status, 0) << vextest::readFile(log);
    // Requires the PASSED line as well as exit status 0. A child that skipped would exit 0 but
    // report 0 tests passed.
    EXPECT_NE(vextest::readFile(log).find("[  PASSED  ] 1 test"), std::string::npos) << vextest::readFile(log);
}

TEST(FifoPersist, ChildLoadsTheSettingsFile) {
    const char* path = std::getenv("VEX_PERSIST_CHILD_FILE");
    // Without the variable, a normal test run skips this case.
    if (!path) GTEST_SKIP() << "run by ASettingsFileLoadsInAnotherProcess...";
    Server server;
    ComPtr<IVexAcqFifo> fifo = Server::byClass();
    int32_t ticket = 0;
    EXPECT_EQ(fifo->StartAcquire(&ticket), kUnbound);
    ComPtr<IStream> file;
    ASSERT_EQ(createFileStream(plat::utf8ToUtf16(path), FileStreamMode::Read, file.put()), S_OK);
    // Load binds the FIFO to the board, format and port stored in the file.
    ASSERT_EQ(fifo.as<IPersistStream>()->Load(file.get()), S_OK);
    // Bound, with every value.
    ComBstr format;
    ASSERT_EQ(fifo->get_VideoFormat(format.put()), S_OK);
    EXPECT_EQ(format.view(), u"Sim Mono 640x480");
    expectAll(fifo.get());
    ComBstr space;
    fifo->get_SelectedSpaceName(space.put());
    EXPECT_EQ(space.view(), u"@\\mm");
    ComPtr<IDispatch> td;
    ASSERT_EQ(fifo->get_CoordinateSpaceTree(td.put()), S_OK);
    ASSERT_TRUE(td);
    int32_t spaces = 0;
    td.as<IVexCoordSpaceTree>()->get_Count(&spaces);
    EXPECT_EQ(spaces, 1);
    ComVariant tag;
    fifo.as<IVexObject>()->get_Tag(tag.get());
    ASSERT_EQ(tag.get()->vt, VT_BSTR);
    EXPECT_EQ(bstrView(tag.get()->bstrVal), u"line 7");
    // The module got the saved values, in key order, and no default after them.
    size_t previous = 0;
    for (const Setting& s : kSettings) {
        // Rows without a setting code, such as Timeout, are checked only through their properties.
        if (s.code == 0) continue;
        SCOPED_TRACE(plat::utf16ToUtf8(s.name));
        const auto [at, value] = lastSent(s.code);
        ASSERT_NE(at, std::string::npos) << "never sent";
        // For Exposure, 20 / 1000 = 0.02 is compared within 1e-9.
        EXPECT_NEAR(value, s.value / s.scale, 1e-9);
        // Positions must rise strictly along kSettings; a later resend of any code would break the
        // order.
        EXPECT_GT(at, previous) << "sent out of key order";
        previous = at;
    }
    // And it acquires.
    ASSERT_EQ(fifo->StartAcquire(&ticket), S_OK);
    ComPtr<IDispatch> image;
    int32_t used = 0, trigger = 0;
    EXPECT_EQ(fifo->CompleteAcquire(ticket, &used, &trigger, image.put()), S_OK);
}

// An archive for a FIFO on board 0, "Sim Mono 640x480", port 0, with the
// given mask and extra values; the keys a test leaves out stay out.
ComPtr<IVexArchive> loadingArchive(int32_t mask, const std::vector<std::pair<std::u16string, ComVariant>>& extra,
                                   int32_t index = 0) {
    ComPtr<IVexArchive> a;
    // A Load archive filled by hand: Index, VideoFormat, CameraPort and Interfaces come first,
    // then the case's extra keys in the order given.
    EXPECT_EQ(CVexArchive::create(flags::Load, a), S_OK);
    CVexArchive& ar = *CVexArchive::of(a.get());
    ar.Add(*ComVariant(index).get(), u"Index");
    ar.Add(*ComVariant(u"Sim Mono 640x480").get(), u"VideoFormat");
    ar.Add(*ComVariant(int32_t{0}).get(), u"CameraPort");
    ar.Add(*ComVariant(mask).get(), u"Interfaces");
    // The const_cast is needed because ComVariant::get is not const.
    for (const auto& [k, v] : extra) ar.Add(*const_cast<ComVariant&>(v).get(), k);
    return a;
}

// Persists directly through IVexPersistArchive. SuspendChangeDelivery comes before Persist and
// PostLoad(VARIANT_FALSE) after it. Persist's result is returned, while PostLoad is expected to
// succeed even when Persist did not.
HRESULT load(IVexAcqFifo* fifo, IVexArchive* a) {
    ComPtr<IVexPersistArchive> p;
    EXPECT_EQ(fifo->QueryInterface(IVexPersistArchive::iid, p.putVoid()), S_OK);
    p->SuspendChangeDelivery();
    const HRESULT hr = p->Persist(a, flags::Load);
    EXPECT_EQ(p->PostLoad(VARIANT_FALSE), S_OK);
    return hr;
}

TEST(FifoPersist, LoadEdgeCases) {
    SIMRIG_SCENARIO();
    Server server;
    ComPtr<IVexAcqFifo> reference = server.create();
    int32_t defaultPixel = 0;
    reference->get_PixelFormat(&defaultPixel);
    double minExposure = 0;
    reference.as<IVexAcqExposure>()->get_MinExposure(&minExposure);

    // No "PixelFormat": the default of the library FIFO's code; no
    // "ROIMode": 0 even when the object had another mode.
    {
        ComPtr<IVexAcqFifo> f = server.create();
        // Picks a format other than the default (1 becomes 2, anything else becomes 1), so the
        // reset to the default is visible.
        f->put_PixelFormat(defaultPixel == 1 ? 2 : 1);
        // Mode 1 is set so that the load's reset to 0 can be seen.
        f.as<IVexAcqROI>()->put_ROIMode(1);
        ASSERT_EQ(load(f.get(), loadingArchive(0x8000, {{u"ROIX", ComVariant(int32_t{8})}}).get()), S_OK);
        int32_t pixel = -1, mode = -1, x = -1;
        f->get_PixelFormat(&pixel);
        f.as<IVexAcqROI>()->get_ROIMode(&mode);
        f.as<IVexAcqROI>()->GetROIXYWidthHeight(&x, nullptr, nullptr, nullptr);
        EXPECT_EQ(pixel, defaultPixel);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(x, 8);
    }
    // An exposure below the minimum is raised to it.
    ASSERT_GT(minExposure, 0) << "the rig's FIFO must have a minimum exposure for this case";
    {
        ComPtr<IVexAcqFifo> f = server.create();
        // One fiftieth of the minimum is stored, and the loaded exposure must equal the minimum
        // exactly.
        ASSERT_EQ(load(f.get(), loadingArchive(0x100, {{u"Exposure", ComVariant(minExposure / 50)}}).get()), S_OK);
        double e = 0;
        f.as<IVexAcqExposure>()->get_Exposure(&e);
        EXPECT_DOUBLE_EQ(e, minExposure);
    }
    // No "NumLookupTables" but "IsIdentityOddLUT": two tables.
    {
        ComPtr<IVexAcqFifo> f = server.create();
        ASSERT_EQ(load(f.get(), loadingArchive(0x200, {{u"IsIdentityLUT", ComVariant(true)},
                                                       {u"IsIdentityOddLUT", ComVariant(true)}})
                                    .get()),
                  S_OK);
        int32_t tables = 0;
        f.as<IVexAcqLookupTable>()->get_NumLookupTables(&tables);
        EXPECT_EQ(tables, 2);
    }
    // A board that no longer exists (past the last, or below 0): S_OK and
    // unbound; using it gives the unbound error.
    for (int32_t index : {5, -1}) {
        SCOPED_TRACE(index);
        ComPtr<IVexAcqFifo> f = server.create();
        ASSERT_EQ(load(f.get(), loadingArchive(0, {}, index).get()), S_OK);
        int32_t ticket = 0;
        EXPECT_EQ(f->StartAcquire(&ticket), kUnbound);
    }
    // A stored number that does not convert: S_FALSE inside, named in the
    // archive's error text; the load goes on.
    {
        ComPtr<IVexAcqFifo> f = server.create();
        ComPtr<IVexArchive> a = loadingArchive(0x100, {{u"Exposure", ComVariant(u"fast")}});
        ASSERT_EQ(load(f.get(), a.get()), S_OK);
        // The archive collects conversion failures in its error text as the key followed by
        // "<invalid double value>".
        EXPECT_NE(CVexArchive::of(a.get())->errorText().find(u"Exposure<invalid double value>"), std::u16string::npos);
        int32_t ticket = 0;
        // Despite the bad value, the FIFO is bound and acquires.
        EXPECT_EQ(f->StartAcquire(&ticket), S_OK);
    }
}

TEST(FifoPersist, AMasterWithTwoSlavesRoundTripsAsAGraphAndTheSlavesAreToldTheirMaster) {
    SIMRIG_SCENARIO();
    // Three ports leave room for the master on port 0 and two slaves on other ports.
    Server server("[board 0]\nports = 3\n");
    ComPtr<IVexAcqFifo> master = server.create();
    ComPtr<IVexAcqFifo> s1, s2;
    ASSERT_EQ(master.as<IVexAcqSimultaneous>()->CreateSlaveAcqFifo(VARIANT_TRUE, s1.put()), S_OK);
    ASSERT_EQ(master.as<IVexAcqSimultaneous>()->CreateSlaveAcqFifo(VARIANT_TRUE, s2.put()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(createMemoryStream(stream.put()), S_OK);
    ASSERT_EQ(master.as<IPersistStream>()->Save(stream.get(), 0), S_OK);
    // Save leaves the position at the end, so Load needs it rewound.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);

    // The loaded FIFO starts unbound and takes its slaves from the stream.
    ComPtr<IVexAcqFifo> loaded = Server::byClass();
    ASSERT_EQ(loaded.as<IPersistStream>()->Load(stream.get()), S_OK);
    SAFEARRAY* slaves = nullptr;
    ASSERT_EQ(loaded.as<IVexAcqSimultaneous>()->get_Slaves(&slaves), S_OK);
    LONG hi = -1;
    SafeArrayGetUBound(slaves, 1, &hi);
    // An upper bound of 1 means exactly two slaves.
    EXPECT_EQ(hi, 1);
    for (LONG i = 0; i <= hi; ++i) {
        IDispatch* d = nullptr;
        SafeArrayGetElement(slaves, &i, &d);
        ComPtr<IVexAcqFifo> slave;
        d->QueryInterface(IVexAcqFifo::iid, slave.putVoid());
        // Balances the reference that SafeArrayGetElement adds to the element it copies out.
        d->Release();
        ComPtr<IVexAcqFifo> itsMaster;
        ASSERT_EQ(slave.as<IVexAcqSimultaneous>()->get_Master(itsMaster.put()), S_OK);
        ComPtr<IUnknown> a, b;
        itsMaster->QueryInterface(IID_IUnknown, a.putVoid());
        loaded->QueryInterface(IID_IUnknown, b.putVoid());
        // COM identity is compared through IUnknown, because other interface pointers of one
        // object may differ.
        EXPECT_EQ(a.get(), b.get());
        int32_t port = -1;
        slave->get_CameraPort(&port);
        // No slave may share the master's port 0.
        EXPECT_NE(port, 0);
    }
    SafeArrayDestroy(slaves);
    // The module was told the slaves' master (a trigger model of the slave kind).
    EXPECT_NE(moduleLog("setMaster").find("setMaster"), std::string::npos) << moduleLog("");
}

// ---- master and slave links in a stored graph --------------------------------------------

// The bytes of a stream from its start.
std::string streamBytes(IStream* stream) {
    STATSTG st{};
    // Stat gives the size. The position is then rewound, and the string is cut to the bytes
    // actually read.
    stream->Stat(&st, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(st.cbSize), '\0');
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    bytes.resize(got);
    return bytes;
}

std::string savedBytes(IVexAcqFifo* fifo) {
    ComPtr<IStream> stream;
    EXPECT_EQ(createMemoryStream(stream.put()), S_OK);
    EXPECT_EQ(ComPtr<IVexAcqFifo>(fifo).as<IPersistStream>()->Save(stream.get(), 0), S_OK);
    return streamBytes(stream.get());
}

// A stored graph taken apart and put together again (with its check sum),
// so that a test can point its object entries elsewhere.
struct StoredGraph {
    explicit StoredGraph(const std::string& bytes) {
        std::string_view payload;
        std::u16string why;
        EXPECT_TRUE(persist::unwrap(bytes, payload, why));
        original.assign(payload);
        EXPECT_TRUE(persist::parsePayload(original, objects, why));
    }
    // A value of the stored form: an I4, or a reference to object i.
    std::string_view i4(int32_t v) { return value(3, v); }
    // Both helpers build a 6-byte value: a 2-byte type tag, 3 for an I4 or 13 for an object
    // reference, followed by the int32.
    std::string_view object(int32_t i) { return value(13, i); }
    // Returns the first record with the key; if none exists, it records a failure and returns
    // nullptr.
    persist::RawRecord* record(size_t object, std::u16string_view key) {
        for (persist::RawRecord& r : objects[object].records)
            if (r.key == key) return &r;
        ADD_FAILURE() << "no record " << plat::utf16ToUtf8(std::u16string(key));
        return nullptr;
    }
    std::string bytes() const {
        std::string payload(4, '\0');
        const uint32_t count = static_cast<uint32_t>(objects.size());
        // The count and lengths are copied in host byte order, the same way value() writes its
        // fields.
        std::memcpy(payload.data(), &count, 4);
        for (const persist::RawObject& o : objects) {
            payload.append(reinterpret_cast<const char*>(&o.clsid), sizeof o.clsid);
            const uint32_t records = static_cast<uint32_t>(o.records.size());
            payload.append(reinterpret_cast<const char*>(&records), 4);
            for (const persist::RawRecord& r : o.records) {
                persist::encodeKey(payload, r.key);
                payload.append(r.value);
            }
        }
        return persist::wrap(payload);
    }

    std::string original;
    std::vector<persist::RawObject> objects;

private:
    std::string_view value(uint16_t vt, int32_t v) {
        // A deque, because adding to it keeps earlier strings in place, so views handed out before
        // stay valid.
        std::string& s = made.emplace_back(6, '\0');
        std::memcpy(s.data(), &vt, 2);
        std::memcpy(s.data() + 2, &v, 4);
        return s;
    }
    std::deque<std::string> made;
};

int32_t slaveCount(IVexAcqFifo* fifo) {
    SAFEARRAY* slaves = nullptr;
    EXPECT_EQ(ComPtr<IVexAcqFifo>(fifo).as<IVexAcqSimultaneous>()->get_Slaves(&slaves), S_OK);
    // Returns -1 when no array comes back; otherwise the count is the upper bound plus 1, and the
    // array is destroyed.
    if (!slaves) return -1;
    LONG hi = -1;
    SafeArrayGetUBound(slaves, 1, &hi);
    SafeArrayDestroy(slaves);
    return static_cast<int32_t>(hi + 1);
}

ComPtr<IVexAcqFifo> masterOf(IVexAcqFifo* fifo) {
    ComPtr<IVexAcqFifo> m;
    // Empty when the FIFO has no master.
    EXPECT_EQ(ComPtr<IVexAcqFifo>(fifo).as<IVexAcqSimultaneous>()->get_Master(m.put()), S_OK);
    return m;
}

// A stored master whose slave list names the master itself, one slave
// twice, or a FIFO that another stored master holds already: the load fails
// and leaves the FIFO exactly as it was (the same stored form, bound, no
// slave, acquiring).
TEST(FifoPersist, AStoredSlaveThatCannotBeOneIsRefusedAndTheFifoStaysAsItWas) {
    SIMRIG_SCENARIO();
    Server server("[board 0]\nports = 3\n");
    ComPtr<IVexAcqFifo> master = server.create();
    setAll(master.get());
    ComPtr<IVexAcqFifo> s1, s2;
    ASSERT_EQ(master.as<IVexAcqSimultaneous>()->CreateSlaveAcqFifo(VARIANT_TRUE, s1.put()), S_OK);
    ASSERT_EQ(master.as<IVexAcqSimultaneous>()->CreateSlaveAcqFifo(VARIANT_TRUE, s2.put()), S_OK);
    const std::string saved = savedBytes(master.get());
    {
        // The untouched graph: objects 0 (the master), 1 and 2 (its slaves).
        StoredGraph g(saved);
        // Objects 0, 1 and 2 are the indices the damage cases point at.
        ASSERT_EQ(g.objects.size(), 3u);
    }
    struct Case {
        const char* name;
        void (*damage)(StoredGraph&);
    } cases[] = {
        {"the master is its own slave", [](StoredGraph& g) { g.record(0, u"Slave0")->value = g.object(0); }},
        {"one slave listed twice", [](StoredGraph& g) { g.record(0, u"Slave1")->value = g.object(1); }},
        {"the second slave is stored as a master holding the first",
         [](StoredGraph& g) {
             auto& records = g.objects[2].records;
             // Object 2 becomes a master. NumSlaves and Slave0 are inserted right after IsMaster,
             // so it claims object 1 while object 0 also holds it.
             g.record(2, u"IsMaster")->value = g.i4(1);
             auto at = std::find_if(records.begin(), records.end(),
                                    [](const persist::RawRecord& r) { return r.key == u"IsMaster"; });
             ASSERT_NE(at, records.end());
             records.insert(at + 1, {persist::RawRecord{u"NumSlaves", g.i4(1)},
                                     persist::RawRecord{u"Slave0", g.object(1)}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same untouched saved bytes.
        StoredGraph g(saved);
        c.damage(g);
        ComPtr<IStream> damaged;
        ASSERT_EQ(createMemoryStream(g.bytes(), damaged.put()), S_OK);

        ComPtr<IVexAcqFifo> target = server.create();
        // The target's own save before the load is the reference for "every value as it was".
        const std::string before = savedBytes(target.get());
        EXPECT_TRUE(failed(target.as<IPersistStream>()->Load(damaged.get())));
        ASSERT_EQ(slaveCount(target.get()), 0) << "no slave taken";
        EXPECT_FALSE(masterOf(target.get()));
        EXPECT_EQ(savedBytes(target.get()), before) << "every value as it was";
        int32_t ticket = 0;
        ASSERT_EQ(target->StartAcquire(&ticket), S_OK);
        ComPtr<IDispatch> image;
        // Null used and trigger outputs are accepted here.
        EXPECT_EQ(target->CompleteAcquire(ticket, nullptr, nullptr, image.put()), S_OK);
        EXPECT_TRUE(image);
    }
}

// A complete sink that counts what it hears.
class CompleteCounter final : public EventSink {
public:
    CompleteCounter() : EventSink(IVexAcqCompleteEvent::iid) {}
    // Atomic, because the count is bumped on the event thread while the test thread reads it.
    std::atomic<int> heard{0};

private:
    void onEvent(DISPID, const DISPPARAMS*) override { ++heard; }
};

// A slave loaded with a plain FIFO's settings becomes a plain FIFO: no
// master (and its old master no longer lists it nor numbers its tickets),
// its own trigger model, and Acquire with a complete sink works as on any
// plain FIFO.
TEST(FifoPersist, ASlaveLoadedWithAPlainFifosSettingsLeavesItsMaster) {
    SIMRIG_SCENARIO();
    Server server("[board 0]\nports = 3\n");
    ComPtr<IVexAcqFifo> master = server.create();
    ComPtr<IVexAcqFifo> slave;
    ASSERT_EQ(master.as<IVexAcqSimultaneous>()->CreateSlaveAcqFifo(VARIANT_TRUE, slave.put()), S_OK);
    ASSERT_TRUE(masterOf(slave.get()));
    ComPtr<IVexAcqFifo> plain = server.create();
    // Gives the plain FIFO a set value to carry in the stream the slave then loads.
    ASSERT_EQ(plain->put_Timeout(3000), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(createMemoryStream(savedBytes(plain.get()), stream.put()), S_OK);

    ASSERT_EQ(slave.as<IPersistStream>()->Load(stream.get()), S_OK);
    EXPECT_FALSE(masterOf(slave.get()));
    EXPECT_EQ(slaveCount(master.get()), 0);
    // A plain FIFO answers Slaves with an empty array, not a failure.
    ASSERT_EQ(slaveCount(slave.get()), 0) << "a plain FIFO answers Slaves";
    int32_t model = -1;
    slave.as<IVexAcqTrigger>()->get_TriggerModel(&model);
    EXPECT_EQ(model, 0);

    auto* counter = new CompleteCounter;
    ComPtr<IDispatch> sink(static_cast<IDispatch*>(counter));
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(slave.as<IConnectionPointContainer>()->FindConnectionPoint(IVexAcqCompleteEvent::iid, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    ComPtr<IDispatch> image;
    int32_t trigger = 0;
    ASSERT_EQ(slave->Acquire(&trigger, image.put()), S_OK);
    EXPECT_TRUE(image);
    // The old master's acquisitions no longer move this FIFO's numbering.
    for (int i = 0; i < 3; ++i) {
        int32_t t = 0;
        ASSERT_EQ(master->StartAcquire(&t), S_OK);
        ComPtr<IDispatch> im;
        ASSERT_EQ(master->CompleteAcquire(t, nullptr, nullptr, im.put()), S_OK);
    }
    int32_t ticket = 0;
    ASSERT_EQ(slave->StartAcquire(&ticket), S_OK);
    // Ticket 2 follows only from the slave's own Acquire, which took ticket 1.
    EXPECT_EQ(ticket, 2);
    ComPtr<IDispatch> second;
    EXPECT_EQ(slave->CompleteAcquire(ticket, nullptr, nullptr, second.put()), S_OK);
    point->Unadvise(cookie);
}

// The tree is set as both CoordinateSpaceTree and Tag. Clone must give one new tree for both
// references, different from the original.
TEST(FifoPersist, CloneCopiesOnceWhatIsReferredToTwiceAndMarksTheCopyChanged) {
    SIMRIG_SCENARIO();
    Server server;
    ComPtr<IVexAcqFifo> fifo = server.create();
    setAll(fifo.get());
    ComPtr<IVexCoordSpaceTree> t = tree();
    ComPtr<IDispatch> td;
    t.as(td);
    ASSERT_EQ(fifo->putref_CoordinateSpaceTree(td.get()), S_OK);
    ComVariant tag;
    tag.get()->vt = VT_DISPATCH;
    tag.get()->pdispVal = td.get();
    // The variant releases its pointer when it is destroyed, and td keeps its own reference, so an
    // extra reference is added.
    td->AddRef();
    ASSERT_EQ(fifo.as<IVexObject>()->putref_Tag(*tag.get()), S_OK); // the tree twice
    // Cleared here so that a TRUE on the copy can come only from Clone.
    fifo.as<IVexPersistArchive>()->put_HasChanged(VARIANT_FALSE);

    ComPtr<IVexObject> copy;
    ASSERT_EQ(fifo.as<IVexObject>()->Clone(copy.put()), S_OK);
    ComPtr<IVexAcqFifo> cf = copy.as<IVexAcqFifo>();
    ASSERT_TRUE(cf);
    expectAll(cf.get());
    ComPtr<IDispatch> copiedTree;
    cf->get_CoordinateSpaceTree(copiedTree.put());
    ComVariant copiedTag;
    copy->get_Tag(copiedTag.get());
    ASSERT_TRUE(copiedTree);
    ASSERT_EQ(copiedTag.get()->vt, VT_DISPATCH);
    ComPtr<IUnknown> a, b, original;
    copiedTree->QueryInterface(IID_IUnknown, a.putVoid());
    copiedTag.get()->pdispVal->QueryInterface(IID_IUnknown, b.putVoid());
    td->QueryInterface(IID_IUnknown, original.putVoid());
    EXPECT_EQ(a.get(), b.get()) << "one copy of the shared tree";
    EXPECT_NE(a.get(), original.get()) << "a copy, not the original";
    VARIANT_BOOL changed = VARIANT_FALSE;
    cf.as<IVexPersistArchive>()->get_HasChanged(&changed);
    // A fresh copy counts as changed even though the source was marked unchanged.
    EXPECT_EQ(changed, VARIANT_TRUE);
    int32_t ticket = 0;
    EXPECT_EQ(cf->StartAcquire(&ticket), S_OK);

    // A tag that cannot persist: Clone fails with E_NOINTERFACE.
    ComPtr<IStream> plain;
    createMemoryStream(plain.put());
    ComVariant bad;
    bad.get()->vt = VT_UNKNOWN;
    // A bare memory stream as the Tag. Clone then fails with E_NOINTERFACE, as the check below
    // expects.
    bad.get()->punkVal = plain.get();
    plain->AddRef();
    ASSERT_EQ(fifo.as<IVexObject>()->putref_Tag(*bad.get()), S_OK);
    ComPtr<IVexObject> none;
    EXPECT_EQ(fifo.as<IVexObject>()->Clone(none.put()), E_NOINTERFACE);
}

// Each damaged form of a valid saved stream must fail to load and leave the target's exposure and
// binding as they were. The forms are truncations every 7 bytes starting from an empty stream, and
// one byte XORed with 0x10 at every fifth offset.
TEST(FifoPersist, ADamagedStreamLeavesTheFifoAsItWas) {
    SIMRIG_SCENARIO();
    Server server;
    ComPtr<IVexAcqFifo> source = server.create();
    setAll(source.get());
    ComPtr<IStream> stream;
    ASSERT_EQ(createMemoryStream(stream.put()), S_OK);
    ASSERT_EQ(source.as<IPersistStream>()->Save(stream.get(), 0), S_OK);
    STATSTG st{};
    stream->Stat(&st, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(st.cbSize), '\0');
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);

    ComPtr<IVexAcqFifo> target = server.create();
    double exposure = 0;
    // The target keeps its own exposure; the source's setAll changed its own, so any partial load
    // would show.
    target.as<IVexAcqExposure>()->get_Exposure(&exposure);
    auto refused = [&](const std::string& damaged) {
        ComPtr<IStream> s;
        createMemoryStream(damaged, s.put());
        EXPECT_TRUE(failed(target.as<IPersistStream>()->Load(s.get())));
        double now = 0;
        target.as<IVexAcqExposure>()->get_Exposure(&now);
        EXPECT_EQ(now, exposure);
        int32_t ticket = 0;
        EXPECT_EQ(target->StartAcquire(&ticket), S_OK) << "still bound";
    };
    // n runs from 0 and stays below the full size, so the whole valid stream is never loaded.
    for (size_t n = 0; n < bytes.size(); n += 7) refused(bytes.substr(0, n));
    for (size_t i = 0; i < bytes.size(); i += 5) {
        std::string flipped = bytes;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
        refused(flipped);
    }
}

} // namespace
