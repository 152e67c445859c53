/*
 * Builds video formats from a parsed camera configuration store and keeps their storages alive in
 * a map keyed by name. cfBuildFormatFromStore creates a storage and puts it in the map, releasing
 * the map's handle on any previous storage of that name. It then fills the basics and the camera
 * description and, for a format without an alias, adds the signal, timing and possibly Camera Link
 * extensions. It calls makeFormat only after all that, because makeFormat looks the extensions up
 * in their registries just once.
 */
#include "acq/vidfmt/ccf/vf_storage.h"

#include <map>
#include <mutex>

#include "std/thread/global_lock.h"

namespace {

std::map<std::u16string, cc_vfStoragePH, std::less<>>& storageMap() {
    // The transparent comparator lets cfFindVfStorage look up a u16string_view without building a
    // string.
    static auto* map = new std::map<std::u16string, cc_vfStoragePH, std::less<>>; // formats live to the end
    return *map;
}

template <class E>
void copyEnum(const cc_camCfgStore& store, int32_t id, int32_t& field) {
    // The store reads into the enumeration type, and only a successful read overwrites the int32
    // field. An absent key therefore keeps the default that the extension declares.
    E v{};
    if (store.read(id, v)) field = static_cast<int32_t>(v);
}

template <class T>
void copyValue(const cc_camCfgStore& store, int32_t id, T& field) {
    // The field's own type picks the read: pclkFrequency reads a double and rapidReset reads a
    // bool.
    T v{};
    if (store.read(id, v)) field = v;
}

void copySignal(const cc_camCfgStore& s, cc_VidFmtSignalInfo& info) {
    using namespace cc_ccfEnums;
    namespace k = cc_ccfKey;
    copyEnum<ce_vidInterface>(s, k::video_interface, info.videoInterface);
    copyEnum<ce_vidEncode>(s, k::video_encoding, info.videoEncoding);
    copyValue(s, k::bits_per_pel, info.bitsPerPel);
    copyEnum<ce_pelType>(s, k::peltype, info.pelType);
    copyValue(s, k::taps, info.taps);
    copyEnum<ce_sigReference>(s, k::horiz_reference, info.horizReference);
    copyEnum<ce_sigReference>(s, k::vertical_reference, info.verticalReference);
    copyEnum<ce_pclkSource>(s, k::pclk_source, info.pclkSource);
    copyValue(s, k::pclk_frequency, info.pclkFrequency);
    copyValue(s, k::active_start, info.activeStart);
    copyValue(s, k::htotal, info.htotal);
    copyValue(s, k::vtotal, info.vtotal);
    copyValue(s, k::number_of_fields, info.numberOfFields);
    copyValue(s, k::x_subsampling, info.xSubsampling);
    copyEnum<ce_shutterMode>(s, k::shutter_mode, info.shutterMode);
    copyEnum<ce_strobeMode>(s, k::strobe_mode, info.strobeMode);
    copyValue(s, k::cti_width_min, info.ctiWidthMin);
    copyValue(s, k::cti_end_field0, info.ctiEndField0);
    copyValue(s, k::ccf_version, info.ccfVersion);
}

void copyTiming(const cc_camCfgStore& s, cc_VidFmtTimingInfo& info) {
    using namespace cc_ccfEnums;
    namespace k = cc_ccfKey;
    copyValue(s, k::input_width, info.inputWidth);
    copyEnum<ce_tapInterleave>(s, k::tap_interleave, info.tapInterleave);
    copyEnum<ce_colorPlaneOrder>(s, k::color_plane_order, info.colorPlaneOrder);
    copyEnum<ce_direction>(s, k::hd_direction, info.hdDirection);
    copyEnum<ce_refType>(s, k::horiz_reference_type, info.horizReferenceType);
    copyEnum<ce_interface>(s, k::hd_interface, info.hdInterface);
    copyEnum<ce_hdSignal>(s, k::hd_signal, info.hdSignal);
    copyEnum<ce_polarity>(s, k::hd_polarity, info.hdPolarity);
    copyValue(s, k::hlock_position, info.hlockPosition);
    copyEnum<ce_direction>(s, k::vd_direction, info.vdDirection);
    copyEnum<ce_refType>(s, k::vertical_reference_type, info.verticalReferenceType);
    copyEnum<ce_interface>(s, k::vd_interface, info.vdInterface);
    copyEnum<ce_vdSignal>(s, k::vd_signal, info.vdSignal);
    copyEnum<ce_polarity>(s, k::vd_polarity, info.vdPolarity);
    copyValue(s, k::vlock_position, info.vlockPosition);
    copyEnum<ce_direction>(s, k::ctrl1_direction, info.ctrl1Direction);
    copyEnum<ce_interface>(s, k::ctrl1_interface, info.ctrl1Interface);
    copyEnum<ce_polarity>(s, k::ctrl1_polarity, info.ctrl1Polarity);
    copyEnum<ce_direction>(s, k::ctrl2_direction, info.ctrl2Direction);
    copyEnum<ce_interface>(s, k::ctrl2_interface, info.ctrl2Interface);
    copyEnum<ce_polarity>(s, k::ctrl2_polarity, info.ctrl2Polarity);
    copyEnum<ce_direction>(s, k::pclk_direction, info.pclkDirection);
    copyEnum<ce_interface>(s, k::pclk_interface, info.pclkInterface);
    copyValue(s, k::aoi_per_field, info.aoiPerField);
    copyValue(s, k::shutter_min_exposure, info.shutterMinExposure);
    copyValue(s, k::shutter_max_exposure, info.shutterMaxExposure);
    copyEnum<ce_shutterGranularity>(s, k::shutter_adjustment_granularity, info.shutterAdjustmentGranularity);
    copyEnum<ce_shutterLine>(s, k::shutter_line, info.shutterLine);
    copyValue(s, k::cti_end_field0, info.ctiEndField0);
    copyValue(s, k::rapid_reset, info.rapidReset);
    copyValue(s, k::rapid_reset_min_position, info.rapidResetMinPosition);
    copyValue(s, k::shutter_per_field, info.shutterPerField);
    copyValue(s, k::init_acq_count, info.initAcqCount);
    copyValue(s, k::origin_in_field0, info.originInField0);
    copyValue(s, k::im_shutter_capable, info.imShutterCapable);
}

bool boardTimedAnalog(const cc_VidFmtSignalInfo& sig, const cc_VidFmtTimingInfo& tim) {
    using cc_ccfEnums::ce_direction;
    using cc_ccfEnums::ce_pclkSource;
    // Any sync or clock line set to in makes the format not board-timed. Otherwise the result
    // depends only on the pixel clock coming from neither the PLL nor an external source.
    const auto in = static_cast<int32_t>(ce_direction::in);
    for (int32_t dir : {tim.hdDirection, tim.vdDirection, tim.ctrl1Direction, tim.ctrl2Direction, tim.pclkDirection})
        if (dir == in) return false;
    return sig.pclkSource != static_cast<int32_t>(ce_pclkSource::pll) &&
           sig.pclkSource != static_cast<int32_t>(ce_pclkSource::external);
}

} // namespace

cc_vfStorage::cc_vfStorage(std::u16string name) : name_(std::move(name)) {
    // The basics keep a pointer into name_, and no member changes name_ after construction. Width,
    // height and bitsPerPel are all-ones, which reads as -1 when taken as int32.
    basics_ = cc_VidFmtBasics{name_.c_str(), 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 1, 0};
}

cc_vfStorage::~cc_vfStorage() {
    // The extensions are destroyed after this with their members, and each one removes itself from
    // its own registry.
    format_.reset(); // leaves the registry before its record goes
}

cc_VidFmtSignalInfo& cc_vfStorage::signalInfo() {
    // Constructing a signal, timing or Camera Link extension registers it and drops any registered
    // one of the same name. The first call fixes the object for the storage's whole lifetime.
    if (!signal_) signal_ = std::make_unique<cc_VidFmtSignalInfo>(name_);
    return *signal_;
}
cc_VidFmtTimingInfo& cc_vfStorage::timingInfo() {
    if (!timing_) timing_ = std::make_unique<cc_VidFmtTimingInfo>(name_);
    return *timing_;
}
cc_VidFmtCameraInfo& cc_vfStorage::cameraInfo() {
    if (!camera_) camera_ = std::make_unique<cc_VidFmtCameraInfo>(name_, true);
    return *camera_;
}
cc_VidFmtCamLinkInfo& cc_vfStorage::camLinkInfo() {
    if (!camLink_) camLink_ = std::make_unique<cc_VidFmtCamLinkInfo>(name_);
    return *camLink_;
}

ccStdVideoFormat& cc_vfStorage::makeFormat(int32_t pixelKind) {
    if (!format_) {
        // The record holds whatever each registry returns for the name at this moment. That need
        // not be this storage's own extension when it has none. Later calls return the existing
        // format unchanged, whatever pixelKind they pass.
        record_ = cc_VidFmtRecord{&basics_,
                                  cc_VidFmtSignalInfo::find(name_),
                                  cc_VidFmtTimingInfo::find(name_),
                                  cc_VidFmtCameraInfo::find(name_),
                                  cc_VidFmtCamLinkInfo::find(name_),
                                  pixelKind};
        format_ = std::make_unique<ccStdVideoFormat>(&record_);
    }
    return *format_;
}

void cfPutVfStorage(const cc_vfStoragePH& storage) {
    std::lock_guard lock(cfGlobalLock());
    auto& map = storageMap();
    auto it = map.find(storage->name());
    if (it == map.end()) {
        map.emplace(storage->name(), storage);
        return;
    }
    // The new storage is installed before the old handle is released, so the name keeps an entry
    // in the map while the previous storage is torn down.
    cc_vfStoragePH previous = std::move(it->second);
    it->second = storage;
    previous = nullptr; // the last handle: its format and extensions go now
}

cc_vfStoragePH cfFindVfStorage(std::u16string_view name) {
    std::lock_guard lock(cfGlobalLock());
    auto& map = storageMap();
    auto it = map.find(name);
    return it == map.end() ? cc_vfStoragePH() : it->second;
}

bool cfBuildFormatFromStore(const cc_camCfgStore& store) {
    namespace k = cc_ccfKey;
    std::u16string name;
    if (!store.read(k::name, name) || name.empty()) return false;

    std::lock_guard lock(cfGlobalLock());
    cc_vfStoragePH storage(new cc_vfStorage(name));
    // Putting the storage in the map before creating any extension releases the map's handle on a
    // previous storage of this name first. A camera description that outlived that storage would
    // otherwise win lookups, since camera descriptions are not replaced by name.
    cfPutVfStorage(storage);

    cc_VidFmtBasics& basics = storage->basics();
    int32_t n = 0;
    // Each value is read as int32 and stored as uint32; an absent key keeps the constructor's
    // all-ones value.
    if (store.read(k::width, n)) basics.width = static_cast<uint32_t>(n);
    if (store.read(k::height, n)) basics.height = static_cast<uint32_t>(n);
    if (store.read(k::bits_per_pel, n)) basics.bitsPerPel = static_cast<uint32_t>(n);
    bool interlace = false;
    if (store.read(k::interlace, interlace)) basics.interlaced = interlace ? 1 : 0;

    cc_VidFmtCameraInfo& camera = storage->cameraInfo();
    const std::pair<int32_t, std::u16string cc_VidFmtCameraInfo::*> cameraKeys[] = {
        {k::camera_manufacturer, &cc_VidFmtCameraInfo::cameraManufacturer},
        {k::camera_model, &cc_VidFmtCameraInfo::cameraModel},
        {k::format_resolution, &cc_VidFmtCameraInfo::formatResolution},
        {k::format_drive_type, &cc_VidFmtCameraInfo::formatDriveType},
        {k::format_options, &cc_VidFmtCameraInfo::formatOptions},
        {k::format_alias, &cc_VidFmtCameraInfo::formatAlias},
    };
    // Every key that is present replaces the word parsed from the name; absent keys keep what name
    // parsing gave.
    for (const auto& [id, field] : cameraKeys) {
        std::u16string text;
        if (store.read(id, text)) camera.*field = std::move(text);
    }
    // This flag makes fromCameraConfigFile true, which cfFrameGrabberFormats checks for boards
    // that list only configuration-file formats.
    camera.fromConfigFile = true;

    // An aliased format gets no signal or timing extension and keeps boardTimed 0; resolvedRecord
    // follows the alias to the target's record instead.
    if (camera.formatAlias.empty()) {
        cc_VidFmtSignalInfo& signal = storage->signalInfo();
        copySignal(store, signal);
        cc_VidFmtTimingInfo& timing = storage->timingInfo();
        copyTiming(store, timing);
        using cc_ccfEnums::ce_vidInterface;
        const auto vi = static_cast<ce_vidInterface>(signal.videoInterface);
        if (vi == ce_vidInterface::analog || vi == ce_vidInterface::digital_422 ||
            vi == ce_vidInterface::digital_644) {
            basics.boardTimed = boardTimedAnalog(signal, timing) ? 1 : 0;
        } else {
            // Every other interface counts as board-timed. Only a Camera Link interface also gets
            // a Camera Link extension, which holds "vfalias" when the store has it.
            if (vi == ce_vidInterface::cameralink) copyValue(store, k::camlink_vfalias, storage->camLinkInfo().videoFormatAlias);
            basics.boardTimed = 1;
        }
    }
    // -1 means no module pixel kind, so defaultPelFormat uses the signal extension's pelType, or
    // gives 1 when the resolved record has no signal extension.
    storage->makeFormat(-1);
    return true;
}
