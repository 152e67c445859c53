#pragma once
// The checksum of camera configuration files. Every reader and every tool
// that writes these files uses this code.
//
// Rule: a 32-bit unsigned sum, wrapping on overflow, over the UTF-16 code
// units of the content lines in order, leaving out blanks and tabs. The
// counted code units are numbered from 0 across all lines; unit number i is
// shifted left by kShifts[i % 4] (0, 8, 16, 24) before it is added. A stored
// value of kSkipChecksum is accepted without computing the sum; a file
// without checksum line is checked against 0.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kCcfChecksumShifts[4] = {0, 8, 16, 24};
inline constexpr uint32_t kCcfSkipChecksum = 0xFFFFFFFFu;
// The word that marks the checksum line.
inline constexpr std::u16string_view kCcfChecksumWord = u"ccf_checksum";

class cc_ccfChecksum {
public:
    void add(std::u16string_view line) noexcept {
        for (const char16_t c : line) {
            if (c == u' ' || c == u'\t') continue;
            sum_ += static_cast<uint32_t>(c) << kCcfChecksumShifts[count_ & 3u];
            ++count_;
        }
    }
    uint32_t value() const noexcept { return sum_; }

private:
    uint32_t sum_ = 0;
    uint32_t count_ = 0;
};

uint32_t cfCcfChecksum(const std::vector<std::u16string>& contentLines) noexcept;

// Whether a stored value accepts content lines whose checksum is computed.
inline bool cfCcfChecksumAccepts(uint32_t stored, uint32_t computed) noexcept {
    return stored == kCcfSkipChecksum || stored == computed;
}

// The text of a checksum line for a value: "ccf_checksum 0x" and eight
// upper-case hexadecimal digits.
std::u16string cfCcfChecksumLine(uint32_t value);
