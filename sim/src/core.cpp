/*
 * Implements the module-wide Globals, the reference-counted SimObject base and the Call helper
 * that simulated operations run through. A Call asks Globals::fault whether a fault fires for its
 * "<object>.<face>.<op>" target and ends with ok, okf or fail, each writing one log line through
 * finish; fail and a fired fault also store the thread's last error. Globals is made on first use
 * and freed only by shutdown, after FIFOs and rig threads stop and only when no counted object is
 * live.
 */
#include "sim/src/core.h"

#include <algorithm>
#include <cstring>

#include "sim/src/fifo.h"
#include "sim/src/rig.h"

namespace vexsim {

namespace {
// Most lines kept in the call log; older ones are dropped and counted.
constexpr size_t kLogLimit = 200000;

Globals* g_globals = nullptr;
// g_globals once made: read on every call without std::call_once, whose
// bookkeeping touches thread-local storage each time.
std::atomic<Globals*> g_published{nullptr};
std::once_flag g_globalsOnce;

// A token per thread that is never reused, unlike thread ids. Plain data:
// a thread-local with a destructor would keep the module from unloading.
// Static TLS (initial-exec): the module is loaded and unloaded at run time,
// and a dynamic TLS block of an unloaded module leaves a stale entry in every
// thread that touched it (leak checkers walking those entries crash on it).
__attribute__((tls_model("initial-exec"))) thread_local uint64_t t_token = 0;
// Starts at 1 so that 0 in t_token means no token yet.
std::atomic<uint64_t> g_nextToken{1};

// Assigned on the thread's first use; tokens key lastErrors_.
uint64_t threadToken() {
    if (t_token == 0) t_token = g_nextToken.fetch_add(1);
    return t_token;
}
} // namespace

// Formats into a stack buffer and makes a second pass only for results of 256 bytes or more. ap2
// is copied before the first vsnprintf consumes ap, since a va_list cannot be read twice. An
// encoding error (n < 0) gives an empty string.
std::string strf(const char* fmt, ...) {
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string out;
    if (n < 0) {
        va_end(ap2);
        return out;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        // Room for n characters plus vsnprintf's NUL, then trimmed back to n.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

// Plural names as printed by stats; any other value gives "?".
const char* kindName(Kind k) {
    switch (k) {
    case Kind::Root: return "roots";
    case Kind::Board: return "boards";
    case Kind::Channel: return "channels";
    case Kind::Error: return "errors";
    case Kind::Fifo: return "fifos";
    case Kind::Image: return "images";
    case Kind::Info: return "infos";
    case Kind::Line: return "lines";
    default: return "?";
    }
}

// The module's globals live from first use to unloading (never destroyed by
// static destruction, whose order against the unload hook is not fixed).
Globals& Globals::get() {
    // Once published, readers skip call_once; acquire pairs with the release store so the object's
    // contents are visible.
    if (Globals* g = g_published.load(std::memory_order_acquire)) return *g;
    std::call_once(g_globalsOnce, [] {
        g_globals = new Globals;
        g_published.store(g_globals, std::memory_order_release);
    });
    return *g_globals;
}

// A second call does nothing, since g_globals is then null.
void destroyGlobals() {
    if (g_globals == nullptr) return;
    g_published.store(nullptr, std::memory_order_release);
    if (g_globals->trace_ != nullptr) std::fclose(g_globals->trace_);
    delete g_globals;
    g_globals = nullptr;
}

void Globals::shutdown() {
    if (g_globals == nullptr) return;
    // Threads must end before the code they run is unmapped.
    stopAllFifos();
    g_globals->stopAllRigs();
    bool anyLive = false;
    // A nonzero count of any kind keeps the globals.
    for (int k = 0; k < static_cast<int>(Kind::Count); ++k) anyLive = anyLive || g_globals->live_[k].load() != 0;
    if (anyLive) {
        // Objects still referenced: keep the globals they use (leaked on purpose).
        std::fprintf(stderr, "vexsim: unloaded with live objects (roots %d, boards %d, channels %d)\n",
                     g_globals->live(Kind::Root), g_globals->live(Kind::Board), g_globals->live(Kind::Channel));
        return;
    }
    destroyGlobals();
}

void Globals::log(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    // At the limit the oldest tenth (20000 lines) goes in one erase, so that cost is paid once per
    // 20000 appends; dropped_ counts them.
    if (log_.size() >= kLogLimit) {
        log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(kLogLimit / 10));
        dropped_ += kLogLimit / 10;
    }
    log_.push_back(line);
    // Flushed per line so the trace holds every line written so far.
    if (trace_ != nullptr) {
        std::fputs(line.c_str(), trace_);
        std::fputc('\n', trace_);
        std::fflush(trace_);
    }
}

// An empty filter returns every kept line; matching is a plain substring search.
std::vector<std::string> Globals::logLines(const std::string& filter) {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::vector<std::string> out;
    for (auto& l : log_)
        if (filter.empty() || l.find(filter) != std::string::npos) out.push_back(l);
    return out;
}

void Globals::clearLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
    dropped_ = 0;
}

// Replaces any open trace; an empty path only closes it. Mode "a" appends rather than truncating.
void Globals::setTraceFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(logMutex_);
    if (trace_ != nullptr) {
        std::fclose(trace_);
        trace_ = nullptr;
    }
    if (!path.empty()) {
        trace_ = std::fopen(path.c_str(), "a");
        if (trace_ == nullptr) std::fprintf(stderr, "vexsim: cannot open trace file %s\n", path.c_str());
    }
}

// Resets call counts and spent flags; faultCount mirrors the size for the lock-free test in
// Call::faulted.
void Globals::setFaults(std::vector<FaultDef> faults) {
    std::lock_guard<std::mutex> lock(faultMutex_);
    faults_.clear();
    for (auto& f : faults) faults_.push_back({std::move(f), 0, false});
    faultCount.store(static_cast<int>(faults_.size()));
}

void Globals::addFault(const FaultDef& f) {
    std::lock_guard<std::mutex> lock(faultMutex_);
    faults_.push_back({f, 0, false});
    faultCount.store(static_cast<int>(faults_.size()));
}

void Globals::clearFaults() {
    std::lock_guard<std::mutex> lock(faultMutex_);
    faults_.clear();
    faultCount.store(0);
}

std::vector<std::string> Globals::listFaults() {
    std::lock_guard<std::mutex> lock(faultMutex_);
    std::vector<std::string> out;
    for (auto& a : faults_) {
        const FaultDef& f = a.def;
        std::string when = f.when == FaultDef::Always ? "always"
                           : f.when == FaultDef::Once ? "once"
                                                      : strf("nth:%d", f.nth);
        out.push_back(strf("%s when=%s status=%d exception=\"%s\" text=\"%s\" lasterror=%d calls=%d%s",
                           f.target.c_str(), when.c_str(), f.status, f.exception.c_str(), f.text.c_str(),
                           f.lastError, a.calls, a.spent ? " spent" : ""));
    }
    return out;
}

// Each fault with this target counts the call, even after another fired or once spent, so list
// shows full counts; only the first eligible fault fires.
bool Globals::fault(const std::string& target, FaultDef* out) {
    std::lock_guard<std::mutex> lock(faultMutex_);
    bool fired = false;
    for (auto& a : faults_) {
        if (a.def.target != target) continue;
        ++a.calls;
        if (fired || a.spent) continue;
        bool now = false;
        switch (a.def.when) {
        case FaultDef::Always: now = true; break;
        case FaultDef::Once:
            now = true;
            a.spent = true;
            break;
        case FaultDef::Nth:
            // calls is already incremented: nth:3 fires on the third call, then is spent; an nth
            // of 0 or below never fires.
            now = a.calls == a.def.nth;
            if (now) a.spent = true;
            break;
        }
        if (now) {
            *out = a.def;
            fired = true;
        }
    }
    return fired;
}

// One entry per thread that ever failed; entries are only overwritten, not removed.
void Globals::setLastError(LastError e) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastErrors_[threadToken()] = std::move(e);
}

std::optional<LastError> Globals::lastError() {
    std::lock_guard<std::mutex> lock(errorMutex_);
    auto it = lastErrors_.find(threadToken());
    if (it == lastErrors_.end()) return std::nullopt;
    return it->second;
}

// Keeps only the source, the error and two counts, not the configuration itself.
void Globals::setConfigInfo(const RigConfig& cfg) {
    std::lock_guard<std::mutex> lock(configMutex_);
    configSource_ = cfg.source;
    configError_ = cfg.error;
    configBoards_ = static_cast<int>(cfg.boards.size());
    configFormats_ = static_cast<int>(cfg.formats.size());
}

std::string Globals::configSource() {
    std::lock_guard<std::mutex> lock(configMutex_);
    return configSource_;
}

std::string Globals::configError() {
    std::lock_guard<std::mutex> lock(configMutex_);
    return configError_;
}

int Globals::configBoards() {
    std::lock_guard<std::mutex> lock(configMutex_);
    return configBoards_;
}

int Globals::configFormats() {
    std::lock_guard<std::mutex> lock(configMutex_);
    return configFormats_;
}

void Globals::addRig(Rig* r) {
    std::lock_guard<std::mutex> lock(rigMutex_);
    rigs_.push_back(r);
}

void Globals::removeRig(Rig* r) {
    std::lock_guard<std::mutex> lock(rigMutex_);
    rigs_.erase(std::remove(rigs_.begin(), rigs_.end(), r), rigs_.end());
}

void Globals::stopAllRigs() {
    std::lock_guard<std::mutex> lock(rigMutex_);
    // Runs under rigMutex_, so no rig is removed meanwhile.
    for (Rig* r : rigs_) r->stopThreads();
}

// ---------------------------------------------------------------------------

SimObject::SimObject(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {
    // Each object is counted by kind from construction to destruction; shutdown checks these
    // counts.
    Globals::get().created(kind_);
}

SimObject::~SimObject() { Globals::get().destroyed(kind_); }

// A null out or unknown id fails without adding a reference; success adds one to the shared count
// of the whole object.
Status SimObject::queryFrom(int32_t faceId, void** out, int32_t id) {
    if (out == nullptr) {
        Globals::get().log(strf("%s.%d.query %d -> null out", name_.c_str(), faceId, id));
        return vexmod::kModStatusFailed;
    }
    vexmod::ccIUnknown* f = face(id);
    *out = f;
    if (f == nullptr) {
        Globals::get().log(strf("%s.%d.query %d -> absent", name_.c_str(), faceId, id));
        return vexmod::kModStatusFailed;
    }
    int32_t n = refs_.fetch_add(1) + 1;
    if (!Globals::get().quiet.load(std::memory_order_relaxed))
        Globals::get().log(strf("%s.%d.query %d -> ok %d", name_.c_str(), faceId, id, n));
    return vexmod::kModOk;
}

int32_t SimObject::addRefFrom(int32_t faceId) {
    int32_t n = refs_.fetch_add(1) + 1;
    if (!Globals::get().quiet.load(std::memory_order_relaxed))
        Globals::get().log(strf("%s.%d.addref %d", name_.c_str(), faceId, n));
    return n;
}

int32_t SimObject::releaseFrom(int32_t faceId) {
    // Once the count drops, another thread may free the object: nothing of
    // it is touched after the decrement unless this call released it last.
    Globals& g = Globals::get();
    const bool quiet = g.quiet.load(std::memory_order_relaxed);
    std::string name = quiet ? std::string() : name_;
    int32_t n = refs_.fetch_sub(1) - 1;
    if (!quiet) g.log(strf("%s.%d.release %d", name.c_str(), faceId, n));
    if (n < 0) {
        // An extra release: report it loudly; the object is already gone or going.
        std::fprintf(stderr, "vexsim: %s released once too often\n", name.c_str());
        std::abort();
    }
    // Only the caller that took the count to 0 runs lastReleased.
    if (n == 0) lastReleased();
    return n;
}

// Never raises a count of 0, so an object already being released is not handed out again; a failed
// exchange reloads n and retries.
bool SimObject::tryAddRef() {
    int32_t n = refs_.load();
    while (n > 0) {
        if (refs_.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
}

void SimObject::releaseQuietly() {
    // fetch_sub returns the old value: 1 means this dropped the last reference.
    if (refs_.fetch_sub(1) == 1) lastReleased();
}

// ---------------------------------------------------------------------------

Call::Call(const SimObject& obj, int32_t face, int32_t op, const char* name, std::string args)
    : obj_(obj), face_(face), op_(op), name_(name), args_(std::move(args)),
      quiet_(Globals::get().quiet.load(std::memory_order_relaxed)) {}

Call::Call(const SimObject& obj, int32_t face, int32_t op, const char* name, int32_t arg)
    : obj_(obj), face_(face), op_(op), name_(name), intArg_(arg), hasIntArg_(true),
      quiet_(Globals::get().quiet.load(std::memory_order_relaxed)) {}

std::string Call::target() const { return strf("%s.%d.%d", obj_.name().c_str(), face_, op_); }

Call::~Call() {
    // A Call left without ok, okf or fail still logs its line on destruction.
    if (!done_) finish({});
}

void Call::finish(const std::string& tail) {
    done_ = true;
    // Quiet mode drops only lines of successful calls.
    if (quiet_ && status_ == 0) return;
    std::string line = target();
    line.append(" ").append(name_);
    // The integer argument takes precedence over args_.
    if (hasIntArg_) line.append(" ").append(std::to_string(intArg_));
    else if (!args_.empty()) line.append(" ").append(args_);
    if (!tail.empty()) line.append(" ").append(tail);
    Globals::get().log(line);
}

bool Call::faulted() {
    // With no faults set, no target string is built and no lock taken.
    if (Globals::get().faultCount.load() == 0) return false;
    FaultDef f;
    const std::string where = target();
    if (!Globals::get().fault(where, &f)) return false;
    status_ = f.status;
    LastError e;
    e.status = f.status;
    e.exception = f.exception;
    // A timeout status reads as ccTimeout::Expired either way.
    if (e.exception.empty() && (f.status == vexmod::kModStatusTimeout || f.status == vexmod::kModStatusTimeoutCancelled ||
                                f.status == vexmod::kModStatusTimeoutAbandoned))
        e.exception = "ccTimeout::Expired";
    e.text = f.text;
    e.systemError = f.lastError;
    e.where = where;
    Globals::get().setLastError(std::move(e));
    // The caller must then return status() instead of running the operation.
    finish(strf("-> fault status %d", f.status));
    return true;
}

Status Call::ok(const std::string& results) {
    status_ = vexmod::kModOk;
    finish(results.empty() ? std::string() : "-> " + results);
    return status_;
}

Status Call::okf(const char* fmt, ...) {
    status_ = vexmod::kModOk;
    if (quiet_) {
        done_ = true; // a successful call is not logged in quiet mode
        return status_;
    }
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string results;
    // An empty result logs no "->" part, as ok() does.
    if (n > 0 && static_cast<size_t>(n) < sizeof small) {
        results.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        results.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(results.data(), results.size(), fmt, ap2);
        results.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    finish(results.empty() ? std::string() : "-> " + results);
    return status_;
}

Status Call::fail(Status st, const char* exception, const std::string& text) {
    status_ = st;
    LastError e;
    e.status = st;
    e.exception = exception;
    e.text = text;
    e.where = target();
    Globals::get().setLastError(std::move(e));
    finish(strf("-> failed %d %s: %s", st, exception, text.c_str()));
    return st;
}

Status copyText(Call& c, const std::u16string& text, int32_t* length, char16_t* buffer) {
    // First call with a null buffer learns the size; the second passes the buffer with its
    // capacity in *length.
    if (length == nullptr) return c.nullArgument("length");
    int32_t size = static_cast<int32_t>(text.size());
    if (buffer == nullptr) {
        *length = size;
        return c.okf("length %d", size);
    }
    if (*length < 0) return c.fail(vexmod::kModStatusFailed, "ccBoard::BadParams", strf("negative length %d", *length));
    int32_t n = std::min(*length, size);
    std::memcpy(buffer, text.data(), static_cast<size_t>(n) * sizeof(char16_t));
    // Example: "abcdef" with *length 4 writes "abcd" and no NUL; with *length 10 it writes six
    // units, a NUL, and sets *length to 6.
    if (n < *length) buffer[n] = u'\0';
    *length = n;
    // Quiet mode skips building the quoted UTF-8 copy.
    if (c.quiet()) return c.ok();
    return c.ok(strf("\"%s\"%s", utf16To8(text.substr(0, static_cast<size_t>(n))).c_str(), n < size ? " (cut)" : ""));
}

Status answerOut(const SimObject& obj, int32_t face, int32_t op, const char* name, int32_t* out, int32_t v) {
    Call c(obj, face, op, name);
    // A fired fault wins over the null check, so even a null out gets the faulted status.
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    *out = v;
    return c.okf("%d", v);
}

Status answerOut(const SimObject& obj, int32_t face, int32_t op, const char* name, double* out, double v) {
    Call c(obj, face, op, name);
    if (c.faulted()) return c.status();
    if (out == nullptr) return c.nullArgument("out");
    *out = v;
    return c.okf("%g", v);
}

} // namespace vexsim
