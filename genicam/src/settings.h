#pragma once
// The numbered settings the module maps onto camera features, as one table:
// each row names the setting code, its kind, the GenICam feature, and how to
// test, bound, read and write it in the library's units. A row whose feature
// the camera lacks is not offered (not published, and refused when sent).
// A new mapping is one more row (a gain code would map onto Gain through
// arv_camera_get_gain_bounds / arv_camera_set_gain).
#include <arv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexgc {

struct SettingRow {
    int32_t code;
    int32_t kind;          // vexmod::SettingKind
    const char* feature;   // for messages
    const char* unit;      // of the library's value, for messages
    bool (*available)(ArvCamera*);
    // The camera's real range in the library's units; false when unreadable.
    bool (*bounds)(ArvCamera*, double* lo, double* hi);
    bool (*read)(ArvCamera*, double* value);
    // False with *error set when the camera refuses.
    bool (*write)(ArvCamera*, double value, GError** error);
};

const std::vector<SettingRow>& settingRows();
const SettingRow* settingRow(int32_t code);

// A published setting of one FIFO: the range and the value at its creation.
struct PublishedSetting {
    int32_t code = 0;
    int32_t kind = 0;
    double minimum = 0, maximum = 0, defaultValue = 0;
};

// Each row the camera has, with its range and current value (call under
// the camera's lock).
std::vector<PublishedSetting> publishSettings(ArvCamera* camera);

} // namespace vexgc
