// vexacq formats: the video formats each camera accepts, with size, pixel
// depth, frame rate (when the format's signal timing gives one), the pixel
// layouts --pixel takes that the format can deliver, and the library pixel
// format codes a FIFO can deliver for it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

#include "acq/board/board.h"
#include "acq/board/board_classes.h"
#include "acq/board/frame_grabber.h"
#include "acq/vidfmt/extensions.h"
#include "acq/vidfmt/video_format.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"
#include "tools/vexacq/validators.h"

namespace vexacq {

namespace {

// The library's pixel format codes.
constexpr int32_t kFirstPixelCode = 1;
// Lists the video formats each camera accepts, for every board or for a chosen board and port, and
// prints them as JSON or as a table. The command's callback calls collect for each selected board.
// collect walks the board's ports, or the grabber as a whole for boards without link cameras, and
// builds one FormatRow per format through describe. describe asks the grabber about every pixel
// code from kFirstPixelCode to kLastPixelCode. Rows pile up in board, port and format order and
// are printed only after every board is walked, so an error from any board leaves nothing printed.
constexpr int32_t kLastPixelCode = 19;

// One output line per format. port stays empty for grabber-wide formats, so JSON writes null for
// it and the table writes a dash.
struct FormatRow {
    int32_t board = 0;
    std::optional<int32_t> port; // absent for boards without link cameras
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    std::vector<int32_t> pixelCodes;
    std::vector<std::string> layouts; // --pixel names
    double framesPerSecond = NAN;     // NaN: not known
};

// Module pixel kinds of grey cameras: their formats deliver no colour.
bool greyKind(int32_t kind) {
    switch (kind) {
    // Any kind not listed here counts as able to deliver colour, so its formats keep every layout
    // whose code is supported.
    case 0: case 9: case 12: case 13: case 14: case 16: case 17: case 18: return true;
    default: return false;
    }
}

// Pixel clock over the pels of a frame, when the format's signal
// description gives them.
double framesPerSecondOf(const ccStdVideoFormat& format) {
    const auto* signal = format.record()->signalInfo;
    // The negated comparison also rejects a NaN clock. A missing signal record, or a zero or
    // negative total, yields NaN. Example: 27e6 Hz over 1000 x 900 pels gives 30 frames per
    // second.
    if (signal == nullptr || !(signal->pclkFrequency > 0) || signal->htotal <= 0 || signal->vtotal <= 0) return NAN;
    return signal->pclkFrequency / (static_cast<double>(signal->htotal) * signal->vtotal);
}

FormatRow describe(int32_t board, std::optional<int32_t> port, const ccStdVideoFormat& format,
                   ccFrameGrabber& grabber) {
    FormatRow row;
    row.board = board;
    row.port = port;
    row.name = utf8(format.name());
    const cc_VidFmtBasics* basics = format.record()->basics;
    row.width = basics->width;
    row.height = basics->height;
    row.bits = basics->bitsPerPel;
    // Each code in the closed range is asked of this grabber in turn, so pixelCodes comes out in
    // ascending order.
    for (int32_t code = kFirstPixelCode; code <= kLastPixelCode; ++code)
        if (format.isSupported(grabber, code)) row.pixelCodes.push_back(code);
    const bool grey = greyKind(format.record()->pixelKind);
    // A layout is kept only when its code was accepted above. Colour layouts are also dropped for
    // grey kinds. Layouts stay in pixelLayouts() order.
    for (const PixelLayout& l : pixelLayouts())
        if (!(grey && l.colour) &&
            std::find(row.pixelCodes.begin(), row.pixelCodes.end(), l.code) != row.pixelCodes.end())
            row.layouts.push_back(l.name);
    row.framesPerSecond = framesPerSecondOf(format);
    return row;
}

struct Selection {
    int32_t board = -1; // -1: every board
    int32_t port = -1;  // -1: every port
};

// named is true only when --board was given. It turns a selection that matches nothing on this
// board into an error instead of a silent skip.
void collect(ccBoard& board, const Selection& sel, bool named, std::vector<FormatRow>& rows) {
    ccFrameGrabber& grabber = frameGrabberOf(board);
    auto* linked = dynamic_cast<cc2400d*>(&board);
    if (linked == nullptr) {
        // A board without link cameras lists the formats of the frame
        // grabber as a whole.
        if (sel.port >= 0) {
            // When --port is given without --board, boards without ports are skipped, so only
            // linked boards report.
            if (named) throw UsageError("board " + std::to_string(board.index()) + " has no camera ports to select");
            return;
        }
        for (ccStdVideoFormat* f : cfFrameGrabberFormats(grabber))
            rows.push_back(describe(board.index(), std::nullopt, *f, grabber));
        return;
    }
    const int32_t ports = grabber.numCameraPorts();
    // On a named board, a port out of range is a usage error that shows the valid range: port 4 on
    // a 4-port board reports 0..3. Without a named board the loop below simply matches no port.
    if (sel.port >= ports && named)
        throw UsageError("board " + std::to_string(board.index()) + " has no port " + std::to_string(sel.port) +
                         " (ports 0.." + std::to_string(ports - 1) + ")");
    for (int32_t port = 0; port < ports; ++port) {
        if (sel.port >= 0 && port != sel.port) continue;
        ccVexLinkCamera* camera = linked->linkCamera(port);
        // A port without a camera is skipped, unless the user named both the board and the port,
        // which makes it a device error.
        if (camera == nullptr) {
            if (named && sel.port >= 0)
                throw DeviceError("board " + std::to_string(board.index()) + " has no camera on port " +
                                  std::to_string(port));
            continue;
        }
        for (ccStdVideoFormat* f : camera->videoFormats()) rows.push_back(describe(board.index(), port, *f, grabber));
    }
}

// Each row becomes one object in the "formats" array. framesPerSecond is passed on as it is, NaN
// included. "pixel" holds layout names and "pixelCodes" holds the raw codes.
void printJson(const std::vector<FormatRow>& rows, std::ostream& out) {
    JsonWriter json(out);
    json.beginObject().key("formats").beginArray();
    for (const FormatRow& r : rows) {
        json.beginObject();
        json.key("board").num(int64_t{r.board});
        json.key("port");
        if (r.port) json.num(int64_t{*r.port});
        else json.null();
        json.key("name").str(r.name);
        json.key("width").num(int64_t{r.width});
        json.key("height").num(int64_t{r.height});
        json.key("bitsPerPel").num(int64_t{r.bits});
        json.key("framesPerSecond").num(r.framesPerSecond);
        json.key("pixel").beginArray();
        for (const std::string& l : r.layouts) json.str(l);
        json.endArray();
        json.key("pixelCodes").numbers(r.pixelCodes);
        json.endObject();
    }
    json.endArray().endObject();
}

void printTable(const std::vector<FormatRow>& rows, std::ostream& out) {
    Table table({"board", "port", "format", "width", "height", "bits", "fps", "pixel"});
    for (const FormatRow& r : rows) {
        std::string layouts;
        // Layout names are joined by commas. The separator goes in only once a name is already
        // present.
        for (const std::string& l : r.layouts) layouts.append(layouts.empty() ? "" : ",").append(l);
        table.add({std::to_string(r.board), r.port ? std::to_string(*r.port) : "-", r.name, std::to_string(r.width),
                   std::to_string(r.height), std::to_string(r.bits), formatNumber(r.framesPerSecond),
                   layouts.empty() ? "-" : layouts});
    }
    table.print(out);
}

} // namespace

Command addFormatsCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("formats", "list the video formats each camera accepts");
    // Selection is held in a shared_ptr that the callback captures, so the fields CLI11 parses
    // into stay alive after this function returns. The defaults of -1 mean "all", and notNegative
    // keeps users from typing them.
    auto sel = std::make_shared<Selection>();
    CLI::Option* boardOpt =
        sub->add_option("--board", sel->board, "only this board (index)")->check(notNegative());
    sub->add_option("--port", sel->port, "only this camera port")->check(notNegative());
    return {sub, [&ctx, sel, boardOpt] {
                std::vector<FormatRow> rows;
                // The option's count, not the board value, shows whether --board was given. Only
                // then does collect treat a mismatch as an error.
                if (boardOpt->count() > 0) {
                    collect(boardAt(sel->board), *sel, true, rows);
                } else {
                    const int32_t count = boardCount();
                    for (int32_t i = 0; i < count; ++i) collect(ccBoard::board(i), *sel, false, rows);
                }
                if (ctx.json) printJson(rows, ctx.out);
                else printTable(rows, ctx.out);
                return kExitOk;
            }};
}

} // namespace vexacq
