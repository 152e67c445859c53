#pragma once
// The viewer's acquisition: one FIFO on one camera port, acquired without
// pause on a thread of its own, each good frame published to the mailbox.
// Everything that touches the device (settings, region, trigger model,
// start/stop, another board or format) is handed to that thread and runs
// between two frames, so the FIFO is only ever used from one thread and a
// client never stalls the acquisition. Owned by the view command (or a test);
// the HTTP server holds a reference.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acq/fifo/acq_fifo.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/vexacq/view/frame_mailbox.h"

namespace vexacq::view {

// Trigger models by the names the viewer uses: "freerun" (the default: the
// camera's own rate), "manual" (the viewer starts one acquisition after the
// other), "auto" and "semi" (hardware triggers).
const std::vector<std::string>& triggerNames();

// A region of interest in pels of the full image window.
struct Region {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// What the acquisition is doing, for the status reply.
struct CameraStatus {
    FifoChoice source;
    std::string trigger;
    bool running = false;
    int64_t acquired = 0; // completions, good or not
    int64_t failed = 0;   // completions without a usable image
    int64_t overruns = 0; // acquisitions the module lost
    double framesPerSecond = 0;
    std::string lastError; // the last acquisition failure ("" when none)
};

// A settings change as a client sends it: named settings as KEY=VALUE (the
// tool's --set keys), and optionally a region, a trigger model, a layout.
struct SettingsChange {
    std::vector<std::string> sets;
    std::optional<Region> roi;
    std::optional<std::string> trigger;
    std::optional<std::string> pixel;
};

// The settings as the controls panel shows them.
struct CameraSettings {
    std::vector<SettingControl> controls;
    Region roi, fullWindow;
    std::string trigger;
    std::string pixel;
    std::vector<std::string> pixels; // the layouts the format can deliver
};

// Boards, ports and formats for the source selection.
struct FormatEntry {
    int32_t board = 0, port = 0;
    std::string name;
    int32_t width = 0, height = 0, bits = 0;
    std::vector<std::string> pixels;
};

class LiveCamera {
public:
    // Opens the FIFO (UsageError / DeviceError as openFifo, applySetting),
    // applies sets, and starts acquiring at once with the trigger model.
    LiveCamera(const FifoChoice& source, const std::string& trigger, const std::vector<std::string>& sets);
    // Stops the acquisition and its thread; frames still held by clients
    // stay valid.
    ~LiveCamera();
    LiveCamera(const LiveCamera&) = delete;
    LiveCamera& operator=(const LiveCamera&) = delete;

    FrameMailbox& frames() noexcept { return mailbox_; }
    CameraStatus status() const;

    // Each of these runs on the acquisition thread and answers when done;
    // UsageError for bad values (nothing is changed then), DeviceError when
    // the device refuses.
    CameraSettings settings();
    // Checks every value of the change first, then applies them all.
    CameraSettings change(const SettingsChange& change);
    void start();
    void stop();
    // Another board, port, format or layout: a new FIFO with the current
    // trigger model; the old one stays when the new one cannot be opened.
    void select(const FifoChoice& source);
    std::vector<FormatEntry> formats();

private:
    // Runs task on the acquisition thread and waits for it; rethrows what
    // it threw.
    void call(std::function<void()> task);
    void loop();
    void runTasks();
    void acquireOne();
    void applyTrigger(const std::string& name);
    CameraSettings describe();
    void noteFrame(int64_t at);

    ccAcqFifoPtrh fifo_;
    FifoChoice source_;
    std::string trigger_;
    int32_t pixelCode_ = 0;
    bool running_ = false;
    bool ticketOut_ = false; // manual model: an acquisition started and not yet completed
    int32_t nextTicket_ = 1;

    FrameMailbox mailbox_;

    mutable std::mutex statusLock_; // what status() reads
    CameraStatus status_;
    std::vector<int64_t> stamps_; // completion times of the last frames (ring)
    size_t stampAt_ = 0;

    std::mutex tasksLock_;
    std::condition_variable tasksCv_;
    std::deque<std::packaged_task<void()>> tasks_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace vexacq::view
