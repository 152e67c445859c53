// The module's image requests through the pool bridge (fifo group) and the
// thread exit its image threads report to the library (threads group). A
// pool of the checks' own counts the requests that reach its arena and
// registers, on each thread that makes one, a library exit callback: the
// module's threadExit (114) on that thread runs it.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "acq/vidfmt/pixel_kinds.h"
#include "std/pelbuf/pel_root_pool.h"
#include "std/thread/thread.h"
#include "tools/vexmodcheck/fifo_helpers.h"
#include "tools/vexmodcheck/util.h"

using namespace vexmod;

namespace vexmodcheck {

namespace {

// The library runs a thread's exit callbacks at threadExit, and otherwise
// when the thread ends (after the thread's C++ thread-local objects are
// gone). A thread-local object of the checks, made on each requesting
// thread after its library record, tells the two apart: only callbacks that run while it lives count
// as threadExit.
thread_local int t_ending = 0; // 1 once the thread's thread-local objects are destroyed
struct EndMark {
    ~EndMark() { t_ending = 1; }
};
thread_local EndMark t_endMark;

std::atomic<int> g_threadExits{0}; // exit callbacks run by threadExit
std::atomic<int> g_threadEnds{0};  // exit callbacks run as the thread ended without it
void countExit(const ccThreadID&, int32_t) { (t_ending == 0 ? g_threadExits : g_threadEnds).fetch_add(1); }

// A default pool that counts the roots its arena cuts for requests.
class CountingPool final : public ccDefaultPelRootPool {
public:
    CountingPool() : ccDefaultPelRootPool(64 << 20, 4096) {}
    RootRecord* allocateRoot(int32_t width, int32_t height, const std::type_info& type) override {
        requests.fetch_add(1);
        {
            std::lock_guard lock(m_);
            if (threads_.insert(std::this_thread::get_id()).second) {
                if (ccThreadID me = ccThreadID::current()) {
                    me.addExitCallback(countExit, 0);
                    registered.fetch_add(1);
                }
                // Made after the library's thread record: destroyed before
                // the library's own end-of-thread work.
                (void)&t_endMark;
            }
        }
        return ccDefaultPelRootPool::allocateRoot(width, height, type);
    }
    std::atomic<int> requests{0};
    std::atomic<int> registered{0}; // threads with the exit callback

private:
    std::mutex m_;
    std::set<std::thread::id> threads_;
};

int g_poolThreads = -1; // threads that asked the pool; -1: no request seen
bool g_poolRun = false;

} // namespace

void runPoolImages(Session& s, Runner& r) {
    const std::string g = "fifo";
    g_poolRun = true;
    r.run(g, "pool image requests", [&] {
        int32_t st = 0;
        {
            RawFifo raw(*s.board, *s.format, cfPixelKindOfCode(s.pelCode), &st);
            if (!raw) return Outcome::bad("a FIFO object", "status " + hex(st));
            if (!cfModAnswers(raw.fifo(), kIdPoolControl)) return Outcome::absent("no 61: the module's own memory");
        }
        ccPtrHandle<CountingPool> pool(new CountingPool());
        {
            ccAcqFifoPtrh fifo = makeFifo(s, s.pelCode);
            fifo->props().setPelRootPool(pool);
            std::vector<ccAcqImagePtrh> held;
            for (int32_t t = 301; t < 304; ++t) {
                if (!fifo->start(t)) return Outcome::bad("start(" + std::to_string(t) + ") acquires", "not started");
                ccAcquireInfo info;
                held.push_back(completeOne(*fifo, &info));
                if (info.ticket != t || info.status != 0)
                    return Outcome::bad("ticket " + std::to_string(t) + " status 0",
                                        "ticket " + std::to_string(info.ticket) + " status " + hex(info.status));
                if (!held.back() || held.back()->width() <= 0) return Outcome::bad("an image", "an empty image");
            }
        }
        if (pool->requests.load() == 0)
            return Outcome::bad("the images asked of the pool given through 61", "no request reached the pool");
        g_poolThreads = pool->registered.load();
        return Outcome::ok(std::to_string(pool->requests.load()) + " roots cut for 3 images held");
    });
}

void runThreadExit(Session& s, Runner& r) {
    const std::string g = "threads";
    if (!g_poolRun) runPoolImages(s, r); // recorded only when the fifo group is chosen
    r.run(g, "thread exit", [&] {
        if (g_poolThreads < 0) return Outcome::skipped("no image request through the pool bridge");
        if (g_poolThreads == 0) return Outcome::skipped("the requesting thread could not be followed");
        if (waitUntil(3.0, [&] { return g_threadExits.load() >= g_poolThreads; }))
            return Outcome::ok(std::to_string(g_threadExits.load()) + " of " + std::to_string(g_poolThreads) +
                               " requesting threads reported their exit, " + std::to_string(g_threadEnds.load()) + " ended without it");
        return Outcome::bad("threadExit (114) from each of the " + std::to_string(g_poolThreads) +
                                " threads that asked the pool, once the FIFO is gone",
                            std::to_string(g_threadExits.load()) + " reported; " + std::to_string(g_threadEnds.load()) +
                                " ended without it");
    });
}

} // namespace vexmodcheck
