// The FIFO's setting interfaces over the simulating module: what each
// setter sends (the module's record log), its cached getter, its change
// event, nothing sent when unchanged, a refused value keeping the old one;
// the interface mask following what the module offers; the irregular
// members (sampling, lookup tables, region of interest, trigger model).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/base/safearray.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/connection.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "vexcore/board.h"
#include "vexcore/dispids.h"
#include "vexcore/dispids_fifo.h"
#include "vexcore/fifo.h"
#include "vexcore/image.h"
#include "vexcore/settings.h"

namespace {

using namespace plat::com;
using namespace vexcore;

// Casts an unsigned literal to HRESULT while keeping its bit pattern, so failure codes written in
// hex, such as 0x8004E609, compare directly with returned HRESULTs.
constexpr HRESULT hr(uint32_t v) { return static_cast<HRESULT>(v); }

// One change event as the sink recorded it: the DISPID reported, the VARTYPE of the value
// argument, that value widened to double (types other than R8, I4 and BOOL leave 0, e.g.
// VT_EMPTY), and the flags argument.
struct Change {
    DISPID id;
    VARTYPE type;
    double value;
    int32_t flags;
};

// A sink of the FIFO's own events interface (changes and flush).
class ChangeSink final : public IDispatch {
public:
    virtual ~ChangeSink() = default;
    // Hands back the same IDispatch pointer for IUnknown, IDispatch and the FIFO's events IID, so
    // the connection point's Advise accepts the sink.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IDispatch::iid || riid == IVexAcqFifoEvents::iid) {
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The reference counts are constants and nothing is ever deleted; the sink's lifetime is that
    // of the Rig that holds it.
    ULONG AddRef() override { return 2; } // lives on the test's stack
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Only ChangeEvent with exactly three arguments is recorded; any other event, such as a flush,
    // is acknowledged with S_OK and dropped. IDispatch passes arguments in reverse order, so
    // rgvarg[2] is the DISPID, rgvarg[1] the value and rgvarg[0] the flags.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != dispid::ChangeEvent || !p || p->cArgs != 3) return S_OK;
        const VARIANT& v = p->rgvarg[1];
        double value = 0;
        if (v.vt == VT_R8) value = v.dblVal;
        if (v.vt == VT_I4) value = v.lVal;
        // VARIANT_TRUE is -1, so it is stored as 1 to let tests compare the heard value with the 0
        // or 1 they set.
        if (v.vt == VT_BOOL) value = v.boolVal != 0 ? 1 : 0;
        // Invoke appends and take() swaps the list out, so both hold the same mutex.
        std::lock_guard g(m_);
        heard_.push_back({p->rgvarg[2].lVal, v.vt, value, p->rgvarg[0].lVal});
        return S_OK;
    }
    // Returns everything heard since the last call and leaves the list empty; tests call it before
    // an action to discard earlier events.
    std::vector<Change> take() {
        std::lock_guard g(m_);
        return std::exchange(heard_, {});
    }

private:
    std::mutex m_;
    std::vector<Change> heard_;
};

// Builds the chain each test needs: select the simulated rig config, load the server module,
// create the board collection by ProgID, take board 0, create a FIFO for the given format, and
// advise the sink on the FIFO's events point. Failures here are EXPECTs and do not stop
// construction.
struct Rig {
    explicit Rig(const std::string& config = "", const char16_t* format = u"Sim Mono 640x480") {
        simrig::useRig(config);
        EXPECT_TRUE(succeeded(loadServer(vexauto::serverModulePath())));
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid()),
                  S_OK);
        EXPECT_EQ(boards->get_Item(0, board.put()), S_OK);
        ComBstr name(format);
        EXPECT_EQ(board->CreateAcqFifo(name.get(), 1, 0, VARIANT_TRUE, fifo.put()), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(fifo.as<IConnectionPointContainer>()->FindConnectionPoint(IVexAcqFifoEvents::iid, point.put()),
                  S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
    }
    // Returns a null pointer when the FIFO does not offer the interface; the HRESULT is ignored
    // and callers test the pointer instead.
    ComPtr<IDispatch> setting(const IID& iid) {
        ComPtr<IDispatch> d;
        fifo->QueryInterface(iid, d.putVoid());
        return d;
    }
    // Declared before the COM pointers, so it is destroyed after them: the FIFO holding the sink
    // is released first.
    ChangeSink sink;
    ComPtr<IVexFrameGrabbers> boards;
    ComPtr<IVexFrameGrabber> board;
    ComPtr<IVexAcqFifo> fifo;
};

// Asks the simulating module, through the sim control file, for the lines of its record log that
// match the filter.
std::string log(const std::string& filter) { return simrig::simControl(simrig::kSimFile, "log get " + filter); }

// The values the module received for a setting code, in order.
std::vector<double> sent(int32_t code) {
    // The log keeps every record since the rig started, so callers compare sizes before and after
    // an action rather than absolute counts.
    std::vector<double> out;
    const std::string lines = log("setSetting code " + std::to_string(code) + " ");
    size_t at = 0;
    // Each " value " occurrence yields one number; a line with "... value 0.02 ..." pushes 0.02,
    // and no matching line gives an empty vector.
    while ((at = lines.find(" value ", at)) != std::string::npos) {
        // Skips the seven characters of " value " so strtod starts at the number.
        at += 7;
        out.push_back(std::strtod(lines.c_str() + at, nullptr));
    }
    return out;
}

// Converts any VARIANT to VT_R8; a true VT_BOOL becomes -1.0, which is why callers test booleans
// against zero rather than 1.
double asDouble(const ComVariant& v) {
    VARIANT d;
    VariantInit(&d);
    EXPECT_EQ(VariantChangeType(&d, v.get(), 0, VT_R8), S_OK);
    return d.dblVal;
}

// For each regular setting: one put reaches the module scaled, the getter returns the cached
// value, exactly one change event fires, and putting the same value again sends and fires nothing.
TEST(FifoSettings, EachRegularSettingSendsCachesAndFiresOnce) {
    SIMRIG_SCENARIO();
    Rig rig;
    struct Case {
        const IID* iid;
        const char16_t* name;
        VARTYPE type;   // VT_R8, VT_BOOL or VT_I4
        double value;   // for booleans: set to the opposite of the current value
        int32_t code;   // the setting code sent
        // Exposure 20 with scale 1000 reaches the module as 20 / 1000 = 0.02.
        double scale;   // value / scale is what the module receives
        DISPID dispid;
    } cases[] = {
        {&IVexAcqExposure::iid, u"Exposure", VT_R8, 20, 1000, 1000, dispid::Exposure},
        {&IVexAcqBrightness::iid, u"Brightness", VT_R8, 0.25, 1020, 1, dispid::Brightness},
        {&IVexAcqContrast::iid, u"Contrast", VT_R8, 0.75, 1019, 1, dispid::Contrast},
        {&IVexAcqLight::iid, u"LightPower", VT_R8, 0.5, 2002, 1, dispid::LightPower},
        {&IVexAcqLight::iid, u"LightDelay", VT_R8, 5, 2003, 1000, dispid::LightDelay},
        {&IVexAcqLight::iid, u"LightEnabled", VT_BOOL, 0, 2008, 1, dispid::LightEnabled},
        {&IVexAcqStrobe::iid, u"StrobeEnabled", VT_BOOL, 0, 1004, 1, dispid::StrobeEnabled},
        {&IVexAcqStrobePulseDuration::iid, u"StrobePulseDuration", VT_R8, 0.5, 1005, 1000,
         dispid::StrobePulseDuration},
        {&IVexAcqSettlingTime::iid, u"SettlingTime", VT_R8, 2, 1002, 1000, dispid::SettlingTime},
        {&IVexAcqStrobeDelay::iid, u"StrobeDelay", VT_R8, 1, 1007, 1000, dispid::StrobeDelay},
        {&IVexAcqTrigger::iid, u"TriggerLowToHigh", VT_BOOL, 0, 1008, 1, dispid::TriggerLowToHigh},
        {&IVexAcqChargeTransferInterval::iid, u"ChargeTransferInterval", VT_R8, 0.5, 1009, 1,
         dispid::ChargeTransferInterval},
        {&IVexAcqHorizontalAdjustment::iid, u"HorizontalAdjustment", VT_R8, 0.5, 1011, 1,
         dispid::HorizontalAdjustment},
        {&IVexAcq1394DCAM::iid, u"CameraBandwidth", VT_R8, 0.5, 1018, 1, dispid::CameraBandwidth},
        {&IVexAcqDigitalCameraGain::iid, u"DigitalHighGainSelected", VT_BOOL, 0, 3001, 1,
         dispid::DigitalHighGainSelected},
        {&IVexAcqMasterClockFrequency::iid, u"MasterClockFrequency", VT_R8, 20, 3002, 1,
         dispid::MasterClockFrequency},
        {&IVexAcqOffsetClamp::iid, u"OffsetClampMode", VT_I4, 2, 6003, 1, dispid::OffsetClampMode},
        {&IVexAcqReadoutDirection::iid, u"HorizontalReadoutReversed", VT_BOOL, 0, 3006, 1,
         dispid::HorizontalReadoutReversed},
        {&IVexAcqTriggerFilter::iid, u"TriggerDelay", VT_R8, 10, 6002, 1000, dispid::TriggerDelay},
        {&IVexAcqCameraCalibration::iid, u"OutlierPixelCorrectionEnabled", VT_BOOL, 0, 3008, 1,
         dispid::OutlierPixelCorrectionEnabled},
        {&IVexAcqLineScan::iid, u"EncoderOffset", VT_I4, 7, 5005, 1, dispid::EncoderOffset},
        {&IVexAcqLineScan::iid, u"UseSingleChannel", VT_BOOL, 0, 5007, 1, dispid::UseSingleChannel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::utf16ToUtf8(c.name));
        ComPtr<IDispatch> itf = rig.setting(*c.iid);
        ASSERT_TRUE(itf) << "the interface is offered";
        Dispatch d(itf);
        double value = c.value;
        // A boolean is set to the opposite of its current value so that the put is a real change;
        // an unchanged value would send nothing.
        if (c.type == VT_BOOL) value = asDouble(d.get(c.name)) != 0 ? 0 : 1;
        // Discards earlier events so the event count below covers only this case's put.
        rig.sink.take();
        const size_t before = sent(c.code).size();
        if (c.type == VT_R8) d.put(c.name, value);
        if (c.type == VT_I4) d.put(c.name, static_cast<int32_t>(value));
        if (c.type == VT_BOOL) d.put(c.name, value != 0);
        const std::vector<double> values = sent(c.code);
        ASSERT_GT(values.size(), before) << "nothing reached the module";
        // LightDelay 5 with scale 1000 must arrive as 0.005, within 1e-9.
        EXPECT_NEAR(values.back(), value / c.scale, 1e-9);
        const double back = asDouble(d.get(c.name));
        if (c.type == VT_BOOL)
            EXPECT_EQ(back != 0, value != 0);
        else
            EXPECT_DOUBLE_EQ(back, value);
        const std::vector<Change> heard = rig.sink.take();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].id, c.dispid);
        EXPECT_EQ(heard[0].type, c.type);
        EXPECT_DOUBLE_EQ(heard[0].value, value);
        // Regular settings report flags 1; the sampling change below reports 2.
        EXPECT_EQ(heard[0].flags, 1);
        // The same value again: nothing sent, nothing fired.
        if (c.type == VT_R8) d.put(c.name, value);
        if (c.type == VT_I4) d.put(c.name, static_cast<int32_t>(value));
        if (c.type == VT_BOOL) d.put(c.name, value != 0);
        // values.size() was taken after the first put, so any second record would show up here.
        EXPECT_EQ(sent(c.code).size(), values.size());
        EXPECT_TRUE(rig.sink.take().empty());
    }
}

// Refusals by the FIFO's own checks and by the module both leave the cached value, fire no event
// and set an error object.
TEST(FifoSettings, OwnChecksAndAModuleRefusalKeepTheOldValue) {
    SIMRIG_SCENARIO();
    // The module publishes exposure up to 0.05 s.
    Rig rig("[fifo]\nsetting.1000 = 0, 0.05, 0.00002, 0\n");
    ComPtr<IVexAcqExposure> exposure;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqExposure::iid, exposure.putVoid()), S_OK);
    // 20 ms is 0.02 s, inside the range the config publishes, so it is accepted and becomes the
    // value to keep.
    ASSERT_EQ(exposure->put_Exposure(20), S_OK);
    rig.sink.take();
    EXPECT_TRUE(failed(exposure->put_Exposure(100))); // 0.1 s: refused by the module
    // Counted after the module's refusal, so the comparison further down measures only the -1
    // attempt.
    const size_t before = sent(1000).size();
    ComPtr<IErrorInfo> e;
    // The refused put left an error object on this thread; its description must not be empty.
    ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
    ComBstr text;
    e->GetDescription(text.put());
    EXPECT_FALSE(text.view().empty());
    double ms = 0;
    exposure->get_Exposure(&ms);
    EXPECT_EQ(ms, 20);
    EXPECT_TRUE(rig.sink.take().empty());
    // A negative exposure fails with E_INVALIDARG without a record reaching the module.
    EXPECT_EQ(exposure->put_Exposure(-1), E_INVALIDARG);
    EXPECT_EQ(sent(1000).size(), before); // refused before the module

    struct Refused {
        const IID* iid;
        const char16_t* name;
        double value;
        // Compared with the error's help context; 0 skips that check.
        uint32_t message; // 0: none
        const char16_t* source; // the member the error object names
    } refused[] = {
        {&IVexAcqBrightness::iid, u"Brightness", 1.5, 0x80048100, u"put_Brightness"},
        {&IVexAcqMasterClockFrequency::iid, u"MasterClockFrequency", 4.9, 0x80048100, u"put_MasterClockFrequency"},
        {&IVexAcqTriggerFilter::iid, u"MinTriggerWidth", 0.002, 0, u"put_MinTriggerWidth"},
        {&IVexAcqTriggerFilter::iid, u"TriggerDelay", 65.6, 0, u"put_TriggerDelay"},
        {&IVexAcqLight::iid, u"LightDelay", -1, 0x80048105, u"put_LightDelay"},
        // A row whose message name has a blank: the member's name has none.
        {&IVexAcqSettlingTime::iid, u"SettlingTime", -1, 0x80048105, u"put_SettlingTime"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(plat::utf16ToUtf8(r.name));
        Dispatch d(rig.setting(*r.iid));
        // Dispatch::put throws DispatchError on a failing HRESULT, so ADD_FAILURE runs only if the
        // value was accepted.
        try {
            d.put(r.name, r.value);
            ADD_FAILURE() << "accepted";
        } catch (const DispatchError& err) {
            EXPECT_EQ(err.code(), E_INVALIDARG);
            EXPECT_EQ(err.source(), r.source);
            if (r.message) {
                EXPECT_EQ(err.helpContext(), r.message);
            }
        }
    }
    // 0.002 was refused above while 0.003 and 0.258 are accepted; the getter returns the last
    // accepted value.
    Dispatch filter(rig.setting(IVexAcqTriggerFilter::iid));
    filter.put(u"MinTriggerWidth", 0.003);
    filter.put(u"MinTriggerWidth", 0.258);
    EXPECT_DOUBLE_EQ(asDouble(filter.get(u"MinTriggerWidth")), 0.258);
}

// Omitting codes 9008 and 1005 removes IVexAcqSimultaneous and IVexAcqStrobePulseDuration from
// QueryInterface, while IVexAcqStrobe (code 1004) and the setting-info interface stay offered.
TEST(FifoSettings, TheMaskFollowsWhatTheModuleOffers) {
    SIMRIG_SCENARIO();
    Rig rig("[fifo]\nsettings_omit = 9008, 1005\n");
    ComPtr<IUnknown> none;
    EXPECT_EQ(rig.fifo->QueryInterface(IVexAcqSimultaneous::iid, none.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(rig.fifo->QueryInterface(IVexAcqStrobePulseDuration::iid, none.putVoid()), E_NOINTERFACE);
    ComPtr<IUnknown> strobe;
    EXPECT_EQ(rig.fifo->QueryInterface(IVexAcqStrobe::iid, strobe.putVoid()), S_OK);
    ComPtr<IUnknown> info;
    EXPECT_EQ(rig.fifo->QueryInterface(IVexAcqSettingInfo::iid, info.putVoid()), S_OK);
}

// With four channels, the plain brightness setter sends one record per channel, and the
// per-channel setter changes only its own channel.
TEST(FifoSettings, MultiChannelBrightnessOverFourChannels) {
    SIMRIG_SCENARIO();
    Rig rig("[fifo]\nchannels = 4\n");
    ComPtr<IVexAcqBrightnessMultiChannel> multi;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqBrightnessMultiChannel::iid, multi.putVoid()), S_OK);
    int32_t n = 0;
    ASSERT_EQ(multi->get_NumBrightnessChannels(&n), S_OK);
    EXPECT_EQ(n, 4);
    ComPtr<IVexAcqBrightness> every;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqBrightness::iid, every.putVoid()), S_OK);
    const size_t before = sent(1020).size();
    ASSERT_EQ(every->put_Brightness(0.5), S_OK);
    // before + 4: one setSetting 1020 record for each channel get_NumBrightnessChannels reported.
    EXPECT_EQ(sent(1020).size(), before + 4) << "every channel the member reports";
    ASSERT_EQ(multi->put_BrightnessMultiChannel(2, 0.25), S_OK);
    double v = 0;
    multi->get_BrightnessMultiChannel(2, &v);
    EXPECT_EQ(v, 0.25);
    multi->get_BrightnessMultiChannel(1, &v);
    // Channel 1 still holds the 0.5 written to every channel, though channel 2 now holds 0.25.
    EXPECT_EQ(v, 0.5);
    // Channel index 3 is refused here even though four channels are reported.
    EXPECT_EQ(multi->put_BrightnessMultiChannel(3, 0.5), E_INVALIDARG);
    // Two events: the plain brightness change, then the per-channel change, which carries no value
    // (VT_EMPTY). The refused call fires none.
    const std::vector<Change> heard = rig.sink.take();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].id, dispid::BrightnessMultiChannel);
    EXPECT_EQ(heard[1].type, VT_EMPTY);
}

// Members whose change events do not follow the regular pattern, plus the trigger model's effect
// on acquisition.
TEST(FifoSettings, RegionOfInterestLookupTablesSamplingAndTriggerModel) {
    SIMRIG_SCENARIO();
    Rig rig;
    // The region of interest: one change, DISPID -1.
    ComPtr<IVexAcqROI> roi;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqROI::iid, roi.putVoid()), S_OK);
    rig.sink.take();
    // A zero width is refused.
    EXPECT_EQ(roi->SetROIXYWidthHeight(0, 0, 0, 480), E_INVALIDARG);
    ASSERT_EQ(roi->SetROIXYWidthHeight(10, 20, 320, 240), S_OK);
    std::vector<Change> heard = rig.sink.take();
    ASSERT_EQ(heard.size(), 1u);
    // The region change is reported once with DISPID -1 and no value, not once per coordinate.
    EXPECT_EQ(heard[0].id, -1);
    EXPECT_EQ(heard[0].type, VT_EMPTY);
    int32_t x = 0, y = 0, w = 0, h = 0;
    roi->GetROIXYWidthHeight(&x, &y, &w, &h);
    // The four values read back are checked through their sum.
    EXPECT_EQ(x + y + w + h, 10 + 20 + 320 + 240);

    // Lookup tables: identity at first; bytes, integers and VARIANTs accepted.
    ComPtr<IVexAcqLookupTable> lut;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqLookupTable::iid, lut.putVoid()), S_OK);
    SAFEARRAY* got = nullptr;
    // Table 0 starts as identity, so entry 200 holds 200.
    ASSERT_EQ(lut->get_LookupTable(0, &got), S_OK);
    uint8_t entry = 0;
    LONG at = 200;
    SafeArrayGetElement(got, &at, &entry);
    EXPECT_EQ(entry, 200);
    SafeArrayDestroy(got);
    struct Shape {
        VARTYPE vt;
        ULONG count;
        HRESULT expected;
    } shapes[] = {{VT_UI1, 256, S_OK}, {VT_I4, 256, S_OK}, {VT_VARIANT, 256, S_OK},
                  {VT_UI1, 255, E_INVALIDARG}, {VT_BSTR, 256, E_INVALIDARG}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.vt);
        SAFEARRAYBOUND b{s.count, 0};
        SAFEARRAY* a = SafeArrayCreate(s.vt, 1, &b);
        for (LONG i = 0; i < static_cast<LONG>(s.count); ++i) {
            // Fills the table descending, 255 - i, so index 5 holds 250.
            const int32_t v = 255 - i;
            if (s.vt == VT_UI1) {
                uint8_t u = static_cast<uint8_t>(v);
                SafeArrayPutElement(a, &i, &u);
            } else if (s.vt == VT_I4) {
                int32_t u = v;
                SafeArrayPutElement(a, &i, &u);
            } else if (s.vt == VT_VARIANT) {
                ComVariant u(v);
                SafeArrayPutElement(a, &i, u.get());
            } else {
                // SafeArrayPutElement copies a BSTR, so the local string is freed after each put.
                BSTR t = SysAllocString(u"x");
                SafeArrayPutElement(a, &i, t);
                SysFreeString(t);
            }
        }
        // Written with table index -1 and read back from table 0, so a write with -1 at least
        // reaches table 0.
        EXPECT_EQ(lut->put_LookupTable(-1, a), s.expected);
        if (s.expected == S_OK) {
            SAFEARRAY* back = nullptr;
            ASSERT_EQ(lut->get_LookupTable(0, &back), S_OK);
            at = 5;
            SafeArrayGetElement(back, &at, &entry);
            EXPECT_EQ(entry, 250);
            SafeArrayDestroy(back);
        }
        SafeArrayDestroy(a);
    }

    // Sampling: the module locks X and Y together unless it lists 9012.
    ComPtr<IVexAcqSample> sample;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqSample::iid, sample.putVoid()), S_OK);
    VARIANT_BOOL locked = VARIANT_FALSE;
    ASSERT_EQ(sample->get_SampleValuesLocked(&locked), S_OK);
    SAFEARRAY* values = nullptr;
    // The X values come from the module; list[1] gives a supported value to set.
    ASSERT_EQ(sample->get_SupportedSampleXValues(&values), S_OK);
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(values, 1, &lo);
    SafeArrayGetUBound(values, 1, &hi);
    std::vector<int32_t> list;
    for (LONG i = lo; i <= hi; ++i) {
        int32_t v = 0;
        SafeArrayGetElement(values, &i, &v);
        list.push_back(v);
    }
    SafeArrayDestroy(values);
    ASSERT_GE(list.size(), 2u) << "the module's sample values";
    {
        rig.sink.take();
        ASSERT_EQ(sample->put_SampleX(list[1]), S_OK);
        heard = rig.sink.take();
        ASSERT_EQ(heard.size(), 1u);
        // Sampling changes report flags 2.
        EXPECT_EQ(heard[0].flags, 2);
        int32_t sy = 0;
        sample->get_SampleY(&sy);
        // When locked, setting X moves Y too and the event is the generic DISPID -1; when unlocked
        // it names SampleX.
        if (locked) {
            EXPECT_EQ(heard[0].id, -1);
            EXPECT_EQ(sy, list[1]);
        } else {
            EXPECT_EQ(heard[0].id, dispid::SampleX);
        }
    }
    // 12345 is refused as a sample value.
    EXPECT_EQ(sample->put_SampleX(12345), E_INVALIDARG);

    // The trigger model: Slave and unknown codes refused; Automatic acquires
    // without client starts.
    ComPtr<IVexAcqTrigger> trigger;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqTrigger::iid, trigger.putVoid()), S_OK);
    // Models 3 and 5 are refused with E_INVALIDARG.
    EXPECT_EQ(trigger->put_TriggerModel(3), E_INVALIDARG);
    EXPECT_EQ(trigger->put_TriggerModel(5), E_INVALIDARG);
    ASSERT_EQ(trigger->put_TriggerModel(4), S_OK); // free run
    int32_t t = 0;
    // Under model 4 a client start fails with this code, yet CompleteAcquire with -1 still returns
    // an image.
    EXPECT_EQ(rig.fifo->StartAcquire(&t), hr(0x8004E609));
    ComPtr<IDispatch> image;
    int32_t used = 0, trig = 0;
    ASSERT_EQ(rig.fifo->CompleteAcquire(-1, &used, &trig, image.put()), S_OK);
    EXPECT_TRUE(image);
    ASSERT_EQ(trigger->put_TriggerModel(0), S_OK);
    // Back on model 0, StartAcquire succeeds again.
    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
}

// Counts the FIFOs the simulating module lists, one per "port=" match; ++at steps past each match
// so it is counted once.
int32_t liveFifos() {
    const std::string list = simrig::simControl(simrig::kSimFile, "fifo list");
    int32_t n = 0;
    for (size_t at = 0; (at = list.find("port=", at)) != std::string::npos; ++at) ++n;
    return n;
}

// A slave FIFO takes the board's next port, is fixed on model 3, cannot start on its own, names
// its master, and acquires on the master's trigger.
TEST(FifoSettings, ASlaveAcquiresOnItsMastersTriggersAndGoesWithIt) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexAcqSimultaneous> sim;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqSimultaneous::iid, sim.putVoid()), S_OK);
    ComPtr<IVexAcqFifo> slave;
    ASSERT_EQ(sim->CreateSlaveAcqFifo(VARIANT_TRUE, slave.put()), S_OK);
    ASSERT_TRUE(slave);
    int32_t port = -1;
    slave->get_CameraPort(&port);
    EXPECT_EQ(port, 1);
    ComPtr<IVexAcqTrigger> slaveTrigger;
    ASSERT_EQ(slave->QueryInterface(IVexAcqTrigger::iid, slaveTrigger.putVoid()), S_OK);
    int32_t model = 0;
    slaveTrigger->get_TriggerModel(&model);
    EXPECT_EQ(model, 3);
    // The slave's trigger model cannot be changed; the slave's own StartAcquire fails as well.
    EXPECT_EQ(slaveTrigger->put_TriggerModel(0), hr(0x8004E60C));
    int32_t t = 0;
    EXPECT_EQ(slave->StartAcquire(&t), hr(0x8004E609));
    // The module knows the master; the slave acquires on its trigger.
    ComPtr<IVexAcqSimultaneous> slaveSim;
    ASSERT_EQ(slave->QueryInterface(IVexAcqSimultaneous::iid, slaveSim.putVoid()), S_OK);
    ComPtr<IVexAcqFifo> master;
    ASSERT_EQ(slaveSim->get_Master(master.put()), S_OK);
    EXPECT_TRUE(isSameObject(master.get(), rig.fifo.get()));
    // Drops the extra reference get_Master added, so it does not hold the master alive for the
    // count at the end.
    master.reset();
    SAFEARRAY* slaves = nullptr;
    // Asking a slave for its slaves fails; the master's array has upper bound 0, one slave.
    EXPECT_EQ(slaveSim->get_Slaves(&slaves), hr(0x8004E60C));
    ASSERT_EQ(sim->get_Slaves(&slaves), S_OK);
    LONG hi = -1;
    SafeArrayGetUBound(slaves, 1, &hi);
    EXPECT_EQ(hi, 0);
    SafeArrayDestroy(slaves);

    ASSERT_EQ(rig.fifo->StartAcquire(&t), S_OK);
    ComPtr<IDispatch> image;
    int32_t used = 0, masterTrigger = 0, slaveTriggerNumber = 0;
    ASSERT_EQ(rig.fifo->CompleteAcquire(t, &used, &masterTrigger, image.put()), S_OK);
    ComPtr<IDispatch> slaveImage;
    // CompleteAcquire with -1 takes the slave's image from the master's trigger without any start
    // on the slave.
    ASSERT_EQ(slave->CompleteAcquire(-1, &used, &slaveTriggerNumber, slaveImage.put()), S_OK);
    EXPECT_EQ(slaveTriggerNumber, masterTrigger);
    int32_t stamp[4] = {};
    // Row 0 of plane 0 holds four little-endian 32-bit words in pixels 0 to 15; bytes 7, 0, 0, 0
    // would make 7. Word 1 is the trigger number and word 3 the port.
    for (int32_t i = 0; i < 4; ++i) {
        int32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        ComPtr<IVexImage> im = slaveImage.as<IVexImage>();
        im->GetPixel(4 * i, 0, 0, &b0);
        im->GetPixel(4 * i + 1, 0, 0, &b1);
        im->GetPixel(4 * i + 2, 0, 0, &b2);
        im->GetPixel(4 * i + 3, 0, 0, &b3);
        stamp[i] = b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    }
    EXPECT_EQ(stamp[1], masterTrigger);
    EXPECT_EQ(stamp[3], 1) << "the slave's port";

    // Releasing the master and the slave frees both library FIFOs.
    image.reset();
    slaveImage.reset();
    EXPECT_EQ(liveFifos(), 2);
    sim.reset();
    slaveTrigger.reset();
    slaveSim.reset();
    rig.fifo.reset();
    slave.reset();
    EXPECT_EQ(liveFifos(), 0);
}

// The FIFO's own IDispatch resolves names from every setting interface it offers, from its own
// members and from dispatch-only members.
TEST(FifoSettings, EveryOfferedMemberByNameThroughTheFifosDispatch) {
    SIMRIG_SCENARIO();
    Rig rig("[fifo]\nsettings_omit = 9008\n");
    Dispatch fifo(rig.fifo.get());
    fifo.put(u"Exposure", 7.0);
    EXPECT_DOUBLE_EQ(asDouble(fifo.get(u"Exposure")), 7.0);
    ASSERT_FALSE(sent(1000).empty()) << log("1000");
    // Exposure 7 is sent as 7 / 1000 = 0.007.
    EXPECT_DOUBLE_EQ(sent(1000).back(), 0.007);
    fifo.call(u"SetROIXYWidthHeight", 1, 2, 30, 40);
    ComVariant x, y, w, h;
    // The out arguments are passed byRef so the call fills the four VARIANTs.
    fifo.call(u"GetROIXYWidthHeight", byRef(x), byRef(y), byRef(w), byRef(h));
    EXPECT_EQ(toInt32(w), 30);
    EXPECT_NE(asDouble(fifo.get(u"HasChanged")), 0); // a member of the dispatch form only
    // On this fresh FIFO the dispatch StartAcquire returns 1.
    EXPECT_EQ(toInt32(fifo.call(u"StartAcquire")), 1);
    fifo.put(u"Tag", 7);
    EXPECT_EQ(toInt32(fifo.get(u"Tag")), 7);
    // A setting interface the FIFO does not offer knows no names.
    try {
        // With 9008 omitted, the simultaneous interface's names are unknown through the dispatch.
        fifo.get(u"Slaves");
        ADD_FAILURE() << "found";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), DISP_E_UNKNOWNNAME);
    }
    try {
        fifo.put(u"Exposure", -1.0);
        ADD_FAILURE() << "accepted";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), E_INVALIDARG);
        // A negative exposure carries the same help context as the negative LightDelay and
        // SettlingTime puts above.
        EXPECT_EQ(e.helpContext(), 0x80048105u);
    }
}

// Under model 1 client starts fail, and module-issued triggers are collected by CompleteAcquire
// with -1 in order.
TEST(FifoSettings, AutomaticTriggersFromTheModuleAreCompletedByMinusOne) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexAcqTrigger> trigger;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqTrigger::iid, trigger.putVoid()), S_OK);
    ASSERT_EQ(trigger->put_TriggerModel(1), S_OK);
    int32_t t = 0;
    EXPECT_EQ(rig.fifo->StartAcquire(&t), hr(0x8004E609));
    // The simulating module issues three triggers on board 0, port 0.
    simrig::simControl(simrig::kSimFile, "trigger board0.port0 3");
    int32_t lastTrigger = 0;
    for (int32_t i = 1; i <= 3; ++i) {
        ComPtr<IDispatch> image;
        int32_t used = 0, trig = 0;
        ASSERT_EQ(rig.fifo->CompleteAcquire(-1, &used, &trig, image.put()), S_OK);
        // Each collected trigger counts as issued: 1, then 2, then 3. Trigger numbers must
        // strictly increase.
        EXPECT_EQ(used, i) << "counted as issued";
        EXPECT_GT(trig, lastTrigger);
        lastTrigger = trig;
    }
}

TEST(FifoSettings, NoPortForASlaveOnAOnePortBoard) {
    SIMRIG_SCENARIO();
    // With a single port on board 0, a slave has no port to take.
    Rig rig("[board 0]\nports = 1\n");
    ComPtr<IVexAcqSimultaneous> sim;
    ASSERT_EQ(rig.fifo->QueryInterface(IVexAcqSimultaneous::iid, sim.putVoid()), S_OK);
    ComPtr<IVexAcqFifo> slave;
    // Creation fails with this code and the out pointer stays null.
    EXPECT_EQ(sim->CreateSlaveAcqFifo(VARIANT_TRUE, slave.put()), hr(0x8004E60D));
    EXPECT_FALSE(slave);
}

} // namespace
