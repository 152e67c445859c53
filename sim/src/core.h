#pragma once
// Module-wide services of the simulator: the call log, live-object and thread
// counts, run-time faults and the per-thread last error; plus the object
// model (one identity per object, one face per interface id).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acq/module/module_interface.h"
#include "sim/src/config.h"

namespace vexsim {

using vexmod::Status;

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Kinds of live objects counted by `stats`.
enum class Kind { Root, Board, Channel, Error, Fifo, Image, Info, Line, Count };
const char* kindName(Kind k);

struct LastError {
    Status status = 0;
    std::string exception; // class name, e.g. "ccBoard::BadParams"
    std::string text;
    int32_t systemError = 0;
    std::string where;     // the failing operation, e.g. "board0.23.4"
};

class Rig;

class Globals {
public:
    static Globals& get();
    // Called once when the module is unloaded.
    static void shutdown();

    // Call log.
    void log(const std::string& line);
    std::vector<std::string> logLines(const std::string& filter);
    void clearLog();
    void setTraceFile(const std::string& path);

    // Live objects and threads.
    void created(Kind k) { live_[static_cast<int>(k)].fetch_add(1); }
    void destroyed(Kind k) { live_[static_cast<int>(k)].fetch_sub(1); }
    int live(Kind k) const { return live_[static_cast<int>(k)].load(); }
    std::atomic<int> threads{0};

    // Faults: "fail operation X of object Y on the n-th call with status S".
    void setFaults(std::vector<FaultDef> faults);
    void addFault(const FaultDef& f);
    void clearFaults();
    std::vector<std::string> listFaults();
    // True when a fault fires for this call; *out receives what to report.
    bool fault(const std::string& target, FaultDef* out);

    // Quiet mode: successful calls and reference counts are not logged
    // (failures still are), for benchmarks.
    std::atomic<bool> quiet{false};
    // Number of faults set, so that calls skip the fault lookup when none is.
    std::atomic<int> faultCount{0};

    // Per-thread last error.
    void setLastError(LastError e);
    std::optional<LastError> lastError();

    // The configuration of the latest root.
    void setConfigInfo(const RigConfig& cfg);
    std::string configSource();
    std::string configError();
    int configBoards();
    int configFormats();

    // Live rigs, so that unloading can stop their threads.
    void addRig(Rig* r);
    void removeRig(Rig* r);
    void stopAllRigs();

    // The one live root, if any (see root.cpp).
    std::mutex rootMutex;
    void* liveRoot = nullptr;

private:
    struct ActiveFault {
        FaultDef def;
        int32_t calls = 0;
        bool spent = false;
    };

    std::mutex logMutex_;
    std::vector<std::string> log_;
    size_t dropped_ = 0;
    FILE* trace_ = nullptr;
    std::atomic<int> live_[static_cast<int>(Kind::Count)] = {};

    std::mutex faultMutex_;
    std::vector<ActiveFault> faults_;

    std::mutex errorMutex_;
    std::map<uint64_t, LastError> lastErrors_; // by thread token

    std::mutex configMutex_;
    std::string configSource_, configError_;
    int configBoards_ = 0, configFormats_ = 0;

    std::mutex rigMutex_;
    std::vector<Rig*> rigs_;

    friend void destroyGlobals();
};

// ---------------------------------------------------------------------------
// Objects. A SimObject is one identity with one reference count; each
// interface it answers is a Face member whose query/addRef/release forward
// to the object, so every face answers every id of the object.

class SimObject {
public:
    SimObject(Kind kind, std::string name);
    virtual ~SimObject();
    SimObject(const SimObject&) = delete;
    SimObject& operator=(const SimObject&) = delete;

    Status queryFrom(int32_t face, void** out, int32_t id);
    int32_t addRefFrom(int32_t face);
    int32_t releaseFrom(int32_t face);
    // Adds a reference unless the count already reached 0.
    bool tryAddRef();
    // Drops a reference taken by tryAddRef without logging it.
    void releaseQuietly();
    const std::string& name() const { return name_; }

protected:
    // The face for an id, or null; no reference added.
    virtual vexmod::ccIUnknown* face(int32_t id) = 0;
    // Runs when the count reaches 0; deletes the object.
    virtual void lastReleased() { delete this; }
    // Gives a recycled object (count 0) its first reference again.
    void revive() { refs_.store(1); }

private:
    std::atomic<int32_t> refs_{1};
    Kind kind_;
    std::string name_;
};

template <class I>
class Face : public I {
public:
    Face(SimObject* owner, int32_t id) : owner_(owner), id_(id) {}
    Status query(void** out, int32_t id) override { return owner_->queryFrom(id_, out, id); }
    int32_t addRef() override { return owner_->addRefFrom(id_); }
    int32_t release() override { return owner_->releaseFrom(id_); }
    int32_t faceId() const { return id_; }

protected:
    SimObject* owner_;
    int32_t id_;
};

// A face that only answers the three common operations (presence ids). Final:
// a board owns its presence faces through unique_ptr, and the module's
// interfaces have no virtual destructor.
class PlainFace final : public Face<vexmod::ccIUnknown> {
public:
    using Face<vexmod::ccIUnknown>::Face;
};

// One call of a numbered operation: checks the faults for
// "<object>.<face>.<op>", then logs "<object>.<face>.<op> <name> <args>
// [-> results]" when it ends.
class Call {
public:
    Call(const SimObject& obj, int32_t face, int32_t op, const char* name, std::string args = {});
    // One integer argument, formatted ("%d") only when the line is logged.
    Call(const SimObject& obj, int32_t face, int32_t op, const char* name, int32_t arg);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // True when a fault fires; the call then returns status().
    bool faulted();
    Status status() const { return status_; }
    // True in quiet mode: results of successful calls need not be formatted.
    bool quiet() const { return quiet_; }
    Status ok(const std::string& results = {});
    // As ok(strf(fmt, ...)), formatting only when the line is logged: with
    // the call log off, a successful call formats nothing.
    Status okf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Fails with a status and sets the thread's last error.
    Status fail(Status st, const char* exception, const std::string& text);
    // Common argument checks.
    Status nullArgument(const char* what) { return fail(vexmod::kModStatusFailed, "ccBoard::BadParams", strf("null %s", what)); }

private:
    void finish(const std::string& tail);
    std::string target() const;
    const SimObject& obj_;
    int32_t face_, op_;
    const char* name_;
    std::string args_;
    int32_t intArg_ = 0;
    bool hasIntArg_ = false;
    bool quiet_;
    Status status_ = 0;
    bool done_ = false;
};

// One operation that only answers a value: checks the faults, refuses a
// null out, stores v and logs it ("%d" / "%g").
Status answerOut(const SimObject& obj, int32_t face, int32_t op, const char* name, int32_t* out, int32_t v);
Status answerOut(const SimObject& obj, int32_t face, int32_t op, const char* name, double* out, double v);

// Copies text for the two-call protocol: a null buffer gives the length
// (without NUL); otherwise at most *length units are written, with a NUL
// when room is left, and *length becomes the number written.
Status copyText(Call& c, const std::u16string& text, int32_t* length, char16_t* buffer);

} // namespace vexsim
