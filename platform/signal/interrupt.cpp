#include "platform/signal/interrupt.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace plat {

namespace {

std::atomic<bool> g_interrupted{false};
sem_t g_wake;
std::atomic<bool> g_ready{false};
// When the first interrupt arrived (CLOCK_MONOTONIC, nanoseconds).
std::atomic<int64_t> g_firstAt{0};

int64_t monotonicNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t); // safe in a signal handler
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Every call here is safe in a signal handler.
extern "C" void onInterrupt(int sig) {
    const int64_t now = monotonicNanoseconds();
    int64_t unset = 0;
    g_firstAt.compare_exchange_strong(unset, now); // the first one's time, before the flag
    if (!g_interrupted.exchange(true)) {
        if (g_ready.load()) sem_post(&g_wake);
        return;
    }
    // A supervisor signals the child and its process group, so the same
    // request may arrive twice at once: only a later one ends the process.
    if (now - g_firstAt.load() < kSecondInterruptGraceNs) return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

} // namespace

void catchInterrupts() {
    if (!g_ready.exchange(true)) sem_init(&g_wake, 0, 0);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interruptRequested() noexcept { return g_interrupted.load(); }

bool waitForInterrupt(double seconds) {
    if (g_interrupted.load()) return true;
    if (!g_ready.load()) catchInterrupts();
    if (seconds < 0 || !std::isfinite(seconds)) {
        while (!g_interrupted.load())
            if (sem_wait(&g_wake) != 0 && errno != EINTR) break;
        return g_interrupted.load();
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const double whole = std::floor(seconds);
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (!g_interrupted.load()) {
        if (sem_clockwait(&g_wake, CLOCK_MONOTONIC, &deadline) == 0) continue;
        if (errno == ETIMEDOUT) break;
        if (errno != EINTR) break;
    }
    return g_interrupted.load();
}

} // namespace plat
