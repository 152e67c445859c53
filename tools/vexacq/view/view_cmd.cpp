// vexacq view: a live view of one camera port in the browser, served by the
// tool itself (loopback only unless --listen says otherwise), until Ctrl-C
// or --seconds.
#include <CLI/CLI.hpp>

#include "platform/signal/interrupt.h"
#include "tools/common/output.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/vexacq/tool.h"
#include "tools/vexacq/validators.h"
#include "tools/vexacq/view/live_camera.h"
#include "tools/vexacq/view/view_server.h"

namespace vexacq {

namespace {

// The options of one view run, filled by CLI11 through the fields addViewCommand binds; the
// defaults here are the ones the help texts quote.
struct ViewArgs {
    FifoChoice fifo;
    std::string trigger = "freerun";
    std::string listen = "127.0.0.1:8080";
    std::vector<std::string> sets;
    int maxStreams = 4;
    int quality = 80;
    double seconds = 0; // 0: until interrupted
};

// "HOST:PORT", "[V6]:PORT" or a bare port (loopback).
void splitListen(const std::string& text, std::string& host, int& port) {
    std::string portText = text;
    host = "127.0.0.1";
    // The last colon splits, so "[::1]:9000" gives host "[::1]" and port "9000"; the brackets come
    // off just below.
    if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    }
    size_t used = 0;
    long value = -1;
    try {
        value = std::stol(portText, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The port text must be read by stol to its end: "80x" stops after two characters and is
    // refused, as are "-1", "70000", an empty port and an empty host such as ":8080".
    if (host.empty() || used != portText.size() || portText.empty() || value < 0 || value > 65535)
        throw UsageError("bad --listen '" + text + "': want HOST:PORT (port 0..65535, 0 for any free one)");
    port = static_cast<int>(value);
}

int runView(const ViewArgs& a, Context& ctx) {
    view::ViewOptions options;
    splitListen(a.listen, options.host, options.port);
    options.maxStreams = a.maxStreams;
    options.jpegQuality = a.quality;
    // Interrupts are set to be caught before the camera and the server exist, ahead of the wait
    // that ends on them.
    plat::catchInterrupts();
    // The camera is declared before the server, which holds a reference to it, so on return the
    // server is destroyed first and never outlives the camera.
    view::LiveCamera camera(a.fifo, a.trigger, a.sets);
    view::ViewServer server(camera, options);
    const int port = server.start();
    // An IPv6 host is shown in brackets, as a URL needs them: "::1" prints as "[::1]".
    const std::string host = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    if (!view::isLoopback(options.host))
        ctx.err << "vexacq: warning: the viewer listens on " << host << ":" << port
                << ", reachable from other machines; anyone who opens the page can change the camera's settings\n";
    ctx.out << "viewing '" << a.fifo.format << "' on board " << a.fifo.board << " port " << a.fifo.port
            << " at http://" << host << ":" << port << "/ (Ctrl-C ends)" << std::endl;
    // A --seconds of 0, the default, passes -1, which waits until Ctrl-C.
    plat::waitForInterrupt(a.seconds > 0 ? a.seconds : -1);
    // The server is stopped before the final counts are read for the summary.
    server.stop();
    const view::CameraStatus s = camera.status();
    ctx.out << "viewer ended: " << s.acquired << " frames acquired, " << server.counters().framesSent.load()
            << " sent to clients" << std::endl;
    return kExitOk;
}

} // namespace

Command addViewCommand(CLI::App& app, Context& ctx) {
    CLI::App* sub = app.add_subcommand("view", "show a camera port live in the browser, with its settings");
    // Held in a shared_ptr because CLI11 writes the parsed values into its fields after this
    // function returns, and the returned callback reads them when the subcommand runs.
    auto a = std::make_shared<ViewArgs>();
    addFifoOptions(*sub, a->fifo);
    sub->add_option("--trigger", a->trigger, "trigger model: freerun (default), manual, auto, semi");
    sub->add_option("--listen", a->listen,
                    "HOST:PORT to serve on (127.0.0.1:8080; port 0: any free one); another address than loopback "
                    "lets other machines change the camera's settings");
    sub->add_option("--set", a->sets, "KEY=VALUE before the view starts (" + settingKeysHelp() + ")");
    // CLI11 refuses values outside 1..64 before runView sees them; the same holds for --quality
    // below with 1..100.
    sub->add_option("--max-streams", a->maxStreams, "multipart streams open at once (4)")
        ->check(CLI::Range(1, 64));
    sub->add_option("--quality", a->quality, "JPEG quality of the live image, 1..100 (80)")->check(CLI::Range(1, 100));
    sub->add_option("--seconds", a->seconds, "end after this many seconds (default: at Ctrl-C)")->check(positive());
    return {sub, [&ctx, a] { return runView(*a, ctx); }};
}

} // namespace vexacq
