#include "platform/signal/interrupt.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace plat {

namespace {

std::atomic<bool> g_interrupted{false};
sem_t g_wake;
std::atomic<bool> g_ready{false};

extern "C" void onInterrupt(int sig) {
    g_interrupted.store(true);
    // Both calls are safe in a signal handler.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (g_ready.load()) sem_post(&g_wake);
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
