/*
 * Declares the enumerations used by configuration files and, for each, a table of spellings in
 * value order. The template functions at the end convert a word to a value, and a value back to a
 * word, purely by position in that table, so an enumerator's numeric value must equal its
 * spelling's index. Values past the end of a table have no spelling: cfCcfSpellingOf answers empty
 * for them, and cfCcfEnumFromSpelling never produces them.
 */
#pragma once
// Enumerations of camera configuration files. A value is the zero-based index
// of its spelling; spellings compare exactly (case-sensitive). Where an
// enumeration has a "not given" value it is the one past the last spelling.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace cc_ccfEnums {

// Each table lists the enumerators before notGiven, so a new enumerator needs its spelling at the
// same position, ahead of notGiven.
enum class ce_vidInterface : int32_t { analog, digital_422, digital_644, ieee1394, cameralink, notGiven };
enum class ce_vidEncode : int32_t { mono, PAL, NTSC, SVHS, RGB, YUV, RAW, notGiven };
enum class ce_tapInterleave : int32_t { RGB, pixel, line, leftright, notGiven };
// These two enumerations have no notGiven value: every value has a spelling.
enum class ce_hdSignal : int32_t { hd, hsync, csync, ctrl1 };
enum class ce_vdSignal : int32_t { vd, vsync, ctrl1, ctrl2 };
enum class ce_sigReference : int32_t { none, sync_separator, external, notGiven };
enum class ce_refType : int32_t { drive, sync, notGiven };
enum class ce_pclkSource : int32_t { oscillator, pll, external, notGiven };
enum class ce_direction : int32_t { in, out, unused, notGiven };
enum class ce_interface : int32_t { ttl, rs422, eia644, notGiven };
enum class ce_shutterMode : int32_t {
    none,
    pulse_width_adjust_leading,
    pulse_width_adjust_trailing,
    pulse_position,
    variable_total,
    notGiven
};
enum class ce_shutterGranularity : int32_t { pel, line, notGiven };
enum class ce_shutterLine : int32_t { vd, ctrl1, ctrl2, notGiven };
enum class ce_strobeMode : int32_t { trigger, fixed, pulse_position, none, notGiven };
enum class ce_polarity : int32_t { active_low, active_high, notGiven };

} // namespace cc_ccfEnums

// The module's pixel kinds 0..15 as a configuration file spells them; -1 is
// "none given".
enum class ce_pelType : int32_t {
    // none is -1 so that mono lands on index 0 of the spellings; none falls below the table and
    // has no text.
    none = -1,
    mono = 0,
    RGBpacked,
    RGBplanar,
    UYVY,
    RAW8,
    UYYVYY,
    UYV,
    RGB24,
    RGBpacked16,
    mono16,
    RAW16,
    RGB48,
    mono10,
    mono12,
    mono16bigendian,
    BGR24
};
// There is no value beyond the six spellings, so every value of this enumeration can be written as
// text.
enum class ce_colorPlaneOrder : int32_t {
    red_green_blue,
    red_blue_green,
    green_red_blue,
    green_blue_red,
    blue_red_green,
    blue_green_red
};

// The spellings of each enumeration, in value order.
template <class E>
struct cc_ccfEnumSpellings;

// typeName is the enumeration as written in the macro argument, including any namespace qualifier.
#define CC_CCF_SPELLINGS(E, ...)                                                 \
    template <>                                                                  \
    struct cc_ccfEnumSpellings<E> {                                              \
        static constexpr std::u16string_view all[] = {__VA_ARGS__};              \
        static constexpr const char* typeName = #E;                              \
    }

CC_CCF_SPELLINGS(cc_ccfEnums::ce_vidInterface, u"analog", u"digital_422", u"digital_644", u"ieee1394", u"cameralink");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_vidEncode, u"mono", u"PAL", u"NTSC", u"SVHS", u"RGB", u"YUV", u"RAW");
// These are sixteen spellings for the values 0 to 15. Their order must follow the enumerators,
// since position alone maps a word to a value.
CC_CCF_SPELLINGS(ce_pelType, u"mono", u"RGBpacked", u"RGBplanar", u"UYVY", u"RAW8", u"UYYVYY", u"UYV", u"RGB24",
                 u"RGBpacked16", u"mono16", u"RAW16", u"RGB48", u"mono10", u"mono12", u"mono16bigendian", u"BGR24");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_tapInterleave, u"RGB", u"pixel", u"line", u"leftright");
CC_CCF_SPELLINGS(ce_colorPlaneOrder, u"red_green_blue", u"red_blue_green", u"green_red_blue", u"green_blue_red",
                 u"blue_red_green", u"blue_green_red");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_hdSignal, u"hd", u"hsync", u"csync", u"ctrl1");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_vdSignal, u"vd", u"vsync", u"ctrl1", u"ctrl2");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_sigReference, u"none", u"sync_separator", u"external");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_refType, u"drive", u"sync");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_pclkSource, u"oscillator", u"pll", u"external");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_direction, u"in", u"out", u"unused");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_interface, u"ttl", u"rs422", u"eia644");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_shutterMode, u"none", u"pulse_width_adjust_leading", u"pulse_width_adjust_trailing",
                 u"pulse_position", u"variable_total");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_shutterGranularity, u"pel", u"line");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_shutterLine, u"vd", u"ctrl1", u"ctrl2");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_strobeMode, u"trigger", u"fixed", u"pulse_position", u"none");
CC_CCF_SPELLINGS(cc_ccfEnums::ce_polarity, u"active_low", u"active_high");

#undef CC_CCF_SPELLINGS

template <class E>
constexpr std::span<const std::u16string_view> cfCcfSpellings() {
    // The array converts to a span of its full length, so the number of spellings comes from the
    // macro arguments. An enumeration without a specialization fails to compile, because the
    // primary template is only declared.
    return cc_ccfEnumSpellings<E>::all;
}

// The value whose spelling is word; false (value unchanged) for an unknown one.
template <class E>
constexpr bool cfCcfEnumFromSpelling(std::u16string_view word, E& value) {
    // This is a linear search with exact comparison, so "Mono" does not match "mono". Example for
    // ce_refType: "sync" is found at index 1 and becomes ce_refType::sync.
    const auto all = cfCcfSpellings<E>();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == word) {
            value = static_cast<E>(static_cast<int32_t>(i));
            return true;
        }
    }
    // value is not written on a miss, so the caller keeps its earlier value.
    return false;
}

// The spelling of a value; empty for a value without one ("not given").
template <class E>
constexpr std::u16string_view cfCcfSpellingOf(E value) {
    const auto all = cfCcfSpellings<E>();
    const auto i = static_cast<int32_t>(value);
    // Example: ce_refType::notGiven is 2 and its table has 2 spellings, so the bound check yields
    // an empty view. ce_pelType::none is -1 and fails the lower bound.
    return (i >= 0 && static_cast<size_t>(i) < all.size()) ? all[static_cast<size_t>(i)] : std::u16string_view();
}
