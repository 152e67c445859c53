/*
 * Implements, for tests, the library-side objects a FIFO of the simulating module calls back into.
 * readInfo copies what an information object reports into a plain InfoRead. FakeArgs and
 * FakeTrigger live on the caller's stack with fixed reference counts, so they are valid only
 * during one call. FakeCallback and FakeInfoCallback append entries to a shared CallbackLog that
 * tests wait on. FakePool hands out at most a set number of Images, and each Image counts itself
 * back into the pool at its last release.
 */
#pragma once
// Small stand-ins for the library objects a FIFO of the simulating module
// calls: completion arguments, a trigger descriptor, callback wrappers and a
// pool bridge with its pool images.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace simtest {

// What an information object tells (read through 32, 108 and 96).
struct InfoRead {
    // answered stays false when info is null or does not answer the acquisition-info id; every
    // other field then keeps its zero default.
    bool answered = false;
    int32_t status = 0, detail = 0, ticket = 0, trigger = 0;
    std::u16string text;
    int64_t extra = 0;
};

// The status text and extra value are read only when the object answers their ids. A read that
// fails records a gtest failure, but the partly filled result is still returned.
inline InfoRead readInfo(ccIUnknown* info) {
    InfoRead r;
    if (info == nullptr) return r;
    auto i32 = query<ccIModAcqInfo>(info, kIdAcqInfo);
    if (!i32) return r;
    r.answered = true;
    EXPECT_EQ(i32->status(&r.status, &r.detail), kModOk);
    EXPECT_EQ(i32->ticket(&r.ticket), kModOk);
    EXPECT_EQ(i32->triggerNumber(&r.trigger), kModOk);
    if (auto t = query<ccIModAcqStatusText>(info, kIdAcqStatusText)) {
        char16_t buf[256] = {};
        int32_t len = 256;
        EXPECT_EQ(t->text(&len, buf), kModOk);
        // len comes back as the text length, and only that many units are copied.
        r.text.assign(buf, static_cast<size_t>(len));
    }
    if (auto e = query<ccIModAcqExtra>(info, kIdAcqExtra)) {
        EXPECT_EQ(e->extra(&r.extra), kModOk);
    }
    return r;
}

// Completion arguments living for one call (ids 0 and 33; counts are no-ops).
class FakeArgs : public ccICompleteArgs {
public:
    explicit FakeArgs(double timeoutSeconds) : timeout_(timeoutSeconds) {}
    // Answers only the base and completion-argument ids, returning itself without taking a
    // reference; any other id gives null and a failed status.
    Status query(void** out, int32_t id) override {
        *out = (id == kIdUnknown || id == kIdCompleteArgs) ? this : nullptr;
        return *out ? kModOk : kModStatusFailed;
    }
    // Reference counts are fixed at 1 because the object's lifetime is the caller's scope, not the
    // count.
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    Status localCopy(int32_t* out) override {
        *out = 1;
        return kModOk;
    }
    Status secondFlag(int32_t* out) override {
        *out = 0;
        return kModOk;
    }
    Status timeout(double* seconds) override {
        *seconds = timeout_;
        return kModOk;
    }
    // Keeps the last completion word; it stays -1 if the module never calls this.
    Status setCompleted(int32_t word) override {
        word_ = word;
        return kModOk;
    }
    // The info object is read during this call and only the copy is kept, so nothing refers to it
    // afterwards.
    Status setInfo(ccIUnknown* info) override {
        info_ = readInfo(info);
        return kModOk;
    }
    double timeout_;
    int32_t word_ = -1;
    InfoRead info_;
};

// A trigger descriptor with 13 flags (ids 0, 34, 91); valid for one call.
class FakeTrigger : public ccITriggerModel {
public:
    // Flags past the given count stay 0.
    explicit FakeTrigger(std::vector<int32_t> flags) { std::copy(flags.begin(), flags.end(), f_); }
    // Three ids are answered: the base id and both trigger-model ids.
    Status query(void** out, int32_t id) override {
        *out = (id == kIdUnknown || id == kIdTriggerModel || id == kIdTriggerModel2) ? this : nullptr;
        return *out ? kModOk : kModStatusFailed;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    Status flag0(int32_t* o) override { return get(0, o); }
    Status flag1(int32_t* o) override { return get(1, o); }
    Status flag2(int32_t* o) override { return get(2, o); }
    Status flag3(int32_t* o) override { return get(3, o); }
    Status flag4(int32_t* o) override { return get(4, o); }
    Status flag5(int32_t* o) override { return get(5, o); }
    Status flag6(int32_t* o) override { return get(6, o); }
    Status flag7(int32_t* o) override { return get(7, o); }
    Status flag8(int32_t* o) override { return get(8, o); }
    Status flag9(int32_t* o) override { return get(9, o); }
    Status flag10(int32_t* o) override { return get(10, o); }
    Status flag11(int32_t* o) override { return get(11, o); }
    Status flag12(int32_t* o) override { return get(12, o); }

private:
    // Index i is 0 to 12, one per flag method.
    Status get(int i, int32_t* o) {
        *o = f_[i];
        return kModOk;
    }
    int32_t f_[13] = {};
};

// The calls of every callback wrapper, in arrival order.
struct CallbackLog {
    struct Entry {
        std::string what; // "complete", "movePart", "overrun", with "info:" for info wrappers
        int32_t ticket = 0;
        std::thread::id thread;
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<Entry> entries;
    // Set by a test once it treats the wrappers as deleted; any add() seen after that is counted
    // in afterClose.
    std::atomic<bool> closed{false}; // set after the wrappers are "deleted"
    std::atomic<int> afterClose{0};

    void add(Entry e) {
        // closed is checked before the lock is taken, so the late-call count does not wait on the
        // mutex.
        if (closed.load()) afterClose.fetch_add(1);
        std::lock_guard<std::mutex> lock(m);
        entries.push_back(std::move(e));
        cv.notify_all();
    }
    // Waits until `n` entries named `what` arrived (or a generous limit passed).
    bool waitFor(const std::string& what, size_t n) {
        std::unique_lock<std::mutex> lock(m);
        // The predicate runs with m held, which count() needs; false is returned if 20 seconds
        // pass without enough entries.
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return count(what) >= n; });
    }
    // Takes no lock itself, so the caller must hold m; waitFor does.
    size_t count(const std::string& what) {
        size_t k = 0;
        for (auto& e : entries) k += e.what == what ? 1 : 0;
        return k;
    }
    std::vector<Entry> snapshot() {
        std::lock_guard<std::mutex> lock(m);
        return entries;
    }
};

// Refuses every id and logs the wrapper's name with ticket 0 and the calling thread, so tests can
// see which thread ran each callback.
class FakeCallback : public ccCallbackWrapObj {
public:
    FakeCallback(CallbackLog& log, std::string what) : log_(log), what_(std::move(what)) {}
    Status query(void** out, int32_t) override {
        *out = nullptr;
        return kModStatusFailed;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    Status call() override {
        log_.add({what_, 0, std::this_thread::get_id()});
        return kModOk;
    }

private:
    CallbackLog& log_;
    std::string what_;
};

class FakeInfoCallback : public ccCallbackInfoWrapObj {
public:
    FakeInfoCallback(CallbackLog& log, std::string what) : log_(log), what_("info:" + std::move(what)) {}
    Status query(void** out, int32_t) override {
        *out = nullptr;
        return kModStatusFailed;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    Status call(ccIUnknown* info) override {
        // Records the ticket reported by the information object passed with the call.
        log_.add({what_, readInfo(info).ticket, std::this_thread::get_id()});
        return kModOk;
    }

private:
    CallbackLog& log_;
    std::string what_;
};

// A pool bridge handing out at most `capacity` images of its own memory;
// an exhausted pool waits until an image comes back, the timeout passes or
// the cancel byte is set. Counts are checked for balance.
class FakePool : public ccIPelPool {
public:
    class Image final : public ccIPoolImage {
    public:
        // old_.owner is set here so the older interface forwards every call to this image. The
        // pitch is whatever the pool passes, which in getImage is the width.
        Image(FakePool& pool, size_t bytes, int32_t pitch) : memory(bytes), pool_(pool), pitch_(pitch) { old_.owner = this; }
        // A successful query takes a reference; both faces share the one refs count.
        Status query(void** out, int32_t id) override {
            if (id == kIdUnknown || id == kIdPoolImage) *out = static_cast<ccIPoolImage*>(this);
            else if (id == kIdPoolImageOld) *out = &old_;
            else *out = nullptr;
            if (*out == nullptr) return kModStatusFailed;
            ++refs;
            return kModOk;
        }
        int32_t addRef() override { return ++refs; }
        // At zero the image is handed back to the pool but not deleted, so its memory stays valid
        // and owns() can still find it.
        int32_t release() override {
            int32_t n = --refs;
            if (n == 0) pool_.giveBack(this);
            return n;
        }
        Status pelAddress(void** out) override {
            *out = memory.data();
            return kModOk;
        }
        Status pelPitch(int32_t* out) override {
            *out = pitch_;
            return kModOk;
        }
        int32_t refs = 0; // guarded by the module's bridge lock
        std::vector<uint8_t> memory;

    private:
        struct Old : ccIPoolImageOld {
            Image* owner = nullptr;
            Image* self() { return owner; }
            Status query(void** out, int32_t id) override { return self()->query(out, id); }
            int32_t addRef() override { return self()->addRef(); }
            int32_t release() override { return self()->release(); }
            Status pelAddress(void** out) override { return self()->pelAddress(out); }
        } old_;
        FakePool& pool_;
        int32_t pitch_;
    };

    explicit FakePool(int capacity) : capacity_(capacity) { threads_.owner = this; }
    // Deletes every image ever made, whatever its reference count.
    ~FakePool() {
        for (Image* i : images_) delete i;
    }

    // The thread face shares this object's refs count.
    Status query(void** out, int32_t id) override {
        if (id == kIdUnknown || id == kIdPelPool) *out = static_cast<ccIPelPool*>(this);
        else if (id == kIdPelPoolThreads) *out = &threads_;
        else *out = nullptr;
        if (*out == nullptr) return kModStatusFailed;
        ++refs;
        return kModOk;
    }
    int32_t addRef() override { return ++refs; }
    // Never frees anything; refs exists only so tests can check that references balance.
    int32_t release() override { return --refs; }
    Status hintA(int32_t* out) override {
        *out = 0;
        return kModOk;
    }
    Status hintB(int32_t* out) override {
        *out = 0;
        return kModOk;
    }
    // Each request is recorded even when no image is returned. On cancel or timeout the result is
    // kModOk with *out null, so the caller must check the pointer.
    Status getImage(ccIUnknown** out, int32_t width, int32_t height, int32_t kind, OsHandle, double timeoutSeconds,
                    const volatile uint8_t* cancel) override {
        *out = nullptr;
        std::unique_lock<std::mutex> lock(m_);
        requests.push_back({width, height, kind});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                std::chrono::duration<double>(timeoutSeconds));
        for (;;) {
            // The cancel byte is set from another thread and raises no notification, so it is read
            // with an acquire load on every pass.
            if (__atomic_load_n(const_cast<const uint8_t*>(cancel), __ATOMIC_ACQUIRE) != 0) {
                ++cancelled;
                return kModOk;
            }
            if (outstanding_ < capacity_) break;
            if (std::chrono::steady_clock::now() >= deadline) return kModOk;
            // The 2 ms wait bounds how long a set cancel byte or a passed deadline can go
            // unnoticed while the pool is exhausted.
            cv_.wait_for(lock, std::chrono::milliseconds(2));
        }
        // Bytes per pel by kind: 8 gives 2, 1 gives 4, and anything else 1. For example a 640x480
        // request of kind 1 allocates 1,228,800 bytes.
        const int32_t pelBytes = kind == 8 ? 2 : kind == 1 ? 4 : 1;
        auto* img = new Image(*this, static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(pelBytes),
                              width);
        // Starts at 1 for the reference handed back through *out.
        img->refs = 1;
        images_.push_back(img);
        ++outstanding_;
        *out = static_cast<ccIPoolImage*>(img);
        return kModOk;
    }
    void giveBack(Image*) {
        std::lock_guard<std::mutex> lock(m_);
        // Frees a slot and wakes any getImage call waiting for one.
        --outstanding_;
        cv_.notify_all();
    }
    size_t requestCount() {
        std::lock_guard<std::mutex> lock(m_);
        return requests.size();
    }
    int outstanding() {
        std::lock_guard<std::mutex> lock(m_);
        return outstanding_;
    }
    // True if p lies inside the memory of any image made so far, including images already given
    // back.
    bool owns(const void* p) {
        std::lock_guard<std::mutex> lock(m_);
        for (Image* i : images_)
            if (p >= i->memory.data() && p < i->memory.data() + i->memory.size()) return true;
        return false;
    }

    struct Request {
        int32_t width, height, kind;
    };
    std::vector<Request> requests;
    // Incremented under m_ in getImage each time a request ends on the cancel byte.
    int cancelled = 0;
    std::atomic<int> threadExits{0};
    int32_t refs = 0;

private:
    // Forwards the reference calls to the pool and counts threadExit calls.
    struct Threads : ccIPelPoolThreads {
        FakePool* owner = nullptr;
        FakePool* self() { return owner; }
        Status query(void** out, int32_t id) override { return self()->query(out, id); }
        int32_t addRef() override { return self()->addRef(); }
        int32_t release() override { return self()->release(); }
        Status threadExit() override {
            self()->threadExits.fetch_add(1);
            return kModOk;
        }
    } threads_;
    std::mutex m_;
    std::condition_variable cv_;
    int capacity_;
    int outstanding_ = 0;
    std::vector<Image*> images_;
};

} // namespace simtest
