#pragma once
// The envelope of vexacq's settings files: the archive of a property set
// behind a small header of the tool's own, so a damaged file is told from a
// good one before anything reads the archive.
//
//   bytes 0..7    magic "VXACQSET"
//   bytes 8..11   envelope version (1), little endian
//   bytes 12..15  length of the archive in bytes, little endian
//   bytes 16..19  CRC-32 (IEEE) of the archive, little endian
//   bytes 20..    the archive
//
// Files written before the envelope existed are the bare archive; they are
// still read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexacq {

inline constexpr size_t kSettingsHeaderBytes = 20;

// CRC-32 (IEEE 802.3, as zlib and PNG compute it).
uint32_t crc32(const void* data, size_t size) noexcept;

// The file's bytes for an archive.
std::vector<uint8_t> wrapSettings(const std::vector<uint8_t>& archive);

// The archive a file holds: behind a valid envelope, or the whole file when
// it has none (an older file). A file whose envelope fails its check (or
// that starts with a damaged magic) is refused with DeviceError "settings
// file PATH is not valid: WHY".
std::string_view unwrapSettings(std::string_view file, const std::string& path);

} // namespace vexacq
