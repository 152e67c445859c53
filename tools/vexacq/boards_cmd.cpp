// vexacq boards: every board with its identity, camera ports and link
// cameras.
#include <CLI/CLI.hpp>

#include <optional>

#include "acq/board/board.h"
#include "acq/board/board_classes.h"
#include "acq/board/frame_grabber.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"

namespace vexacq {

namespace {

// One entry per camera port of a cc2400d board. present stays false and name stays empty when
// linkCamera returns null for that port.
struct LinkCameraRow {
    int32_t port = 0;
    bool present = false;
    std::string name;
};

// The printable facts of one board, gathered once by describe so that the JSON and the table
// output are built from the same data.
struct BoardRow {
    int32_t index = 0;
    std::string name;
    std::string className;
    std::string serial;
    std::string uniqueId;
    int32_t ports = 0;
    // Absent for boards without link cameras.
    std::optional<std::vector<LinkCameraRow>> cameras;
};

// Builds a row from the board and its frame grabber. The class column holds the class name only
// for ccUnknownFG boards, and every other board shows "ccBoard". Link cameras are listed only for
// cc2400d boards, with one entry per camera port. For example, a board with 2 ports and a camera
// only on port 1 gets [{0, absent}, {1, present, name}].
BoardRow describe(ccBoard& board) {
    BoardRow row;
    row.index = board.index();
    row.name = utf8(board.name());
    auto* unknown = dynamic_cast<ccUnknownFG*>(&board);
    row.className = unknown ? utf8(unknown->className()) : "ccBoard";
    row.serial = utf8(board.serialNumber());
    ccFrameGrabber& grabber = frameGrabberOf(board);
    row.uniqueId = utf8(grabber.uniqueId());
    row.ports = grabber.numCameraPorts();
    if (auto* linked = dynamic_cast<cc2400d*>(&board)) {
        // Engaging the optional marks the board as one with link cameras even when it has 0 ports.
        // Such a board then prints an empty list rather than null or "-".
        row.cameras.emplace();
        for (int32_t port = 0; port < row.ports; ++port) {
            LinkCameraRow cam;
            cam.port = port;
            if (ccVexLinkCamera* camera = linked->linkCamera(port)) {
                cam.present = true;
                cam.name = utf8(camera->boardName());
            }
            row.cameras->push_back(std::move(cam));
        }
    }
    return row;
}

// Writes {"boards": [...]}. linkCameras is null for boards without link cameras and an array
// otherwise. Within the array, a port's name is null when no camera is present.
void printJson(const std::vector<BoardRow>& rows, std::ostream& out) {
    JsonWriter json(out);
    json.beginObject().key("boards").beginArray();
    for (const BoardRow& b : rows) {
        json.beginObject();
        // The int32_t counts are widened to int64_t before they reach the writer.
        json.key("index").num(int64_t{b.index});
        json.key("name").str(b.name);
        json.key("class").str(b.className);
        json.key("serialNumber").str(b.serial);
        json.key("uniqueId").str(b.uniqueId);
        json.key("cameraPorts").num(int64_t{b.ports});
        json.key("linkCameras");
        if (!b.cameras) {
            json.null();
        } else {
            json.beginArray();
            for (const LinkCameraRow& c : *b.cameras) {
                json.beginObject().key("port").num(int64_t{c.port}).key("present").boolean(c.present);
                json.key("name");
                if (c.present) json.str(c.name);
                else json.null();
                json.endObject();
            }
            json.endArray();
        }
        json.endObject();
    }
    json.endArray().endObject();
}

// The link cameras column joins "port: name" pairs with ", ". An empty port shows as "(none)" and
// a board without link cameras shows as "-", so a 2-port board with a camera only on port 1 reads
// "0: (none), 1: " followed by that camera's name.
void printTable(const std::vector<BoardRow>& rows, std::ostream& out) {
    Table table({"index", "name", "class", "serial number", "unique id", "ports", "link cameras"});
    for (const BoardRow& b : rows) {
        std::string cameras;
        if (!b.cameras) {
            cameras = "-";
        } else {
            for (const LinkCameraRow& c : *b.cameras) {
                if (!cameras.empty()) cameras.append(", ");
                cameras.append(std::to_string(c.port)).append(": ").append(c.present ? c.name : "(none)");
            }
        }
        table.add({std::to_string(b.index), b.name, b.className, b.serial, b.uniqueId, std::to_string(b.ports),
                   cameras});
    }
    table.print(out);
}

} // namespace

Command addBoardsCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("boards", "list the boards with their camera ports and link cameras");
    // ctx is captured by reference, so the Context must outlive the command's run. Every board is
    // described before anything is printed, so an exception from describe leaves no partial
    // output.
    return {sub, [&ctx] {
                std::vector<BoardRow> rows;
                const int32_t count = boardCount();
                for (int32_t i = 0; i < count; ++i) rows.push_back(describe(ccBoard::board(i)));
                if (ctx.json) printJson(rows, ctx.out);
                else printTable(rows, ctx.out);
                return kExitOk;
            }};
}

} // namespace vexacq
