/*
 * Implements the setting table. Each row pairs a setting code with four functions, built on
 * Aravis, that test, bound, read and write one camera feature, converting between the camera's
 * units and the library's. Exposure goes from microseconds to seconds, the frame period is the
 * reciprocal of the frame rate, trigger polarity maps two enumeration entries to 1 and 0, and
 * black level passes through unchanged. publishSettings walks the rows in order and keeps each one
 * whose feature is present and whose bounds and current value can be read.
 */
#include "genicam/src/settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acq/module/module_interface.h"

namespace vexgc {

namespace {

using namespace vexmod;

// Any lookup error is discarded and counts as not available.
bool feature(ArvCamera* c, const char* name) { return arv_camera_is_feature_available(c, name, nullptr) != FALSE; }

// ---- exposure: seconds <-> ExposureTime in microseconds
bool exposureAvailable(ArvCamera* c) { return arv_camera_is_exposure_time_available(c, nullptr) != FALSE; }
// Aravis gives the bounds in microseconds, and both are divided by 1e6, so 10 to 1000000 becomes
// 0.00001 to 1 s. An error is freed and returned as false.
bool exposureBounds(ArvCamera* c, double* lo, double* hi) {
    GError* e = nullptr;
    arv_camera_get_exposure_time_bounds(c, lo, hi, &e);
    if (e != nullptr) return g_error_free(e), false;
    *lo /= 1e6;
    *hi /= 1e6;
    return true;
}
bool exposureRead(ArvCamera* c, double* v) {
    GError* e = nullptr;
    *v = arv_camera_get_exposure_time(c, &e) / 1e6;
    if (e != nullptr) return g_error_free(e), false;
    return true;
}
// The value in seconds is scaled back to microseconds, so 0.01 s is written as 10000. Any error is
// left in *e for the caller.
bool exposureWrite(ArvCamera* c, double v, GError** e) {
    arv_camera_set_exposure_time(c, v * 1e6, e);
    return *e == nullptr;
}

// ---- brightness: BlackLevel in the camera's own unit
bool blackAvailable(ArvCamera* c) { return arv_camera_is_black_level_available(c, nullptr) != FALSE; }
bool blackBounds(ArvCamera* c, double* lo, double* hi) {
    GError* e = nullptr;
    arv_camera_get_black_level_bounds(c, lo, hi, &e);
    if (e != nullptr) return g_error_free(e), false;
    return true;
}
bool blackRead(ArvCamera* c, double* v) {
    GError* e = nullptr;
    *v = arv_camera_get_black_level(c, &e);
    if (e != nullptr) return g_error_free(e), false;
    return true;
}
bool blackWrite(ArvCamera* c, double v, GError** e) {
    arv_camera_set_black_level(c, v, e);
    return *e == nullptr;
}

// ---- frame period: seconds <-> 1 / AcquisitionFrameRate. Written to the
// feature itself: Aravis's frame-rate helper also switches triggers off.
const char* rateFeature(ArvCamera* c) {
    // The standard name is tried first and the Abs variant second. Null means the camera has
    // neither.
    if (feature(c, "AcquisitionFrameRate")) return "AcquisitionFrameRate";
    if (feature(c, "AcquisitionFrameRateAbs")) return "AcquisitionFrameRateAbs";
    return nullptr;
}
bool periodAvailable(ArvCamera* c) { return rateFeature(c) != nullptr; }
bool periodBounds(ArvCamera* c, double* lo, double* hi) {
    GError* e = nullptr;
    double rlo = 0, rhi = 0;
    arv_camera_get_float_bounds(c, rateFeature(c), &rlo, &rhi, &e);
    if (e != nullptr) return g_error_free(e), false;
    if (!(rlo > 0) || !(rhi >= rlo)) return false;
    *lo = 1.0 / rhi;
    *hi = 1.0 / rlo;
    return true;
}
bool periodRead(ArvCamera* c, double* v) {
    GError* e = nullptr;
    const double rate = arv_camera_get_float(c, rateFeature(c), &e);
    if (e != nullptr) return g_error_free(e), false;
    *v = rate > 0 ? 1.0 / rate : 0.0;
    return true;
}
bool periodWrite(ArvCamera* c, double v, GError** e) {
    // Zero, negative and NaN periods are refused with an error that the caller frees.
    if (!(v > 0)) {
        *e = g_error_new(ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_INVALID_PARAMETER, "a frame period must be positive");
        return false;
    }
    // Where the camera has an enable switch, it is set first, and a refusal stops the write. After
    // that, a period of 0.04 s is written as a rate of 25.
    if (feature(c, "AcquisitionFrameRateEnable")) {
        arv_camera_set_boolean(c, "AcquisitionFrameRateEnable", TRUE, e);
        if (*e != nullptr) return false;
    }
    arv_camera_set_float(c, rateFeature(c), 1.0 / v, e);
    return *e == nullptr;
}

// ---- trigger polarity: TriggerActivation RisingEdge (1) / FallingEdge (0)
bool hasEdge(ArvCamera* c, const char* edge) {
    return arv_camera_is_enumeration_entry_available(c, "TriggerActivation", edge, nullptr) != FALSE;
}
bool polarityAvailable(ArvCamera* c) { return feature(c, "TriggerActivation") && (hasEdge(c, "RisingEdge") || hasEdge(c, "FallingEdge")); }
// Each bound follows the entries present. Both edges give 0 to 1, only RisingEdge gives 1 to 1,
// and only FallingEdge gives 0 to 0.
bool polarityBounds(ArvCamera* c, double* lo, double* hi) {
    *lo = hasEdge(c, "FallingEdge") ? 0 : 1;
    *hi = hasEdge(c, "RisingEdge") ? 1 : 0;
    return true;
}
bool polarityRead(ArvCamera* c, double* v) {
    // Selects the FrameStart trigger before reading, and a failure to select it is not reported.
    arv_camera_set_string(c, "TriggerSelector", "FrameStart", nullptr);
    GError* e = nullptr;
    const char* s = arv_camera_get_string(c, "TriggerActivation", &e);
    if (e != nullptr) return g_error_free(e), false;
    *v = s != nullptr && std::strcmp(s, "RisingEdge") == 0 ? 1 : 0;
    return true;
}
bool polarityWrite(ArvCamera* c, double v, GError** e) {
    arv_camera_set_string(c, "TriggerSelector", "FrameStart", nullptr);
    // Any nonzero value selects RisingEdge.
    arv_camera_set_string(c, "TriggerActivation", v != 0 ? "RisingEdge" : "FallingEdge", e);
    return *e == nullptr;
}

} // namespace

const std::vector<SettingRow>& settingRows() {
    // Built once, on the first call. The row order sets the order of the output of
    // publishSettings.
    static const std::vector<SettingRow> rows = {
        {kSetExposure, kKindDouble, "ExposureTime", "s", exposureAvailable, exposureBounds, exposureRead, exposureWrite},
        {kSetBrightness, kKindDouble, "BlackLevel", "", blackAvailable, blackBounds, blackRead, blackWrite},
        {kSetMinTriggerPeriod, kKindDouble, "AcquisitionFrameRate", "s", periodAvailable, periodBounds, periodRead,
         periodWrite},
        {kSetTriggerLowToHigh, kKindBool, "TriggerActivation", "", polarityAvailable, polarityBounds, polarityRead,
         polarityWrite},
    };
    return rows;
}

// A linear search by code, giving null for a code that has no row.
const SettingRow* settingRow(int32_t code) {
    for (const SettingRow& r : settingRows())
        if (r.code == code) return &r;
    return nullptr;
}

std::vector<PublishedSetting> publishSettings(ArvCamera* camera) {
    std::vector<PublishedSetting> out;
    for (const SettingRow& r : settingRows()) {
        if (!r.available(camera)) continue;
        PublishedSetting p;
        p.code = r.code;
        p.kind = r.kind;
        // A row whose bounds or current value cannot be read is left out, just like a missing
        // feature.
        if (!r.bounds(camera, &p.minimum, &p.maximum)) continue;
        if (!r.read(camera, &p.defaultValue)) continue;
        // The current value is clamped into the range. Bounds of 0 to 1 with a reading of 1.2
        // publish a default of 1.
        p.defaultValue = std::clamp(p.defaultValue, p.minimum, p.maximum);
        out.push_back(p);
    }
    return out;
}

} // namespace vexgc
