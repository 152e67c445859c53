// The FIFO's stored form, byte for byte: a FIFO over the simulating module
// with every persisted setting away from its default is saved through
// IPersistStream and compared with the bytes an earlier build saved for the
// same values (tests/automation/fixtures/fifo_all_settings_changed.bin);
// those bytes load into a FIFO made by class, which saves them again
// unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/base/safearray.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/iface/persist.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/com/runtime/memory_stream.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/server_rig.h"
#include "tests/support/stored_fixture.h"
#include "vexcore/fifo.h"
#include "vexcore/settings.h"

namespace {

using namespace plat::com;
using namespace vexcore;

// Saves the FIFO with IPersistStream into a new memory stream and returns exactly the bytes
// written. The stream's size comes from Stat, and the stream is rewound before reading. The string
// is then cut to the count Read reports, so a short read gives a shorter result that fails the
// later size check.
std::string saved(IVexAcqFifo* fifo) {
    ComPtr<IStream> stream;
    EXPECT_EQ(createMemoryStream(stream.put()), S_OK);
    // The second Save argument is the fClearDirty flag, and 0 leaves the object's dirty state as
    // it was.
    EXPECT_EQ(ComPtr<IVexAcqFifo>(fifo).as<IPersistStream>()->Save(stream.get(), 0), S_OK);
    STATSTG st{};
    stream->Stat(&st, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(st.cbSize), '\0');
    // Writing moved the seek pointer to the end of the stream, so without this rewind Read would
    // return no bytes.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    bytes.resize(got);
    return bytes;
}

// Every persisted value of a FIFO on the default simulated format away
// from its default (booleans: the opposite of what binding gave).
void changeEverySetting(IVexAcqFifo* fifo) {
    // Every setting is reached late-bound by its dispatch name, so each name in the tables below
    // must match a member of the FIFO's dispatch interface or its put throws.
    ComPtr<IDispatch> disp;
    ASSERT_EQ(fifo->QueryInterface(IDispatch::iid, disp.putVoid()), S_OK);
    Dispatch f(disp);
    struct Value {
        const char16_t* name;
        double value;
    };
    // Real-valued properties are written as doubles.
    const Value doubles[] = {
        {u"Timeout", 4321},
        {u"Brightness", 0.25},
        {u"Contrast", 0.75},
        {u"LightPower", 0.5},
        {u"AuxLightPower", 0.625},
        {u"LightBrightFieldPowerRatio", 0.125},
        {u"AuxLightBrightFieldPowerRatio", 0.375},
        {u"LightDelay", 7},
        {u"HorizontalAdjustment", 0.5},
        {u"ChargeTransferInterval", 0.25},
        {u"Exposure", 21},
        {u"StrobePulseDuration", 0.5},
        {u"SettlingTime", 3},
        {u"MasterClockFrequency", 21},
        {u"MinTriggerWidth", 0.01},
        {u"MinTriggerPeriod", 2},
        {u"TriggerDelay", 5},
        {u"StrobeDelay", 1.5},
        {u"CameraBandwidth", 0.625},
    };
    // Integer properties share the double field of Value but are cast to int32_t when put, so only
    // whole numbers belong here.
    const Value ints[] = {
        {u"SyncModel", 2},          {u"AuxLightPort", 0},           {u"TriggerModel", 1},
        {u"OffsetClampMode", 1},    {u"SampleX", 2},                {u"EncoderOffset", 9},
        {u"StartAcqOnEncoderCount", 300}, {u"EncoderResolution", 2}, {u"ROIMode", 1},
    };
    // These flags get no fixed value: each is read and written back as its opposite.
    const char16_t* const flags[] = {
        u"TimeoutEnabled",          u"LightEnabled",
        u"AuxLightEnabled",         u"TriggerEnabled",
        u"TriggerLowToHigh",        u"StrobeEnabled",
        u"StrobePulsePolarityHigh", u"DigitalHighGainSelected",
        u"HorizontalReadoutReversed", u"VerticalReadoutReversed",
        u"IgnoreMissedTrigger",     u"OutlierPixelCorrectionEnabled",
        u"RowColumnCalibrationEnabled", u"TestEncoderEnabled",
        u"TestEncoderDirectionPositive", u"AcquireDirectionPositive",
        u"ResetCounterOnHardwareTrigger", u"TriggerFromEncoder",
        u"UseSingleChannel",        u"IgnoreBackwardsMotionBetweenAcquires",
        u"IgnoreTooFastEncoder",
    };
    // SCOPED_TRACE adds the property name to any failure inside the loop, so a refused put names
    // its property.
    for (const Value& v : doubles) {
        SCOPED_TRACE(plat::utf16ToUtf8(v.name));
        EXPECT_NO_THROW(f.put(v.name, v.value));
    }
    for (const Value& v : ints) {
        SCOPED_TRACE(plat::utf16ToUtf8(v.name));
        EXPECT_NO_THROW(f.put(v.name, static_cast<int32_t>(v.value)));
    }
    for (const char16_t* name : flags) {
        SCOPED_TRACE(plat::utf16ToUtf8(name));
        // Whatever variant type the getter returns is converted to VT_BOOL first. boolVal == 0
        // then puts true for a false flag and false for a true one.
        EXPECT_NO_THROW({
            VARIANT b;
            VariantInit(&b);
            ASSERT_EQ(VariantChangeType(&b, f.get(name).get(), 0, VT_BOOL), S_OK);
            f.put(name, b.boolVal == 0);
        });
    }
    // The region and the steps per line are set through method calls rather than property puts.
    EXPECT_NO_THROW(f.call(u"SetROIXYWidthHeight", 8, 6, 320, 240));
    EXPECT_NO_THROW(f.call(u"SetStepsPerLine", 12, 5));
    std::vector<uint8_t> table(256);
    // The table is a reverse ramp: entry 0 holds 255 and entry 255 holds 0. Since 255 - i never
    // equals i, no entry holds its own index.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(255 - i);
    // A one-dimensional bound of 256 elements starting at index 0, matching the table.
    SAFEARRAYBOUND b{256, 0};
    SAFEARRAY* a = SafeArrayCreate(VT_UI1, 1, &b);
    // The elements are copied in one at a time, for indices 0 to 255.
    for (LONG i = 0; i < 256; ++i) SafeArrayPutElement(a, &i, &table[static_cast<size_t>(i)]);
    ComPtr<IVexAcqLookupTable> lut;
    ASSERT_EQ(fifo->QueryInterface(IVexAcqLookupTable::iid, lut.putVoid()), S_OK);
    EXPECT_EQ(lut->put_LookupTable(0, a), S_OK);
    // The array is destroyed right after put_LookupTable returns.
    SafeArrayDestroy(a);
}

} // namespace

// Changes every setting, saves the result and compares it byte for byte with the fixture. It then
// loads the fixture into a second FIFO and checks that saving it gives the same bytes again.
TEST(FifoStoredForm, EverySettingChangedSavesTheBytesOfTheEarlierLayout) {
    SIMRIG_SCENARIO();
    autotest::ServerRig rig;
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    ASSERT_TRUE(fifo);
    changeEverySetting(fifo.get());
    const std::string written = saved(fifo.get());
    const std::string fixture =
        vextest::storedFixture("tests/automation/fixtures/fifo_all_settings_changed.bin", written);
    // An empty fixture string is taken to mean the file could not be found, so the comparisons
    // below are skipped.
    ASSERT_FALSE(fixture.empty()) << "the fixture file is missing";
    // Sizes are compared first so that a length mismatch is reported on its own. The full
    // comparison uses operator== with a message rather than printing both binary strings.
    EXPECT_EQ(written.size(), fixture.size());
    EXPECT_TRUE(written == fixture) << "the stored form differs from the earlier layout";

    // The earlier bytes load into a FIFO made by class and save unchanged.
    ComPtr<IVexAcqFifo> loaded = autotest::ServerRig::fifoByClass();
    // This FIFO is made from its class alone, not through a board, so the fixture's bytes must be
    // enough to fill it.
    ASSERT_TRUE(loaded);
    ComPtr<IStream> stream;
    // This memory stream starts out holding the fixture's bytes.
    ASSERT_EQ(createMemoryStream(fixture, stream.put()), S_OK);
    ASSERT_EQ(loaded.as<IPersistStream>()->Load(stream.get()), S_OK);
    // Saving the loaded FIFO must give back the fixture exactly; any setting dropped or changed on
    // load would show up here.
    EXPECT_TRUE(saved(loaded.get()) == fixture);
}
