/*
 * Converts camera configuration values to and from text and archive form, for use by the entry
 * classes' text and archive methods. A timing point is handled as its level and then its position,
 * in that order in all three forms.
 */
#include "acq/vidfmt/ccf/cam_cfg_entry.h"

#include "platform/text/number.h"
#include "std/persist/archive.h"

namespace cc_camCfgText {

void write(std::u16string& out, int32_t v) { out += plat::toU16(v); }
void write(std::u16string& out, double v) { out += plat::toU16(v); }
// A boolean is written as a single digit, 1 or 0, not through the number formatter.
void write(std::u16string& out, bool v) { out.push_back(v ? u'1' : u'0'); }
void write(std::u16string& out, const std::u16string& v) {
    out.push_back(u'"');
    out.append(v);
    out.push_back(u'"');
}
void write(std::u16string& out, const cs_h_timingSpec& v) {
    write(out, v.level);
    out.push_back(u' ');
    write(out, v.position);
}
void write(std::u16string& out, const cs_v_timingSpec& v) {
    write(out, v.level);
    out.push_back(u' ');
    write(out, v.position);
}

// Each reader takes its value from the front of in, so the timing-point readers can call two
// parsers in a row on the same string.
void read(std::u16string& in, int32_t& v) { v = cc_AcqStringHelper::parseInt(in); }
void read(std::u16string& in, double& v) { v = cc_AcqStringHelper::parseDouble(in); }
void read(std::u16string& in, bool& v) { v = cc_AcqStringHelper::parseBool(in); }
void read(std::u16string& in, std::u16string& v) { v = cc_AcqStringHelper::parseQuotedString(in); }
void read(std::u16string& in, cs_h_timingSpec& v) {
    v.level = cc_AcqStringHelper::parseBool(in);
    v.position = cc_AcqStringHelper::parseInt(in);
}
void read(std::u16string& in, cs_v_timingSpec& v) {
    v.level = cc_AcqStringHelper::parseBool(in);
    v.position = cc_AcqStringHelper::parseDouble(in);
}

void archive(ccArchive& ar, int32_t& v) { ar.archive(v); }
void archive(ccArchive& ar, double& v) { ar.archive(v); }
void archive(ccArchive& ar, bool& v) { ar.archive(v); }
void archive(ccArchive& ar, std::u16string& v) { ar.archive(v); }
void archive(ccArchive& ar, cs_h_timingSpec& v) {
    ar.archive(v.level);
    ar.archive(v.position);
}
void archive(ccArchive& ar, cs_v_timingSpec& v) {
    ar.archive(v.level);
    ar.archive(v.position);
}

// Storing is never checked. On loading, a negative count throws before the multiplication, so the
// cast never turns a negative count into a huge size. Example: 1000 horizontal points at 1 +
// sizeof(int32_t) = 5 bytes each require 5000 available bytes.
void requireListBytes(ccArchive& ar, int32_t count, uint64_t pointBytes) {
    if (!ar.isLoading()) return;
    if (count < 0) throw ccArchiveDefs::BadBuffer();
    ar.requireAvailable(static_cast<uint64_t>(count) * pointBytes);
}

} // namespace cc_camCfgText
