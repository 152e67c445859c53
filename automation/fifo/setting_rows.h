#pragma once
// The FIFO's scalar settings as rows of data, one per row of the setting
// table (acq/module/setting_table.h): its check, the unchanged test against
// the cache, the library member in the library's units, prepare when
// auto-prepare is on, cache, change event. The FIFO derives its getters,
// setters, binding reads and persistence keys from the rows; the irregular
// members are written by hand (fifo_settings.cpp).
#include <cstdint>

#include "acq/hyper/prop/acq_props.h"
#include "acq/hyper/prop/acq_property_query.h"
#include "acq/module/setting_table.h"
#include "platform/com/base/types.h"

namespace vexauto {

namespace row {
enum Id : int32_t {
#define VEXFIFO_ROW_ID(Iface, Name, ...) Name,
    VEX_SCALAR_SETTINGS(VEXFIFO_ROW_ID)
#undef VEXFIFO_ROW_ID
        count
};
} // namespace row

// IntLive: an integer whose getter reads the library member (no cache).
enum class ceRowType : uint8_t { Double, Bool, Int, IntLive };

// A setter's own check of the value.
enum class ceRowCheck : uint8_t {
    None,
    Range,        // lo..hi, the range message with the name and the bounds
    RangeNoText,  // lo..hi, E_INVALIDARG without a message
    NonNegative,  // >= 0, the "must not be less than" message with the name and 0
};

struct ccSettingRow {
    const char16_t* name; // the name its messages use
    uint32_t maskBit;     // the interface the row belongs to
    plat::com::DISPID dispid;
    ceRowType type;
    ceRowCheck check;
    double lo, hi;
    bool checkAfterUnchanged; // the check runs after the unbound and unchanged tests
    double scale;             // automation value / scale = library value (1000: milliseconds)
    bool prepare;             // prepare after the push when auto-prepare is on
    bool offMasterOnly;       // refused on a slave FIFO (rc::SlaveRefuses)
    const char16_t* key;      // the persistence key
    // Binding: whether the member is offered, and its current value.
    bool (*offered)(ccAcqPropertyQuery& q);
    double (*read)(ccAnalogAcqProps& p);
    // The push in the library's units.
    void (*push)(ccAnalogAcqProps& p, double v);
};

// The rows, indexed by row::Id.
const ccSettingRow& settingRow(int32_t id);
// The name a row's setter reports failures under ("put_" and the row's
// name without blanks), made once per row.
const char16_t* settingPutMethod(int32_t id);

} // namespace vexauto

// The FIFO's members of every row, by kind (inside the class).
#define VEXFIFO_ROW_MEMBERS_Double(N)                                                                      \
    HRESULT get_##N(double* v) override { return rowGet(row::N, v); }                                      \
    HRESULT put_##N(double v) override { return rowPut(row::N, v); }
#define VEXFIFO_ROW_MEMBERS_Bool(N)                                                                        \
    HRESULT get_##N(VARIANT_BOOL* v) override { return rowGet(row::N, v); }                                \
    HRESULT put_##N(VARIANT_BOOL v) override { return rowPut(row::N, v != 0 ? 1.0 : 0.0); }
#define VEXFIFO_ROW_MEMBERS_Int(N)                                                                         \
    HRESULT get_##N(int32_t* v) override { return rowGet(row::N, v); }                                     \
    HRESULT put_##N(int32_t v) override { return rowPut(row::N, v); }
#define VEXFIFO_ROW_MEMBERS_IntLive(N)                                                                     \
    HRESULT get_##N(int32_t* v) override { return rowGetLive(row::N, u"get_" #N, v); }                     \
    HRESULT put_##N(int32_t v) override { return rowPut(row::N, v); }
#define VEXFIFO_ROW_MEMBERS(Iface, Name, Label, Dispid, Code, Kind, ...) VEXFIFO_ROW_MEMBERS_##Kind(Name)
