#pragma once
// Helpers of the camera configuration tests: files with a valid checksum
// line, and the search path pointed at test folders.
#include <string>

#include "acq/vidfmt/ccf/ccf_reader.h"
#include "acq/vidfmt/ccf/checksum.h"
#include "platform/text/utf.h"

namespace ccftest {

// text followed by the checksum line that makes it valid.
inline std::string withChecksum(const std::string& text) {
    const cc_ccfFileInfoPH info = cc_ccfReader::readBytes(text, u"mem");
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    out += plat::utf16ToUtf8(cfCcfChecksumLine(cc_ccfReader::computedChecksum(*info)));
    out.push_back('\n');
    return out;
}

// The parsed store of text (no checksum check).
inline cc_camCfgStorePH parseText(const std::string& text) {
    return cc_ccfReader::parse(*cc_ccfReader::readBytes(text, u"mem"));
}

} // namespace ccftest
