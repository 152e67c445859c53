/*
 * Implements input-line watching and the module-backed parallel I/O. A front's first watch starts
 * a watcher thread and hands the module its semaphore. The connections returned share a count on
 * their registration, changed under the front's mutex. At zero the registration goes, and with the
 * last registration the watcher and the module's edge go too. ccUnknownPIO runs the board's
 * deferred set-up first, then maps line numbers through its configuration and line table.
 */
#include "acq/io/parallel_io.h"

#include <algorithm>

#include "acq/module/mod_ref.h"


// --- Connections --------------------------------------------------------------------

void ccWatchConnection::attachCopyOf(const ccWatchConnection& other) {
    registration_ = other.registration_;
    front_ = other.front_;
    connected_ = other.connected_;
    if (connected_) {
        ++registration_->count;
        front_->connections_.push_back(this);
    }
}

// This object leaves the front's list before the count drops. At zero removeRegistration frees the
// registration, so registration_ must not be used afterwards; connected_ being false guards that.
void ccWatchConnection::drop() {
    if (!connected_) return;
    connected_ = false;
    std::erase(front_->connections_, this);
    if (--registration_->count == 0) front_->removeRegistration(registration_);
}

ccWatchConnection::ccWatchConnection(const ccWatchConnection& other) {
    // A disconnected source is copied without locking, because its front may already be gone: the
    // front's destructor disconnects every connection it lists.
    if (!other.connected_) {
        registration_ = other.registration_;
        front_ = other.front_;
        return;
    }
    ccResourceLock hold(other.front_->mutex_);
    attachCopyOf(other);
}

ccWatchConnection& ccWatchConnection::operator=(const ccWatchConnection& other) {
    if (this == &other) return *this;
    ccWatchConnection copy(other); // counts the source first
    if (connected_) {              // then the old target goes
        ccResourceLock hold(front_->mutex_);
        drop();
    }
    registration_ = copy.registration_;
    front_ = copy.front_;
    connected_ = false;
    if (copy.connected_) { // take over the copy's tie
        ccResourceLock hold(front_->mutex_);
        // The front's list now points at this object and the copy is disconnected, so the copy's
        // destructor leaves the count alone and its count passes here.
        std::replace(front_->connections_.begin(), front_->connections_.end(), &copy, this);
        connected_ = true;
        copy.connected_ = false;
    }
    return *this;
}

ccWatchConnection::~ccWatchConnection() {
    if (!connected_) return;
    ccResourceLock hold(front_->mutex_);
    drop();
}

// --- Watcher --------------------------------------------------------------------------

ccInputLineWatcher::ccInputLineWatcher(cc_InputFront& front, int32_t priority)
    : front_(front), mutex_(true), started_(true, false), semaphore_(0, 0x7FFFFFFF) {
    thread_ = cfCreateThread(&ccInputLineWatcher::body, this, priority);
    started_.lock(ccTimeout::kInfinity);
    mutex_.unlock();
}

ccInputLineWatcher::~ccInputLineWatcher() {
    // stop_ is set before the release, so the woken thread leaves its loop or stops between
    // callbacks, and join then returns.
    stop_ = true;
    semaphore_.unlock();
    thread_.join();
}

void ccInputLineWatcher::body(void* self) {
    auto* w = static_cast<ccInputLineWatcher*>(self);
    w->started_.set();
    // The semaphore starts at zero, so the first pass waits for the first release, either from the
    // module on an edge or from the destructor.
    w->semaphore_.lock(ccTimeout::kInfinity);
    while (!w->stop_) {
        // A release while the line is missing or disabled counts as a wake but runs no pass, so
        // wakes() can exceed passes().
        if (w->front_.line() != nullptr && w->front_.line()->enabled()) {
            ccResourceLock hold(w->mutex_);
            // Callbacks run in order while holding mutex_, so add and drop from other threads wait
            // until the pass ends.
            for (const Copy& c : w->copies_) {
                if (w->stop_) break;
                (*c.callback)(c.userValue);
            }
            ++w->passes_;
        }
        ++w->wakes_;
        w->semaphore_.lock(ccTimeout::kInfinity);
    }
}

void ccInputLineWatcher::add(const ccWatchCallbackPtrh& callback, const void* userValue) {
    ccResourceLock hold(mutex_);
    copies_.push_back(Copy{callback, userValue});
}

bool ccInputLineWatcher::drop(const ccWatchCallbackPtrh& callback, const void* userValue) {
    ccResourceLock hold(mutex_);
    if (stop_) return copies_.empty();
    // Only the first matching copy is removed, so a pair added twice needs two drops before the
    // list empties.
    auto it = std::find_if(copies_.begin(), copies_.end(), [&](const Copy& c) {
        return c.callback == callback && c.userValue == userValue;
    });
    if (it != copies_.end()) copies_.erase(it);
    return copies_.empty();
}

// --- Input fronts ------------------------------------------------------------------------

ccWatchConnection cc_InputFront::watch(const ccWatchCallbackPtrh& callback, const void* userValue, int32_t priority,
                                       int32_t edge) {
    ccWatchConnection connection;
    if (line_ == nullptr || !callback) return connection;
    const bool wasEnabled = line_->enabled();
    line_->setEnabled(true);
    // The first watch fixes the front's edge. With edge_ at 3, a watch for edge 1 sets it to 1,
    // and a later watch for edge 0 gets an empty connection.
    if (edge_ == kEdgeNone) {
        if (edge == kEdgeNone) return connection;
        edge_ = edge;
    } else if (edge != edge_) {
        return connection; // the line stays enabled
    }
    if (!line_->edgeSupported(edge_)) {
        line_->setEnabled(wasEnabled);
        if (registrations_.empty()) edge_ = kEdgeNone;
        return connection;
    }
    auto registration = std::make_unique<cc_WatchRegistration>();
    registration->callback = callback;
    registration->userValue = userValue;
    registration->priority = priority;
    registration->edge = edge_;
    // The watcher's thread takes the first watch's priority; later priorities are only recorded in
    // their registrations.
    if (!watcher_) {
        watcher_ = std::make_unique<ccInputLineWatcher>(*this, priority);
        line_->addWatch(watcher_->semaphore(), edge_);
    }
    watcher_->add(callback, userValue);
    ccResourceLock hold(mutex_);
    cc_WatchRegistration* r = registration.get();
    registrations_.push_back(std::move(registration));
    ++r->count;
    connection.registration_ = r;
    connection.front_ = this;
    connection.connected_ = true;
    connections_.push_back(&connection);
    return connection; // the copy counts itself; this one is dropped on return
}

void cc_InputFront::removeRegistration(cc_WatchRegistration* r) {
    // Runs from destructors: a module failure must neither escape nor stop
    // the clean-up (the watcher still ends and the registration still goes).
    auto moduleCall = [](auto&& call) {
        try {
            call();
        } catch (const ccException&) {
        }
    };
    // When the watcher has no copy left, the module stops watching its semaphore before the
    // watcher is destroyed, because removeWatch needs that handle.
    if (watcher_ && watcher_->drop(r->callback, r->userValue)) {
        if (line_) moduleCall([&] { line_->removeWatch(watcher_->semaphore(), edge_); });
        watcher_.reset();
    }
    registrations_.remove_if([r](const std::unique_ptr<cc_WatchRegistration>& p) { return p.get() == r; });
    // The edge stays fixed while other registrations still watch it: freeing
    // it earlier would let a later watch ask for another edge than the one
    // the module is still watching, and end the watch with the wrong edge.
    if (!registrations_.empty()) return;
    if (line_) moduleCall([&] { line_->releaseEdge(edge_); });
    edge_ = kEdgeNone;
}

cc_InputFront::~cc_InputFront() {
    // Every registration is removed under the mutex. Each connection still listed is then marked
    // disconnected, so its destructor never touches this front.
    ccResourceLock hold(mutex_);
    while (!registrations_.empty()) removeRegistration(registrations_.front().get());
    for (ccWatchConnection* c : connections_) c->connected_ = false;
    connections_.clear();
}

// --- ccParallelIO / ccUnknownPIO -----------------------------------------------------------

ccParallelIO::~ccParallelIO() = default;
int32_t ccParallelIO::numInputs() { return config_ ? config_->numInputs() : 0; }
int32_t ccParallelIO::numOutputs() { return config_ ? config_->numOutputs() : 0; }
const ccIOConfig* ccParallelIO::config() { return config_.get(); }

ccUnknownPIO::~ccUnknownPIO() = default;

void ccUnknownPIO::tellModule(vexmod::ccIUnknown* frameGrabber, int32_t id) {
    if (auto io = cfModQuery<vexmod::ccIModIOConfig>(frameGrabber, vexmod::kIdIOConfig))
        (void)io->setConfig(id); // the status is not checked
}

void ccUnknownPIO::attach(std::unique_ptr<cc_IOLineTable> table, int32_t configId, vexmod::ccIUnknown* frameGrabber) {
    table_ = std::move(table);
    frameGrabber_ = frameGrabber;
    const ccIOConfig* config = cfIOConfigById(configId);
    // An id without a configuration keeps the table but leaves config_ as it was and tells the
    // module nothing. While config_ is null, lookUp throws BadParams.
    if (config == nullptr) return;
    config_ = config->clone();
    tellModule(frameGrabber, configId);
}

cc_IOLine* ccUnknownPIO::lookUp(int32_t n, bool input) {
    ensureReady();
    if (!table_ || !config_) throw BadParams();
    if (n < 0 || n > 255) throw BadParams();
    if (input) config_->checkInput(static_cast<uint8_t>(n));
    else config_->checkOutput(static_cast<uint8_t>(n));
    const auto& list = input ? table_->inputs() : table_->outputs();
    const int64_t position = static_cast<int64_t>(n) - table_->base();
    if (position < 0 || position >= static_cast<int64_t>(list.size())) throw BadParams();
    return list[static_cast<size_t>(position)].get();
}

ccInputLine ccUnknownPIO::inputLine(int32_t n) { return ccInputLine(lookUp(n, true)); }
ccOutputLine ccUnknownPIO::outputLine(int32_t n) { return ccOutputLine(lookUp(n, false)); }

int32_t ccUnknownPIO::numInputs() {
    ensureReady();
    return ccParallelIO::numInputs();
}

int32_t ccUnknownPIO::numOutputs() {
    ensureReady();
    return ccParallelIO::numOutputs();
}

const ccIOConfig* ccUnknownPIO::config() {
    ensureReady();
    return ccParallelIO::config();
}

void ccUnknownPIO::setConfig(const ccIOConfig& config) {
    ensureReady();
    config_ = config.clone();
    const int32_t id = cfIOConfigId(config);
    if (id != 0) tellModule(frameGrabber_, id);
}
