// The FIFO's persistence: its named values in one fixed order (the key table
// below, the same in both directions), the re-creation of the library FIFO
// when loading, PostLoad, and HasChanged.
#include <algorithm>
#include <string>

#include "acq/board/board_classes.h"
#include "acq/board/link_device.h"
#include "acq/fifo/trigger_model.h"
#include "acq/vidfmt/video_format.h"
#include "automation/board/board.h"
#include "automation/fifo/acq_fifo.h"
#include "automation/fifo/setting_models.h"
#include "core/persist/archive_object.h"
#include "platform/com/base/safearray.h"
#include "platform/com/error/error_info.h"
#include "automation/base/acquisition_pool.h"
#include "std/except/acq_errors.h"
#include "std/pelbuf/pel_rect.h"
#include "vexcore/coordspace.h"

namespace vexauto {

namespace {

constexpr uint32_t kMsgObjectNotLoaded = rc::MsgObjectNotLoaded;
// The lookup tables' names: identity flags and copies of tables 0, 1, 2.
const char16_t* const kIdentityNames[3] = {u"IsIdentityLUT", u"IsIdentityOddLUT", u"IsIdentityThirdLUT"};
const char16_t* const kTableNames[3] = {u"LookupTable", u"OddLookupTable", u"ThirdLookupTable"};

// Appends the decimal index to the stem by widening each digit character, e.g. numbered(u"Slave",
// 12) gives u"Slave12".
std::u16string numbered(const char16_t* stem, size_t i) {
    const std::string d = std::to_string(i);
    return std::u16string(stem) + std::u16string(d.begin(), d.end());
}

// A typed archive call on a name; a failure ends the pass.
void check(HRESULT hr) {
    // Throws a ccCOMError carrying hr, so one failed archive call leaves the whole pass; during a
    // load, loadPersist's catch then puts the fields back.
    if (failed(hr)) throw ccCOMError(hr, 0, {}, {}, {}, true);
}

} // namespace

// One entry of the stored form. A plain entry is an archive type and a
// field (a setting row's cache, or a member); the special entries walk
// several names.
enum class PersistKind : uint8_t { I4, R8, Bool, Str, Tree, Taps, Luts, MasterSlaves };

// A typed pointer to the value a plain key reads or writes; type tells persistField how to cast p.
struct FieldRef {
    enum { Int, Dbl, Flag, Text } type;
    void* p;
};

struct CVexAcqFifo2400d::PersistKey {
    const char16_t* name;
    PersistKind kind;
    uint32_t bit;     // 0: always
    int32_t rowId;    // a setting row's cache, or -1
    // Returns the member's FieldRef for a given FIFO; null for row keys and for the special kinds.
    FieldRef (*field)(CVexAcqFifo2400d&);
    // When set, a load writes loadDefault into the field before reading, so a missing key leaves
    // the default rather than the current value.
    bool hasLoadDefault;
    double loadDefault;
};

namespace {
// A setting interface's bit in the FIFO's interface mask.
template <class I>
constexpr uint32_t bit = vexcore::settingMaskBit<I>;

// The stored kind of a setting row's value.
PersistKind rowKind(ceRowType t) {
    switch (t) {
    case ceRowType::Double: return PersistKind::R8;
    case ceRowType::Bool: return PersistKind::Bool;
    default: return PersistKind::I4;
    }
}
} // namespace

// One static table shared by the save pass, the load pass and pushStored, each walking it front to
// back. In the load pass, Interfaces comes before every masked key, so the stored mask decides
// which masked keys are read. pushStored applies some grouped values once, at the key named
// Brightness, ROIMode or SampleY.
const CVexAcqFifo2400d::PersistKey* CVexAcqFifo2400d::persistKeys(size_t* count) {
    using K = PersistKind;
    using S = CVexAcqFifo2400d;
// A member of the FIFO; a setting row by its key, kind and interface (from
// the setting table), with a value a load takes when the key is missing.
#define VEXFIFO_FIELD_OF(type, member) [](S& f) { return FieldRef{FieldRef::type, &f.member}; }
// Row keys take their name, stored kind and interface bit from the setting table, and point at
// rowCache_[id] instead of a field function.
#define VEXFIFO_ROW_KEY_WITH(id, hasDefault, value)                                                           \
    {settingRow(row::id).key, rowKind(settingRow(row::id).type), settingRow(row::id).maskBit, row::id, nullptr, \
     hasDefault, value}
#define VEXFIFO_ROW_KEY(id) VEXFIFO_ROW_KEY_WITH(id, false, 0)
#define VEXFIFO_ROW_KEY_DEFAULT(id, value) VEXFIFO_ROW_KEY_WITH(id, true, value)
    // PixelFormat's load default of -2 is the value stageRebind replaces with one derived from the
    // library FIFO. ROIMode and UseSingleChannel default to 0 when missing.
    static const PersistKey keys[] = {
        {u"Index", K::I4, 0, -1, VEXFIFO_FIELD_OF(Int, boardPosition_), false, 0},
        {u"VideoFormat", K::Str, 0, -1, VEXFIFO_FIELD_OF(Text, format_), false, 0},
        {u"CameraPort", K::I4, 0, -1, VEXFIFO_FIELD_OF(Int, port_), false, 0},
        {u"SelectedSpaceName", K::Str, 0, -1, VEXFIFO_FIELD_OF(Text, spaceName_), false, 0},
        {u"CoordinateSpaceTree", K::Tree, 0, -1, nullptr, false, 0},
        {u"Timeout", K::R8, 0, -1, VEXFIFO_FIELD_OF(Dbl, timeoutMs_), false, 0},
        {u"TimeoutEnabled", K::Bool, 0, -1, VEXFIFO_FIELD_OF(Flag, timeoutEnabled_), false, 0},
        {u"AutoPrepareEnabled", K::Bool, 0, -1, VEXFIFO_FIELD_OF(Flag, autoPrepare_), false, 0},
        {u"Interfaces", K::I4, 0, -1, VEXFIFO_FIELD_OF(Int, mask_), false, 0},
        {u"UGain", K::R8, 0, -1, VEXFIFO_FIELD_OF(Dbl, uGain_), false, 0},
        {u"VGain", K::R8, 0, -1, VEXFIFO_FIELD_OF(Dbl, vGain_), false, 0},
        {u"HardwareImagePool", K::I4, 0, -1, VEXFIFO_FIELD_OF(Int, hardwareImagePool_), false, 0},
        {u"UseCustomPoolSize", K::Bool, 0, -1, VEXFIFO_FIELD_OF(Flag, useCustomPoolSize_), false, 0},
        {u"PixelFormat", K::I4, 0, -1, VEXFIFO_FIELD_OF(Int, pixelFormat_), true, -2},
        {u"Brightness", K::R8, bit<IVexAcqBrightness>, -1, VEXFIFO_FIELD_OF(Dbl, brightness_[0]), false, 0},
        {u"Contrast", K::R8, bit<IVexAcqBrightness>, -1, VEXFIFO_FIELD_OF(Dbl, contrast_[0]), false, 0},
        {u"NumContrastBrightnessTaps", K::Taps, bit<IVexAcqBrightnessMultiChannel>, -1, nullptr, false, 0},
        {u"SyncModel", K::I4, bit<IVexAcqSync>, -1, VEXFIFO_FIELD_OF(Int, syncModel_), false, 0},
        VEXFIFO_ROW_KEY(LightEnabled),
        {u"AuxLightEnabled", K::Bool, bit<IVexAcqLight>, -1, VEXFIFO_FIELD_OF(Flag, auxLightEnabled_), false, 0},
        VEXFIFO_ROW_KEY(LightPower),
        VEXFIFO_ROW_KEY(AuxLightPower),
        VEXFIFO_ROW_KEY(LightBrightFieldPowerRatio),
        VEXFIFO_ROW_KEY(AuxLightBrightFieldPowerRatio),
        VEXFIFO_ROW_KEY(LightDelay),
        {u"AuxLightPort", K::I4, bit<IVexAcqLight>, -1, VEXFIFO_FIELD_OF(Int, auxLightPort_), false, 0},
        VEXFIFO_ROW_KEY(TriggerEnabled),
        VEXFIFO_ROW_KEY(TriggerLowToHigh),
        {u"TriggerModel", K::I4, bit<IVexAcqTrigger>, -1, VEXFIFO_FIELD_OF(Int, triggerModel_), false, 0},
        VEXFIFO_ROW_KEY(HorizontalAdjustment),
        VEXFIFO_ROW_KEY(ChargeTransferInterval),
        {u"NumLookupTables", K::Luts, bit<IVexAcqLookupTable>, -1, nullptr, false, 0},
        VEXFIFO_ROW_KEY(Exposure),
        {u"CustomProperties", K::Str, bit<IVexAcqCustomProperties>, -1, VEXFIFO_FIELD_OF(Text, customProps_), false, 0},
        VEXFIFO_ROW_KEY(StrobeEnabled),
        VEXFIFO_ROW_KEY(StrobePulsePolarityHigh),
        VEXFIFO_ROW_KEY(StrobePulseDuration),
        VEXFIFO_ROW_KEY(SettlingTime),
        VEXFIFO_ROW_KEY(DigitalHighGainSelected),
        VEXFIFO_ROW_KEY(MasterClockFrequency),
        {u"ROIX", K::I4, bit<IVexAcqROI>, -1, VEXFIFO_FIELD_OF(Int, roi_[0]), false, 0},
        {u"ROIY", K::I4, bit<IVexAcqROI>, -1, VEXFIFO_FIELD_OF(Int, roi_[1]), false, 0},
        {u"ROIWidth", K::I4, bit<IVexAcqROI>, -1, VEXFIFO_FIELD_OF(Int, roi_[2]), false, 0},
        {u"ROIHeight", K::I4, bit<IVexAcqROI>, -1, VEXFIFO_FIELD_OF(Int, roi_[3]), false, 0},
        {u"ROIMode", K::I4, bit<IVexAcqROI>, -1, VEXFIFO_FIELD_OF(Int, roiMode_), true, 0},
        VEXFIFO_ROW_KEY(OffsetClampMode),
        {u"SampleX", K::I4, bit<IVexAcqSample>, -1, VEXFIFO_FIELD_OF(Int, sampleX_), false, 0},
        {u"SampleY", K::I4, bit<IVexAcqSample>, -1, VEXFIFO_FIELD_OF(Int, sampleY_), false, 0},
        VEXFIFO_ROW_KEY(HorizontalReadoutReversed),
        VEXFIFO_ROW_KEY(VerticalReadoutReversed),
        VEXFIFO_ROW_KEY(MinTriggerWidth),
        VEXFIFO_ROW_KEY(MinTriggerPeriod),
        VEXFIFO_ROW_KEY(TriggerDelay),
        VEXFIFO_ROW_KEY(IgnoreMissedTrigger),
        VEXFIFO_ROW_KEY(StrobeDelay),
        VEXFIFO_ROW_KEY(OutlierPixelCorrectionEnabled),
        VEXFIFO_ROW_KEY(RowColumnCalibrationEnabled),
        VEXFIFO_ROW_KEY(TestEncoderEnabled),
        VEXFIFO_ROW_KEY(TestEncoderDirectionPositive),
        VEXFIFO_ROW_KEY(AcquireDirectionPositive),
        VEXFIFO_ROW_KEY(ResetCounterOnHardwareTrigger),
        {u"TriggerFromEncoder", K::Bool, bit<IVexAcqLineScan>, -1, VEXFIFO_FIELD_OF(Flag, triggerFromEncoder_), false, 0},
        VEXFIFO_ROW_KEY_DEFAULT(UseSingleChannel, 0),
        {u"EncoderPort", K::I4, bit<IVexAcqLineScan>, -1, VEXFIFO_FIELD_OF(Int, encoderPort_), false, 0},
        {u"StepsPerLine", K::I4, bit<IVexAcqLineScan>, -1, VEXFIFO_FIELD_OF(Int, steps_), false, 0},
        {u"Step16thsPerLine", K::I4, bit<IVexAcqLineScan>, -1, VEXFIFO_FIELD_OF(Int, sixteenths_), false, 0},
        VEXFIFO_ROW_KEY(EncoderOffset),
        VEXFIFO_ROW_KEY(IgnoreBackwardsMotionBetweenAcquires),
        VEXFIFO_ROW_KEY(StartAcqOnEncoderCount),
        VEXFIFO_ROW_KEY(EncoderResolution),
        VEXFIFO_ROW_KEY(IgnoreTooFastEncoder),
        {u"IsMaster", K::MasterSlaves, bit<IVexAcqSimultaneous>, -1, nullptr, false, 0},
        VEXFIFO_ROW_KEY(CameraBandwidth),
    };
#undef VEXFIFO_FIELD_OF
#undef VEXFIFO_ROW_KEY_WITH
#undef VEXFIFO_ROW_KEY
#undef VEXFIFO_ROW_KEY_DEFAULT
    *count = sizeof keys / sizeof keys[0];
    return keys;
}

// Only the Saving flag chooses the direction; the whole flag word goes on to loadPersist, which
// looks at KeepTag.
HRESULT CVexAcqFifo2400d::Persist(IVexArchive* archive, int32_t flags) {
    if (!archive) return E_POINTER;
    return ccGuard({&IVexPersistArchive::iid, u"Persist"}, [&] {
        return (flags & vexcore::persistFlags::Saving) ? savePersist(archive) : loadPersist(archive, flags);
    });
}

namespace {

// Walks one plain key in either direction through the archive's typed
// member. Returns the member's result (S_FALSE: missing or unconverted).
HRESULT persistField(IVexArchive* a, const std::u16string& name, PersistKind kind, FieldRef f, bool saving) {
    ComBstr n(name);
    switch (kind) {
    case PersistKind::I4: {
        // An I4 key can back a double field (a row cache). Saving truncates toward zero, e.g. 2.7
        // is stored as 2, and a load writes the whole number back as a double.
        int32_t v = f.type == FieldRef::Dbl ? static_cast<int32_t>(*static_cast<double*>(f.p)) : *static_cast<int32_t*>(f.p);
        const HRESULT hr = a->PersistI4(n.get(), &v);
        // Only S_OK writes back, so a missing or unconverted key (S_FALSE) leaves the field as it
        // was.
        if (!saving && hr == S_OK) {
            if (f.type == FieldRef::Dbl)
                *static_cast<double*>(f.p) = v;
            else
                *static_cast<int32_t*>(f.p) = v;
        }
        return hr;
    }
    case PersistKind::R8: {
        double v = *static_cast<double*>(f.p);
        const HRESULT hr = a->PersistR8(n.get(), &v);
        if (!saving && hr == S_OK) *static_cast<double*>(f.p) = v;
        return hr;
    }
    case PersistKind::Bool: {
        // For a row cache, any nonzero double counts as true, and a load writes exactly 1.0 or
        // 0.0.
        const bool on = f.type == FieldRef::Dbl ? *static_cast<double*>(f.p) != 0 : *static_cast<bool*>(f.p);
        VARIANT_BOOL v = on ? VARIANT_TRUE : VARIANT_FALSE;
        const HRESULT hr = a->PersistBoolean(n.get(), &v);
        if (!saving && hr == S_OK) {
            if (f.type == FieldRef::Dbl)
                *static_cast<double*>(f.p) = v ? 1.0 : 0.0;
            else
                *static_cast<bool*>(f.p) = v != 0;
        }
        return hr;
    }
    case PersistKind::Str: {
        std::u16string& text = *static_cast<std::u16string*>(f.p);
        // The archive works on v in place; whichever BSTR v holds after the call is freed here.
        BSTR v = allocBstr(text);
        const HRESULT hr = a->PersistString(n.get(), &v);
        if (!saving && hr == S_OK) text = bstrView(v);
        SysFreeString(v);
        return hr;
    }
    // The special kinds are walked by the passes themselves. Reaching here gives E_UNEXPECTED,
    // which check turns into a throw.
    default: return E_UNEXPECTED;
    }
}

} // namespace

HRESULT CVexAcqFifo2400d::savePersist(IVexArchive* a) {
    size_t count = 0;
    const PersistKey* keys = persistKeys(&count);
    // Guarantees element 0, which the Brightness and Contrast keys and the tap fallback below
    // read.
    if (brightness_.empty()) brightness_.assign(1, 0.0);
    if (contrast_.empty()) contrast_.assign(1, 0.0);
    for (size_t k = 0; k < count; ++k) {
        const PersistKey& key = keys[k];
        // Keys of interfaces outside mask_ are not written, so a load with the same mask looks for
        // exactly the names saved.
        if (key.bit != 0 && (mask_ & key.bit) == 0) continue;
        switch (key.kind) {
        case PersistKind::Tree: {
            ComBstr n(key.name);
            check(a->SaveObject(n.get(), tree_.get()));
            break;
        }
        case PersistKind::Taps: {
            // Three channels are always written. A shorter cache repeats channel 0, e.g.
            // brightness_ = {0.4} stores 0.4 under BrightnessMultiChannel0, 1 and 2.
            int32_t taps = 3;
            check(a->PersistI4(ComBstr(key.name).get(), &taps));
            for (size_t ch = 0; ch < 3; ++ch) {
                double b = ch < brightness_.size() ? brightness_[ch] : brightness_[0];
                double c = ch < contrast_.size() ? contrast_[ch] : contrast_[0];
                check(a->PersistR8(ComBstr(numbered(u"BrightnessMultiChannel", ch)).get(), &b));
                check(a->PersistR8(ComBstr(numbered(u"ContrastMultiChannel", ch)).get(), &c));
            }
            break;
        }
        case PersistKind::Luts: {
            int32_t c = numLookupTables_;
            check(a->PersistI4(ComBstr(u"NumLookupTables").get(), &c));
            // Table 0 always gets an identity flag; tables 1 and 2 only while their index is below
            // the count. A count of 2 writes IsIdentityLUT and IsIdentityOddLUT, and a count of 0
            // still writes IsIdentityLUT.
            for (int32_t t = 0; t < 3 && (t == 0 || t < c); ++t) {
                VARIANT_BOOL identity = lookupTables_[t].empty() ? VARIANT_TRUE : VARIANT_FALSE;
                check(a->PersistBoolean(ComBstr(kIdentityNames[t]).get(), &identity));
            }
            for (int32_t t = 0; t < 3 && (t == 0 || t < c); ++t) {
                // An empty table means identity and stores no array.
                if (lookupTables_[t].empty()) continue;
                // The array has 256 byte elements, the only size loadKeys accepts back.
                SAFEARRAY* arr = SafeArrayCreateVector(VT_UI1, 0, 256);
                if (!arr) throw ccCOMError(E_OUTOFMEMORY);
                void* data = nullptr;
                SafeArrayAccessData(arr, &data);
                std::copy(lookupTables_[t].begin(), lookupTables_[t].end(), static_cast<uint8_t*>(data));
                SafeArrayUnaccessData(arr);
                ComVariant v;
                v.get()->vt = VT_ARRAY | VT_UI1;
                v.get()->parray = arr;
                check(a->PersistVariant(ComBstr(kTableNames[t]).get(), v.get()));
            }
            break;
        }
        case PersistKind::MasterSlaves: {
            int32_t isMaster = 0;
            ComPtr<IVexAcqFifo> master;
            get_Master(master.put());
            // A FIFO with no master is saved as a master (IsMaster 1) followed by its slave list;
            // one with a master saves IsMaster 0 and the master object.
            isMaster = master ? 0 : 1;
            check(a->PersistI4(ComBstr(u"IsMaster").get(), &isMaster));
            if (isMaster) {
                std::vector<ComPtr<IVexAcqFifo>> slaves;
                {
                    std::lock_guard g(masterLinksLock());
                    // The list is copied under the lock so that the archive calls run without
                    // holding it.
                    slaves = slaves_;
                }
                int32_t n = static_cast<int32_t>(slaves.size());
                check(a->PersistI4(ComBstr(u"NumSlaves").get(), &n));
                for (size_t i = 0; i < slaves.size(); ++i)
                    check(a->SaveObject(ComBstr(numbered(u"Slave", i)).get(), slaves[i].get()));
            } else {
                check(a->SaveObject(ComBstr(u"Master").get(), master.get()));
            }
            break;
        }
        default: {
            // Row keys always go through their double cache; other plain keys through their field
            // function.
            FieldRef f = key.rowId >= 0 ? FieldRef{FieldRef::Dbl, &rowCache_[key.rowId]} : key.field(*this);
            check(persistField(a, key.name, key.kind, f, true));
            break;
        }
        }
    }
    ComVariant tag;
    check(get_Tag(tag.get()));
    // The tag comes after every key and is written only when it is not empty.
    if (tag.get()->vt != VT_EMPTY) check(a->PersistVariant(ComBstr(u"Tag").get(), tag.get()));
    return S_OK;
}

// Every field a load writes: a load that fails puts them back, so that the
// FIFO is as it was before (its binding changes only once nothing can fail).
#define VEXFIFO_LOADED_FIELDS(X)                                                                            \
    X(boardPosition_) X(format_) X(port_) X(numPorts_) X(spaceName_) X(tree_) X(timeoutMs_) X(timeoutEnabled_) \
    X(autoPrepare_) X(mask_) X(uGain_) X(vGain_) X(hardwareImagePool_) X(useCustomPoolSize_) X(pixelFormat_)   \
    X(rowCache_) X(brightness_) X(contrast_) X(syncModel_) X(auxLightEnabled_) X(auxLightPort_)               \
    X(triggerModel_) X(numLookupTables_) X(lookupTables_) X(lookupSources_) X(roi_) X(roiMode_) X(sampleX_)    \
    X(sampleY_) X(triggerFromEncoder_) X(encoderPort_) X(steps_) X(sixteenths_) X(customProps_)

namespace {
template <class T>
void copyField(T& to, const T& from) {
    to = from;
}
// Built-in arrays such as roi_ cannot be assigned, so they are copied element by element.
template <class T, size_t N>
void copyField(T (&to)[N], const T (&from)[N]) {
    std::copy(from, from + N, to);
}
} // namespace

// A snapshot of every field in the list, plus the tag, taken before a load so that a failed load
// can put them back.
struct CVexAcqFifo2400d::LoadedFields {
#define VEXFIFO_FIELD(f) decltype(CVexAcqFifo2400d::f) f;
    VEXFIFO_LOADED_FIELDS(VEXFIFO_FIELD)
#undef VEXFIFO_FIELD
    ComVariant tag;

    explicit LoadedFields(CVexAcqFifo2400d& from) {
#define VEXFIFO_FIELD(f) copyField(f, from.f);
        VEXFIFO_LOADED_FIELDS(VEXFIFO_FIELD)
#undef VEXFIFO_FIELD
        from.get_Tag(tag.get());
    }
    void restore(CVexAcqFifo2400d& to) const {
#define VEXFIFO_FIELD(f) copyField(to.f, f);
        VEXFIFO_LOADED_FIELDS(VEXFIFO_FIELD)
#undef VEXFIFO_FIELD
        to.spaceBstr_ = ComBstr(to.spaceName_);
        to.put_Tag(*const_cast<ComVariant&>(tag).get());
    }
};

// Any exception from the key walk or the re-binding restores the snapshot and then propagates out
// of Persist. The library binding itself is changed only in commitRebind, which undoes its own
// partial change before rethrowing.
HRESULT CVexAcqFifo2400d::loadPersist(IVexArchive* a, int32_t flags) {
    const LoadedFields before(*this);
    try {
        return loadKeys(a, flags);
    } catch (...) {
        before.restore(*this);
        throw;
    }
}

HRESULT CVexAcqFifo2400d::loadKeys(IVexArchive* a, int32_t flags) {
    size_t count = 0;
    const PersistKey* keys = persistKeys(&count);
    // Grows each cache to three channels, padding with channel 0 (or 0.0 when empty), so channel
    // indices 0–2 can be read in place.
    if (brightness_.size() < 3) brightness_.resize(3, brightness_.empty() ? 0.0 : brightness_[0]);
    if (contrast_.size() < 3) contrast_.resize(3, contrast_.empty() ? 0.0 : contrast_[0]);
    for (size_t k = 0; k < count; ++k) {
        const PersistKey& key = keys[k];
        // mask_ is read as the pass goes, so once the Interfaces key has loaded, the stored mask
        // decides which keys follow.
        if (key.bit != 0 && (mask_ & key.bit) == 0) continue;
        switch (key.kind) {
        case PersistKind::Tree: {
            ComPtr<IUnknown> loaded;
            const HRESULT hr = a->LoadObject(ComBstr(key.name).get(), loaded.put());
            check(hr);
            if (hr != S_OK) break; // missing or not an object: the tree stays, the pass goes on
            ComPtr<IDispatch> tree;
            // A null object clears the tree. A non-null one must answer IVexCoordSpaceTree, or the
            // load fails with a message naming the key.
            if (loaded) {
                ComPtr<IVexCoordSpaceTree> t;
                if (failed(loaded->QueryInterface(IVexCoordSpaceTree::iid, t.putVoid())) || !t)
                    throw ccCOMError(E_NOINTERFACE, kMsgObjectNotLoaded, key.name);
                t.as(tree);
            }
            tree_ = tree;
            break;
        }
        case PersistKind::Taps: {
            int32_t taps = 0;
            const HRESULT hr = a->PersistI4(ComBstr(key.name).get(), &taps);
            check(hr);
            if (hr != S_OK) break; // channels stay as they are
            // A count of zero or less reads no channels; the cache keeps whatever it held.
            for (int32_t ch = 0; ch < taps; ++ch) {
                if (ch >= 3) {
                    // More taps than the cache has channels: named in the
                    // archive's error text, never written.
                    if (vexcore::CVexArchive* ar = vexcore::CVexArchive::of(a)) {
                        ar->addProblem(numbered(u"BrightnessMultiChannel", static_cast<size_t>(ch)), u"<surplus channel>");
                        ar->addProblem(numbered(u"ContrastMultiChannel", static_cast<size_t>(ch)), u"<surplus channel>");
                    }
                    continue;
                }
                check(a->PersistR8(ComBstr(numbered(u"BrightnessMultiChannel", static_cast<size_t>(ch))).get(), &brightness_[static_cast<size_t>(ch)]));
                check(a->PersistR8(ComBstr(numbered(u"ContrastMultiChannel", static_cast<size_t>(ch))).get(), &contrast_[static_cast<size_t>(ch)]));
            }
            break;
        }
        case PersistKind::Luts: {
            int32_t c = numLookupTables_;
            // The count starts as the current value. If the key is missing, it is replaced below
            // by a count inferred from the flags present.
            HRESULT hr = a->PersistI4(ComBstr(u"NumLookupTables").get(), &c);
            check(hr);
            if (hr != S_OK) {
                int32_t at = -1;
                a->FindKey(ComBstr(u"IsIdentityOddLUT").get(), &at);
                // Without NumLookupTables, the presence of IsIdentityOddLUT means two tables;
                // otherwise one.
                c = at >= 0 ? 2 : 1;
            }
            numLookupTables_ = c;
            bool identity[3] = {true, true, true};
            for (int32_t t = 0; t < 3 && (t == 0 || t < c); ++t) {
                VARIANT_BOOL v = VARIANT_TRUE;
                check(a->PersistBoolean(ComBstr(kIdentityNames[t]).get(), &v));
                identity[t] = v != 0;
            }
            // All tables and sources are cleared first. A table flagged identity, or whose stored
            // array is rejected, therefore ends up empty, which means identity.
            for (auto& table : lookupTables_) table.clear();
            for (auto& source : lookupSources_) source = nullptr;
            for (int32_t t = 0; t < 3 && (t == 0 || t < c); ++t) {
                if (identity[t]) continue;
                ComVariant v;
                v.get()->vt = VT_ARRAY | VT_UI1;
                v.get()->parray = nullptr;
                hr = a->PersistVariant(ComBstr(kTableNames[t]).get(), v.get());
                check(hr);
                const VARIANT& got = *v.get();
                // Only a one-dimensional byte array with exactly 256 elements (upper bound minus
                // lower bound of 255) is taken. Anything else is skipped and leaves the table
                // empty.
                if (hr != S_OK || got.vt != (VT_ARRAY | VT_UI1) || !got.parray || SafeArrayGetDim(got.parray) != 1) continue;
                LONG lo = 0, hi = -1;
                SafeArrayGetLBound(got.parray, 1, &lo);
                SafeArrayGetUBound(got.parray, 1, &hi);
                if (static_cast<int64_t>(hi) - lo != 255) continue;
                void* data = nullptr;
                SafeArrayAccessData(got.parray, &data);
                lookupTables_[t].assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 256);
                SafeArrayUnaccessData(got.parray);
            }
            break;
        }
        case PersistKind::MasterSlaves: break; // read while re-binding
        default: {
            FieldRef f = key.rowId >= 0 ? FieldRef{FieldRef::Dbl, &rowCache_[key.rowId]} : key.field(*this);
            // Row caches are doubles, so only Int fields take the integer form of the default.
            if (key.hasLoadDefault) {
                if (f.type == FieldRef::Int)
                    *static_cast<int32_t*>(f.p) = static_cast<int32_t>(key.loadDefault);
                else
                    *static_cast<double*>(f.p) = key.loadDefault;
            }
            check(persistField(a, key.name, key.kind, f, false));
            // Keeps the cached BSTR in step with a loaded space name.
            if (f.p == &spaceName_) spaceBstr_ = ComBstr(spaceName_);
            break;
        }
        }
    }
    // The tag: the stored one, or none (kept with KeepTag).
    int32_t at = -1;
    // FindKey reports a position of 0 or more when the key is present and leaves -1 otherwise.
    check(a->FindKey(ComBstr(u"Tag").get(), &at));
    if (at >= 0) {
        ComVariant tag;
        check(a->PersistVariant(ComBstr(u"Tag").get(), tag.get()));
        check(put_Tag(*tag.get()));
    } else if (!(flags & vexcore::persistFlags::KeepTag)) {
        ComVariant none;
        check(put_Tag(*none.get()));
    }
    rebindAfterLoad(a); // false: unbound, which a load reports as S_OK
    return S_OK;
}

// ---- re-binding after a load ----------------------------------------------------------------------

bool CVexAcqFifo2400d::pushStored(ccAcqFifo& lib) {
    ccAnalogAcqProps& p = lib.props();
    ccAcqPropertyQuery* query = lib.propertyQuery();
    // Without a property query, the stored values can be applied only when no interface is stored.
    // Mask 0 succeeds; any other mask leaves the load unbound.
    if (!query) return mask_ == 0;
    ccAcqPropertyQuery& q = *query;
    auto stored = [&](uint32_t bit) { return (mask_ & bit) != 0; };
    // The exposure is raised to the library's minimum first.
    if (stored(bit<IVexAcqExposure>)) {
        const cc_SettingInfo* minimum = lib.settingInfo(1000);
        // The cache is compared, divided by 1000, with the library's reported minimum and raised
        // to that minimum times 1000. For example, a cache of 500 against a minimum of 1.0 becomes
        // 1000.
        if (minimum && rowCache_[row::Exposure] / 1000.0 < minimum->minimum)
            rowCache_[row::Exposure] = minimum->minimum * 1000.0;
    }
    size_t count = 0;
    const PersistKey* keys = persistKeys(&count);
    for (size_t k = 0; k < count; ++k) {
        const PersistKey& key = keys[k];
        // Keys with bit 0, such as Index and VideoFormat, are used by stageRebind itself and not
        // pushed here; keys of interfaces outside mask_ are skipped too.
        if (key.bit == 0 || !stored(key.bit)) continue;
        const std::u16string_view name = key.name;
        if (key.rowId >= 0) {
            if (key.rowId == row::TriggerEnabled) continue; // switched at the end
            // The auxiliary light only while it is on.
            if ((key.rowId == row::AuxLightPower || key.rowId == row::AuxLightBrightFieldPowerRatio) && !auxLightEnabled_)
                continue;
            const ccSettingRow& r = settingRow(key.rowId);
            // A row the library does not offer fails the whole binding. Each value is divided by
            // the row's scale before it is pushed.
            if (!r.offered(q)) return false;
            r.push(p, rowCache_[key.rowId] / r.scale);
            continue;
        }
        // This branch pushes contrast as well, so the Contrast key needs no branch of its own.
        if (name == u"Brightness") {
            if (!q.hasContrastBrightnessProp()) return false;
            // At least one channel is set. Channels past 2 reuse entry 2 of caches that loadKeys
            // sized to three, e.g. with 4 channels, channel 3 takes contrast_[2].
            const int32_t channels = std::max(1, p.numContrastChannels());
            for (int32_t ch = 0; ch < channels; ++ch) {
                const size_t at = static_cast<size_t>(std::min(ch, 2));
                p.setContrast(contrast_[at], ch);
                p.setBrightness(brightness_[at], ch);
            }
        } else if (name == u"SyncModel") {
            if (!q.hasSyncProp()) return false;
            // An unknown sync model number leaves the library's model unchanged.
            if (const ccSyncModelDesc* desc = syncModelOf(syncModel_)) p.setSyncModel(desc);
        } else if (name == u"AuxLightPort") {
            if (!q.hasLightProp()) return false;
            if (auxLightEnabled_) {
                p.setAuxLightPort(auxLightPort_);
                p.setAuxLightPower(rowCache_[row::AuxLightPower]);
                p.setAuxLightBrightFieldPowerRatio(rowCache_[row::AuxLightBrightFieldPowerRatio]);
            }
        } else if (name == u"TriggerModel") {
            ccTriggerModelPtrh model = triggerModelOf(triggerModel_);
            if (model.isNull()) { // an unknown stored number: Manual
                model = triggerModelOf(0);
                triggerModel_ = 0;
            }
            lib.trigger().setModel(model);
        } else if (name == u"NumLookupTables") {
            // Only as many tables as both sides have are pushed (at most 3), and an empty cached
            // table goes in as identity.
            if (!q.has8BitInputLutProp()) return false;
            for (int32_t t = 0; t < std::min(3, p.lutTables()); ++t)
                p.setLut(lookupTables_[t].empty() ? identityLut() : lookupTables_[t], t);
        } else if (name == u"CustomProperties") {
            if (!q.hasCustomProp()) return false;
            p.setCustomProperties(customProps_);
        } else if (name == u"ROIMode") {
            if (!q.hasRoiProp()) return false;
            // The ROI is pushed once, here. A width or height of 0 or less keeps the library's
            // rectangle but still sets the mode, normalised to 0 or 1.
            if (roi_[2] > 0 && roi_[3] > 0) p.setRoi(ccPelRect::fromOriginSize(roi_[0], roi_[1], roi_[2], roi_[3]));
            p.setRoiMode(roiMode_ != 0 ? 1 : 0);
        } else if (name == u"SampleY") {
            if (!q.hasSampleProp()) return false;
            p.setSampleX(sampleX_);
            // Both sample values go in here, under the later of the two sample keys; Y only when
            // settingInfo(9012) returns an entry.
            if (lib.settingInfo(9012)) p.setSampleY(sampleY_);
        } else if (name == u"TriggerFromEncoder") {
            if (!q.hasLineScanProps()) return false;
            if (!triggerFromEncoder_)
                p.setTriggerFromEncoder(0, 0);
            else if (encoderPort_ != 0)
                p.setTriggerFromEncoder(0, 1);
            else
                p.setTriggerFromEncoder(1, 0);
        } else if (name == u"EncoderPort") {
            p.setEncoderPort(encoderPort_);
        } else if (name == u"Step16thsPerLine") {
            // Applied only with steps in 1–4095 and sixteenths in 0–15; other stored values are
            // left out without an error.
            if (steps_ >= 1 && steps_ <= 4095 && sixteenths_ >= 0 && sixteenths_ <= 15) p.setStepsPerLine(steps_, sixteenths_);
        }
    }
    return true;
}

// What a load binds the FIFO to, made before anything of the current
// binding changes.
struct CVexAcqFifo2400d::Rebinding {
    ccAcqFifoPtrh lib; // null: the load leaves the FIFO unbound
    ComPtr<IDispatch> board;
    int32_t ports = 0;
    // The library trigger's state before staging turned it off; commitRebind restores it when the
    // trigger interface is not stored.
    bool wasEnabled = false;
    // True when the archive marks this FIFO as not a master; such a FIFO keeps its link to its
    // current master.
    bool slave = false;
    std::vector<ComPtr<IVexAcqFifo>> slaves;
};

// Staging builds everything without touching the current binding, and any false result commits an
// empty Rebinding, which unbinds the FIFO. An exception from staging skips the commit and leaves
// the current binding as it is.
bool CVexAcqFifo2400d::rebindAfterLoad(IVexArchive* a) {
    Rebinding next;
    if (!stageRebind(a, next)) next = Rebinding{}; // unbound
    commitRebind(next);
    return !fifo_.isNull();
}

bool CVexAcqFifo2400d::stageRebind(IVexArchive* a, Rebinding& next) {
    // 2. The board by position (a position below 0 is out of range too).
    if (boardPosition_ < 0 || boardPosition_ > cc2400d::count2400d() - 1) return false;
    // 3. A new board object, set up.
    ComObject<CVexFrameGrabber2400d>* boardObject = nullptr;
    if (failed(ComObject<CVexFrameGrabber2400d>::create(&boardObject))) throw ccCOMError(E_OUTOFMEMORY);
    // boardHolder takes the reference create returned, so the board object goes away when staging
    // returns false or throws.
    auto boardHolder = ComPtr<IVexFrameGrabber>::adopt(static_cast<IVexFrameGrabber*>(boardObject));
    cc2400d& b = cc2400d::board2400d(boardPosition_);
    boardObject->bind(&b, boardPosition_);
    boardObject->setUp();
    // 4. The format by name, accepted by the board.
    ccStdVideoFormat* format = cfFindVideoFormat(format_);
    if (!format || !b.isSupported(*format, -1)) return false;
    // 5. The library FIFO.
    ensureAcquisitionPool();
    ccAcqFifoPtrh lib = format->newAcqFifo(b, -1);
    useAcquisitionPool(*lib);
    // 6. The camera port.
    ccAcqPropertyQuery* q = lib->propertyQuery();
    const bool hasPort = q && q->hasCameraPortProp();
    const int32_t ports = hasPort ? lib->props().numCameraPorts() : 1;
    // Without a camera port property there is one port, so only port 0 passes.
    if (port_ < 0 || port_ >= ports) return false;
    if (hasPort && port_ != lib->props().cameraPort()) lib->props().setCameraPort(port_);
    // 7. A link camera on that channel accepting exactly the stored name.
    auto* camera = dynamic_cast<ccVexLinkCamera*>(b.channel(port_));
    if (!camera) return false;
    const auto& accepted = camera->videoFormats();
    // The channel must list a format whose name equals format_ exactly; the board accepting the
    // format is not enough.
    if (std::none_of(accepted.begin(), accepted.end(), [&](ccStdVideoFormat* f) { return f->name() == format_; }))
        return false;
    // 8. The trigger off while the values go in.
    next.wasEnabled = lib->trigger().enabled();
    lib->trigger().setEnabled(false);
    // 9. The pixel format.
    if (pixelFormat_ == -2) pixelFormat_ = lib->pixelFormat() == 5 ? 5 : initialPixelFormat(lib->pixelFormat());
    // 10. The stored values.
    if (!pushStored(*lib)) return false;
    // 11. Master and slaves. A listed slave must be another FIFO that no
    // master holds yet (a FIFO listing itself would start, and count, its
    // own acquisitions twice), and one whose trigger can follow this FIFO.
    if (mask_ & bit<IVexAcqSimultaneous>) {
        // Simultaneous acquisition needs a board with more than one camera port; otherwise the
        // load ends unbound.
        if (b.numCameraPorts() <= 1) return false;
        // IsMaster defaults to 1 here, so an archive without the key is read as a master with
        // NumSlaves slaves.
        int32_t isMaster = 1;
        check(a->PersistI4(ComBstr(u"IsMaster").get(), &isMaster));
        if (isMaster) {
            int32_t n = 0;
            check(a->PersistI4(ComBstr(u"NumSlaves").get(), &n));
            for (int32_t i = 0; i < n; ++i) {
                ComPtr<IUnknown> o;
                check(a->LoadObject(ComBstr(numbered(u"Slave", static_cast<size_t>(i))).get(), o.put()));
                ComPtr<IVexAcqFifo> s;
                // Entries that load as nothing, or that are not FIFOs, are skipped. The checks
                // below throw instead, which fails the whole load and restores the fields.
                if (!o || failed(o->QueryInterface(IVexAcqFifo::iid, s.putVoid())) || !s) continue;
                CVexAcqFifo2400d* slave = fromInterface(s.get());
                if (slave == this) throw ccAcqFifoDefs::InvalidMaster();
                for (const ComPtr<IVexAcqFifo>& listed : next.slaves)
                    if (fromInterface(listed.get()) == slave) throw ccAcqFifoDefs::InvalidMaster();
                {
                    std::lock_guard g(masterLinksLock());
                    if (slave->master_) throw ccAcqFifoDefs::InvalidMaster();
                }
                // An unbound slave is accepted without the trigger check.
                if (!slave->fifo_.isNull() && !slave->fifo_->trigger().canBeSlaveOf(&*lib))
                    throw ccAcqFifoDefs::InvalidMaster();
                next.slaves.push_back(s);
            }
        } else {
            next.slave = true;
        }
    }
    next.lib = lib;
    next.board = ComPtr<IDispatch>(boardObject->dispatchPart());
    next.ports = ports;
    return true;
}

void CVexAcqFifo2400d::commitRebind(Rebinding& next) {
    // What may still fail runs on the new library FIFO while the current
    // binding stands.
    ccAcqFifoPtrh old = fifo_;
    // bindSettings and the trigger switch run on the new FIFO. If either throws, fifo_ and
    // numPorts_ go back before the exception leaves, and callbacks and links stay untouched.
    if (!next.lib.isNull()) {
        const int32_t oldPorts = numPorts_;
        fifo_ = next.lib;
        numPorts_ = next.ports;
        try {
            bindSettings(mask_, false);
            const bool triggerStored = (mask_ & bit<IVexAcqTrigger>) != 0;
            // With the trigger interface stored, the stored TriggerEnabled decides. Otherwise the
            // pre-staging state returns, e.g. trigger not stored and wasEnabled true turns the
            // trigger back on.
            if ((triggerStored && rowCache_[row::TriggerEnabled] != 0) || (!triggerStored && next.wasEnabled))
                fifo_->trigger().setEnabled(true);
        } catch (...) {
            fifo_ = old;
            numPorts_ = oldPorts;
            throw;
        }
    } else {
        // An unbound result drops the library FIFO, but the old callbacks and links are still
        // cleared below.
        fifo_ = ccAcqFifoPtrh();
    }
    // 1 and 12. The old binding goes: its callbacks, its slaves and, unless
    // the FIFO is loaded as a slave, its link to a master; the new one comes.
    if (!old.isNull())
        for (int32_t pt = 0; pt < 3; ++pt) installCallbackOn(*old, pt, false);
    std::vector<ComPtr<IVexAcqFifo>> released; // let go of outside the lock
    {
        std::lock_guard g(masterLinksLock());
        // Every current slave loses its master pointer before the list is swapped out.
        for (ComPtr<IVexAcqFifo>& s : slaves_) fromInterface(s.get())->master_ = nullptr;
        released.swap(slaves_);
        // Unless loaded as a slave, the FIFO removes itself from its master's list, moving that
        // reference into released so it is dropped after the lock.
        if (!next.slave && master_) {
            auto& theirs = master_->slaves_;
            for (auto it = theirs.begin(); it != theirs.end(); ++it)
                if (fromInterface(it->get()) == this) {
                    released.push_back(std::move(*it));
                    theirs.erase(it);
                    break;
                }
            master_ = nullptr;
        }
        // The new slaves point at this FIFO, and their references move into slaves_.
        for (ComPtr<IVexAcqFifo>& s : next.slaves) fromInterface(s.get())->master_ = this;
        slaves_ = std::move(next.slaves);
    }
    slave_ = next.slave;
    callbacks_->setSlave(slave_);
    board_ = std::move(next.board);
    // Callbacks go back only on points that have listeners, and only when the load left the FIFO
    // bound.
    if (!fifo_.isNull())
        for (int32_t pt = 0; pt < 3; ++pt)
            if (acqPoint(pt).hasListeners()) installCallback(pt, true);
}

// Runs after a load. A bound master sets itself as the trigger master of each bound slave and
// prepares. A failure there is captured with its error info, the change state is still settled,
// and then the failure is raised again.
HRESULT CVexAcqFifo2400d::PostLoad(VARIANT_BOOL newObject) {
    return ccGuard({&IVexPersistArchive::iid, u"PostLoad"}, [&] {
        HRESULT failure = S_OK;
        ComPtr<IErrorInfo> error;
        // 1. A bound master tells its slaves and prepares.
        if (!fifo_.isNull() && !slave_) {
            try {
                std::vector<ComPtr<IVexAcqFifo>> slaves;
                {
                    std::lock_guard g(masterLinksLock());
                    slaves = slaves_;
                }
                for (ComPtr<IVexAcqFifo>& s : slaves) {
                    CVexAcqFifo2400d* slave = fromInterface(s.get());
                    if (!slave->fifo_.isNull()) slave->fifo_->trigger().setMaster(&*fifo_);
                }
                (void)fifo_->prepare(0.0);
            } catch (...) {
                // Re-enters ccGuard with a bare rethrow to turn the active exception into an
                // HRESULT and error info, which GetErrorInfo then takes.
                failure = ccGuard({&IVexPersistArchive::iid, u"PostLoad"}, [] () -> HRESULT { throw; });
                GetErrorInfo(0, error.put());
            }
        }
        // 2. The change state.
        if (newObject)
            clearSuspension();
        else
            resumeWithEverything();
        if (failed(failure)) {
            // The captured error info is set again so that the thrown failure carries the
            // information from step 1.
            SetErrorInfo(0, error.get());
            throw ccCOMError(failure, 0, {}, {}, {}, true);
        }
        return S_OK;
    });
}

HRESULT CVexAcqFifo2400d::get_HasChanged(VARIANT_BOOL* changed) {
    if (!changed) return E_POINTER;
    *changed = hasChanged() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CVexAcqFifo2400d::put_HasChanged(VARIANT_BOOL changed) {
    // Any nonzero VARIANT_BOOL counts as true.
    setHasChanged(changed != 0);
    return S_OK;
}

} // namespace vexauto
