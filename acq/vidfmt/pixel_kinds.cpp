/*
 * Maps between library pixel format codes, module pixel kinds and peltype spellings through one
 * table. Each function scans for the first row whose column matches and returns another column of
 * that row, or -1.
 */
#include "acq/vidfmt/pixel_kinds.h"

#include <array>

namespace {
struct Row {
    int32_t code;
    int32_t kind;
    std::u16string_view pelType;
};
constexpr std::array<Row, 19> kRows{{
    {1, 0, u"mono"},          {2, 9, u"mono16"},   {3, 8, u"RGBpacked16"}, {4, 1, u"RGBpacked"},
    {5, 4, u"RAW8"},          {6, 10, u"RAW16"},   {7, 5, u"UYYVYY"},      {8, 3, u"UYVY"},
    {9, 6, u"UYV"},           {10, 7, u"RGB24"},   {11, 11, u"RGB48"},     {12, 2, u"RGBplanar"},
    {13, 12, u"mono10"},      {14, 13, u"mono12"}, {15, 15, u"BGR24"},     {16, 14, u"mono16bigendian"},
    {17, 16, u""},            {18, 17, u""},       {19, 18, u""},
}};
} // namespace

int32_t cfPixelKindOfCode(int32_t code) {
    for (const Row& r : kRows)
        if (r.code == code) return r.kind;
    return -1;
}

int32_t cfCodeOfPixelKind(int32_t kind) {
    for (const Row& r : kRows)
        if (r.kind == kind) return r.code;
    return -1;
}

int32_t cfCodeOfPelType(std::u16string_view spelling) {
    // Returning early on an empty spelling means rows without a spelling are never found by
    // spelling, only by code or kind.
    if (spelling.empty()) return -1;
    for (const Row& r : kRows)
        if (r.pelType == spelling) return r.code;
    return -1;
}
