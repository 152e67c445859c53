#pragma once
// The scalar settings as a listing a tool can show (name, interface, DISPID,
// module code, kind, unit, check, default, persistence key, property class):
// one entry per row of the setting table (acq/module/setting_table.h), in
// the table's order. Constant data; nothing owns it.
#include <cstdint>
#include <span>

#include "acq/module/module_interface.h"
#include "acq/module/setting_table.h"

struct ccScalarSettingEntry {
    const char* interfaceName; // the automation interface
    const char* name;          // the property
    int32_t dispid;
    int32_t code;         // the module's setting code; 0: none (the trigger switch has an operation of its own)
    const char* kind;     // "Double", "Bool", "Int" or "IntLive"
    const char* unit;     // the automation unit ("ms"; "" for fractions, counts, switches)
    double scale;         // automation value / scale = library value
    const char* check;    // "None", "Range", "RangeNoText" or "NonNegative"
    double lo, hi;        // the range of Range and RangeNoText, in automation units
    double defaultValue;  // the library member's default, in library units
    const char* key;      // the persistence key
    const char* propertyClass;
    bool slaveRefuses;    // a slave FIFO refuses the put
    bool sentAlone;       // the implementation sends it as one record
};

#define VEX_SCALAR_SETTING_ENTRY(Iface, Name, Label, Dispid, Code, Kind, Unit, Scale, Check, Lo, Hi, After, Prepare, \
                                 Slave, Default, Key, Class, Group, Get, Set, Send)                                   \
    ccScalarSettingEntry{#Iface, #Name, Dispid, Code, #Kind, Unit, Scale, #Check, Lo, Hi, Default, Key, #Class,       \
                         (Slave) != 0, VEX_SCALAR_SENT_ALONE_##Send},
#define VEX_SCALAR_SENT_ALONE_Single true
#define VEX_SCALAR_SENT_ALONE_Own false

inline constexpr ccScalarSettingEntry kScalarSettingEntries[] = {VEX_SCALAR_SETTINGS(VEX_SCALAR_SETTING_ENTRY)};

#undef VEX_SCALAR_SETTING_ENTRY
#undef VEX_SCALAR_SENT_ALONE_Single
#undef VEX_SCALAR_SENT_ALONE_Own

// The listing, in table order.
inline std::span<const ccScalarSettingEntry> scalarSettingListing() { return kScalarSettingEntries; }
