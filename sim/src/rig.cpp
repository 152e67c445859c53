/*
 * Rig keeps per-board state built from the configuration and runs the background start-up behind
 * interface 100. start either finishes at once or launches startupThread, which marks the start-up
 * done after startup_delay_ms unless it is stopped, completed by control, or configured never to
 * finish. wait, pending, visibleBoards and completeStartup read or change the same started_, done_
 * and stop_ flags under startMutex_ and wake each other through startCv_. Board and channel
 * objects are cached weakly per index and handed out with a new reference, and stopThreads ends
 * every rig thread before destruction.
 */
#include "sim/src/rig.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "sim/src/board.h"
#include "sim/src/line_generator.h"
#include "sim/src/lines.h"
#include "sim/src/trigger_clock.h"

namespace vexsim {

Rig::Rig(RigConfig cfg) : cfg_(std::move(cfg)) {
    for (auto& d : cfg_.boards) {
        BoardState s;
        s.def = d;
        s.features = d.features;
        s.nv.assign(static_cast<size_t>(d.nvSize), 0);
        // The serial fills the start of the non-volatile memory, cut to nvSize; the rest stays
        // zero.
        std::memcpy(s.nv.data(), d.serial.data(), std::min(d.serial.size(), s.nv.size()));
        boards_.push_back(std::move(s));
    }
    // The line bank and generators take *this while the rig is still being built, before it is
    // registered with Globals.
    lines_ = std::make_unique<LineBank>(*this, cfg_.boards);
    generators_ = std::make_unique<LineGenerators>(*this);
    Globals::get().addRig(this);
    if (cfg_.module.triggerClockHz > 0 && !cfg_.boards.empty())
        clock_ = std::make_unique<TriggerClock>(*this, cfg_.module.triggerClockHz);
}

Rig::~Rig() {
    stopThreads();
    Globals::get().removeRig(this);
}

bool Rig::start() {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (started_) return false;
    started_ = true;
    // Finishes at once only with no delay and startup_done set; every other case runs the thread.
    if (cfg_.module.startupDelayMs == 0 && cfg_.module.startupDone) {
        done_ = true;
        return true;
    }
    // Counted before the thread starts; the thread itself takes the count back just before it
    // ends.
    Globals::get().threads.fetch_add(1);
    startup_ = std::thread([this] { startupThread(); });
    return true;
}

void Rig::startupThread() {
    std::unique_lock<std::mutex> lock(startMutex_);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(cfg_.module.startupDelayMs);
    // Returns early when the rig is stopped or control completes the start-up.
    startCv_.wait_until(lock, until, [this] { return stop_ || done_; });
    // With startup_done off the delay passes without completing, and the second wait below holds
    // the thread.
    if (!stop_ && !done_ && cfg_.module.startupDone) {
        done_ = true;
        Globals::get().log(strf("root startup done after %d ms", cfg_.module.startupDelayMs));
        startCv_.notify_all();
    }
    // A start-up that never completes keeps its thread busy until it is stopped.
    startCv_.wait(lock, [this] { return stop_ || done_; });
    lock.unlock();
    // Taken back after unlocking, so nothing touches startMutex_ once the count drops.
    Globals::get().threads.fetch_sub(1);
}

bool Rig::wait(double seconds) {
    std::unique_lock<std::mutex> lock(startMutex_);
    // Before start() there is nothing to wait for, and the answer is true.
    if (!started_) return true;
    if (seconds < 0 || std::isinf(seconds)) {
        startCv_.wait(lock, [this] { return done_ || stop_; });
    } else {
        // Capped at 1e6 seconds so the chrono conversion stays in range; wait(5) waits at most 5
        // seconds.
        auto span = std::chrono::duration<double>(std::min(seconds, 1e6));
        startCv_.wait_for(lock, span, [this] { return done_ || stop_; });
    }
    // False after a timeout, or after a stop without completion.
    return done_;
}

bool Rig::startupFailed() {
    std::lock_guard<std::mutex> lock(startMutex_);
    // A failure is reported only once the start-up is done; while pending this is false.
    return started_ && done_ && cfg_.module.startupFail;
}

bool Rig::started() {
    std::lock_guard<std::mutex> lock(startMutex_);
    return started_;
}

bool Rig::pending() {
    std::lock_guard<std::mutex> lock(startMutex_);
    return started_ && !done_;
}

bool Rig::completeStartup() {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (!started_ || done_) return false;
    done_ = true;
    Globals::get().log("root startup completed by control");
    startCv_.notify_all();
    return true;
}

void Rig::stopThreads() {
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        stop_ = true;
        startCv_.notify_all();
    }
    // Not joined from the start-up thread itself, which cannot join itself.
    if (startup_.joinable() && startup_.get_id() != std::this_thread::get_id()) startup_.join();
    // The trigger clock stops first, then the generators, and the line bank's pulse thread last.
    if (clock_) clock_->stop();
    generators_->stop();
    lines_->stop();
}

int32_t Rig::visibleBoards() {
    std::lock_guard<std::mutex> lock(startMutex_);
    // Zero boards while pending, and again after a failed start-up.
    if (started_ && !done_) return 0;
    if (started_ && cfg_.module.startupFail) return 0;
    return static_cast<int32_t>(boards_.size());
}

BoardObject* Rig::boardObject(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(boards_.size())) return nullptr;
    std::lock_guard<std::mutex> lock(m_);
    BoardState& s = boards_[static_cast<size_t>(index)];
    // tryAddRef fails for an object whose last reference has gone; a new object then takes the
    // slot, and the dying one's forgetBoard leaves the new one in place.
    if (s.object != nullptr && s.object->tryAddRef()) return s.object;
    s.object = new BoardObject(shared_from_this(), index);
    return s.object;
}

ChannelObject* Rig::channelObject(int32_t board, int32_t port) {
    // Ports 0 to 2, the three slots of BoardState::channels.
    if (board < 0 || board >= static_cast<int32_t>(boards_.size()) || port < 0 || port > 2) return nullptr;
    std::lock_guard<std::mutex> lock(m_);
    ChannelObject*& slot = boards_[static_cast<size_t>(board)].channels[port];
    if (slot != nullptr && slot->tryAddRef()) return slot;
    slot = new ChannelObject(shared_from_this(), board, port);
    return slot;
}

void Rig::forgetBoard(BoardObject* b, int32_t index) {
    std::lock_guard<std::mutex> lock(m_);
    BoardState& s = boards_[static_cast<size_t>(index)];
    // Cleared only if the slot still holds this object, not its replacement.
    if (s.object == b) s.object = nullptr;
}

void Rig::forgetChannel(ChannelObject* c, int32_t board, int32_t port) {
    std::lock_guard<std::mutex> lock(m_);
    ChannelObject*& slot = boards_[static_cast<size_t>(board)].channels[port];
    if (slot == c) slot = nullptr;
}

} // namespace vexsim
