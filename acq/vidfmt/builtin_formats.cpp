/*
 * Builds the built-in video formats once, from one constant row per format, and hands them out by
 * row index. For each row, the table either reuses a format already registered under the row's
 * name, or makes the camera info, basics and record the row describes plus a ccStdVideoFormat over
 * that record. These objects point into each other by address, so each Row stays where the fixed
 * array put it. The table is destroyed at exit with the last row first and, within a row, the
 * format before its camera info.
 */
#include "acq/vidfmt/builtin_formats.h"

#include <array>
#include <memory>
#include <vector>

#include "acq/vidfmt/video_format.h"

namespace {

// The name is also the lookup key for the registry and for the signal, timing, camera and CamLink
// infos.
struct RowDef {
    const char16_t* name;
    uint32_t width;
    uint32_t height;
    // The three flags are 0 or 1 in every row and go into the basics unchanged.
    uint8_t interlaced;
    uint8_t halfSize;
    uint8_t boardTimed;
    // Every row with parse false names its manufacturer, model and resolution itself.
    bool parse;
    // Explicit camera fields; null keeps what parsing gave.
    const char16_t* manufacturer;
    const char16_t* model;
    const char16_t* resolution;
    const char16_t* options;
    // This is -1 in every row except the null format's, which gives a vexmod pixel kind.
    int32_t pixelKind;
};

// Short null for the columns a row leaves to parsing.
constexpr const char16_t* k_ = nullptr;
// Options text shared by four rows, written once so that they stay alike.
constexpr const char16_t* kRR = u"rapid-reset, shutter-sw-SDONPISHA";

// clang-format off
constexpr std::array<RowDef, kBuiltinFormatCount> kRows{{
    {u"Sony XC75 640x480", 640, 480, 1, 0, 1, true, k_, u"XC-75", k_, k_, -1},
    {u"Sony XC-ST50 640x480", 640, 480, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Pulnix TM7EX 640x480", 640, 480, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Sentech STC-R640CC-FA 640x480", 640, 480, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Toshiba IK-M41MA 320x240", 320, 240, 1, 1, 1, true, k_, k_, k_, k_, -1},
    {u"Pulnix TMC-7DSP 632x480", 632, 480, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Jai CV-M90 640x480", 640, 480, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Reserve Camera Format #4", 640, 480, 1, 0, 1, false, u"Reserved", u"Format #4", u"640x480", k_, -1},
    {u"Reserve Camera Format #3", 760, 574, 1, 0, 1, false, u"Reserved", u"Format #3", u"760x574", k_, -1},
    {u"Sony XC7500 640x480", 640, 480, 1, 0, 1, true, k_, u"XC-7500", k_, u"rapid-reset", -1},
    {u"Sony DXC-390 640x480", 640, 480, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Sony XC-003P 760x574", 760, 574, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Sony XC-003 640x480", 640, 480, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Test LS 8192x7424", 8192, 7424, 0, 0, 1, false, u"Vexora", u"Test LS", u"8192x7424", k_, -1},
    {u"Test LS 4096x4096", 4096, 4096, 0, 0, 1, false, u"Vexora", u"Test LS", u"4096x4096", k_, -1},
    {u"NED LS FTH 2048", 2048, 2048, 0, 0, 0, false, u"NED", u"LS FTH", u"2048x2048", k_, -1},
    {u"Mitsubishi DLS SCD 2048x2048", 2048, 2048, 0, 0, 0, false, u"Mitsubishi", u"DLS SCD", u"2048x2048", k_, -1},
    {u"Mitsubishi LS SCD 2048", 2048, 2048, 0, 0, 0, false, u"Mitsubishi", u"LS SCD", u"2048x2048", k_, -1},
    {u"Dalsa DLS SP-11 2048x2048", 2048, 2048, 0, 0, 0, false, u"Dalsa", u"DLS SP-11", u"2048x2048", k_, -1},
    {u"Test LS 2048x2048", 2048, 2048, 0, 0, 1, false, u"Vexora", u"Test LS", u"2048x2048", k_, -1},
    {u"Basler L103 2048x2048", 2048, 2048, 0, 0, 0, true, k_, k_, k_, k_, -1},
    {u"Basler L401k-BIC 4032x4032", 4032, 4032, 0, 0, 0, true, k_, k_, k_, k_, -1},
    {u"Basler L203 4096x4096", 4096, 4096, 0, 0, 0, true, k_, k_, k_, k_, -1},
    {u"Dalsa DLS SP-11 1024x4096", 1024, 4096, 0, 0, 0, false, u"Dalsa", u"DLS SP-11", u"1024x4096", k_, -1},
    {u"Mitsubishi DLS SCD 1024x4096", 1024, 4096, 0, 0, 0, false, u"Mitsubishi", u"DLS SCD", u"1024x4096", k_, -1},
    {u"Hitachi KP-F100 1280x1024", 1280, 1024, 0, 0, 0, true, k_, k_, k_, u"rapid-reset, shutter-sw-twoTrigger", -1},
    {u"Reserve Camera Format #0", 640, 480, 1, 0, 1, false, u"Reserved", u"Format #0", u"640x480", k_, -1},
    {u"Toshiba IK-542 640x480", 640, 480, 0, 0, 1, true, k_, k_, k_, k_, -1},
    {u"PULNiX TM-9701 640x480", 640, 480, 0, 0, 1, true, u"Pulnix", k_, k_, k_, -1},
    {u"Sony XC55BB 640x480", 640, 480, 0, 0, 1, true, k_, u"XC-55", k_, u"rapid-reset, shutter-sw-EDONPISHAII", -1},
    {u"Reserve Camera Format #2", 640, 480, 0, 0, 1, false, u"Reserved", u"Format #2", u"640x480", k_, -1},
    {u"Reserve Camera Format #1", 640, 480, 1, 0, 1, false, u"Reserved", u"Format #1", u"640x480", k_, -1},
    {u"Vexora VXC500 640x480", 640, 480, 0, 0, 0, true, k_, k_, k_, k_, -1},
    {u"Vexora NullFormat", 1, 1, 0, 0, 1, true, k_, k_, k_, k_, vexmod::kPixelKindNullFormat},
    {u"Sony XC-ST50CERR 380x287", 380, 287, 1, 1, 1, true, k_, u"XC-ST50CE", k_, kRR, -1},
    {u"Sony XC-ST50CE 380x287", 380, 287, 1, 1, 1, true, k_, k_, k_, k_, -1},
    {u"Sony XC-ST50CE 760x287", 760, 287, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Sony XC-ST50CE 760x574", 760, 574, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Sony XC-ST50RR 320x240", 320, 240, 1, 1, 1, true, k_, u"XC-ST50", k_, kRR, -1},
    {u"Sony XC-ST50 320x240", 320, 240, 1, 1, 1, true, k_, k_, k_, k_, -1},
    {u"Sony XC75 640x240", 640, 240, 1, 0, 1, true, k_, u"XC-75", k_, k_, -1},
    {u"Pulnix TM7EX 640x240", 640, 240, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Sony XC-ST50 640x240", 640, 240, 1, 0, 1, true, k_, k_, k_, k_, -1},
    {u"Sony XC75RR 320x240", 320, 240, 1, 1, 1, true, k_, u"XC-75", k_, kRR, -1},
    {u"Sony XC75CERR 380x287", 380, 287, 1, 1, 1, true, k_, u"XC-75CE", k_, kRR, -1},
    {u"Sony XC75CE 760x287", 760, 287, 1, 0, 1, true, k_, u"XC-75CE", k_, k_, -1},
    {u"Sony XC75CE 760x574", 760, 574, 1, 0, 1, true, k_, u"XC-75CE", k_, k_, -1},
    {u"Sony XC75CE 380x287", 380, 287, 1, 1, 1, true, k_, u"XC-75CE", k_, k_, -1},
    {u"Sony XC75 320x240", 320, 240, 1, 1, 1, true, k_, u"XC-75", k_, k_, -1},
    {u"Pulnix TM7EX 320x240", 320, 240, 1, 1, 1, true, k_, k_, k_, k_, -1},
    {u"PULNiX TM-6CN 760x574", 760, 574, 1, 0, 0, true, u"Pulnix", k_, k_, k_, -1},
}};
// clang-format on

// The static objects of one row, built in order and destroyed in reverse.
struct Row {
    // Null when the row reuses a registered format; only rows that made their own format own
    // objects.
    std::unique_ptr<cc_VidFmtCameraInfo> cameraInfo;
    cc_VidFmtBasics basics{};
    // Holds &basics, so a Row must not move or be copied after build.
    cc_VidFmtRecord record{};
    // Made over &record, and reset before cameraInfo in the destructor.
    std::unique_ptr<ccStdVideoFormat> format;
    // What result() hands out: the registered format, found either before build or by lookup after
    // making one; null if the lookup finds nothing.
    ccStdVideoFormat* result = nullptr;
};

class BuiltinTable {
public:
    BuiltinTable() {
        // Entry i of rows_ matches row i of kRows, which is the index cfBuiltinVideoFormat takes.
        for (size_t i = 0; i < kRows.size(); ++i) build(kRows[i], rows_[i]);
    }
    ~BuiltinTable() {
        // Counts down from the last row, the reverse of the building order; the i-- > 0 test stops
        // the unsigned index before it wraps.
        for (size_t i = rows_.size(); i-- > 0;) {
            // Basics and record need no reset and go with the array once the body ends.
            rows_[i].format.reset();
            rows_[i].cameraInfo.reset();
        }
    }
    ccStdVideoFormat* result(int32_t row) const {
        // Negative and too-large rows give null without touching the array; for example, row
        // kBuiltinFormatCount gives null.
        return (row < 0 || row >= kBuiltinFormatCount) ? nullptr : rows_[static_cast<size_t>(row)].result;
    }

private:
    static void build(const RowDef& def, Row& row) {
        // A name already registered is reused as is: the row makes nothing, and its unique_ptrs
        // stay null.
        if (ccStdVideoFormat* existing = cfFindRegisteredVideoFormat(def.name)) {
            row.result = existing;
            return;
        }
        // Camera info is made from the name (parsed when def.parse is set), and then the non-null
        // columns overwrite just the fields they name.
        row.cameraInfo = std::make_unique<cc_VidFmtCameraInfo>(def.name, def.parse);
        if (def.manufacturer) row.cameraInfo->cameraManufacturer = def.manufacturer;
        if (def.model) row.cameraInfo->cameraModel = def.model;
        if (def.resolution) row.cameraInfo->formatResolution = def.resolution;
        if (def.options) row.cameraInfo->formatOptions = def.options;
        // The 8 and the 1 are the same for every row; the rest comes from the row.
        row.basics = cc_VidFmtBasics{def.name, def.width, def.height, 8, def.interlaced, def.halfSize, 1,
                                     def.boardTimed};
        // The record points at this row's basics and at the infos found by name for the other four
        // parts, and carries the row's pixel kind.
        row.record = cc_VidFmtRecord{&row.basics,
                                     cc_VidFmtSignalInfo::find(def.name),
                                     cc_VidFmtTimingInfo::find(def.name),
                                     cc_VidFmtCameraInfo::find(def.name),
                                     cc_VidFmtCamLinkInfo::find(def.name),
                                     def.pixelKind};
        // The record must be complete before this, since the format gets its address.
        row.format = std::make_unique<ccStdVideoFormat>(&row.record);
        // The handed-out pointer is read back from the registry by name, not taken from format.
        row.result = cfFindRegisteredVideoFormat(def.name);
    }

    // Fixed-size member array: each Row keeps one address for the table's life, which the pointers
    // in record and format rely on.
    std::array<Row, kBuiltinFormatCount> rows_;
};

// Built during this file's dynamic initialization and destroyed at exit; being const, it is only
// read in between.
const BuiltinTable g_builtinTable;

} // namespace

// Returns the built-in format at a table index, or null; for a given row it is the same pointer on
// every call.
ccStdVideoFormat* cfBuiltinVideoFormat(int32_t row) { return g_builtinTable.result(row); }
