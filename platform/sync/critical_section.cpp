/*
 * Slow path of enter: retries try_lock up to spinCount_ times, yielding every 64th try, then
 * blocks.
 */
#include "platform/sync/critical_section.h"

#include <thread>

namespace plat {

void CriticalSection::enterContended() {
    for (uint32_t i = 0; i < spinCount_; ++i) {
        if (mutex_.try_lock()) return;
        if ((i & 63) == 63) std::this_thread::yield();
    }
    mutex_.lock();
}

} // namespace plat
