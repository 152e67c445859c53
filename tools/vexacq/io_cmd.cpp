// vexacq io: the discrete I/O lines of a board: list them, read one, set or
// pulse an output, watch an input for edges.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

#include "acq/board/board.h"
#include "acq/io/parallel_io.h"
#include "platform/signal/interrupt.h"
#include "std/handle/callback.h"
#include "tools/vexacq/io_watch.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"
#include "tools/vexacq/validators.h"

namespace vexacq {

namespace {

// Line numbers a configuration can hold.
constexpr int32_t kMaxLineNumber = 255;
// The priority level of watcher threads (the highest, so edges are taken at
// once).
constexpr int32_t kWatchPriority = 6;
// Edge codes passed as the last argument of watch(), one per front.
constexpr int32_t kEdgeFalling = 0;
constexpr int32_t kEdgeRising = 1;

// A single instance is filled by CLI11 for whichever io subcommand runs, and fields the subcommand
// does not use keep these defaults. For get, line is filled from getWords rather than directly by
// the parser.
struct IoArgs {
    int32_t board = 0;
    std::vector<std::string> getWords; // io get: [in|out] LINE
    int32_t line = 0;
    int32_t value = 0;
    double milliseconds = 0;
    int32_t level = 1;
    double seconds = 0;
};

// boardAt resolves the index. The board must also be a ccParallelIO, otherwise the command stops
// with a DeviceError naming the board.
ccParallelIO& parallelIO(int32_t boardIndex) {
    ccBoard& board = boardAt(boardIndex);
    auto* io = dynamic_cast<ccParallelIO*>(&board);
    if (io == nullptr) throw DeviceError("board " + std::to_string(boardIndex) + " has no discrete I/O");
    return *io;
}

// The front of line n, or nothing when the board's configuration has no
// such line in that direction.
std::optional<ccOutputLine> findOutput(ccParallelIO& io, int32_t n) {
    // A BadParams from outputLine and a front without a line both count as "no such line". Any
    // other exception passes through to the caller.
    try {
        ccOutputLine line = io.outputLine(n);
        if (line.hasLine()) return line;
    } catch (const ccParallelIODefs::BadParams&) {
    }
    return std::nullopt;
}

std::optional<ccInputLine> findInput(ccParallelIO& io, int32_t n) {
    try {
        ccInputLine line = io.inputLine(n);
        if (line.hasLine()) return line;
    } catch (const ccParallelIODefs::BadParams&) {
    }
    return std::nullopt;
}

std::string noLine(const IoArgs& a, const char* what) {
    return "board " + std::to_string(a.board) + " has no " + what + " line " + std::to_string(a.line);
}

// Enables a line before it is used; a line that cannot be enabled is read
// as it is, but not driven.
void enable(const cc_LineFront& line) {
    // A line that cannot be enabled is left as it is, with no error, so reading goes ahead.
    if (!line.enabled() && line.canBeEnabled()) line.setEnabled(true);
}

// Unlike enable(), this refuses to go on when a disabled output cannot be enabled, since driving
// it would have no effect.
void enableToDrive(const cc_LineFront& line, const IoArgs& a) {
    if (line.enabled()) return;
    if (!line.canBeEnabled())
        throw DeviceError("output " + std::to_string(a.line) + " of board " + std::to_string(a.board) +
                          " is disabled and cannot be enabled");
    line.setEnabled(true);
}

struct LineRow {
    int32_t number = 0;
    bool output = false;
    bool enabled = false;
    bool value = false;
};

// Reads the enabled flag and value as they are now. list never enables a line, so a disabled line
// is shown with whatever value it reports.
LineRow describe(const cc_LineFront& line, int32_t number, bool output) {
    LineRow row;
    row.number = number;
    row.output = output;
    row.enabled = line.enabled();
    row.value = line.value();
    return row;
}

// Probes every number 0..255 in both directions: outputs come first, then inputs, each in
// ascending order. A number configured both ways appears twice, once per direction.
int list(Context& ctx, const IoArgs& a) {
    ccParallelIO& io = parallelIO(a.board);
    std::vector<LineRow> rows;
    for (int32_t n = 0; n <= kMaxLineNumber; ++n)
        if (auto line = findOutput(io, n)) rows.push_back(describe(*line, n, true));
    for (int32_t n = 0; n <= kMaxLineNumber; ++n)
        if (auto line = findInput(io, n)) rows.push_back(describe(*line, n, false));
    if (ctx.json) {
        JsonWriter json(ctx.out);
        json.beginObject().key("board").num(int64_t{a.board}).key("lines").beginArray();
        for (const LineRow& r : rows) {
            json.beginObject();
            json.key("line").num(int64_t{r.number});
            json.key("direction").str(r.output ? "output" : "input");
            json.key("enabled").boolean(r.enabled);
            // The value is written as the number 0 or 1, matching the text table.
            json.key("value").num(int64_t{r.value ? 1 : 0});
            json.endObject();
        }
        json.endArray().endObject();
    } else {
        Table table({"line", "direction", "enabled", "value"});
        for (const LineRow& r : rows)
            table.add({std::to_string(r.number), r.output ? "output" : "input", r.enabled ? "yes" : "no",
                       r.value ? "1" : "0"});
        table.print(ctx.out);
    }
    return kExitOk;
}

void printValue(Context& ctx, const IoArgs& a, bool output, bool value) {
    const char* direction = output ? "output" : "input";
    if (ctx.json) {
        JsonWriter json(ctx.out);
        json.beginObject().key("board").num(int64_t{a.board}).key("line").num(int64_t{a.line});
        json.key("direction").str(direction).key("value").num(int64_t{value ? 1 : 0}).endObject();
    } else {
        ctx.out << direction << ' ' << a.line << ": " << (value ? 1 : 0) << '\n';
    }
}

// "in 3", "out 3", or "3": an input when the configuration has one of that
// number, else an output.
int get(Context& ctx, IoArgs a) {
    // CLI11 delivers one or two words, and the line number is always the last.
    std::string direction;
    std::string number = a.getWords.back();
    if (a.getWords.size() == 2) {
        direction = a.getWords.front();
        if (direction != "in" && direction != "out")
            throw UsageError("io get wants [in|out] LINE, got '" + direction + "'");
    }
    const double n = detail::numberOf(number);
    // The negated test also rejects NaN, since every comparison with NaN is false. Negative
    // numbers, numbers above 255 and fractions such as "3.5" fail too.
    if (!(n >= 0 && n <= kMaxLineNumber && n == std::floor(n)))
        throw UsageError("io get: bad line number '" + number + "'");
    a.line = static_cast<int32_t>(n);
    ccParallelIO& io = parallelIO(a.board);
    // Resolution order: "out" looks only at outputs; otherwise the input is tried first. "in" then
    // fails, and a bare number falls back to the output, so "get 3" on a board with only output 3
    // reads that output.
    if (direction == "out") {
        auto output = findOutput(io, a.line);
        if (!output) throw UsageError(noLine(a, "output"));
        enable(*output);
        printValue(ctx, a, true, output->value());
        return kExitOk;
    }
    if (auto input = findInput(io, a.line)) {
        enable(*input);
        printValue(ctx, a, false, input->value());
        return kExitOk;
    }
    if (direction == "in") throw UsageError(noLine(a, "input"));
    if (auto output = findOutput(io, a.line)) {
        enable(*output);
        printValue(ctx, a, true, output->value());
        return kExitOk;
    }
    throw UsageError(noLine(a, "input or output"));
}

int set(Context& ctx, const IoArgs& a) {
    ccParallelIO& io = parallelIO(a.board);
    auto output = findOutput(io, a.line);
    if (!output) throw UsageError(noLine(a, "output"));
    enableToDrive(*output, a);
    // Prints the requested value rather than reading the line back.
    output->setValue(a.value != 0);
    printValue(ctx, a, true, a.value != 0);
    return kExitOk;
}

int pulse(Context& ctx, const IoArgs& a) {
    ccParallelIO& io = parallelIO(a.board);
    auto output = findOutput(io, a.line);
    if (!output) throw UsageError(noLine(a, "output"));
    enableToDrive(*output, a);
    // Installed before the pulse starts, so an interrupt during the wait below is seen by
    // waitForInterrupt.
    plat::catchInterrupts();
    // The length is given in seconds, e.g. 250 ms becomes 0.25, and a nonzero --level pulses high.
    output->pulse(a.level != 0, a.milliseconds / 1000.0);
    // The pulse runs in the module; the tool stays until it has ended, so the
    // module is not unloaded under it (Ctrl-C leaves at once).
    if (plat::waitForInterrupt(a.milliseconds / 1000.0))
        throw DeviceError("interrupted; output " + std::to_string(a.line) + " may still be pulsed");
    // The pulse is reported only after the full wait has passed without an interrupt.
    if (ctx.json) {
        JsonWriter json(ctx.out);
        json.beginObject().key("board").num(int64_t{a.board}).key("line").num(int64_t{a.line});
        json.key("level").num(int64_t{a.level}).key("milliseconds").num(a.milliseconds).endObject();
    } else {
        ctx.out << "output " << a.line << ": pulsed " << a.level << " for " << a.milliseconds << " ms\n";
    }
    return kExitOk;
}

// One line per edge, as it is seen; with --json one JSON object per line.
int watch(Context& ctx, const IoArgs& a) {
    ccParallelIO& io = parallelIO(a.board);
    // The input is checked here because watchInput asks for the line's fronts without checking
    // that the line exists.
    if (!findInput(io, a.line)) throw UsageError(noLine(a, "input"));
    // Ctrl-C ends the watch: the watches are removed and the module let go
    // as on any other end.
    plat::catchInterrupts();
    watchInput(
        io, a.board, a.line, ctx.json,
        [&ctx](const std::string& line) {
            ctx.out << line << '\n';
            ctx.out.flush();
        },
        [&a] { plat::waitForInterrupt(a.seconds > 0 ? a.seconds : -1.0); });
    return kExitOk;
}

} // namespace

void watchInput(ccParallelIO& io, int32_t board, int32_t line, bool json,
                const std::function<void(const std::string&)>& emit, const std::function<void()>& wait) {
    // report is shared by both callbacks, and the lock keeps two edges seen at once from
    // interleaving their text. The lock, start and report live on this stack and are captured by
    // reference, so the watches must end before this function returns.
    std::mutex emitLock;
    const auto start = std::chrono::steady_clock::now();
    auto report = [&emit, &emitLock, line, json, start](const char* edge) {
        // Seconds since watchInput began, printed with three decimals, e.g. 2.5004 s prints as
        // "2.500".
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char when[32];
        std::snprintf(when, sizeof when, "%.3f", t);
        std::string text;
        // Gives {"time": 2.500, "line": 4, "edge": "rising"} with JSON, or "2.500  input 4
        // rising" without.
        if (json)
            text.append("{\"time\": ").append(when).append(", \"line\": ").append(std::to_string(line))
                .append(", \"edge\": ").append(jsonQuoted(edge)).append("}");
        else
            text.append(when).append("  input ").append(std::to_string(line)).append("  ").append(edge);
        std::lock_guard lock(emitLock);
        emit(text);
    };
    // One front per edge: a front watches one edge only. The fronts outlive
    // their connections, which end the watches when they go.
    ccInputLine risingFront = io.inputLine(line);
    ccInputLine fallingFront = io.inputLine(line);
    // The connections are declared after report and the fronts, so they are destroyed first,
    // ending both watches while everything their callbacks use is still alive.
    ccWatchConnection rising = risingFront.watch(
        cfMakeCallback1<const void*>([&report](const void*) { report("rising"); }), nullptr, kWatchPriority,
        kEdgeRising);
    ccWatchConnection falling = fallingFront.watch(
        cfMakeCallback1<const void*>([&report](const void*) { report("falling"); }), nullptr, kWatchPriority,
        kEdgeFalling);
    // Fails only when neither watch could be made; if just one fails, only the other edge is
    // reported.
    if (rising.empty() && falling.empty())
        throw DeviceError("input " + std::to_string(line) + " of board " + std::to_string(board) +
                          " cannot be watched for edges");
    // Blocks for the whole watch; on return the connections go out of scope and the watches end.
    wait();
}

// args is held by a shared_ptr because the options and the run lambda both write to and read it
// after this function returns. ctx is captured by reference and must outlive the returned Command.
Command addIoCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("io", "list, read, set, pulse or watch the discrete I/O lines of a board");
    sub->require_subcommand(1);
    auto args = std::make_shared<IoArgs>();
    // --board belongs to io itself and applies to whichever subcommand follows.
    sub->add_option("--board", args->board, "board index (default 0)")->check(notNegative());

    CLI::App* listCmd = sub->add_subcommand("list", "list the lines of the board's I/O configuration");
    CLI::App* getCmd = sub->add_subcommand(
        "get", "read a line: get in N, get out N, or get N (the input of that number when there is one)");
    getCmd->add_option("line", args->getWords, "[in|out] LINE")->required()->expected(1, 2);
    CLI::App* setCmd = sub->add_subcommand("set", "set an output line");
    setCmd->add_option("line", args->line, "line number")->required()->check(notNegative());
    setCmd->add_option("value", args->value, "0 or 1")->required()->check(CLI::IsMember({0, 1}));
    CLI::App* pulseCmd = sub->add_subcommand("pulse", "pulse an output line");
    pulseCmd->add_option("line", args->line, "line number")->required()->check(notNegative());
    // The range allows pulses of up to one hour (3,600,000 ms).
    pulseCmd->add_option("ms", args->milliseconds, "pulse length in milliseconds")
        ->required()
        ->check(CLI::Range(0.0, 3600000.0));
    pulseCmd->add_option("--level", args->level, "the pulse's level, 0 or 1 (default 1)")->check(CLI::IsMember({0, 1}));
    CLI::App* watchCmd = sub->add_subcommand("watch", "print one line per edge of an input line");
    watchCmd->add_option("line", args->line, "line number")->required()->check(notNegative());
    watchCmd->add_option("--seconds", args->seconds, "stop after this many seconds (default: until Ctrl-C)")
        ->check(positive());

    // require_subcommand(1) means exactly one subcommand has been parsed, and the checks pick it.
    // The final throw is reached only when none matched.
    return {sub, [&ctx, args, listCmd, getCmd, setCmd, pulseCmd, watchCmd]() -> int {
                if (listCmd->parsed()) return list(ctx, *args);
                if (getCmd->parsed()) return get(ctx, *args);
                if (setCmd->parsed()) return set(ctx, *args);
                if (pulseCmd->parsed()) return pulse(ctx, *args);
                if (watchCmd->parsed()) return watch(ctx, *args);
                throw UsageError("io needs list, get, set, pulse or watch");
            }};
}

} // namespace vexacq
