#pragma once
// A board's discrete I/O face: ccParallelIO hands out line fronts on the
// lines of the board's line table under its current configuration.
// ccOutputLine reads, sets and pulses an output; ccInputLine reads an input
// and watches it for edges: one watcher thread per watched front, released
// by the module through a semaphore on every edge, calls the registered
// callbacks in order. Fronts do not own their lines and must not outlive the
// board.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "acq/io/io_config.h"
#include "acq/io/io_line.h"
#include "std/handle/callback.h"
#include "std/thread/resource.h"
#include "std/thread/thread.h"

using ccWatchCallbackPtrh = ccCallback1Ptrh<const void*>;

class cc_InputFront;

// One watch of an input front.
struct cc_WatchRegistration {
    ccWatchCallbackPtrh callback;
    const void* userValue = nullptr;
    int32_t priority = -1;
    int32_t edge = kEdgeNone;
    int32_t count = 0;
};

// A counted tie to a watch: the watch ends when its last connection goes.
// An empty connection ties nothing.
class ccWatchConnection {
public:
    ccWatchConnection() = default;
    ccWatchConnection(const ccWatchConnection& other);
    ccWatchConnection& operator=(const ccWatchConnection& other);
    ~ccWatchConnection();

    bool connected() const noexcept { return connected_; }
    bool empty() const noexcept { return registration_ == nullptr; }

private:
    friend class cc_InputFront;
    void attachCopyOf(const ccWatchConnection& other); // under the front's mutex
    void drop();                                       // under the front's mutex
    cc_WatchRegistration* registration_ = nullptr;
    cc_InputFront* front_ = nullptr;
    bool connected_ = false;
};

// The thread that runs a front's callbacks, one pass per semaphore release.
class ccInputLineWatcher {
public:
    ccInputLineWatcher(cc_InputFront& front, int32_t priority);
    ~ccInputLineWatcher();
    void add(const ccWatchCallbackPtrh& callback, const void* userValue);
    // True when no copy is left.
    bool drop(const ccWatchCallbackPtrh& callback, const void* userValue);
    plat::Handle semaphore() const noexcept { return semaphore_.handle(); }
    // Passes run so far, and semaphore releases taken (tests, diagnostics).
    int64_t passes() const noexcept { return passes_.load(); }
    int64_t wakes() const noexcept { return wakes_.load(); }

private:
    static void body(void* self);
    struct Copy {
        ccWatchCallbackPtrh callback;
        const void* userValue;
    };
    cc_InputFront& front_;
    ccMutex mutex_;
    ccEvent started_;
    ccSemaphore semaphore_;
    std::vector<Copy> copies_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> passes_{0};
    std::atomic<int64_t> wakes_{0};
    ccThreadID thread_;
};

class cc_InputFront {
public:
    explicit cc_InputFront(cc_IOLine* line) : line_(line) {}
    ~cc_InputFront();
    cc_IOLine* line() const noexcept { return line_; }
    ccWatchConnection watch(const ccWatchCallbackPtrh& callback, const void* userValue, int32_t priority,
                            int32_t edge);
    int32_t edge() const noexcept { return edge_; }
    ccInputLineWatcher* watcher() const noexcept { return watcher_.get(); }

private:
    friend class ccWatchConnection;
    void removeRegistration(cc_WatchRegistration* r); // under the mutex
    cc_IOLine* line_;
    int32_t edge_ = kEdgeNone;
    std::list<std::unique_ptr<cc_WatchRegistration>> registrations_;
    std::vector<ccWatchConnection*> connections_;
    ccMutex mutex_;
    std::unique_ptr<ccInputLineWatcher> watcher_;
};

// Operations common to both fronts; a front without a line throws
// ccParallelIO::NotEnabled (or CannotEnable for the enabling operations).
class cc_LineFront : public ccParallelIODefs {
public:
    bool value() const { return need(false)->value(); }
    int32_t lineNumber() const { return need(false)->lineNumber(); }
    bool enabled() const { return need(false)->enabled(); }
    void setEnabled(bool on) const { need(true)->setEnabled(on); }
    bool canBeEnabled() const { return need(true)->canBeEnabled(); }
    bool hasLine() const noexcept { return lineOf() != nullptr; }

protected:
    virtual cc_IOLine* lineOf() const noexcept = 0;
    cc_IOLine* need(bool enabling) const {
        cc_IOLine* l = lineOf();
        if (l == nullptr) {
            if (enabling) throw CannotEnable();
            throw NotEnabled();
        }
        return l;
    }
    ~cc_LineFront() = default;
};

class ccOutputLine final : public cc_LineFront {
public:
    explicit ccOutputLine(cc_IOLine* line = nullptr) : line_(line) {}
    void setValue(bool on) const { need(false)->setValue(on); }
    void pulse(bool level, double seconds, bool flag = false) const { need(false)->pulse(level, seconds, flag); }
    // Sets the opposite level; a disabled line: ccParallelIO::NotEnabled.
    void toggle() const { need(false)->toggle(); }

private:
    cc_IOLine* lineOf() const noexcept override { return line_; }
    cc_IOLine* line_;
};

class ccInputLine final : public cc_LineFront {
public:
    explicit ccInputLine(cc_IOLine* line = nullptr) : front_(std::make_unique<cc_InputFront>(line)) {}
    ccInputLine(ccInputLine&&) noexcept = default;
    ccInputLine& operator=(ccInputLine&&) noexcept = default;
    // Watches the line for an edge (0 high-to-low, 1 low-to-high, 2 the
    // third kind): enables the line and registers the callback, which runs
    // on this front's watcher thread with the user value. An empty
    // connection when there is no line, the front already watches another
    // edge, or the module refuses the edge (the line's enabled state is then
    // restored).
    ccWatchConnection watch(const ccWatchCallbackPtrh& callback, const void* userValue, int32_t priority,
                            int32_t edge) {
        return front_->watch(callback, userValue, priority, edge);
    }
    int32_t edge() const noexcept { return front_->edge(); }
    const cc_InputFront& front() const noexcept { return *front_; }

private:
    cc_IOLine* lineOf() const noexcept override { return front_ ? front_->line() : nullptr; }
    std::unique_ptr<cc_InputFront> front_;
};

class ccParallelIO : public ccParallelIODefs {
public:
    virtual ccInputLine inputLine(int32_t n) = 0;
    virtual ccOutputLine outputLine(int32_t n) = 0;
    virtual int32_t numInputs();
    virtual int32_t numOutputs();
    // The current configuration (null until one is set).
    virtual const ccIOConfig* config();
    virtual void setConfig(const ccIOConfig& config) = 0;
    virtual ~ccParallelIO();

protected:
    std::unique_ptr<ccIOConfig> config_;
};

// The discrete I/O of a module-backed board: its line table (null without
// module lines) and the configuration told to the module (interface 80).
class ccUnknownPIO : public ccParallelIO {
public:
    ccInputLine inputLine(int32_t n) override;
    ccOutputLine outputLine(int32_t n) override;
    int32_t numInputs() override;
    int32_t numOutputs() override;
    const ccIOConfig* config() override;
    void setConfig(const ccIOConfig& config) override;
    // Runs the board's deferred set-up.
    virtual void ensureReady() = 0;

    // The set-up call of the board: keep the table, take the configuration
    // of the id and tell the module (status ignored).
    void attach(std::unique_ptr<cc_IOLineTable> table, int32_t configId, vexmod::ccIUnknown* frameGrabber);
    const cc_IOLineTable* lineTable() const noexcept { return table_.get(); }

protected:
    ~ccUnknownPIO() override;
    void dropLines() noexcept { table_.reset(); }

private:
    static void tellModule(vexmod::ccIUnknown* frameGrabber, int32_t id);
    cc_IOLine* lookUp(int32_t n, bool input);
    std::unique_ptr<cc_IOLineTable> table_;
    vexmod::ccIUnknown* frameGrabber_ = nullptr; // the board's interface 23, owned by its implementation
};
