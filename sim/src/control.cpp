// The control entry point for tests: text commands, text replies.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "sim/src/core.h"
#include "sim/src/fifo.h"
#include "sim/src/lines.h"
#include "sim/src/rig.h"

namespace vexsim {

// May return null; the startup commands read a null rig as no start-up at all.
std::shared_ptr<Rig> liveRig();

namespace {

// The help reply, followed by kIoHelp for the io commands.
constexpr const char* kHelp =
    "log get [filter]      lines of the call log containing filter\n"
    "log count [filter]    number of such lines\n"
    "log clear             empty the call log\n"
    "stats                 live objects per kind and sim threads\n"
    "config                source, error, boards and formats of the latest configuration\n"
    "config error          the configuration error (empty when none)\n"
    "fault add <target> [when=always|once|nth:K] [status=S] [exception=\"C\"] [text=\"T\"] [lasterror=N]\n"
    "fault clear           remove every fault\n"
    "fault list            the faults with their call counts\n"
    "startup complete      complete a pending start-up now\n"
    "startup state         none|pending|done\n"
    "lasterror             the calling thread's last error\n"
    "trigger board<B>.port<P> [N]   N hardware triggers on a camera port\n"
    "clock tick [board<B>.port<P>] [N]   N frames of the manual clock (free-run FIFOs)\n"
    "fifo list             live FIFOs with their model and counts\n"
    "fifo fill pattern|none|config   fill of every FIFO from now on (config: each FIFO's [fifo] fill)\n"
    "fifo pace on|off|config   pacing of started and triggered frames from now on (config: [fifo] paced)\n"
    "fifo fault <fifo|*> <ticket> [status=S] [detail=D] [text=\"T\"] [kind=K] [noimage] [no51] [notpresent] [incomplete] [late] [extra=E]\n"
    "fifo fault clear      remove every per-ticket fault\n"
    "help                  this text\n";

// Every line gets a trailing newline, so an empty list gives an empty reply.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (auto& l : lines) out.append(l).push_back('\n');
    return out;
}

// Runs one command; false with the reply as the error message.
bool run(const std::string& command, std::string* reply) {
    Globals& g = Globals::get();
    // Splits into verb, sub-command and the rest with leading blanks trimmed; e.g. "log get
    // board0.23" gives log, get and "board0.23". Taking rest with getline keeps quoted fault
    // arguments whole.
    std::istringstream in(command);
    std::string verb, sub;
    in >> verb;
    in >> sub;
    std::string rest;
    std::getline(in, rest);
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? std::string() : rest.substr(b);

    // These verbs are handed on whole, before any check here.
    if (verb == "trigger" || verb == "clock" || verb == "fifo") return fifoControl(verb, sub, rest, reply);
    if (verb == "help") {
        *reply = std::string(kHelp).append(kIoHelp);
        return true;
    }
    if (verb == "io") return ioCommand(sub, rest, reply);
    if (verb == "log") {
        if (sub == "get") {
            *reply = joinLines(g.logLines(rest));
            return true;
        }
        if (sub == "count") {
            *reply = std::to_string(g.logLines(rest).size());
            return true;
        }
        // clear takes no argument; "log clear x" falls through to the unknown-command reply.
        if (sub == "clear" && rest.empty()) {
            g.clearLog();
            return true;
        }
    } else if (verb == "stats" && sub.empty()) {
        std::string out;
        for (int k = 0; k < static_cast<int>(Kind::Count); ++k)
            out.append(strf("%s=%d ", kindName(static_cast<Kind>(k)), g.live(static_cast<Kind>(k))));
        out.append(strf("threads=%d", g.threads.load()));
        *reply = out;
        return true;
    } else if (verb == "config") {
        if (sub.empty()) {
            *reply = strf("source=%s\nerror=%s\nboards=%d\nformats=%d\n", g.configSource().c_str(),
                          g.configError().c_str(), g.configBoards(), g.configFormats());
            return true;
        }
        if (sub == "error" && rest.empty()) {
            *reply = g.configError();
            return true;
        }
    } else if (verb == "fault") {
        // A fault that does not parse is refused with its reason and nothing is added; an added
        // one is logged so it shows next to the calls it affects.
        if (sub == "add") {
            FaultDef f;
            std::string err = parseFault(rest, &f);
            if (!err.empty()) {
                *reply = "fault: " + err;
                return false;
            }
            g.addFault(f);
            g.log("control fault add " + rest);
            return true;
        }
        if (sub == "clear" && rest.empty()) {
            g.clearFaults();
            g.log("control fault clear");
            return true;
        }
        if (sub == "list" && rest.empty()) {
            *reply = joinLines(g.listFaults());
            return true;
        }
    } else if (verb == "startup") {
        auto rig = liveRig();
        if (sub == "complete" && rest.empty()) {
            if (!rig || !rig->completeStartup()) {
                *reply = "no pending start-up";
                return false;
            }
            return true;
        }
        if (sub == "state" && rest.empty()) {
            *reply = !rig || !rig->started() ? "none" : rig->pending() ? "pending" : "done";
            return true;
        }
    } else if (verb == "lasterror" && sub.empty()) {
        // The last error is per thread, so this reports the error of the thread calling
        // vexsim_control.
        auto e = g.lastError();
        *reply = e ? strf("status=%d exception=%s text=%s lasterror=%d where=%s", e->status, e->exception.c_str(),
                          e->text.c_str(), e->systemError, e->where.c_str())
                   : std::string("none");
        return true;
    }
    *reply = "unknown command '" + command + "' (try help)";
    return false;
}

} // namespace
} // namespace vexsim

// 0: done, the whole reply written. Negative: the command failed; the reply
// holds the reason. Positive: done, but the reply needs that many bytes
// (with its NUL) and was cut to fit. The reply is always NUL-terminated when
// reply_size > 0.
extern "C" __attribute__((visibility("default"))) int vexsim_control(const char* command, char* reply,
                                                                    int reply_size) {
    // Example: reply_size 4 and reply "pending" write "pen" plus NUL and return 8; a failed
    // command returns -1 even when its reason was cut.
    std::string text;
    bool ok = command != nullptr && vexsim::run(command, &text);
    if (command == nullptr) text = "null command";
    if (reply != nullptr && reply_size > 0) {
        // reply_size - 1 keeps room for the NUL.
        size_t n = std::min(text.size(), static_cast<size_t>(reply_size - 1));
        std::memcpy(reply, text.data(), n);
        reply[n] = '\0';
    }
    if (!ok) return -1;
    bool fits = reply != nullptr && reply_size > 0 && text.size() < static_cast<size_t>(reply_size);
    // text.size() < reply_size means text and NUL both fit; an empty reply returns 0 even without
    // a buffer.
    if (fits || text.empty()) return 0;
    // Clamped so the needed byte count stays a positive int.
    return static_cast<int>(std::min<size_t>(text.size() + 1, 0x7FFFFFFF));
}
