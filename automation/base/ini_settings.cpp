/*
 * Reads the server's two INI settings and turns their text into values. The pool size is parsed by
 * hand into a 64-bit running total, so an overflow is caught before narrowing to int32_t. The
 * board I/O configuration is matched against two words with ASCII-only case folding. Both throw
 * ccCOMError naming the section, the key and the offending text.
 */
#include "automation/base/ini_settings.h"

#include <limits>

#include "automation/base/com_error.h"
#include "platform/com/base/types.h"
#include "platform/profile/profile.h"
#include "platform/text/number.h"

namespace vexauto {

namespace {
constexpr size_t kBufChars = 40;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Only A to Z are folded, so any other letter must match exactly.
        if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}
} // namespace

int32_t parseAcquisitionPoolSize(std::u16string_view text) {
    auto bad = [&] {
        return ccCOMError(plat::com::E_FAIL, rc::MsgBadIniValue, kPoolSection, kPoolKey, std::u16string(text));
    };
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t firstDigit = i;
    int64_t n = 0;
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    // n never exceeds kLimit before a step, so n * 10 + 9 stays far inside int64_t.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        n = n * 10 + (text[i++] - u'0');
        if (n > kLimit) throw bad(); // already past any pool
    }
    // A sign with no digits, any '-' (even "-0") and zero all fail here.
    if (i == firstDigit || negative || n == 0) throw bad();
    // The word: what follows the number up to the next blank.
    while (i < text.size() && isBlank(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && !isBlank(text[end])) ++end;
    const std::u16string_view word = text.substr(i, end - i);
    // Example: "16MB" gives 16 << 20 = 16777216, "2 K" gives 2048, and "4 kb" keeps 4 because the
    // word must match exactly. Text after the word is never looked at.
    if (word == u"K")
        n <<= 10;
    else if (word == u"MB")
        n <<= 20;
    // The shift can pass int32_t: "2048MB" is 2^31, one past the limit, and throws.
    if (n > kLimit) throw bad();
    return static_cast<int32_t>(n);
}

int32_t readAcquisitionPoolSize() {
    return parseAcquisitionPoolSize(plat::getProfileString(kPoolSection, kPoolKey, u"16MB", kBufChars, kIniFile));
}

std::u16string ioConfigSection(int32_t boardPosition) {
    return u"VexFrameGrabber2400D #" + plat::toU16(boardPosition);
}

ceIOConfig readIOConfig(int32_t boardPosition) {
    const std::u16string section = ioConfigSection(boardPosition);
    const std::u16string value = plat::getProfileString(section, kIOConfigKey, u"Standard", kBufChars, kIniFile);
    if (equalsNoCase(value, u"Standard")) return ceIOConfig::Standard;
    if (equalsNoCase(value, u"External")) return ceIOConfig::External;
    throw ccCOMError(plat::com::E_FAIL, rc::MsgBadIniValue, section, kIOConfigKey, value);
}

} // namespace vexauto
