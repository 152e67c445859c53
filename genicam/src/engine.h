#pragma once
// The engine of one FIFO: it owns the camera's Aravis stream and one worker
// thread that hands the stream pre-allocated buffers over the library's pool
// images (zero copy: Aravis writes each frame where the client reads it),
// turns the buffers Aravis returns into acquisitions in ticket order, and
// makes the callbacks. Trigger models map onto the camera's triggers:
// Manual sends TriggerSoftware per start, free run streams continuously,
// Automatic and Semi-Automatic use the camera's first trigger line.
#include <arv.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "genicam/src/camera.h"
#include "genicam/src/object.h"

namespace vexgc {

class Acquisition;

enum class Model { Manual, Automatic, SemiAutomatic, Slave, FreeRun };
const char* modelText(Model m);
// What the 13 flags of a trigger model mean here.
Model modelFromFlags(const int32_t f[13]);
// The flags of trigger codes 0..3.
extern const int32_t kBuiltinFlags[4][13];

enum CallbackKind { kComplete = 0, kMovePart = 1, kOverrun = 2 };

class Engine : public std::enable_shared_from_this<Engine> {
public:
    Engine(std::shared_ptr<Camera> camera, const CameraFormat& format, int32_t kind, int buffers);
    ~Engine();

    // Sets the camera up for the format (full region, Manual) and starts the
    // worker; false with the problem in *error.
    bool open(std::string* error);
    // Ends the worker and the stream; no callback runs after it returns.
    void stop();

    Camera& camera() { return *camera_; }
    const CameraFormat& format() const { return format_; }

    // Triggers.
    Status setModel(Model m);
    Model model();
    // Manual: one software trigger; Semi-Automatic: arms the next hardware
    // trigger. False when the model takes no start.
    Status start(int32_t ticket, bool* started);
    void setTriggerEnabled(bool on);
    bool triggerEnabled();

    // Completion: the oldest completed acquisition (one reference),
    // kModStatusTimeout, kModStatusTimeoutCancelled after a flush, or a
    // device error once the camera is gone (last error set).
    Status complete(double seconds, Acquisition** out);
    int32_t flush();
    void counts(int32_t* pending, int32_t* completed, int32_t* busy);

    void setCallback(int which, ccCallbackWrapObj* plain, ccCallbackInfoWrapObj* info, bool isInfo);
    void setBridge(ccIUnknown* bridge);
    bool hasBridge();
    void poolCounts(int32_t* outstanding, int32_t* waiting);

    // The region of interest in pels, on the camera's increments.
    Status setRoi(int32_t x, int32_t y, int32_t w, int32_t h);
    void roi(int32_t out[4]);

    // An acquisition back from the library: its memory goes back to the
    // stream, the object to the free list.
    void recycle(Acquisition* a);

private:
    struct Job {
        int32_t ticket = 0, trigger = 0;
    };
    // One frame buffer of the stream: an ArvBuffer over memory the engine
    // holds (a pool image or an own block) while Aravis fills it.
    struct Slot {
        ArvBuffer* buffer = nullptr;
        ccIUnknown* poolImage = nullptr;
        std::vector<uint8_t>* own = nullptr;
        uint8_t* address = nullptr;
    };

    void run();
    // Runs fn on the worker (stream and acquisition control live there).
    Status onWorker(const std::function<Status()>& fn);
    Status configureTriggers(Model m);  // worker, camera locked by caller
    Status startStream();               // worker
    void stopStream();                  // worker
    void refill();                      // worker
    bool memoryFor(Slot* s);            // worker
    void handle(ArvBuffer* b);          // worker
    void releaseSlot(Slot& s);
    void callBack(int which, Acquisition* a);
    void overrun(const Job& job, int32_t status);
    Acquisition* takeAcquisition();
    void failAll(const std::string& why);
    // Manual: the trigger of the front start, once the previous frame is in
    // (a camera drops triggers that come while it exposes or reads out).
    bool sendTrigger(std::string* error);
    void triggerNext();                 // worker

    std::shared_ptr<Camera> camera_;
    CameraFormat format_;
    int32_t kind_;
    int buffers_;
    std::string hardwareSource_; // the camera's first trigger line, or empty

    // Worker-only state.
    ArvStream* stream_ = nullptr;
    size_t payload_ = 0;
    int32_t imageWidth_ = 0, imageHeight_ = 0;
    std::unordered_map<void*, ArvBuffer*> idleBuffers_; // by address: reused for the same pool memory
    std::unordered_map<ArvBuffer*, Slot> inStream_;
    std::vector<std::vector<uint8_t>*> freeBlocks_;
    uint64_t underruns_ = 0;
    ccIPelPool* exitBridge_ = nullptr;
    uintptr_t semaphore_ = 0;

    std::mutex m_;
    std::condition_variable workCv_, doneCv_;
    std::thread worker_;
    bool stop_ = false, stopped_ = false, lost_ = false;
    std::string lostText_;
    std::deque<std::function<void()>> tasks_;
    Model model_ = Model::Manual;
    bool triggerEnabled_ = true;
    bool streaming_ = false; // the camera acquires
    int32_t triggerCount_ = 0, moduleTicket_ = 0;
    std::deque<Job> expected_;  // Manual: started, frame not yet in (the front one triggered)
    bool triggerOut_ = false;   // Manual: a software trigger waits for its frame
    std::atomic<int64_t> triggerSentNs_{0}; // Manual: host time (ns) the last trigger was sent
    std::deque<int32_t> armed_; // Semi-Automatic: started, waiting for a trigger
    std::deque<Acquisition*> done_;
    uint64_t flushGen_ = 0;
    int32_t roi_[4] = {0, 0, 0, 0};
    std::vector<Acquisition*> freeAcqs_;
    std::vector<std::vector<uint8_t>*> returnedBlocks_; // own blocks back from the library
    ccIPelPool* bridge_ = nullptr;
    std::atomic<uint8_t> cancel_{0};
    int32_t poolOutstanding_ = 0, poolWaiting_ = 0;

    std::recursive_mutex cbMutex_;
    bool callbacksOn_ = true;
    ccCallbackWrapObj* plain_[3] = {};
    ccCallbackInfoWrapObj* info_[3] = {};
};

} // namespace vexgc
