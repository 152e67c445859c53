#pragma once
// The byte format of the persistence service (little-endian throughout):
//
//   header   "VXPERSIS" (8 bytes), version (u32, 1), payload length (u32),
//            CRC-32 of the payload (u32)
//   payload  object count (u32); per object: class identifier (16 bytes),
//            record count (u32); per record: key (u32 length in UTF-16 units,
//            the units), value
//   value    VARTYPE (u16), then by type: nothing (EMPTY, NULL); 1, 2, 4 or 8
//            bytes (I1/UI1; I2/UI2/BOOL; I4/UI4/INT/UINT/R4/ERROR; I8/UI8/R8);
//            a text (u32 length in units, 0xFFFFFFFF for a null text, the
//            units); an object (i32 index into the object table, -1 null);
//            VT_ARRAY|T: lower bound (i32), element count (u32), the elements
//            (T's form without the VARTYPE; VT_VARIANT elements are values)
//
// Object 0 is the object saved. Reading checks every length and count
// against the bytes left and bounds depth and counts, before anything is
// made: a damaged or hostile stream is refused whole.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/base/guid.h"
#include "platform/com/base/variant.h"

namespace vexcore::persist {

inline constexpr char kMagic[8] = {'V', 'X', 'P', 'E', 'R', 'S', 'I', 'S'};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 20;
inline constexpr uint32_t kMaxPayload = 256u << 20;
inline constexpr uint32_t kMaxObjects = 1u << 16;
inline constexpr uint32_t kMaxRecords = 1u << 20;
inline constexpr uint32_t kMaxKeyUnits = 1024;
inline constexpr int kMaxDepth = 4; // arrays of VARIANTs inside arrays

// A record as read: its key and the bytes of its value (checked).
struct RawRecord {
    std::u16string key;
    std::string_view value;
};
struct RawObject {
    plat::com::CLSID clsid{};
    std::vector<RawRecord> records;
};

// Writes one value; an object is written as the index objectIndex gives.
// False (and why) for a type the format does not hold.
using ObjectIndex = std::function<int32_t(plat::com::IUnknown*)>;
bool encodeValue(std::string& out, const plat::com::VARIANT& v, const ObjectIndex& objectIndex, std::u16string& why);
void encodeKey(std::string& out, std::u16string_view key);

// Header + payload around a payload (object count first).
std::string wrap(std::string_view payload);
// The payload of a stored form after the header checks (magic, version,
// length, CRC). False and why when they fail.
bool unwrap(std::string_view bytes, std::string_view& payload, std::u16string& why);
// Reads the whole payload into objects (values kept as checked bytes).
bool parsePayload(std::string_view payload, std::vector<RawObject>& objects, std::u16string& why);
// Makes the VARIANT of a checked value; objects come from objectAt.
using ObjectAt = std::function<plat::com::IUnknown*(int32_t)>;
plat::com::HRESULT materialize(std::string_view value, const ObjectAt& objectAt, plat::com::VARIANT* out);

uint32_t crc32(std::string_view bytes);

} // namespace vexcore::persist
