/*
 * Runs acquisition for one FIFO streaming from one Camera. open claims the camera, sets its format
 * and full region, and starts a worker thread; on that thread it sets up software triggering and
 * an Aravis stream. The worker (run) executes tasks queued by onWorker and keeps the stream
 * stocked with buffers, using pool images when a bridge is set and owned byte blocks otherwise. It
 * then pops filled buffers and turns each into an Acquisition matched to a pending job by the
 * trigger model. Client threads use start, complete and flush under m_, camera features are
 * touched under the camera's mutex, and callbacks run under cbMutex_; stop ends the worker and
 * gives back the camera's stream claim.
 */
#include "genicam/src/engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "genicam/src/acquisition.h"
#include "genicam/src/bridge.h"

namespace vexgc {

namespace {
// Completed acquisitions kept for the client; a frame beyond is an overrun.
constexpr size_t kQueueDepth = 32;
// How long the worker waits for a pool image or a frame per round.
constexpr double kPoolWaitSeconds = 0.02;
// 20000 microseconds, the same 20 ms as kPoolWaitSeconds, so one worker round blocks on a pop for
// at most about that long.
constexpr guint64 kPopWaitUs = 20000;

using Clock = std::chrono::steady_clock;

// Gives the text an acquisition carries for a buffer status; success gives an empty text, so only
// failed frames get a message.
const char* statusText(ArvBufferStatus s) {
    switch (s) {
    case ARV_BUFFER_STATUS_SUCCESS: return "";
    case ARV_BUFFER_STATUS_CLEARED: return "the frame was cleared";
    case ARV_BUFFER_STATUS_TIMEOUT: return "the frame timed out before all its data came";
    case ARV_BUFFER_STATUS_MISSING_PACKETS: return "the frame misses packets";
    case ARV_BUFFER_STATUS_WRONG_PACKET_ID: return "the frame has a packet of another frame";
    case ARV_BUFFER_STATUS_SIZE_MISMATCH: return "the frame did not fit its buffer";
    case ARV_BUFFER_STATUS_FILLING: return "the frame was still filling";
    case ARV_BUFFER_STATUS_ABORTED: return "the frame was aborted";
    default: return "the frame has an unknown status";
    }
}
} // namespace

// Values outside the enum give "?".
const char* modelText(Model m) {
    switch (m) {
    case Model::Manual: return "manual";
    case Model::Automatic: return "automatic";
    case Model::SemiAutomatic: return "semi-automatic";
    case Model::Slave: return "slave";
    case Model::FreeRun: return "free-run";
    }
    return "?";
}

// Index 3 or index 7 set gives Slave. Otherwise index 0 selects the automatic models, with index 6
// turning that into semi-automatic; index 6 alone gives Manual, and none of these gives FreeRun.
Model modelFromFlags(const int32_t f[13]) {
    if (f[3] != 0 || f[7] != 0) return Model::Slave;
    if (f[0] != 0) return f[6] != 0 ? Model::SemiAutomatic : Model::Automatic;
    if (f[6] != 0) return Model::Manual;
    return Model::FreeRun;
}

// Each row, passed to modelFromFlags, gives back the model named in its comment. For example, the
// Semi-Automatic row has indices 0 and 6 set and 3 and 7 clear.
const int32_t kBuiltinFlags[4][13] = {
    {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, // Manual
    {1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, // Automatic
    {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, // Semi-Automatic
    {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0}, // Slave
};

Engine::Engine(std::shared_ptr<Camera> camera, const CameraFormat& format, int32_t kind, int buffers)
    : camera_(std::move(camera)), format_(format), kind_(kind), buffers_(buffers) {
    // The region starts as the whole sensor at offset 0, matching what open sets on the camera.
    roi_[2] = format_.width;
    roi_[3] = format_.height;
}

// Frees the acquisitions and byte blocks kept for reuse, closes the platform semaphore if
// memoryFor created one, and drops the bridge reference.
Engine::~Engine() {
    for (Acquisition* a : freeAcqs_) delete a;
    for (auto* b : freeBlocks_) delete b;
    for (auto* b : returnedBlocks_) delete b;
    if (semaphore_ != 0 && platSemaphores().close != nullptr) platSemaphores().close(semaphore_);
    bridgeRelease(bridge_);
}

bool Engine::open(std::string* error) {
    // The claim comes first, so a second FIFO on the same camera fails before any feature is
    // written; every failure path after this gives the claim back, either directly or through
    // stop.
    if (!camera_->claimStream()) {
        *error = "the camera " + camera_->describe() + " already streams to another FIFO";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(camera_->mutex());
        ArvCamera* c = camera_->arv();
        GError* e = nullptr;
        // The region is set only after the pixel format has been accepted, and the first error
        // ends both steps.
        arv_camera_set_pixel_format(c, format_.pixel->arv, &e);
        if (e == nullptr) arv_camera_set_region(c, 0, 0, format_.width, format_.height, &e);
        if (e != nullptr) {
            *error = "the camera " + camera_->describe() + " refused " + narrow(format_.name) + ": " + takeError(e);
            camera_->releaseStream();
            return false;
        }
        guint n = 0;
        // The first trigger source whose name starts with "Line" becomes the hardware source for
        // the automatic models; with none, setModel refuses those models.
        const char** sources = arv_camera_dup_available_trigger_sources(c, &n, nullptr);
        for (guint i = 0; i < n && hardwareSource_.empty(); ++i)
            if (sources[i] != nullptr && std::strncmp(sources[i], "Line", 4) == 0) hardwareSource_ = sources[i];
        g_free(sources);
    }
    // The worker holds the engine: a FIFO released from inside a callback
    // (on the worker, which then detaches) leaves it running to its end.
    worker_ = std::thread([self = shared_from_this()] { self->run(); });
    const Status st = onWorker([this] {
        {
            std::lock_guard<std::mutex> lock(camera_->mutex());
            // This scope releases the camera lock before startStream runs, because startStream
            // takes the same non-recursive mutex itself.
            if (Status s = configureTriggers(Model::Manual); s != kModOk) return s;
        }
        return startStream();
    });
    if (st != kModOk) {
        *error = lastError() ? lastError()->text : "the stream did not start";
        // stop joins the worker and releases the camera's stream claim.
        stop();
        return false;
    }
    return true;
}

void Engine::stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // stopped_ makes a second call do nothing. stop_ makes onWorker refuse new tasks and ends
        // the worker loop.
        if (stopped_) return;
        stopped_ = stop_ = true;
        // cancel_ is the flag handed to the pool's getImage wait, and releasing the semaphore
        // wakes that wait; the two notifies wake the worker and any complete() caller.
        cancel_.store(1);
        if (semaphore_ != 0 && platSemaphores().release != nullptr) platSemaphores().release(semaphore_, 1, nullptr);
        workCv_.notify_all();
        doneCv_.notify_all();
    }
    {
        // Taking cbMutex_ also waits for a callback running on another thread to finish, so no
        // callback starts after this point.
        std::lock_guard<std::recursive_mutex> lock(cbMutex_);
        callbacksOn_ = false;
    }
    if (worker_.joinable()) {
        // When stop runs on the worker itself, from a callback, it cannot join its own thread.
        // Detaching lets run finish, and run keeps the engine alive through its captured
        // shared_ptr.
        if (worker_.get_id() == std::this_thread::get_id()) worker_.detach();
        else worker_.join();
    }
    std::deque<Acquisition*> drop;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Completed acquisitions the client never took are released only after the worker has
        // ended.
        drop.swap(done_);
    }
    for (Acquisition* a : drop) a->releaseFrom();
    camera_->releaseStream();
}

Status Engine::onWorker(const std::function<Status()>& fn) {
    // On the worker the function runs directly, since queuing it there would wait forever. The
    // locals below live on the caller's stack, which holds because the caller waits until finished
    // is set.
    if (std::this_thread::get_id() == worker_.get_id()) return fn();
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool finished = false;
    Status result = kModOk;
    std::optional<LastError> error;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Once stop_ is set nothing is queued: the worker may already be gone, and waiting would
        // hang.
        if (stop_) return badParams("the FIFO is closed");
        tasks_.push_back([&] {
            Status st = fn();
            // lastError is read on the worker right after fn returns and set again on the caller
            // below, so the caller sees the worker's failure text.
            std::optional<LastError> e = st != kModOk ? lastError() : std::nullopt;
            std::lock_guard<std::mutex> l(doneMutex);
            result = st;
            error = std::move(e);
            finished = true;
            doneCv.notify_all();
        });
        workCv_.notify_all();
    }
    std::unique_lock<std::mutex> l(doneMutex);
    doneCv.wait(l, [&] { return finished; });
    if (result != kModOk && error) setLastError(*error);
    return result;
}

// The caller must hold the camera mutex; open and setModel both take it first.
Status Engine::configureTriggers(Model m) {
    ArvCamera* c = camera_->arv();
    GError* e = nullptr;
    switch (m) {
    case Model::Manual: arv_camera_set_trigger(c, "Software", &e); break;
    case Model::FreeRun: arv_camera_clear_triggers(c, &e); break;
    case Model::Automatic:
    case Model::SemiAutomatic:
        // The source only: the polarity stays what the settings made it.
        arv_camera_set_string(c, "TriggerSelector", "FrameStart", &e);
        if (e == nullptr) arv_camera_set_string(c, "TriggerMode", "On", &e);
        if (e == nullptr) arv_camera_set_string(c, "TriggerSource", hardwareSource_.c_str(), &e);
        break;
    // Slave returns before any feature is written.
    case Model::Slave: return notSupported("a camera follows no master");
    }
    if (e != nullptr)
        return deviceError(strf("the camera %s refused the %s trigger: %s", camera_->describe().c_str(), modelText(m),
                                takeError(e).c_str()));
    return kModOk;
}

// Takes the camera mutex itself, so callers must not hold it.
Status Engine::startStream() {
    ArvCamera* c = camera_->arv();
    GError* e = nullptr;
    {
        std::lock_guard<std::mutex> lock(camera_->mutex());
        // payload_ is the byte size each buffer must hold. It is read after the region is set, so
        // it follows the current region.
        payload_ = arv_camera_get_payload(c, &e);
        gint x = 0, y = 0, w = 0, h = 0;
        if (e == nullptr) arv_camera_get_region(c, &x, &y, &w, &h, &e);
        // The region's size drives the geometry of pool images and stands in when a buffer reports
        // no size.
        imageWidth_ = w;
        imageHeight_ = h;
        if (e == nullptr) stream_ = arv_camera_create_stream(c, nullptr, nullptr, &e);
    }
    // A zero payload and a missing stream both fail. takeError on a null error gives "unknown
    // error".
    if (stream_ == nullptr || payload_ == 0)
        return deviceError(strf("the camera %s gives no stream: %s", camera_->describe().c_str(), takeError(e).c_str()));
    bool enabled = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        enabled = triggerEnabled_;
    }
    // Buffers are pushed before acquisition starts, so the first frames have somewhere to land.
    refill();
    // Acquisition starts only while triggers are enabled; otherwise setTriggerEnabled starts it
    // later.
    if (enabled) {
        std::lock_guard<std::mutex> lock(camera_->mutex());
        arv_camera_start_acquisition(c, &e);
        if (e != nullptr) return deviceError("the camera did not start acquiring: " + takeError(e));
        streaming_ = true;
    }
    // Frames lost before now (a stream may run ahead of its first buffers) are no one's.
    guint64 completed = 0, failures = 0, underruns = 0;
    // Records the underruns that happened so far as a baseline; run reports only underruns beyond
    // it as overruns.
    arv_stream_get_statistics(stream_, &completed, &failures, &underruns);
    underruns_ = underruns;
    return kModOk;
}

// Runs on the worker. It stops acquisition if it is running, drops the stream, then gives back
// every slot's memory and Aravis buffer.
void Engine::stopStream() {
    if (stream_ == nullptr) return;
    if (streaming_) {
        std::lock_guard<std::mutex> lock(camera_->mutex());
        arv_camera_stop_acquisition(camera_->arv(), nullptr);
        streaming_ = false;
    }
    // The stream frees the buffers in its queues; their memory is released here.
    g_object_unref(stream_);
    stream_ = nullptr;
    // Each buffer still queued in the stream carries the engine's reference; the buffer is
    // unreferenced and its pool image or block goes back.
    for (auto& [buffer, slot] : inStream_) {
        g_object_unref(buffer);
        releaseSlot(slot);
    }
    inStream_.clear();
    for (auto& [address, buffer] : idleBuffers_) g_object_unref(buffer);
    idleBuffers_.clear();
    // Blocks are freed with the stream, and a restart allocates them at the new payload size.
    for (auto* b : freeBlocks_) delete b;
    freeBlocks_.clear();
}

// A pool image is released and counted down, and an owned block is kept for reuse. Clearing both
// fields makes a second call do nothing.
void Engine::releaseSlot(Slot& s) {
    if (s.poolImage != nullptr) {
        bridgeRelease(s.poolImage);
        std::lock_guard<std::mutex> lock(m_);
        --poolOutstanding_;
    }
    if (s.own != nullptr) freeBlocks_.push_back(s.own);
    s.poolImage = nullptr;
    s.own = nullptr;
}

// Finds memory for one buffer. Without a bridge it uses a block of payload_ bytes, reusing a free
// one of that size; with a bridge it uses a pool image large enough for payload_. It returns false
// when stopping or when the pool gives nothing, and refill then stops for this round.
bool Engine::memoryFor(Slot* s) {
    const ImageGeometry g = imageGeometry(*format_.pixel, imageWidth_, imageHeight_);
    ccIPelPool* pool = nullptr;
    uintptr_t sem = 0;
    {
        std::lock_guard<std::mutex> lock(m_);
        // stop_ is checked under m_ before cancel_ is cleared, so a stop's cancel cannot be
        // overwritten by this wait.
        if (stop_) return false;
        pool = bridge_;
        if (pool != nullptr) {
            // A reference is held for the length of the wait, so setBridge may swap bridge_
            // meanwhile. exitBridge_ already holds one for its own pool.
            if (pool != exitBridge_) bridgeAddRef(pool);
            // The semaphore is created on the first pool wait, starting at 0; stop releases it to
            // wake the wait.
            if (semaphore_ == 0 && platSemaphores().create != nullptr) semaphore_ = platSemaphores().create(0, 0x7FFFFFFF);
            sem = semaphore_;
            cancel_.store(0);
            ++poolWaiting_;
        }
    }
    if (pool == nullptr) {
        {
            std::lock_guard<std::mutex> lock(m_);
            // Blocks that recycle returned on client threads move over under m_, while freeBlocks_
            // itself is used without the lock.
            for (auto* b : returnedBlocks_) freeBlocks_.push_back(b);
            returnedBlocks_.clear();
        }
        while (!freeBlocks_.empty()) {
            std::vector<uint8_t>* b = freeBlocks_.back();
            freeBlocks_.pop_back();
            // A block of another size, left from before a region change, is deleted rather than
            // reused.
            if (b->size() == payload_) {
                s->own = b;
                s->address = b->data();
                return true;
            }
            delete b;
        }
        s->own = new std::vector<uint8_t>(payload_);
        s->address = s->own->data();
        return true;
    }
    // Pool rows hold 4-byte pels for poolKind 1 and 1-byte pels otherwise, and the height rounds
    // up to cover payload_. Example: payload 10000 with pool width 2048 of kind 0 gives 2048-byte
    // rows and height 5, which is 10240 bytes.
    const int32_t pelBytes = g.poolKind == 1 ? 4 : 1;
    const size_t rowBytes = static_cast<size_t>(g.poolWidth) * static_cast<size_t>(pelBytes);
    const auto poolHeight = static_cast<int32_t>((payload_ + rowBytes - 1) / rowBytes);
    ccIUnknown* image = nullptr;
    // Only a stream with no buffer left waits for the pool: otherwise the
    // worker goes back to the frames Aravis hands in.
    pool->getImage(&image, g.poolWidth, poolHeight, g.poolKind, sem, inStream_.empty() ? kPoolWaitSeconds : 0.0,
                   reinterpret_cast<const volatile uint8_t*>(&cancel_));
    {
        std::lock_guard<std::mutex> lock(m_);
        --poolWaiting_;
    }
    // The first pool used keeps its reference in exitBridge_, so run can tell it at exit that this
    // thread ends. A different pool later drops the reference taken above.
    if (pool != exitBridge_) {
        if (exitBridge_ == nullptr) exitBridge_ = pool; // keeps the reference taken above
        else bridgeRelease(pool);
    }
    if (image == nullptr) return false;
    void* address = nullptr;
    {
        // Queried under g_bridgeMutex; the newer pool-image interface is tried first, and the
        // older one is the fallback.
        std::lock_guard<std::mutex> lock(g_bridgeMutex);
        void* p = nullptr;
        if (image->query(&p, kIdPoolImage) == kModOk && p != nullptr) {
            auto* v1 = static_cast<ccIPoolImage*>(static_cast<ccIUnknown*>(p));
            v1->pelAddress(&address);
            v1->release();
        } else if (image->query(&p, kIdPoolImageOld) == kModOk && p != nullptr) {
            auto* v0 = static_cast<ccIPoolImageOld*>(static_cast<ccIUnknown*>(p));
            v0->pelAddress(&address);
            v0->release();
        }
    }
    // An image with no pel address is released, and the round gives up.
    if (address == nullptr) {
        bridgeRelease(image);
        return false;
    }
    s->poolImage = image;
    s->address = static_cast<uint8_t*>(address);
    std::lock_guard<std::mutex> lock(m_);
    ++poolOutstanding_;
    return true;
}

// Tops the stream up to buffers_ buffers, stopping early whenever memoryFor finds no memory.
void Engine::refill() {
    if (stream_ == nullptr) return;
    while (inStream_.size() < static_cast<size_t>(buffers_)) {
        Slot s;
        if (!memoryFor(&s)) return;
        void* address = s.address;
        // The same memory comes back often: its Aravis buffer is reused.
        auto it = idleBuffers_.find(address);
        if (it != idleBuffers_.end()) {
            s.buffer = it->second;
            idleBuffers_.erase(it);
        } else {
            // Caps the reuse map: once it holds more than 4 × buffers_ entries, for example 33
            // with 8 buffers, all of them are dropped before a new one is made.
            if (idleBuffers_.size() > static_cast<size_t>(4 * buffers_)) {
                for (auto& [a, b] : idleBuffers_) g_object_unref(b);
                idleBuffers_.clear();
            }
            s.buffer = arv_buffer_new_full(payload_, address, nullptr, nullptr); // the engine's reference
        }
        // Keyed by the buffer, so handle can find the memory and pool image behind a popped
        // buffer.
        inStream_[s.buffer] = s;
        g_object_ref(s.buffer); // the stream's reference, given back when popped
        arv_stream_push_buffer(stream_, s.buffer);
    }
}

// Reuses a kept Acquisition when one is free. Each acquisition holds a shared_ptr to the engine.
Acquisition* Engine::takeAcquisition() {
    Acquisition* a = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!freeAcqs_.empty()) {
            a = freeAcqs_.back();
            freeAcqs_.pop_back();
        }
    }
    if (a == nullptr) a = new Acquisition();
    else a->reuse();
    a->reset();
    a->engine = shared_from_this();
    return a;
}

void Engine::recycle(Acquisition* a) {
    // May run on a client thread. The pool image is released at once, and an owned block is parked
    // in returnedBlocks_ under m_ for memoryFor. At most 64 acquisitions are kept, and none after
    // stop.
    if (a->poolImage != nullptr) bridgeRelease(a->poolImage);
    std::lock_guard<std::mutex> lock(m_);
    if (a->poolImage != nullptr) --poolOutstanding_;
    if (a->own != nullptr) returnedBlocks_.push_back(a->own);
    a->poolImage = nullptr;
    a->own = nullptr;
    if (stopped_ || freeAcqs_.size() >= 64) delete a;
    else freeAcqs_.push_back(a);
}

void Engine::callBack(int which, Acquisition* a) {
    // Calls the plain callback, then the info callback, for kind which. The recursive mutex lets a
    // callback call setCallback, setTriggerEnabled or stop on the same thread.
    std::lock_guard<std::recursive_mutex> lock(cbMutex_);
    if (!callbacksOn_) return;
    if (ccCallbackWrapObj* p = plain_[which]) p->call();
    if (!callbacksOn_) return; // switched off from inside the first callback
    if (ccCallbackInfoWrapObj* p = info_[which]) p->call(a->primary());
}

// Reports job's lost frame as an acquisition of its own with the given status. It goes only to the
// overrun callbacks, then is released and never queued.
void Engine::overrun(const Job& job, int32_t status) {
    Acquisition* a = takeAcquisition();
    a->ticket = job.ticket;
    a->trigger = job.trigger;
    a->status = status;
    a->kind = kind_;
    a->text = u"a frame was lost: no room for it";
    callBack(kOverrun, a);
    a->releaseFrom();
}

// Called when the camera is gone; only the first call acts. Pending jobs are dropped and
// complete() is woken, after which it returns lostText_ once done_ is empty.
void Engine::failAll(const std::string& why) {
    std::lock_guard<std::mutex> lock(m_);
    if (lost_) return;
    lost_ = true;
    lostText_ = why;
    expected_.clear();
    armed_.clear();
    doneCv_.notify_all();
}

void Engine::handle(ArvBuffer* b) {
    // Processes one popped buffer: it finds the slot, matches the frame to a job, delivers it
    // through the callbacks and queues it for complete().
    g_object_unref(b); // the stream's reference; the engine keeps its own
    auto it = inStream_.find(b);
    if (it == inStream_.end()) return;
    Slot s = it->second;
    inStream_.erase(it);
    // Remembers the buffer under its memory address, so refill can reuse it. Another buffer
    // already stored at that address is unreferenced and replaced.
    auto [idle, fresh] = idleBuffers_.emplace(s.address, b);
    if (!fresh && idle->second != b) {
        g_object_unref(idle->second);
        idle->second = b;
    }
    const ArvBufferStatus st = arv_buffer_get_status(b);
    // A frame that began before the last software trigger went out is not
    // its frame (a camera may deliver one as acquisition starts).
    const auto began = static_cast<int64_t>(arv_buffer_get_system_timestamp(b));
    // A zero timestamp, meaning none was set, never counts as early.
    const bool beforeTrigger = began != 0 && began < triggerSentNs_.load();
    Job job, missed;
    bool have = false, miss = false;
    uint64_t gen = 0;
    {
        std::lock_guard<std::mutex> lock(m_);
        gen = flushGen_;
        if (!stop_ && !lost_) {
            // Manual needs a trigger out and takes the oldest expected job. FreeRun and Automatic
            // make a fresh module ticket for every frame. SemiAutomatic takes the oldest armed
            // ticket, or reports an overrun with ticket 0 when none is armed, and Slave never
            // matches.
            switch (model_) {
            case Model::Manual:
                if (!triggerOut_ || beforeTrigger) break;
                triggerOut_ = false;
                if (!expected_.empty()) {
                    job = expected_.front();
                    expected_.pop_front();
                    have = true;
                }
                break;
            case Model::FreeRun:
            case Model::Automatic:
                job = {++moduleTicket_, ++triggerCount_};
                have = true;
                break;
            case Model::SemiAutomatic:
                if (!armed_.empty()) {
                    job = {armed_.front(), ++triggerCount_};
                    armed_.pop_front();
                    have = true;
                } else {
                    missed = {0, ++triggerCount_};
                    miss = true;
                }
                break;
            case Model::Slave: break;
            }
        }
    }
    // Runs outside m_: with this frame's trigger used up, it sends the next software trigger if a
    // start is waiting.
    triggerNext();
    if (!have) {
        // A frame nobody asked for (a trigger after a flush, or missed).
        releaseSlot(s);
        if (miss) overrun(missed, kAcqOverrun);
        return;
    }
    Acquisition* a = takeAcquisition();
    a->ticket = job.ticket;
    a->trigger = job.trigger;
    a->kind = kind_;
    a->frameId = arv_buffer_get_frame_id(b);
    const gint w = arv_buffer_get_image_width(b), h = arv_buffer_get_image_height(b);
    // The buffer's own size is preferred, and the region's size is used when the buffer reports 0.
    const ImageGeometry g = imageGeometry(*format_.pixel, w > 0 ? w : imageWidth_, h > 0 ? h : imageHeight_);
    a->width = g.reportedWidth;
    a->height = g.height;
    a->rowLength = g.reportedWidth;
    a->address = s.address;
    a->poolImage = s.poolImage;
    a->own = s.own;
    // A failed frame is still delivered. Missing or stray packets, a timeout and a size mismatch
    // give a camera error, every other failure gives aborted, and detail keeps the raw Aravis
    // status.
    if (st != ARV_BUFFER_STATUS_SUCCESS) {
        const bool incomplete = st == ARV_BUFFER_STATUS_MISSING_PACKETS || st == ARV_BUFFER_STATUS_TIMEOUT ||
                                st == ARV_BUFFER_STATUS_WRONG_PACKET_ID || st == ARV_BUFFER_STATUS_SIZE_MISMATCH;
        a->status = incomplete ? kAcqCameraError : kAcqAborted;
        a->detail = static_cast<int32_t>(st);
        a->completedWord = 0;
        a->text = widen(statusText(st));
    }
    callBack(kMovePart, a);
    a->tryAddRef(); // the callbacks' own reference: the client may take it at once
    bool queued = false, flushed = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        // A change of flushGen_ since gen was read means a flush ran during the callbacks, and the
        // frame is then dropped without an overrun.
        flushed = flushGen_ != gen || stop_;
        // At most 32 acquisitions wait for the client; a full queue turns this frame into an
        // overrun.
        if (!flushed && done_.size() < kQueueDepth) {
            done_.push_back(a);
            queued = true;
        }
    }
    if (queued) doneCv_.notify_all();
    else {
        if (!flushed) overrun(job, kAcqOverrun);
        // When not queued, both references go: the one from takeAcquisition and the callbacks'
        // one. When queued, the first stays with done_.
        a->releaseFrom();
        a->releaseFrom();
        return;
    }
    // The complete callback fires after the frame is queued and waiters are notified, so a client
    // may already have taken it.
    callBack(kComplete, a);
    a->releaseFrom();
}

void Engine::run() {
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
        while (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
        // Tasks queued before stop_ was set are run before the loop ends, so no onWorker caller is
        // left waiting.
        if (stop_) break;
        const bool streaming = streaming_;
        lock.unlock();
        // Checked every round; failAll acts only once.
        if (!camera_->connected()) failAll("the camera " + camera_->describe() + " is disconnected");
        if (stream_ != nullptr && streaming) {
            refill();
            if (ArvBuffer* b = arv_stream_timeout_pop_buffer(stream_, kPopWaitUs)) handle(b);
            guint64 completed = 0, failures = 0, underruns = 0;
            arv_stream_get_statistics(stream_, &completed, &failures, &underruns);
            // Each new underrun, a frame that arrived with no buffer, is one overrun. In Manual it
            // is charged to the oldest expected job while a trigger is out, and is otherwise
            // skipped, though still counted; in other models it is reported with a default Job.
            for (; underruns_ < underruns; ++underruns_) {
                // A frame came with no buffer to take it.
                Job job;
                {
                    std::lock_guard<std::mutex> l(m_);
                    if (model_ == Model::Manual) {
                        // Only a frame a trigger asked for is that start's.
                        if (!triggerOut_ || expected_.empty()) continue;
                        job = expected_.front();
                        expected_.pop_front();
                        triggerOut_ = false;
                    }
                }
                overrun(job, kAcqOverrun);
                triggerNext();
            }
            lock.lock();
        } else {
            lock.lock();
            // When not streaming, the worker sleeps up to 20 ms or until a task or stop arrives.
            if (tasks_.empty() && !stop_) workCv_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    lock.unlock();
    // The stream is always torn down on the worker, after the loop.
    stopStream();
    if (ccIPelPool* bridge = exitBridge_) {
        exitBridge_ = nullptr;
        // This thread waited in the library's pool: it tells the library it ends.
        if (auto* t = bridgeQuery<ccIPelPoolThreads>(bridge, kIdPelPoolThreads)) {
            t->threadExit();
            bridgeRelease(t);
        }
        bridgeRelease(bridge);
    }
}

// ---------------------------------------------------------------------------

Model Engine::model() {
    std::lock_guard<std::mutex> lock(m_);
    return model_;
}

Status Engine::setModel(Model m) {
    // Slave, and the automatic models without a trigger line, are refused before reaching the
    // worker.
    if (m == Model::Slave) return notSupported("a camera FIFO follows no master");
    if ((m == Model::Automatic || m == Model::SemiAutomatic) && hardwareSource_.empty())
        return notSupported("the camera " + camera_->describe() + " has no trigger line");
    return onWorker([this, m] {
        const bool wasStreaming = streaming_;
        std::lock_guard<std::mutex> camLock(camera_->mutex());
        // Acquisition pauses around the trigger change. Pending jobs are dropped even when the
        // camera refuses the change, and model_ changes only on success.
        if (wasStreaming) arv_camera_stop_acquisition(camera_->arv(), nullptr);
        const Status st = configureTriggers(m);
        {
            std::lock_guard<std::mutex> lock(m_);
            if (st == kModOk) model_ = m;
            expected_.clear();
            triggerOut_ = false;
            armed_.clear();
        }
        if (wasStreaming) {
            GError* e = nullptr;
            arv_camera_start_acquisition(camera_->arv(), &e);
            if (e != nullptr) {
                std::lock_guard<std::mutex> lock(m_);
                streaming_ = false;
                return deviceError("the camera did not start acquiring again: " + takeError(e));
            }
        }
        return st;
    });
}

// Only Manual and SemiAutomatic queue a job; other models and disabled triggers return OK with
// started false. In Manual, a start made while a trigger is out waits for triggerNext: three quick
// starts send one trigger, and each handled frame sends the next.
Status Engine::start(int32_t ticket, bool* started) {
    *started = false;
    Job job;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (lost_) return deviceError(lostText_);
        if (!triggerEnabled_) return kModOk;
        if (model_ == Model::SemiAutomatic) {
            armed_.push_back(ticket);
            *started = true;
            return kModOk;
        }
        if (model_ != Model::Manual) return kModOk;
        job = {ticket, ++triggerCount_};
        expected_.push_back(job);
        *started = true;
        if (triggerOut_) return kModOk; // triggered when the frame before it is in
        triggerOut_ = true;
    }
    std::string error;
    // If the trigger fails, the job is removed again by its ticket and the trigger state is
    // undone.
    if (!sendTrigger(&error)) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = std::find_if(expected_.begin(), expected_.end(), [&](const Job& j) { return j.ticket == ticket; });
        if (it != expected_.end()) expected_.erase(it);
        triggerOut_ = false;
        *started = false;
        return deviceError(error);
    }
    return kModOk;
}

bool Engine::sendTrigger(std::string* error) {
    GError* e = nullptr;
    {
        std::lock_guard<std::mutex> lock(camera_->mutex());
        // The time is stored before the trigger goes out, so handle can set aside a frame that
        // began earlier.
        triggerSentNs_.store(g_get_real_time() * 1000);
        arv_camera_software_trigger(camera_->arv(), &e);
    }
    if (e == nullptr) return true;
    *error = strf("the camera %s did not take TriggerSoftware: %s", camera_->describe().c_str(), takeError(e).c_str());
    return false;
}

// Sends the next software trigger in Manual when none is out and a job waits. If it fails, the
// oldest job ends as a hardware-error overrun, and the remaining jobs wait for a later start or
// frame.
void Engine::triggerNext() {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (model_ != Model::Manual || triggerOut_ || expected_.empty() || stop_ || lost_) return;
        triggerOut_ = true;
    }
    std::string error;
    if (sendTrigger(&error)) return;
    // The start whose trigger failed ends as a failed acquisition.
    Job job;
    {
        std::lock_guard<std::mutex> lock(m_);
        triggerOut_ = false;
        if (expected_.empty()) return;
        job = expected_.front();
        expected_.pop_front();
    }
    overrun(job, kAcqHardwareError);
}

void Engine::setTriggerEnabled(bool on) {
    {
        std::lock_guard<std::mutex> lock(m_);
        triggerEnabled_ = on;
    }
    // Callbacks follow the flag at once, while the camera is started or stopped on the worker.
    // Aravis errors are discarded, and streaming_ takes the new state anyway.
    if (!on) {
        std::lock_guard<std::recursive_mutex> lock(cbMutex_);
        callbacksOn_ = false;
    } else {
        std::lock_guard<std::recursive_mutex> lock(cbMutex_);
        callbacksOn_ = true;
    }
    onWorker([this, on] {
        if (stream_ == nullptr || streaming_ == on) return kModOk;
        std::lock_guard<std::mutex> camLock(camera_->mutex());
        GError* e = nullptr;
        if (on) arv_camera_start_acquisition(camera_->arv(), &e);
        else arv_camera_stop_acquisition(camera_->arv(), &e);
        if (e != nullptr) g_error_free(e);
        std::lock_guard<std::mutex> lock(m_);
        streaming_ = on;
        return kModOk;
    });
}

bool Engine::triggerEnabled() {
    std::lock_guard<std::mutex> lock(m_);
    return triggerEnabled_;
}

Status Engine::complete(double seconds, Acquisition** out) {
    // Written as a negated comparison so that NaN also waits without limit, as does any value
    // above 1e7 seconds; a negative value checks once and returns.
    const bool unlimited = !(seconds <= 1e7);
    const Clock::time_point deadline =
        unlimited ? Clock::time_point::max()
                  : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(std::max(0.0, seconds)));
    std::unique_lock<std::mutex> lock(m_);
    const uint64_t gen = flushGen_;
    // Wakes for a finished frame, a flush since this call, a stop or a lost camera. A frame
    // already queued is returned first, even after a loss.
    auto ready = [&] { return !done_.empty() || flushGen_ != gen || stop_ || lost_; };
    if (unlimited) doneCv_.wait(lock, ready);
    else doneCv_.wait_until(lock, deadline, ready);
    if (!done_.empty()) {
        *out = done_.front();
        done_.pop_front();
        return kModOk;
    }
    if (lost_) return deviceError(lostText_);
    if (flushGen_ != gen || stop_)
        return fail(kModStatusTimeoutCancelled, "ccTimeout::Cancel", "the completion was cancelled by a flush");
    return fail(kModStatusTimeout, "ccTimeout::Expired", strf("no acquisition completed within %g s", seconds));
}

int32_t Engine::flush() {
    std::deque<Acquisition*> drop;
    int32_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_);
        // The returned count is every expected, armed and completed item dropped. Raising
        // flushGen_ cancels waiting complete() calls and makes handle drop any frame it is
        // delivering.
        n = static_cast<int32_t>(expected_.size() + armed_.size() + done_.size());
        expected_.clear();
        triggerOut_ = false;
        armed_.clear();
        drop.swap(done_);
        ++flushGen_;
        doneCv_.notify_all();
    }
    for (Acquisition* a : drop) a->releaseFrom();
    return n;
}

void Engine::counts(int32_t* pending, int32_t* completed, int32_t* busy) {
    std::lock_guard<std::mutex> lock(m_);
    if (pending) *pending = static_cast<int32_t>(expected_.size() + armed_.size() + done_.size());
    if (completed) *completed = static_cast<int32_t>(done_.size());
    // busy is 1 while any Manual job still waits for its frame.
    if (busy) *busy = expected_.empty() ? 0 : 1;
}

void Engine::setCallback(int which, ccCallbackWrapObj* plain, ccCallbackInfoWrapObj* info, bool isInfo) {
    std::lock_guard<std::recursive_mutex> lock(cbMutex_);
    if (isInfo) info_[which] = info;
    else plain_[which] = plain;
}

void Engine::setBridge(ccIUnknown* b) {
    // Takes the pool interface from b, and null clears it. The old pool is released outside m_,
    // while a wait already running keeps its own reference.
    ccIPelPool* pool = b != nullptr ? bridgeQuery<ccIPelPool>(b, kIdPelPool) : nullptr;
    ccIPelPool* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_);
        old = bridge_;
        bridge_ = pool;
    }
    bridgeRelease(old);
}

bool Engine::hasBridge() {
    std::lock_guard<std::mutex> lock(m_);
    return bridge_ != nullptr;
}

void Engine::poolCounts(int32_t* outstanding, int32_t* waiting) {
    std::lock_guard<std::mutex> lock(m_);
    *outstanding = poolOutstanding_;
    *waiting = poolWaiting_;
}

void Engine::roi(int32_t out[4]) {
    std::lock_guard<std::mutex> lock(m_);
    std::copy(roi_, roi_ + 4, out);
}

// Checks the region against the sensor, then against the camera's minimums and increments, before
// restarting the stream with it. Example: width minimum 64 with increment 16 refuses 100, since
// (100 - 64) % 16 is 4, and accepts 96. Offsets count their increments from 0.
Status Engine::setRoi(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return badParams(strf("region %d %d %d %d: negative or empty", x, y, w, h));
    if (x + w > format_.width || y + h > format_.height)
        return badParams(strf("region %d %d %d %d outside the sensor's %d x %d", x, y, w, h, format_.width, format_.height));
    {
        std::lock_guard<std::mutex> lock(camera_->mutex());
        ArvCamera* c = camera_->arv();
        struct Axis {
            const char* name;
            int32_t value;
            gint lo, hi, inc;
        } axes[4] = {{"Width", w, 0, 0, 1}, {"Height", h, 0, 0, 1}, {"OffsetX", x, 0, 0, 1}, {"OffsetY", y, 0, 0, 1}};
        arv_camera_get_width_bounds(c, &axes[0].lo, &axes[0].hi, nullptr);
        axes[0].inc = arv_camera_get_width_increment(c, nullptr);
        arv_camera_get_height_bounds(c, &axes[1].lo, &axes[1].hi, nullptr);
        axes[1].inc = arv_camera_get_height_increment(c, nullptr);
        axes[2].inc = arv_camera_get_x_offset_increment(c, nullptr);
        axes[3].inc = arv_camera_get_y_offset_increment(c, nullptr);
        for (int i = 0; i < 2; ++i) {
            const Axis& a = axes[i];
            if (a.value < a.lo)
                return badParams(strf("%s %d below the camera's minimum %d (%s %d..%d)", a.name, a.value, a.lo, a.name,
                                      a.lo, format_.width));
        }
        for (const Axis& a : axes) {
            const gint inc = a.inc > 0 ? a.inc : 1;
            const gint base = a.lo > 0 && (&a == &axes[0] || &a == &axes[1]) ? a.lo : 0;
            if ((a.value - base) % inc != 0)
                return badParams(strf("%s %d is not on the camera's increment of %d", a.name, a.value, inc));
        }
    }
    // The stream is recreated even when the camera refuses the region, so the FIFO keeps running.
    // The region error is reported ahead of a restart error, and roi_ changes only when both
    // succeed.
    const Status st = onWorker([&] {
        stopStream();
        GError* e = nullptr;
        {
            std::lock_guard<std::mutex> lock(camera_->mutex());
            arv_camera_set_region(camera_->arv(), x, y, w, h, &e);
        }
        Status s = kModOk;
        if (e != nullptr) s = badParams("the camera refused the region: " + takeError(e));
        const Status restarted = startStream();
        return s != kModOk ? s : restarted;
    });
    if (st == kModOk) {
        std::lock_guard<std::mutex> lock(m_);
        roi_[0] = x;
        roi_[1] = y;
        roi_[2] = w;
        roi_[3] = h;
    }
    return st;
}

} // namespace vexgc
