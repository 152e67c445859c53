// Settings file envelope: magic, version, length and CRC-32 of the archive.
#include "tools/vexacq/settings_file.h"

#include <array>
#include <bit>
#include <cstring>

#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {

// Compared bit by bit in magicDistance, so a nearly matching header is told apart from a file that
// has none.
constexpr char kMagic[8] = {'V', 'X', 'A', 'C', 'Q', 'S', 'E', 'T'};
constexpr uint32_t kVersion = 1;

// Byte table for the reflected CRC-32 polynomial, built at compile time: entry n is n put through
// eight rounds of shift and conditional xor.
constexpr std::array<uint32_t, 256> crcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = crcTable();

void putLE(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads four bytes starting at at as a little-endian value; the caller must make sure at + 4 is
// within s.
uint32_t getLE(std::string_view s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + static_cast<size_t>(i)])) << (8 * i);
    return v;
}

// Bits in which the first bytes of file differ from the magic (the bytes
// missing from a short file count as wholly different).
int magicDistance(std::string_view file) {
    // Example: an empty file counts 64 bits, and a file with one flipped bit in the magic counts
    // 1.
    int bits = 0;
    for (size_t i = 0; i < sizeof kMagic; ++i)
        bits += i < file.size() ? std::popcount(static_cast<unsigned>(static_cast<uint8_t>(file[i]) ^ static_cast<uint8_t>(kMagic[i])))
                                : 8;
    return bits;
}

} // namespace

uint32_t crc32(const void* data, size_t size) noexcept {
    // Standard initial value and final xor, so empty input gives 0 and the text 123456789 gives
    // 0xCBF43926.
    uint32_t c = 0xFFFFFFFFu;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> wrapSettings(const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> out(kSettingsHeaderBytes + archive.size());
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    putLE(out.data() + 8, kVersion);
    putLE(out.data() + 12, static_cast<uint32_t>(archive.size()));
    putLE(out.data() + 16, crc32(archive.data(), archive.size()));
    // Skipped for an empty archive, whose data() need not point anywhere; the result is then the
    // 20-byte header alone, with length 0 and CRC 0.
    if (!archive.empty()) std::memcpy(out.data() + kSettingsHeaderBytes, archive.data(), archive.size());
    return out;
}

std::string_view unwrapSettings(std::string_view file, const std::string& path) {
    auto refuse = [&path](const std::string& why) { return DeviceError("settings file " + path + " is not valid: " + why); };
    const int distance = magicDistance(file);
    // More than two differing bits is taken as no envelope at all, so the whole file is returned
    // as the archive.
    if (distance > 2) return file; // an older file: the bare archive
    // One or two differing bits, or a correct magic on a file shorter than the header, count as a
    // damaged envelope. The size check also keeps the header reads and the subtraction below in
    // bounds.
    if (distance != 0 || file.size() < kSettingsHeaderBytes)
        throw refuse("its header is damaged");
    const uint32_t version = getLE(file, 8);
    if (version != kVersion)
        throw refuse("envelope version " + std::to_string(version) + " is not one this vexacq reads (1)");
    const uint32_t length = getLE(file, 12);
    const size_t present = file.size() - kSettingsHeaderBytes;
    if (length != present)
        throw refuse("it says " + std::to_string(length) + " bytes of settings, " + std::to_string(present) +
                     " are there (cut short or extended)");
    // The view points into the caller's buffer, which must outlive it.
    const std::string_view archive = file.substr(kSettingsHeaderBytes);
    if (crc32(archive.data(), archive.size()) != getLE(file, 16)) throw refuse("its checksum does not match (the file is damaged)");
    return archive;
}

} // namespace vexacq
