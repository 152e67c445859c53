#pragma once
// The two settings the server reads from the suite's INI file "Pictra.INI":
// the process-wide acquisition pool size (section "VexFrameGrabber", key
// "AcquisitionPoolSize", default "16MB") and each board's I/O configuration
// (section "VexFrameGrabber2400D #<position>", key "IOConfig", default
// "Standard"). Values are read into buffers of 40 characters.
#include <cstdint>
#include <string>

namespace vexauto {

inline constexpr char16_t kIniFile[] = u"Pictra.INI";
inline constexpr char16_t kPoolSection[] = u"VexFrameGrabber";
inline constexpr char16_t kPoolKey[] = u"AcquisitionPoolSize";
inline constexpr char16_t kIOConfigKey[] = u"IOConfig";

// The pool size in bytes of a value: a decimal number, then an optional
// word: "K" multiplies by 1024, "MB" by 1048576 (compared exactly, so case
// matters); any other word or none leaves bytes. Throws ccCOMError E_FAIL
// with message rc::MsgBadIniValue (section, key, text) for no digits, zero, a
// negative size or one beyond the pool's limit.
int32_t parseAcquisitionPoolSize(std::u16string_view text);
// Reads and parses the setting.
int32_t readAcquisitionPoolSize();

enum class ceIOConfig { Standard, External };
// "Standard" or "External" in any case; anything else throws ccCOMError
// E_FAIL with message rc::MsgBadIniValue (section, "IOConfig", value).
ceIOConfig readIOConfig(int32_t boardPosition);
std::u16string ioConfigSection(int32_t boardPosition);

} // namespace vexauto
