/*
 * Computes the checksum of a file's content lines by feeding each line, in order, into one running
 * cc_ccfChecksum, and formats a checksum line.
 */
#include "acq/vidfmt/ccf/checksum.h"

#include "platform/text/number.h"

uint32_t cfCcfChecksum(const std::vector<std::u16string>& contentLines) noexcept {
    cc_ccfChecksum sum;
    for (const std::u16string& line : contentLines) sum.add(line);
    return sum.value();
}

std::u16string cfCcfChecksumLine(uint32_t value) {
    std::u16string line(kCcfChecksumWord);
    line.append(u" 0x").append(plat::toU16Hex(value, 8, true));
    return line;
}
