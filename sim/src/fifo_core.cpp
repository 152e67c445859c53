// The engine's worker: takes triggers and clock frames, obtains image memory
// (from the library's pool bridge or its own recycled buffers), fills it in
// place, stamps it, queues it for completion and calls the callbacks.
#include "sim/src/fifo_core.h"

#include <cstring>

namespace vexsim::fifo {

void FifoCore::callBack(int which, AcqObject* info) {
    // The mutex is recursive, so a callback that calls back into this object on the same thread
    // does not deadlock. The plain callback and then the info callback of the same slot run under
    // it.
    std::lock_guard<std::recursive_mutex> lock(cbMutex_);
    if (!callbacksOn_) return;
    Globals& g = Globals::get();
    const bool logIt = loud();
    if (ccCallbackWrapObj* p = cb_.plain[which]) {
        if (logIt) g.log(strf("%s callback %s ticket %d trigger %d", name_.c_str(), callbackName(which), info->ticket, info->trigger));
        p->call();
    }
    if (!callbacksOn_) return; // disabled from inside the first callback
    if (ccCallbackInfoWrapObj* p = cb_.info[which]) {
        if (logIt) g.log(strf("%s infoCallback %s ticket %d trigger %d", name_.c_str(), callbackName(which), info->ticket,
                   info->trigger));
        p->call(info->primary());
    }
}

// Obtains the memory of one acquisition; false when none could be had.
bool FifoCore::memoryFor(AcqObject* a, uint64_t gen) {
    // Checks the generation captured by run() under m_ and gives up when a flush or stop has
    // intervened. Without a bridge, the object's own buffer is used. It grows zero-filled but
    // never shrinks, and its planes sit back to back at planeBytes offsets.
    const ImageLayout& l = a->layout;
    ccIPelPool* pool = nullptr;
    uintptr_t sem = 0;
    {
        BriefLock lock(m_);
        if (flushGen_ != gen || stop_) return false;
        pool = bridge_;
        if (pool != nullptr) {
            // The worker keeps a reference to the bridge it waited in last;
            // another bridge gets one for this request.
            if (pool != exitBridge_) bridgeAddRef(pool);
            // The semaphore is created once, and only when the platform offers a creator;
            // otherwise sem stays 0.
            if (semaphore_ == 0 && platSemaphores().create != nullptr) semaphore_ = platSemaphores().create(0, 0x7FFFFFFF);
            sem = semaphore_;
            // cancel_ is reset before every wait and handed to getImage as a byte pointer.
            // poolWaiting_ counts the threads currently inside getImage.
            cancel_.store(0);
            ++poolWaiting_;
        }
    }
    if (pool == nullptr) {
        if (a->own.size() < l.totalBytes()) a->own.assign(l.totalBytes(), 0);
        for (int p = 0; p < l.planes; ++p) a->planes[p] = a->own.data() + l.planeBytes() * static_cast<size_t>(p);
        a->rowLength = rowLengthFor(l, l.rowBytes);
        a->pitchBytes = l.rowBytes;
        return true;
    }
    ccIUnknown* image = nullptr;
    // The wait limit is given in seconds: the default of 2000 ms becomes 2.0.
    pool->getImage(&image, l.poolWidth, l.poolHeight, l.poolKind, sem, def_.poolWaitMs / 1000.0,
                   reinterpret_cast<const volatile uint8_t*>(&cancel_));
    {
        BriefLock lock(m_);
        --poolWaiting_;
    }
    // The first bridge waited in becomes exitBridge_ and keeps its reference until run() exits. An
    // extra reference taken for any other bridge is released here.
    if (pool != exitBridge_) {
        if (exitBridge_ == nullptr) exitBridge_ = pool; // keeps the reference taken above
        else bridgeRelease(pool);
    }
    if (image == nullptr) return false;
    void* address = nullptr;
    int32_t pitch = l.poolWidth;
    {
        // One pass under the bridge lock: query, read, release.
        BriefLock lock(g_bridgeMutex);
        void* p = nullptr;
        if (image->query(&p, kIdPoolImage) == kModOk && p != nullptr) {
            auto* v1 = static_cast<ccIPoolImage*>(static_cast<ccIUnknown*>(p));
            v1->pelAddress(&address);
            v1->pelPitch(&pitch);
            v1->release();
        } else if (image->query(&p, kIdPoolImageOld) == kModOk && p != nullptr) {
            auto* v0 = static_cast<ccIPoolImageOld*>(static_cast<ccIUnknown*>(p));
            v0->pelAddress(&address);
            v0->release();
        }
    }
    // An image without an address is released and counts as no memory.
    if (address == nullptr) {
        bridgeRelease(image);
        return false;
    }
    a->poolImage = image;
    poolOutstanding_.fetch_add(1);
    auto* base = static_cast<uint8_t*>(address);
    // Rows of the pool image: pitch in its pels (2 or 4 bytes for packed colour).
    const int32_t pelBytes = l.poolKind == 8 ? 2 : l.poolKind == 1 ? 4 : 1;
    const int32_t rowBytes = pitch * pelBytes;
    for (int p = 0; p < l.planes; ++p)
        a->planes[p] = base + static_cast<size_t>(rowBytes) * static_cast<size_t>(l.height) * static_cast<size_t>(p);
    a->rowLength = rowLengthFor(l, rowBytes);
    a->pitchBytes = rowBytes;
    return true;
}

void FifoCore::overrun(const Job& job, int32_t status) {
    // extra packs the ticket into the high 32 bits and the trigger into the low 32 bits: ticket 3
    // with trigger 5 gives 0x0000000300000005. The object lives only through the overrun callback.
    AcqObject* a = takeObject();
    a->ticket = job.ticket;
    a->trigger = job.trigger;
    a->status = status;
    a->extra = (static_cast<int64_t>(job.ticket) << 32) | static_cast<uint32_t>(job.trigger);
    Globals::get().log(strf("%s overrun ticket %d trigger %d status 0x%x", name_.c_str(), job.ticket, job.trigger,
                            static_cast<unsigned>(status)));
    callBack(kOverrun, a);
    a->releaseQuietly();
}

void FifoCore::acquire(const Job& job, uint64_t gen) {
    // Runs without m_ held, taking it only briefly. It snapshots the shared state, sleeps for the
    // exposure, gets memory, fills and stamps the image, applies the ticket fault, queues the
    // acquisition, and then calls the callbacks.
    AcqObject* a = takeObject();
    TicketFault fault;
    bool hasFault = false;
    std::shared_ptr<const ImageControls> controls;
    std::shared_ptr<const ReplaySequence> replay;
    size_t replayFrame = 0;
    bool replayEnded = false;
    int32_t port = 0;
    {
        BriefLock lock(m_);
        // The fault is copied by value, so clearing or replacing it later does not affect this
        // acquisition.
        auto it = ticketFaults_.find(job.ticket);
        if (it != ticketFaults_.end()) {
            fault = it->second;
            hasFault = true;
        }
        port = port_;
        std::copy(roi_, roi_ + 4, a->roi);
        controls = controls_;
        if (replay_) {
            // A looping sequence wraps to frame 0; with 3 frames the order is 0, 1, 2, 0, and so
            // on. A non-looping one sets replayEnded_ once it runs out, which run() checks before
            // generating free-run frames.
            if (replayNext_ >= replay_->frames.size() && replay_->loop) replayNext_ = 0;
            if (replayNext_ < replay_->frames.size()) {
                replay = replay_;
                replayFrame = replayNext_++;
            } else {
                replayEnded_ = replayEnded = true;
            }
        }
    }
    if (replayEnded) {
        // The camera played its sequence once: no frame comes any more.
        if (loud()) Globals::get().log(strf("%s replay ended: ticket %d dropped", name_.c_str(), job.ticket));
        // The acquisition is dropped without any callback.
        a->releaseQuietly();
        return;
    }
    a->ticket = job.ticket;
    a->trigger = job.trigger;
    a->kind = kind_;
    a->extra = (static_cast<int64_t>(job.ticket) << 32) | static_cast<uint32_t>(job.trigger);
    imageLayout(kind_, width_, height_, &a->layout);
    // The exposure delay applies only to the automatic clock and comes before memory is requested.
    if (def_.exposureMs > 0 && !def_.manualClock) std::this_thread::sleep_for(std::chrono::milliseconds(def_.exposureMs));

    a->hasImage = memoryFor(a, gen);
    if (a->hasImage) {
        const ImageLayout& l = a->layout;
        // The fill is chosen in priority order: test pattern, then replay frame, then scene, then
        // plain pattern. An override of -1 uses the configuration. Override 1 still shows a replay
        // or test pattern, and 0 fills nothing.
        const int over = g_fillOverride.load(std::memory_order_relaxed);
        const bool fill = over < 0 ? def_.fill : over != 0;
        if (fill && controls && controls->testPattern > 0) {
            fillTestPattern(l, a->planes, a->pitchBytes, controls->testPattern, job.ticket, greyCamera_,
                            controls->boardIdentity ? nullptr : controls->board);
        } else if (fill && replay) {
            fillReplay(l, a->planes, a->pitchBytes, replay->frames[replayFrame], greyCamera_,
                       controls && !controls->fullIdentity ? controls->full : nullptr);
        } else if (over < 0 ? def_.fill && def_.scene : over == 2) {
            fillScene(l, a->planes, a->pitchBytes, job.ticket, greyCamera_,
                      controls && !controls->fullIdentity ? controls->full : nullptr);
        } else if (fill) {
            // The ramp is rebuilt only when it is shorter than the row plus 256 bytes, so frames
            // with the same or smaller rows reuse it.
            if (ramp_.size() < static_cast<size_t>(l.rowBytes) + 256) ramp_ = patternRamp(l.rowBytes);
            for (int p = 0; p < l.planes; ++p) fillPattern(l, a->planes[p], a->pitchBytes, p, job.ticket, ramp_.data());
        }
        // The stamp is written after the fill so the fill cannot overwrite it.
        writeStamp(a->planes[0], l.planeBytes(), job.ticket, job.trigger, board_, port);
    } else {
        bool flushed = false;
        {
            BriefLock lock(m_);
            flushed = flushGen_ != gen || stop_;
        }
        // A failure caused by a flush or stop is dropped silently; any other failure is delivered
        // with no image and a zero size.
        if (flushed) {
            a->releaseQuietly();
            return;
        }
        a->status |= kAcqNoImageMemory;
        a->layout.width = 0;
        a->layout.height = 0;
    }
    // For example, roi[0] = 100 with rowBytes 1280 and width 640 becomes 200.
    if (a->hasImage && a->layout.unitBytes && width_ > 0) {
        // The window counts the same unit as the reported width: bytes.
        a->roi[0] = static_cast<int32_t>(static_cast<int64_t>(a->roi[0]) * a->layout.rowBytes / width_);
        a->roi[2] = static_cast<int32_t>(static_cast<int64_t>(a->roi[2]) * a->layout.rowBytes / width_);
    } else if (!a->hasImage) {
        std::fill(a->roi, a->roi + 4, 0);
    }
    if (hasFault) {
        // Fault status bits are ORed onto what the acquisition already has; the other fields
        // replace their values.
        a->status |= fault.status;
        a->detail = fault.detail;
        utf8To16(fault.text, &a->text);
        if (fault.kind != -2) a->kind = fault.kind;
        a->answers25 = !fault.noImage;
        a->answers51 = !fault.no51;
        a->present = !fault.notPresent;
        if (fault.incomplete) a->completedWord = 0;
        if (fault.hasExtra) a->extra = fault.extra;
    }
    if (loud()) Globals::get().log(strf("%s acquired ticket %d trigger %d image %s", name_.c_str(), job.ticket, job.trigger,
                            hexAddress(a->hasImage ? a->planes[0] : nullptr).c_str()));
    if (!a->hasImage) {
        // No pool memory: reported as an overrun too.
        Job j = job;
        // The acquisition still goes on to be queued after this overrun callback.
        overrun(j, kAcqNoImageMemory);
    }
    if (!def_.callbacksFirstComplete) callBack(kMovePart, a);

    bool queued = false, dropped = false, wake = false;
    // The callbacks keep their own reference: the client may take and release
    // the acquisition as soon as it is queued.
    a->tryAddRef();
    {
        BriefLock lock(m_);
        inFlight_ = false; // queued or lost: no longer pending as in flight
        // A late fault is held in heldBack_ and pushed right after the next acquisition that gets
        // queued. Only one can be held at a time; a second late one is queued normally. A
        // held-back acquisition still counts as queued, so its complete callback fires before it
        // reaches done_.
        if (flushGen_ == gen && !stop_ && done_.size() < static_cast<size_t>(def_.queueDepth)) {
            if (hasFault && fault.late && heldBack_ == nullptr) {
                heldBack_ = a;
            } else {
                done_.push_back(a);
                if (heldBack_ != nullptr) {
                    done_.push_back(heldBack_);
                    heldBack_ = nullptr;
                }
            }
            queued = true;
            doneEvents_.fetch_add(1, std::memory_order_release);
            wake = waiters_ > 0;
        } else {
            // Distinguishes a flush or stop, which drops silently, from a full queue.
            dropped = flushGen_ != gen || stop_;
        }
    }
    // One wake-up per frame, none when no completion waits, and after the
    // lock is left: a completion woken under it would sleep again on the lock.
    if (wake) doneCv_.notify_all();
    if (!queued) {
        // A full queue loses the acquisition (an overrun); a flush just drops it.
        if (!dropped) overrun(job, kAcqOverrun);
        // The two releases drop both the callbacks' reference taken above and the object's own
        // reference.
        a->releaseQuietly();
        a->releaseQuietly();
        return;
    }
    callBack(kComplete, a);
    if (def_.callbacksFirstComplete) callBack(kMovePart, a);
    // Drops the callbacks' reference; the queued reference stays with done_.
    a->releaseQuietly();
}

void FifoCore::run() {
    workerId_.store(std::this_thread::get_id());
    std::unique_lock<std::mutex> lock(m_);
    // The loop holds m_ except during the work. Pending overruns come first, then queued started
    // or triggered jobs, then free-run frames, which need the FreeRun model with the trigger
    // enabled.
    while (!stop_) {
        Model m = modelFromFlags(flags_);
        bool freeRun = m == Model::FreeRun && triggerEnabled_;
        Job job;
        bool haveJob = false, haveOverrun = false;
        if (!overruns_.empty()) {
            job = overruns_.front();
            overruns_.pop_front();
            haveOverrun = true;
        } else if (!jobs_.empty()) {
            if (pacedNow()) {
                // A started or triggered frame waits for the period since the last one began.
                const auto now = Clock::now();
                if (now < nextStart_) {
                    workCv_.wait_until(lock, nextStart_);
                    continue;
                }
                // The next start is measured from when this job begins, so queued jobs are spaced
                // a full period apart.
                nextStart_ = now + std::chrono::duration_cast<Clock::duration>(
                                       framePeriod(frameRate(), exposureSent(), true));
            }
            job = jobs_.front();
            jobs_.pop_front();
            haveJob = true;
        } else if (freeRun && replayEnded_) {
            workCv_.wait(lock);
            continue;
        } else if (freeRun && def_.manualClock && ticks_ > 0) {
            --ticks_;
            // Each generated frame advances both the module ticket and the trigger count.
            job = {++moduleTicket_, ++triggerCount_};
            haveJob = true;
        } else if (freeRun && !def_.manualClock) {
            const int32_t rate = frameRate();
            // At rate 0 a frame is made whenever done_ has room. While the queue is full,
            // waitingForRoom_ is set until the worker is woken.
            if (rate == 0) {
                if (done_.size() < static_cast<size_t>(def_.queueDepth)) {
                    job = {++moduleTicket_, ++triggerCount_};
                    haveJob = true;
                } else {
                    waitingForRoom_ = true;
                    workCv_.wait(lock);
                    waitingForRoom_ = false;
                    continue;
                }
            } else {
                auto now = Clock::now();
                if (now < nextFrame_) {
                    workCv_.wait_until(lock, nextFrame_);
                    continue;
                }
                // The deadline moves one period past the previous deadline, which keeps a steady
                // rhythm. It is never set before now, so a long stall does not leave a backlog of
                // past deadlines to work through.
                nextFrame_ = std::max(nextFrame_ + std::chrono::duration_cast<Clock::duration>(
                                                       framePeriod(rate, exposureSent(), pacedNow())),
                                      now);
                job = {++moduleTicket_, ++triggerCount_};
                haveJob = true;
            }
        }
        if (!haveJob && !haveOverrun) {
            workCv_.wait(lock);
            continue;
        }
        // The generation is captured before unlocking; memoryFor and acquire compare against it to
        // detect a flush during the unlocked work.
        const uint64_t gen = flushGen_;
        std::vector<std::shared_ptr<FifoCore>> slaves;
        if (haveJob) {
            inFlight_ = true;
            // Only jobs trigger slaves, never overruns, and slaves whose weak reference has
            // expired are skipped.
            for (auto& w : slaves_)
                if (auto s = w.lock()) slaves.push_back(std::move(s));
        }
        // m_ is released for the whole acquisition, so commands and completions can take it
        // meanwhile.
        lock.unlock();
        if (haveOverrun) {
            overrun(job, kAcqOverrun);
        } else {
            for (auto& s : slaves) s->slaveTrigger(job.trigger);
            acquire(job, gen);
        }
        lockBriefly(m_);
        // Re-takes m_ through lockBriefly, then gives ownership to the unique_lock without locking
        // it a second time.
        lock = std::unique_lock<std::mutex>(m_, std::adopt_lock);
        inFlight_ = false;
    }
    lock.unlock();
    // After stopping, the worker releases the bridge it kept from memoryFor. It first calls
    // threadExit when the bridge offers that interface.
    ccIPelPool* bridge = exitBridge_;
    exitBridge_ = nullptr;
    if (bridge != nullptr) {
        // This thread waited in the library's pool: it tells the library it ends.
        if (auto* t = bridgeQuery<ccIPelPoolThreads>(bridge, kIdPelPoolThreads)) {
            t->threadExit();
            bridgeRelease(t);
        }
        bridgeRelease(bridge);
    }
    Globals::get().threads.fetch_sub(1);
}

} // namespace vexsim::fifo
