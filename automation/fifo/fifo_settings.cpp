// The FIFO's setting interfaces: the regular rows (setting_rows.cpp) through
// one pattern, binding (the interface mask and the caches), and the members
// that follow no pattern.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "acq/fifo/trigger_model.h"
#include "automation/fifo/acq_fifo.h"
#include "automation/fifo/setting_models.h"
#include "platform/com/base/safearray.h"
#include "platform/text/utf.h"
#include "std/pelbuf/pel_rect.h"

namespace vexauto {

namespace {

// The error codes put_TriggerModel, get_Slaves and CreateSlaveAcqFifo throw when a slave FIFO is
// asked to do what only a master may, or when no port can host a new slave.
constexpr HRESULT kSlaveRefuses = rc::hr(rc::SlaveRefuses);
constexpr HRESULT kNoSlavePort = rc::hr(rc::NoSlavePort);
constexpr uint32_t kMsgRange = rc::MsgRange;    // %1 must be between %2 and %3.
constexpr uint32_t kMsgCountRange = rc::MsgCountRange; // %1 must be at least %2 and less than %3.
constexpr uint32_t kMsgNotNegative = rc::MsgNotLess;
constexpr uint32_t kMsgEncoderPortOne = rc::MsgEncoderUsesPort;

// Formats a number for error text. A whole number below 1e15 in magnitude prints with no decimal
// point (4095 gives "4095"). Any other value goes through std::to_string with its trailing zeros
// cut, so 0.25 gives "0.250000" and then "0.25".
std::u16string num(double v) {
    // The 1e15 bound keeps the cast to int64_t within range.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return plat::toU16(static_cast<int64_t>(v));
    std::string s = std::to_string(v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    return plat::utf8ToUtf16(s);
}

// Throws E_INVALIDARG with the "between" message. Because it never returns, a caller can use it as
// the whole body of an if.
[[noreturn]] void rangeError(const char16_t* name, double lo, double hi) {
    throw ccCOMError(E_INVALIDARG, kMsgRange, name, num(lo), num(hi));
}

// Finds the error context for a mask bit by scanning settingInterfaces. A bit that no listed
// interface carries reports against IVexAcqFifo, so rowPut and brightnessPut always get some
// interface id.
ccErrorContext settingCtx(uint32_t bit, const char16_t* method) {
    for (const vexcore::FifoInterface& f : vexcore::settingInterfaces)
        if (f.maskBit == bit) return {f.iid, method};
    return {&IVexAcqFifo::iid, method};
}

// The error context for an interface known at compile time, which needs no search of the mask
// table.
template <class I>
ccErrorContext ctxOf(const char16_t* method) {
    return {&I::iid, method};
}

// A setting interface's bit in the FIFO's interface mask.
template <class I>
constexpr uint32_t bit = vexcore::settingMaskBit<I>;

// The sync model numbers and the descriptor ids they stand for.
constexpr int32_t kSyncIds[7] = {0x97, 0x98, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0};

// Builds a one-dimensional VT_I4 SAFEARRAY with lower bound 0 and one element per value, so an
// empty vector gives a zero-length array. The caller owns the result, and a failed create throws
// E_OUTOFMEMORY.
SAFEARRAY* intArray(const std::vector<int32_t>& values) {
    SAFEARRAYBOUND b{static_cast<ULONG>(values.size()), 0};
    SAFEARRAY* a = SafeArrayCreate(VT_I4, 1, &b);
    if (!a) throw ccCOMError(E_OUTOFMEMORY);
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
        int32_t v = values[static_cast<size_t>(i)];
        SafeArrayPutElement(a, &i, &v);
    }
    return a;
}

// Copies exactly 256 bytes into a new VT_UI1 array with lower bound 0, so the pointer must reach
// at least 256 bytes. The caller owns the result.
SAFEARRAY* byteArray(const uint8_t* bytes) {
    SAFEARRAYBOUND b{256, 0};
    SAFEARRAY* a = SafeArrayCreate(VT_UI1, 1, &b);
    if (!a) throw ccCOMError(E_OUTOFMEMORY);
    for (LONG i = 0; i < 256; ++i) {
        uint8_t v = bytes[i];
        SafeArrayPutElement(a, &i, &v);
    }
    return a;
}

// A table of 256 entries from what a client passes: bytes as they are;
// other integer types and VARIANT numbers element by element, each 0..255.
std::vector<uint8_t> tableFrom(SAFEARRAY* a) {
    // Size errors reuse the range message with 256 as both ends.
    if (SafeArrayGetDim(a) != 1) throw ccCOMError(E_INVALIDARG, kMsgRange, u"LookupTable size", u"256", u"256");
    // These start values make a failed bound query look like a size of 0 (hi - lo = -1), which the
    // next check rejects.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(a, 1, &lo);
    SafeArrayGetUBound(a, 1, &hi);
    // Only the count is fixed, not the lower bound. Bounds 1..256 pass as well as 0..255. The
    // int64_t subtraction keeps extreme LONG bounds from overflowing.
    if (static_cast<int64_t>(hi) - lo != 255)
        throw ccCOMError(E_INVALIDARG, kMsgRange, u"LookupTable size", u"256", u"256");
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(a, &vt);
    std::vector<uint8_t> out(256);
    for (LONG i = 0; i < 256; ++i) {
        // Elements are addressed from the array's own lower bound, while out is always filled from
        // 0.
        LONG at = lo + i;
        int64_t v = 0;
        switch (vt) {
        case VT_UI1: {
            uint8_t x = 0;
            SafeArrayGetElement(a, &at, &x);
            v = x;
            break;
        }
        case VT_I1: {
            int8_t x = 0;
            SafeArrayGetElement(a, &at, &x);
            v = x;
            break;
        }
        // VT_UI2 elements are read as 16 bits and widened as unsigned, so 0xFFFF counts as 65535
        // and fails the range check as a large value.
        case VT_I2: case VT_UI2: {
            int16_t x = 0;
            SafeArrayGetElement(a, &at, &x);
            v = vt == VT_UI2 ? static_cast<uint16_t>(x) : x;
            break;
        }
        // The four 32-bit kinds share one read. The unsigned ones are widened as unsigned, so
        // 0xFFFFFFFF becomes 4294967295, not -1.
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: {
            int32_t x = 0;
            SafeArrayGetElement(a, &at, &x);
            v = (vt == VT_UI4 || vt == VT_UINT) ? static_cast<uint32_t>(x) : x;
            break;
        }
        // A VT_UI8 value above INT64_MAX reads as negative here and is rejected by the v < 0 test.
        case VT_I8: case VT_UI8: {
            int64_t x = 0;
            SafeArrayGetElement(a, &at, &x);
            v = x;
            break;
        }
        // Each VARIANT element is converted to VT_I4 by VariantChangeType. A string such as "12"
        // can therefore pass, while one that won't convert is reported as a bad entry. The fetched
        // copy is cleared before anything can throw, and n, being VT_I4, needs no clearing.
        case VT_VARIANT: {
            VARIANT x;
            VariantInit(&x);
            SafeArrayGetElement(a, &at, &x);
            VARIANT n;
            VariantInit(&n);
            const HRESULT hr = VariantChangeType(&n, &x, 0, VT_I4);
            VariantClear(&x);
            if (failed(hr)) throw ccCOMError(E_INVALIDARG, kMsgRange, u"LookupTable entry", u"0", u"255");
            v = n.lVal;
            break;
        }
        // Element types not listed above, VT_R8 and VT_BSTR among them, are reported as a bad
        // entry, not as a bad size.
        default: throw ccCOMError(E_INVALIDARG, kMsgRange, u"LookupTable entry", u"0", u"255");
        }
        // The same 0..255 check covers every element type. The first bad element throws, so a
        // caller never gets a partly filled table.
        if (v < 0 || v > 255) throw ccCOMError(E_INVALIDARG, kMsgRange, u"LookupTable entry", u"0", u"255");
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    return out;
}

} // namespace

// Maps a sync model number 0..6 to the built-in descriptor whose id sits at that position in
// kSyncIds. A number out of range, or an id that no built-in has, yields nullptr, which
// put_SyncModel turns into E_INVALIDARG.
const ccSyncModelDesc* syncModelOf(int32_t n) {
    if (n < 0 || n > 6) return nullptr;
    for (size_t i = 0; i < ccSyncProp::kBuiltInCount; ++i)
        if (ccSyncProp::builtIn(i)->id == kSyncIds[n]) return ccSyncProp::builtIn(i);
    return nullptr;
}

// The inverse of syncModelOf. A null descriptor, or one whose id is not in kSyncIds, gives -1, and
// bindSettings then leaves syncModel_ as it was.
int32_t syncModelNumber(const ccSyncModelDesc* desc) {
    for (int32_t n = 0; n < 7; ++n)
        if (desc && desc->id == kSyncIds[n]) return n;
    return -1;
}

// Trigger model numbers 0..4 map to the library's shared models. Any other number gives a null
// handle, which put_TriggerModel rejects.
ccTriggerModelPtrh triggerModelOf(int32_t n) {
    switch (n) {
    case 0: return ccTriggerModel::manualModel();
    case 1: return ccTriggerModel::automaticModel();
    case 2: return ccTriggerModel::semiAutomaticModel();
    case 3: return ccTriggerModel::slaveModel();
    case 4: return ccTriggerModel::freeRunModel();
    default: return ccTriggerModelPtrh();
    }
}

// Built once on first use, as a function-local static, with entry k holding k. It is the table
// bindSettings pushes and the one get_LookupTable returns for a slot never written.
const std::vector<uint8_t>& identityLut() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256);
        for (size_t k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(k);
        return t;
    }();
    return table;
}

// ---- the row pattern ----------------------------------------------------------------------

template <class I, class F>
HRESULT CVexAcqFifo2400d::onBound(const char16_t* method, F&& body) {
    return ccGuard(ctxOf<I>(method), [&] { return body(fifo()); });
}

// Answers from rowCache_ only, without touching the module. Bool rows are cached as doubles, and
// any nonzero value reads as true.
template <class T>
HRESULT CVexAcqFifo2400d::rowGet(int32_t id, T* out) const {
    if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        return cachedGet(out, rowCache_[id] != 0);
    else
        return cachedGet(out, rowCache_[id]);
}
// Explicit instantiations for the three cached row types, so the template body can stay in this
// file.
template HRESULT CVexAcqFifo2400d::rowGet<double>(int32_t, double*) const;
template HRESULT CVexAcqFifo2400d::rowGet<VARIANT_BOOL>(int32_t, VARIANT_BOOL*) const;
template HRESULT CVexAcqFifo2400d::rowGet<int32_t>(int32_t, int32_t*) const;

// Runs only when auto-prepare is on and a FIFO is bound. prepare's result is dropped, so a setter
// still succeeds when preparing fails.
void CVexAcqFifo2400d::prepareIfAuto() {
    if (autoPrepare_ && !fifo_.isNull()) (void)fifo_->prepare(0.0);
}

// Unlike rowGet, this reads the module each call and scales the value to the client's unit,
// truncating toward zero. A read of 0.5 with scale 1000 gives 500.
HRESULT CVexAcqFifo2400d::rowGetLive(int32_t id, const char16_t* method, int32_t* out) {
    if (!out) return E_POINTER;
    const ccSettingRow& r = settingRow(id);
    return ccGuard(settingCtx(r.maskBit, method), [&] {
        *out = static_cast<int32_t>(r.read(fifo().props()) * r.scale);
        return S_OK;
    });
}

// The order is: validate (unless the row checks late), refuse on a slave for master-only rows,
// return early on an unchanged value, validate late, push, prepare, cache, fire. The module gets v
// / r.scale, so with scale 1000 a put of 20 pushes 0.02.
HRESULT CVexAcqFifo2400d::rowPut(int32_t id, double v) {
    const ccSettingRow& r = settingRow(id);
    return ccGuard(settingCtx(r.maskBit, settingPutMethod(id)), [&] {
        auto check = [&] {
            switch (r.check) {
            case ceRowCheck::None: break;
            case ceRowCheck::Range:
                // Written as a negated test so that a NaN also fails.
                if (!(v >= r.lo && v <= r.hi)) rangeError(r.name, r.lo, r.hi);
                break;
            case ceRowCheck::RangeNoText:
                if (!(v >= r.lo && v <= r.hi)) throw ccCOMError(E_INVALIDARG);
                break;
            case ceRowCheck::NonNegative:
                // A NaN fails this test too.
                if (!(v >= 0)) throw ccCOMError(E_INVALIDARG, kMsgNotNegative, r.name, u"0");
                break;
            }
        };
        // Rows that check late accept a put of the value already cached even when it lies outside
        // lo..hi.
        if (!r.checkAfterUnchanged) check();
        ccAcqFifo& f = fifo();
        if (r.offMasterOnly && slave_) throw ccCOMError(kSlaveRefuses);
        // An unchanged value neither reaches the module nor fires an event.
        if (v == rowCache_[id]) return S_OK;
        if (r.checkAfterUnchanged) check();
        // The push comes before the cache update, so a push that throws leaves rowCache_ as the
        // module still has it.
        r.push(f.props(), v / r.scale);
        if (r.prepare) prepareIfAuto();
        rowCache_[id] = v;
        // The event's type follows the row's type. Int and IntLive rows both report as I4,
        // truncating v.
        switch (r.type) {
        case ceRowType::Double: fireChangeR8(r.dispid, v); break;
        case ceRowType::Bool: fireChangeBool(r.dispid, v != 0); break;
        case ceRowType::Int:
        case ceRowType::IntLive: fireChangeI4(r.dispid, static_cast<int32_t>(v)); break;
        }
        return S_OK;
    });
}

// ---- binding ------------------------------------------------------------------------------

void CVexAcqFifo2400d::bindSettings(uint32_t stored, bool push) {
    // Needs a bound FIFO, since fifo_ is dereferenced at once. stored is the group mask a load
    // brought in, and push says whether defaults are written to the module. With push false the
    // caches are refreshed but mask_ ends up as stored.
    ccAcqFifo& f = *fifo_;
    ccAnalogAcqProps& p = f.props();
    ccAcqPropertyQuery* query = f.propertyQuery();
    // With no property query, a load still installs its stored mask, while a push leaves mask_
    // untouched.
    if (!query) {
        if (!push) mask_ = stored;
        return;
    }
    ccAcqPropertyQuery& q = *query;
    auto listed = [&](int32_t c) { return f.settingInfo(c) != nullptr; };
    auto defaultOf = [&](int32_t c) {
        const cc_SettingInfo* i = f.settingInfo(c);
        return i ? i->defaultValue : 0.0;
    };
    // A group a load stored keeps what the load put in its caches.
    auto fresh = [&](uint32_t bit) { return (stored & bit) == 0; };
    uint32_t mask = 0;
    // Every row whose member is offered starts from the member's value.
    for (int32_t id = 0; id < row::count; ++id) {
        const ccSettingRow& r = settingRow(id);
        // The cache holds the client's unit, the module value times scale, which is the inverse of
        // what rowPut pushes.
        if (r.offered(q) && fresh(r.maskBit)) rowCache_[id] = r.read(p) * r.scale;
    }
    if (q.hasContrastBrightnessProp()) {
        // A module reporting zero channels still gets one cache entry per vector.
        const int32_t channels = std::max(1, p.numContrastChannels());
        if (fresh(bit<IVexAcqBrightness>)) {
            // The defaults come from setting info codes 1020 (brightness) and 1019 (contrast). A
            // code with no info gives 0.0.
            const double b = defaultOf(1020), c = defaultOf(1019);
            brightness_.assign(static_cast<size_t>(channels), b);
            contrast_.assign(static_cast<size_t>(channels), c);
            // The push condition sits in the loop test, so without push the caches change but the
            // module is never written. Contrast is set before brightness on each channel.
            for (int32_t ch = 0; ch < channels && push; ++ch) {
                p.setContrast(c, ch);
                p.setBrightness(b, ch);
            }
        }
        mask |= bit<IVexAcqBrightness> | bit<IVexAcqContrast>;
        // The per-channel interfaces are offered only with two or more channels. Three channels,
        // for example, add both bits.
        if (channels > 1) mask |= bit<IVexAcqBrightnessMultiChannel> | bit<IVexAcqContrastMultiChannel>;
    }
    if (q.hasSyncProp()) {
        mask |= bit<IVexAcqSync>;
        const int32_t n = syncModelNumber(p.currentSyncModel());
        // A current model that is not one of the seven numbered ones leaves syncModel_ as it was.
        if (n >= 0 && fresh(bit<IVexAcqSync>)) syncModel_ = n;
    }
    if (q.hasLightProp()) {
        mask |= bit<IVexAcqLight>;
        if (fresh(bit<IVexAcqLight>)) {
            auxLightEnabled_ = false;
            // The light starts off, on port 1 when there is more than one port and on port 0
            // otherwise.
            auxLightPort_ = numPorts_ > 1 ? 1 : 0;
        }
    }
    if (q.hasTriggerProp()) mask |= bit<IVexAcqTrigger>;
    // This reset depends only on the group being fresh, not on whether the module has a trigger
    // property.
    if (fresh(bit<IVexAcqTrigger>)) triggerModel_ = 0;
    if (q.hasHorizAdjustProp()) mask |= bit<IVexAcqHorizontalAdjustment>;
    if (q.hasCtiProp()) mask |= bit<IVexAcqChargeTransferInterval>;
    if (q.hasExposureProp()) mask |= bit<IVexAcqExposure>;
    if (q.hasCustomProp()) {
        mask |= bit<IVexAcqCustomProperties>;
        if (fresh(bit<IVexAcqCustomProperties>)) customProps_ = p.customProperties();
    }
    if (q.hasCameraBandwidthProp()) mask |= bit<IVexAcq1394DCAM>;
    if (q.has8BitInputLutProp()) {
        if (fresh(bit<IVexAcqLookupTable>) && push) {
            try {
                // Index -1 writes the identity table to every table. A BadParams refusal is
                // swallowed so that binding goes on.
                p.setLut(identityLut(), -1);
            } catch (const cc8BitInputLutProp::BadParams&) {
            }
        }
        mask |= bit<IVexAcqLookupTable>;
        // The table count is cached, and get_LookupTable checks indexes against it.
        if (fresh(bit<IVexAcqLookupTable>)) numLookupTables_ = p.lutTables();
    }
    if (q.hasStrobeProp()) {
        mask |= bit<IVexAcqStrobe>;
        // The pulse-duration group also needs setting info 1005 to be listed.
        if (listed(1005)) mask |= bit<IVexAcqStrobePulseDuration>;
    }
    if (q.hasSettlingTimeProp()) mask |= bit<IVexAcqSettlingTime>;
    if (q.hasDigitalCameraControlProp()) mask |= bit<IVexAcqDigitalCameraGain> | bit<IVexAcqMasterClockFrequency>;
    if (q.hasRoiProp()) {
        mask |= bit<IVexAcqROI>;
        if (fresh(bit<IVexAcqROI>)) {
            const ccPelRect& r = p.roi();
            roi_[0] = r.left();
            roi_[1] = r.top();
            // Width and height come from the rect's edges. Left 10 and right 650 give a width of
            // 640.
            roi_[2] = r.right() - r.left();
            roi_[3] = r.bottom() - r.top();
            // Any nonzero module mode is cached as 1.
            roiMode_ = p.roiMode() != 0 ? 1 : 0;
        }
    }
    if (q.hasOffsetClampProp()) mask |= bit<IVexAcqOffsetClamp>;
    if (q.hasSampleProp()) {
        mask |= bit<IVexAcqSample>;
        if (fresh(bit<IVexAcqSample>)) {
            sampleX_ = p.sampleX();
            sampleY_ = p.sampleY();
        }
    }
    if (q.hasReadoutDirectionProp()) mask |= bit<IVexAcqReadoutDirection>;
    if (q.hasTriggerFilterProp()) mask |= bit<IVexAcqTriggerFilter>;
    if (q.hasStrobeDelayProp()) mask |= bit<IVexAcqStrobeDelay>;
    // This group depends on setting info 9008 being listed, not on a query method.
    if (listed(9008)) mask |= bit<IVexAcqSimultaneous>;
    if (q.hasCdcCameraCalibrationProp()) mask |= bit<IVexAcqCameraCalibration>;
    if (q.hasLineScanProps()) {
        if (fresh(bit<IVexAcqLineScan>)) {
            encoderPort_ = p.encoderPort();
            steps_ = p.stepsPerLine();
            sixteenths_ = p.stepsPerLineSixteenths();
            if (push) {
                triggerFromEncoder_ = true;
                // The pair (1, 0) is the one put_TriggerFromEncoder passes when the encoder port
                // is 0. The row cache is set by hand, since push does not run through rowPut.
                p.setTriggerFromEncoder(1, 0);
                rowCache_[row::ResetCounterOnHardwareTrigger] = 1;
                p.setResetCounterOnHardwareTrigger(true);
            }
        }
        mask |= bit<IVexAcqLineScan>;
    }
    // Only a push installs the computed mask. A load keeps the mask it stored, even though the
    // caches of its unstored groups were refreshed above.
    mask_ = push ? mask : stored;
}

// ---- brightness and contrast ------------------------------------------------------------------

HRESULT CVexAcqFifo2400d::brightnessPut(bool isContrast, int32_t channel, double v, bool every) {
    // every selects the single-value interfaces, which set all channels. Otherwise one channel is
    // set through the multichannel interface. The group and method name only shape the error
    // context.
    const uint32_t group = every ? (isContrast ? bit<IVexAcqContrast> : bit<IVexAcqBrightness>)
                                 : (isContrast ? bit<IVexAcqContrastMultiChannel> : bit<IVexAcqBrightnessMultiChannel>);
    const char16_t* method = every ? (isContrast ? u"put_Contrast" : u"put_Brightness")
                                   : (isContrast ? u"put_ContrastMultiChannel" : u"put_BrightnessMultiChannel");
    return ccGuard(settingCtx(group, method), [&] {
        std::vector<double>& cache = isContrast ? contrast_ : brightness_;
        // The index must be 0..2 whatever the module's channel count. It is checked before the
        // value.
        if (!every && (channel < 0 || channel > 2)) rangeError(u"Index", 0, 2);
        // Values must lie in 0..1. The negated test rejects NaN as well.
        if (!(v >= 0 && v <= 1)) rangeError(isContrast ? u"Contrast" : u"Brightness", 0, 1);
        ccAnalogAcqProps& p = fifo().props();
        const int32_t channels = std::max(1, p.numContrastChannels());
        // The cache grows with zeros to the module's channel count and never shrinks.
        if (cache.size() < static_cast<size_t>(channels)) cache.resize(static_cast<size_t>(channels), 0.0);
        const size_t at = every ? 0 : static_cast<size_t>(channel);
        // With every, only channel 0's cached value is compared, so a put equal to channel 0
        // returns at once even if other channels hold other values.
        if (at < cache.size() && cache[at] == v) return S_OK;
        // Every channel is pushed before anything is cached: a refusal leaves
        // the cache as the module has it.
        if (every) {
            for (int32_t ch = 0; ch < channels; ++ch) isContrast ? p.setContrast(v, ch) : p.setBrightness(v, ch);
        } else {
            isContrast ? p.setContrast(v, channel) : p.setBrightness(v, channel);
        }
        prepareIfAuto();
        if (every)
            std::fill(cache.begin(), cache.end(), v);
        else
            cache[at] = v;
        // The all-channel puts send the new value with the event, while the per-channel puts fire
        // a change with no value.
        if (every)
            fireChangeR8(isContrast ? dispid::Contrast : dispid::Brightness, v);
        else
            fireChange(isContrast ? dispid::ContrastMultiChannel : dispid::BrightnessMultiChannel);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_Brightness(double* v) {
    // An empty cache, as before any binding, reads as 0.0.
    return cachedGet(v, brightness_.empty() ? 0.0 : brightness_[0]);
}
HRESULT CVexAcqFifo2400d::put_Brightness(double v) { return brightnessPut(false, 0, v, true); }
HRESULT CVexAcqFifo2400d::get_Contrast(double* v) { return cachedGet(v, contrast_.empty() ? 0.0 : contrast_[0]); }
HRESULT CVexAcqFifo2400d::put_Contrast(double v) { return brightnessPut(true, 0, v, true); }

// Indexes 0..2 pass even beyond the cache's size. Those read as 0.0.
HRESULT CVexAcqFifo2400d::get_BrightnessMultiChannel(int32_t index, double* v) {
    if (!v) return E_POINTER;
    return ccGuard(ctxOf<IVexAcqBrightnessMultiChannel>(u"get_BrightnessMultiChannel"), [&] {
        if (index < 0 || index > 2) rangeError(u"Index", 0, 2);
        *v = static_cast<size_t>(index) < brightness_.size() ? brightness_[static_cast<size_t>(index)] : 0.0;
        return S_OK;
    });
}
HRESULT CVexAcqFifo2400d::put_BrightnessMultiChannel(int32_t index, double v) {
    return brightnessPut(false, index, v, false);
}
HRESULT CVexAcqFifo2400d::get_ContrastMultiChannel(int32_t index, double* v) {
    if (!v) return E_POINTER;
    return ccGuard(ctxOf<IVexAcqContrastMultiChannel>(u"get_ContrastMultiChannel"), [&] {
        if (index < 0 || index > 2) rangeError(u"Index", 0, 2);
        *v = static_cast<size_t>(index) < contrast_.size() ? contrast_[static_cast<size_t>(index)] : 0.0;
        return S_OK;
    });
}
HRESULT CVexAcqFifo2400d::put_ContrastMultiChannel(int32_t index, double v) {
    return brightnessPut(true, index, v, false);
}
// The count comes live from the module, without the floor of one that bindSettings applies, and is
// 0 with no bound FIFO.
HRESULT CVexAcqFifo2400d::get_NumBrightnessChannels(int32_t* count) {
    if (!count) return E_POINTER;
    *count = fifo_.isNull() ? 0 : fifo_->props().numContrastChannels();
    return S_OK;
}
HRESULT CVexAcqFifo2400d::get_NumContrastChannels(int32_t* count) { return get_NumBrightnessChannels(count); }

// ---- sync, light, trigger -----------------------------------------------------------------------

HRESULT CVexAcqFifo2400d::get_SyncModel(int32_t* model) { return cachedGet(model, syncModel_); }

// The unchanged test comes first, so a put of the current number succeeds without a descriptor
// lookup. The cache changes only after setSyncModel returns.
HRESULT CVexAcqFifo2400d::put_SyncModel(int32_t n) {
    return onBound<IVexAcqSync>(u"put_SyncModel", [&](ccAcqFifo& f) {
        if (n == syncModel_) return S_OK;
        const ccSyncModelDesc* desc = syncModelOf(n);
        if (!desc) throw ccCOMError(E_INVALIDARG);
        f.props().setSyncModel(desc);
        took(syncModel_, n, dispid::SyncModel);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_AuxLightEnabled(VARIANT_BOOL* on) { return cachedGet(on, auxLightEnabled_); }

// Enabling gives the module the cached port and then the cached AuxLightPower row value. Disabling
// zeroes the power before clearing the port to -1, so the module holds a port only while the light
// is on.
HRESULT CVexAcqFifo2400d::put_AuxLightEnabled(VARIANT_BOOL on) {
    return onBound<IVexAcqLight>(u"put_AuxLightEnabled", [&](ccAcqFifo& f) {
        if ((on != 0) == auxLightEnabled_) return S_OK;
        ccAnalogAcqProps& p = f.props();
        if (on) {
            p.setAuxLightPort(auxLightPort_);
            p.setAuxLightPower(rowCache_[row::AuxLightPower]);
        } else {
            p.setAuxLightPower(0);
            p.setAuxLightPort(-1);
        }
        took(auxLightEnabled_, on != 0, dispid::AuxLightEnabled);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_AuxLightPort(int32_t* port) { return cachedGet(port, auxLightPort_); }

// The range is 0..numPorts_-1 (0..3 with four ports) and is checked before the unchanged test.
// While the light is off only the cache changes, and put_AuxLightEnabled hands that port over on
// the next enable.
HRESULT CVexAcqFifo2400d::put_AuxLightPort(int32_t port) {
    return onBound<IVexAcqLight>(u"put_AuxLightPort", [&](ccAcqFifo& f) {
        if (port < 0 || port >= numPorts_) rangeError(u"AuxLightPort", 0, numPorts_ - 1);
        if (port == auxLightPort_) return S_OK;
        if (auxLightEnabled_) {
            f.props().setAuxLightPort(port);
            prepareIfAuto();
        }
        auxLightPort_ = port;
        fireChangeI4(dispid::AuxLightPort, port);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_TriggerModel(int32_t* model) { return cachedGet(model, triggerModel_); }

// The slave refusal and the model check both come before the unchanged test, so a slave is refused
// even a put of its current model.
HRESULT CVexAcqFifo2400d::put_TriggerModel(int32_t n) {
    return onBound<IVexAcqTrigger>(u"put_TriggerModel", [&](ccAcqFifo& f) {
        if (slave_) throw ccCOMError(kSlaveRefuses);
        // 3 (Slave) is made by CreateSlaveAcqFifo only.
        const ccTriggerModelPtrh model = n == 3 ? ccTriggerModelPtrh() : triggerModelOf(n);
        if (model.isNull()) throw ccCOMError(E_INVALIDARG);
        if (n == triggerModel_) return S_OK;
        f.trigger().setModel(model);
        triggerModel_ = n;
        // The acquisition bookkeeping starts again, as after a flush.
        {
            // Every ticket issued so far now counts as completed, and saved results are dropped.
            // The lock keeps this consistent with whatever hands out and completes tickets under
            // tickets_.
            std::lock_guard g(tickets_);
            saved_.clear();
            lastCompleted_ = nextTicket_ - 1;
        }
        callbacks_->reset();
        fireChangeI4(dispid::TriggerModel, n);
        return S_OK;
    });
}

// ---- exposure, lookup tables, strobe ------------------------------------------------------------

HRESULT CVexAcqFifo2400d::get_MinExposure(double* ms) {
    // The module's minimum for setting info 1000 is scaled by 1000. A minimum of 0.00002 reports
    // 0.02. With no FIFO or no info the result is 0.
    if (!ms) return E_POINTER;
    const cc_SettingInfo* i = fifo_.isNull() ? nullptr : fifo_->settingInfo(1000);
    *ms = i ? i->minimum * 1000.0 : 0.0;
    return S_OK;
}

HRESULT CVexAcqFifo2400d::get_NumLookupTables(int32_t* count) { return cachedGet(count, numLookupTables_); }

HRESULT CVexAcqFifo2400d::get_LookupTable(int32_t index, SAFEARRAY** table) {
    if (!table) return E_POINTER;
    *table = nullptr;
    return ccGuard(ctxOf<IVexAcqLookupTable>(u"get_LookupTable"), [&] {
        // The index must be below both the cached table count and 3, the number of slots. A slot
        // never written returns a fresh identity table. The caller owns the array.
        if (index < 0 || index >= numLookupTables_ || index > 2) rangeError(u"Index", 0, numLookupTables_ - 1);
        const std::vector<uint8_t>& t = lookupTables_[index];
        if (!t.empty()) {
            *table = byteArray(t.data());
        } else {
            *table = byteArray(identityLut().data());
        }
        return S_OK;
    });
}

// Index -1 means every table. The client's array is converted and checked in full before the
// module is touched. The index range uses the module's live table count.
HRESULT CVexAcqFifo2400d::put_LookupTable(int32_t i, SAFEARRAY* a) {
    return onBound<IVexAcqLookupTable>(u"put_LookupTable", [&](ccAcqFifo& f) {
        if (!a) throw ccCOMError(E_POINTER);
        const std::vector<uint8_t> bytes = tableFrom(a);
        ccAnalogAcqProps& p = f.props();
        const int32_t n = p.lutTables();
        if (i < -1 || i >= n) rangeError(u"Index", 0, n - 1);
        // The module gets the table for each matching index below both 3 and its count.
        for (int32_t t = 0; t < 3 && t < n; ++t)
            if (i == -1 || i == t) p.setLut(bytes, t);
        prepareIfAuto();
        bool copied = false;
        // The cache loop runs over all three slots, so with -1 even slots at or above the module's
        // count are cached.
        for (int32_t t = 0; t < 3; ++t) {
            if (!(i == -1 || i == t)) continue;
            // A slot counts as unchanged only when both the source array pointer and the bytes
            // match. The event fires only if some slot changed. The pointer is kept for this
            // comparison only.
            if (lookupSources_[t] == a && lookupTables_[t] == bytes) continue;
            lookupTables_[t] = bytes;
            lookupSources_[t] = a;
            copied = true;
        }
        if (copied) fireChange(dispid::LookupTable);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_StrobeEnabledSupported(VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = (!fifo_.isNull() && fifo_->settingInfo(1004)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---- region of interest ---------------------------------------------------------------------

void CVexAcqFifo2400d::roiChanged() {
    // Three changes inside one suspension: sinks get one change, DISPID -1.
    SuspendEventDelivery();
    for (DISPID id : dispid::ROIChangeGroup) fireChangeI4(id, -1);
    ResumeAndFireEvent();
}

HRESULT CVexAcqFifo2400d::GetROIXYWidthHeight(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    // Null out-parameters are skipped. The values come from the cache, so no bound FIFO is needed.
    if (x) *x = roi_[0];
    if (y) *y = roi_[1];
    if (width) *width = roi_[2];
    if (height) *height = roi_[3];
    return S_OK;
}

HRESULT CVexAcqFifo2400d::SetROIXYWidthHeight(int32_t x, int32_t y, int32_t width, int32_t height) {
    return ccGuard(ctxOf<IVexAcqROI>(u"SetROIXYWidthHeight"), [&] {
        // Only a negative origin or an empty size is refused here. Upper limits are left to
        // setRoi, and the cache changes only after it succeeds.
        if (x < 0 || y < 0 || width < 1 || height < 1) throw ccCOMError(E_INVALIDARG);
        fifo().props().setRoi(ccPelRect::fromOriginSize(x, y, width, height));
        prepareIfAuto();
        roi_[0] = x;
        roi_[1] = y;
        roi_[2] = width;
        roi_[3] = height;
        roiChanged();
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_ROIMode(int32_t* mode) { return cachedGet(mode, roiMode_); }

HRESULT CVexAcqFifo2400d::put_ROIMode(int32_t mode) {
    return onBound<IVexAcqROI>(u"put_ROIMode", [&](ccAcqFifo& f) {
        // The module gets 0 or 1, but roiMode_ keeps the number as given, so a put of 5 sends 1
        // and caches 5. There is no unchanged test, so every put fires.
        f.props().setRoiMode(mode != 0 ? 1 : 0);
        prepareIfAuto();
        roiMode_ = mode;
        roiChanged();
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::IsROIModeSupported(int32_t mode, VARIANT_BOOL* supported) {
    // A null out-parameter returns S_OK, not E_POINTER.
    if (!supported) return S_OK;
    return ccGuard(ctxOf<IVexAcqROI>(u"IsROIModeSupported"), [&] {
        *supported = VARIANT_FALSE;
        // With no FIFO, or no ROI property, the answer stays VARIANT_FALSE.
        if (fifo_.isNull()) return S_OK;
        ccAcqPropertyQuery* q = fifo_->propertyQuery();
        if (!q || !q->hasRoiProp()) return S_OK;
        *supported = fifo_->impl().isROIModeSupported(mode != 0 ? 1 : 0) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

// ---- master and slaves ------------------------------------------------------------------------

std::mutex& CVexAcqFifo2400d::masterLinksLock() {
    // One mutex is shared by every instance, so a master and its slaves agree on one lock.
    static std::mutex m; // the slaves' links to their masters
    return m;
}

CVexAcqFifo2400d* CVexAcqFifo2400d::fromInterface(IVexAcqFifo* fifo) {
    // A plain downcast through the dispatch base, so the interface must belong to a
    // CVexAcqFifo2400d.
    return static_cast<CVexAcqFifo2400d*>(static_cast<ccDelegateDispatch<CVexAcqFifo2400d, IVexAcqFifo>*>(fifo));
}

void CVexAcqFifo2400d::releaseSlaves() {
    std::lock_guard g(masterLinksLock());
    // Each slave's master_ is cleared under the links lock, so a later get_Master on that slave
    // returns null. slaves_ itself is left as it is.
    for (ComPtr<IVexAcqFifo>& s : slaves_) fromInterface(s.get())->master_ = nullptr;
}

HRESULT CVexAcqFifo2400d::CreateSlaveAcqFifo(VARIANT_BOOL autoPrepare, IVexAcqFifo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Makes a new FIFO on the same board and format, sets its trigger to the slave model, copies
    // this FIFO's exposure when both have that group, and then searches for a camera port. The
    // search starts after this FIFO's port and wraps: with four ports and port_ 2 it tries 3, 0
    // and 1.
    return onBound<IVexAcqSimultaneous>(u"CreateSlaveAcqFifo", [&](ccAcqFifo& f) {
        if (slave_) throw ccCOMError(kSlaveRefuses);
        ComPtr<IVexFrameGrabber> board = board_.as<IVexFrameGrabber>();
        if (!board) throw ccCOMError(E_UNEXPECTED);
        ComPtr<IVexAcqFifo> made;
        ComBstr format(format_);
        HRESULT hr = board->CreateAcqFifo(format.get(), 1, 0, VARIANT_FALSE, made.put());
        // The board's failure code reaches the client unchanged.
        if (failed(hr)) throw ccCOMError(hr, 0, {}, {}, {}, true);
        CVexAcqFifo2400d* s = fromInterface(made.get());
        ccAcqFifo& sf = s->fifo();
        sf.trigger().setModel(ccTriggerModel::slaveModel());
        if (s->hasSetting<bit<IVexAcqExposure>>() && hasSetting<bit<IVexAcqExposure>>()) {
            hr = s->put_Exposure(rowCache_[row::Exposure]);
            if (failed(hr)) throw ccCOMError(hr, 0, {}, {}, {}, true);
        }
        ccAcqPropertyQuery* q = sf.propertyQuery();
        // Without a camera-port property on the new FIFO, or with a single port, no port is tried
        // and the call ends with kNoSlavePort.
        if (q && q->hasCameraPortProp() && numPorts_ > 1) {
            for (int32_t step = 1; step < numPorts_; ++step) {
                const int32_t p = (port_ + step) % numPorts_;
                try {
                    sf.props().setCameraPort(p);
                } catch (const ccException&) {
                    continue; // that port's camera cannot take the format
                }
                // A candidate passes only if its port takes the format, its trigger can follow
                // this FIFO, and the new FIFO is then ready to prepare. Otherwise the next port is
                // tried.
                if (!sf.trigger().canBeSlaveOf(&f)) continue;
                sf.trigger().setMaster(&f);
                if (!sf.readyToPrepare(nullptr)) continue;
                s->port_ = p;
                s->triggerModel_ = 3;
                s->slave_ = true;
                s->callbacks_->setSlave(true);
                s->autoPrepare_ = autoPrepare != 0;
                {
                    std::lock_guard g(masterLinksLock());
                    s->master_ = this; // a weak link: the master holds its slaves
                }
                {
                    // Both ticket locks are taken, the master's first, and the slave starts
                    // numbering where the master is.
                    std::lock_guard g(tickets_);
                    std::lock_guard g2(s->tickets_);
                    s->nextTicket_ = nextTicket_;
                }
                if (s->autoPrepare_) (void)sf.prepare(0.0);
                {
                    std::lock_guard g(masterLinksLock());
                    // slaves_ changes under the links lock, since get_Slaves and releaseSlaves
                    // read it under that lock.
                    slaves_.push_back(made);
                }
                *out = made.detach();
                fireChange(dispid::Slaves);
                return S_OK;
            }
        }
        throw ccCOMError(kNoSlavePort);
    });
}

HRESULT CVexAcqFifo2400d::get_Master(IVexAcqFifo** master) {
    if (!master) return E_POINTER;
    *master = nullptr;
    std::lock_guard g(masterLinksLock());
    // tryInternalAddRef under the links lock means a master already on its way out yields null,
    // not a dangling pointer. A pointer returned here carries the added reference.
    if (master_ && master_->tryInternalAddRef()) *master = static_cast<IVexAcqFifo*>(master_);
    return S_OK;
}

HRESULT CVexAcqFifo2400d::get_Slaves(SAFEARRAY** slaves) {
    if (!slaves) return E_POINTER;
    *slaves = nullptr;
    return ccGuard(ctxOf<IVexAcqSimultaneous>(u"get_Slaves"), [&] {
        // Only a master lists slaves.
        if (slave_) throw ccCOMError(kSlaveRefuses);
        std::vector<ComPtr<IVexAcqFifo>> list;
        {
            std::lock_guard g(masterLinksLock());
            // The list is copied under the lock and the array is built outside it.
            // SafeArrayPutElement on a VT_DISPATCH array AddRefs each element, so the array holds
            // its own references.
            list = slaves_;
        }
        SAFEARRAYBOUND b{static_cast<ULONG>(list.size()), 0};
        SAFEARRAY* a = SafeArrayCreate(VT_DISPATCH, 1, &b);
        if (!a) throw ccCOMError(E_OUTOFMEMORY);
        for (LONG i = 0; i < static_cast<LONG>(list.size()); ++i)
            SafeArrayPutElement(a, &i, fromInterface(list[static_cast<size_t>(i)].get())->dispatchPart());
        *slaves = a;
        return S_OK;
    });
}

// ---- sampling -----------------------------------------------------------------------------------

HRESULT CVexAcqFifo2400d::get_SampleX(int32_t* v) { return cachedGet(v, sampleX_); }
HRESULT CVexAcqFifo2400d::get_SampleY(int32_t* v) { return cachedGet(v, sampleY_); }

// Sampling is locked when setting info 9012 is absent. The value list from code 9011 is checked
// before the unchanged test. When locked, every put goes to setSampleX and both caches take the
// value: put_SampleY(2) calls setSampleX(2) and caches 2 for X and Y alike.
void CVexAcqFifo2400d::samplePut(bool isY, int32_t v) {
    ccAcqFifo& f = fifo();
    const bool locked = f.settingInfo(9012) == nullptr;
    // Without a value list (no code 9011) the library member checks alone.
    if (f.settingInfo(9011)) {
        const std::vector<int32_t>& values = f.impl().sampleValues();
        if (std::find(values.begin(), values.end(), v) == values.end()) throw ccCOMError(E_INVALIDARG);
    }
    if (v == (isY ? sampleY_ : sampleX_)) return;
    ccAnalogAcqProps& p = f.props();
    if (!isY || locked)
        p.setSampleX(v);
    else
        p.setSampleY(v);
    prepareIfAuto();
    (isY ? sampleY_ : sampleX_) = v;
    if (locked) {
        sampleX_ = sampleY_ = v;
        // A locked change touches both members, so one SeveralChanged event fires instead of one
        // per member.
        fireChange(dispid::SeveralChanged, 2);
    } else {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = v;
        fireChange(isY ? dispid::SampleY : dispid::SampleX, value, 2); // a sampling change
    }
}

HRESULT CVexAcqFifo2400d::put_SampleX(int32_t v) {
    return ccGuard(ctxOf<IVexAcqSample>(u"put_SampleX"), [&] {
        // The ccGuard wrapper turns any throw from samplePut into an HRESULT under IVexAcqSample.
        samplePut(false, v);
        return S_OK;
    });
}
HRESULT CVexAcqFifo2400d::put_SampleY(int32_t v) {
    return ccGuard(ctxOf<IVexAcqSample>(u"put_SampleY"), [&] {
        samplePut(true, v);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_SupportedSampleXValues(SAFEARRAY** values) {
    if (!values) return E_POINTER;
    *values = nullptr;
    return onBound<IVexAcqSample>(u"get_SupportedSampleXValues", [&](ccAcqFifo& f) {
        static const std::vector<int32_t> none;
        *values = intArray(f.settingInfo(9011) ? f.impl().sampleValues() : none);
        return S_OK;
    });
}
HRESULT CVexAcqFifo2400d::get_SupportedSampleYValues(SAFEARRAY** values) {
    return get_SupportedSampleXValues(values); // one list: the module's
}
HRESULT CVexAcqFifo2400d::get_SampleValuesLocked(VARIANT_BOOL* locked) {
    return boundGet<IVexAcqSample>(u"get_SampleValuesLocked", locked, [](ccAcqFifo& f) {
        // The same test samplePut uses: the values are locked when setting info 9012 is absent.
        return f.settingInfo(9012) == nullptr ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

// ---- line scan ----------------------------------------------------------------------------------

HRESULT CVexAcqFifo2400d::get_CurrentEncoderCount(int32_t* count) {
    return boundGet<IVexAcqLineScan>(u"get_CurrentEncoderCount", count,
                                     [](ccAcqFifo& f) { return f.props().encoderCount(); });
}

HRESULT CVexAcqFifo2400d::get_TriggerFromEncoder(VARIANT_BOOL* on) { return cachedGet(on, triggerFromEncoder_); }

HRESULT CVexAcqFifo2400d::put_TriggerFromEncoder(VARIANT_BOOL on) {
    return onBound<IVexAcqLineScan>(u"put_TriggerFromEncoder", [&](ccAcqFifo& f) {
        if ((on != 0) == triggerFromEncoder_) return S_OK;
        ccAnalogAcqProps& p = f.props();
        // The pair pushed depends on the cached encoder port: off gives (0, 0), port 0 gives (1,
        // 0), and any other port gives (0, 1). put_EncoderPort does not push the pair again.
        if (!on)
            p.setTriggerFromEncoder(0, 0);
        else if (encoderPort_ != 0)
            p.setTriggerFromEncoder(0, 1);
        else
            p.setTriggerFromEncoder(1, 0);
        took(triggerFromEncoder_, on != 0, dispid::TriggerFromEncoder);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_NumEncoderPorts(int32_t* count) {
    return boundGet<IVexAcqLineScan>(u"get_NumEncoderPorts", count,
                                     [](ccAcqFifo& f) { return f.props().numEncoderPorts(); });
}

HRESULT CVexAcqFifo2400d::get_EncoderPort(int32_t* port) { return cachedGet(port, encoderPort_); }

HRESULT CVexAcqFifo2400d::put_EncoderPort(int32_t port) {
    return onBound<IVexAcqLineScan>(u"put_EncoderPort", [&](ccAcqFifo& f) {
        const int32_t n = f.props().numEncoderPorts();
        // Ports run from 0 to n-1, and the message reads "at least 0 and less than n". Port 1 is
        // refused while this FIFO's camera port is 0. Both checks come before the unchanged test.
        if (port < 0 || port >= n) throw ccCOMError(E_INVALIDARG, kMsgCountRange, u"EncoderPort", u"0", plat::toU16(n));
        if (port == 1 && port_ == 0) throw ccCOMError(E_INVALIDARG, kMsgEncoderPortOne);
        if (port == encoderPort_) return S_OK;
        f.props().setEncoderPort(port);
        took(encoderPort_, port, dispid::EncoderPort);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::GetStepsPerLine(int32_t* steps, int32_t* sixteenths) {
    // Null out-parameters are skipped, and the values come from the cache.
    if (steps) *steps = steps_;
    if (sixteenths) *sixteenths = sixteenths_;
    return S_OK;
}

HRESULT CVexAcqFifo2400d::SetStepsPerLine(int32_t steps, int32_t sixteenths) {
    return onBound<IVexAcqLineScan>(u"SetStepsPerLine", [&](ccAcqFifo& f) {
        // The unchanged test comes before the range checks, so a put of the cached pair always
        // succeeds. Steps run from 1 to 4095 and sixteenths from 0 to 15, so (10, 8) passes.
        if (steps == steps_ && sixteenths == sixteenths_) return S_OK;
        if (steps < 1 || steps > 4095) rangeError(u"StepsPerLine", 1, 4095);
        if (sixteenths < 0 || sixteenths > 15) rangeError(u"Step16thsPerLine", 0, 15);
        f.props().setStepsPerLine(steps, sixteenths);
        prepareIfAuto();
        steps_ = steps;
        sixteenths_ = sixteenths;
        fireChangeI4(dispid::SetStepsPerLine, -1);
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::ResetCounter() {
    return onBound<IVexAcqLineScan>(u"ResetCounter", [&](ccAcqFifo& f) {
        // Nothing is cached or fired here. The count is read live through get_CurrentEncoderCount.
        f.props().resetEncoderCount();
        return S_OK;
    });
}

// ---- custom properties ------------------------------------------------------------------------

HRESULT CVexAcqFifo2400d::get_CustomPropsAsString(BSTR* text) {
    if (!text) return E_POINTER;
    *text = allocBstr(customProps_);
    // A null BSTR is success only when the cached text is empty. Otherwise it reports
    // E_OUTOFMEMORY.
    return *text || customProps_.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexAcqFifo2400d::put_CustomPropsAsString(BSTR text) {
    return onBound<IVexAcqCustomProperties>(u"put_CustomPropsAsString", [&](ccAcqFifo& f) {
        // The text is copied before the module sees it, and customProps_ changes only after
        // setCustomProperties returns. There is no unchanged test, so every put prepares and
        // fires.
        const std::u16string given(bstrView(text));
        f.props().setCustomProperties(given);
        prepareIfAuto();
        customProps_ = given;
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = text; // borrowed: the change copies what it keeps
        // v is never passed to VariantClear, which would free the caller's string.
        fireChange(dispid::CustomPropsAsString, v);
        return S_OK;
    });
}

} // namespace vexauto
