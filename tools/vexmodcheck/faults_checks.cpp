// The faults group: frames that fail or come incomplete, as
// the completion record and the callbacks carry them. A real board makes
// such frames rarely and not on demand, so the group runs only when the
// module answers the simulating module's control entry ("vexsim_control"),
// which makes them happen; for any other module it is not offered.
#include <mutex>
#include <string>

#include "platform/dl/library.h"
#include "platform/fs/paths.h"
#include "platform/text/utf.h"
#include "std/except/exception.h"
#include "std/handle/callback.h"
#include "tools/vexmodcheck/fifo_helpers.h"
#include "tools/vexmodcheck/session.h"
#include "tools/vexmodcheck/util.h"

namespace vexmodcheck {

namespace {

using ControlFn = int (*)(const char* command, char* reply, int replySize);

// The module's control entry, held (with a reference on the module) while
// the group runs.
class Control {
public:
    explicit Control(const std::string& modulePath) {
        lib_ = plat::findLoadedLibrary(plat::fileNameOf(plat::utf8ToUtf16(modulePath)));
        if (lib_) fn_ = reinterpret_cast<ControlFn>(plat::librarySymbol(lib_, "vexsim_control"));
    }
    ~Control() {
        if (lib_) plat::freeLibrary(lib_);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    explicit operator bool() const { return fn_ != nullptr; }
    // Runs one command; empty when done, else the module's reply.
    std::string run(const std::string& command) {
        char reply[512] = {};
        const int rc = fn_(command.c_str(), reply, sizeof reply);
        if (rc >= 0) return {};
        return "\"" + command + "\" refused: " + reply;
    }

private:
    plat::LibraryHandle lib_{};
    ControlFn fn_ = nullptr;
};

// The complete callbacks' records of one FIFO.
struct Completions {
    std::mutex m;
    std::vector<ccAcquireInfo> seen;
    void attach(ccAcqFifo& fifo) {
        fifo.setCompleteCallback(cfMakeCallback1<const ccAcquireInfo&>([this](const ccAcquireInfo& i) {
            std::lock_guard lock(m);
            seen.push_back(i);
        }));
    }
    bool find(int32_t ticket, ccAcquireInfo* out) {
        std::lock_guard lock(m);
        for (const auto& i : seen)
            if (i.ticket == ticket) {
                *out = i;
                return true;
            }
        return false;
    }
};

std::string record(const ccAcquireInfo& i) {
    return "ticket " + std::to_string(i.ticket) + " status " + hex(i.status) + " detail " + std::to_string(i.statusDetail) +
           " text \"" + u8(i.statusText) + "\"";
}

// A good frame after a faulty one: the fault stays with its frame.
Outcome nextIsGood(ccAcqFifo& fifo, int32_t ticket, const std::string& note) {
    if (!fifo.start(ticket)) return Outcome::bad("start(" + std::to_string(ticket) + ") acquires", "not started");
    ccAcquireInfo info;
    int32_t incomplete = -1;
    ccAcqImagePtrh image = completeOne(fifo, &info, kFrameWait, &incomplete);
    if (info.ticket != ticket || info.status != 0 || !info.statusText.empty() || incomplete != 0)
        return Outcome::bad("the next frame clean (ticket " + std::to_string(ticket) + ", status 0, no text, complete)",
                            record(info) + (incomplete != 0 ? ", incomplete" : ""));
    if (!image || image->width() <= 0) return Outcome::bad("the next frame with an image", "an empty image");
    return Outcome::ok(note);
}

constexpr const char* kFaultText = "vexmodcheck made this frame fail";

} // namespace

void runFaults(Session& s, Runner& r) {
    const std::string g = "faults";
    const char* checks[] = {"failed frame", "failure in callback", "incomplete frame"};
    if (!fifoReady(s)) {
        r.skip(g, checks[0], "no board " + std::to_string(s.options.board) + " with a format it accepts");
        return;
    }
    Control control(s.options.modulePath);
    if (!control) {
        for (const char* c : checks)
            r.run(g, c, [] { return Outcome::absent("no control entry to make the fault (simulating module only)"); });
        return;
    }
    // Failure bits, detail and text of a failed frame reach the completion
    // record.
    r.run(g, "failed frame", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        if (auto e = control.run("fifo fault * 201 status=0x4 detail=7 text=\"" + std::string(kFaultText) + "\"");
            !e.empty())
            return Outcome::skipped(e);
        ccAcquireInfo info;
        const bool started = fifo->start(201);
        if (started) completeOne(*fifo, &info);
        control.run("fifo fault clear");
        if (!started) return Outcome::bad("start(201) acquires", "not started");
        if (info.ticket != 201 || (info.status & 0x4) == 0 || info.statusDetail != 7 || u8(info.statusText) != kFaultText)
            return Outcome::bad(std::string("ticket 201 status bit 0x4 detail 7 text \"") + kFaultText + "\"", record(info));
        return nextIsGood(*fifo, 202, record(info));
    });
    // The same record reaches the complete callback.
    r.run(g, "failure in callback", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        Completions log;
        log.attach(*fifo);
        if (auto e = control.run("fifo fault * 211 status=0x100 detail=3 text=\"" + std::string(kFaultText) + "\"");
            !e.empty())
            return Outcome::skipped(e);
        ccAcquireInfo done, called;
        const bool started = fifo->start(211);
        if (started) completeOne(*fifo, &done);
        control.run("fifo fault clear");
        const bool seen = waitUntil(kFrameWait, [&] { return log.find(211, &called); });
        fifo->setCompleteCallback({});
        if (!started) return Outcome::bad("start(211) acquires", "not started");
        if (!seen) return Outcome::bad("a complete callback for ticket 211", "none");
        if (called.status != done.status || called.statusDetail != done.statusDetail || called.statusText != done.statusText)
            return Outcome::bad("the callback's record as the completion's: " + record(done), record(called));
        if ((called.status & 0x100) == 0) return Outcome::bad("status bit 0x100", record(called));
        return Outcome::ok(record(called));
    });
    // A frame the module reports not completed: the completion word says so.
    r.run(g, "incomplete frame", [&] {
        ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
        if (auto e = control.run("fifo fault * 221 incomplete"); !e.empty()) return Outcome::skipped(e);
        ccAcquireInfo info;
        int32_t incomplete = -1;
        const bool started = fifo->start(221);
        if (started) completeOne(*fifo, &info, kFrameWait, &incomplete);
        control.run("fifo fault clear");
        if (!started) return Outcome::bad("start(221) acquires", "not started");
        if (info.ticket != 221) return Outcome::bad("ticket 221", record(info));
        if (incomplete != 1) return Outcome::bad("reported incomplete", "reported complete");
        return nextIsGood(*fifo, 222, "ticket 221 incomplete");
    });
}

} // namespace vexmodcheck
