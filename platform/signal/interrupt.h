#pragma once
// Interrupts of command-line programs: Ctrl-C (and a termination request)
// turned into a flag the program polls or waits for, so it can stop its work
// cleanly instead of being ended mid-way.
namespace plat {

// A second interrupt within this time of the first is taken as the same
// request (nanoseconds).
inline constexpr long long kSecondInterruptGraceNs = 500'000'000;

// From now on SIGINT and SIGTERM set the interrupt flag instead of ending
// the process; a second one ends the process at once, unless it comes
// within the grace time of the first. Call before starting threads.
void catchInterrupts();

// True once an interrupt has arrived.
bool interruptRequested() noexcept;

// Waits until an interrupt arrives or the seconds have passed (negative:
// without limit); catches interrupts first when catchInterrupts() has not
// been called. True when interrupted.
bool waitForInterrupt(double seconds);

} // namespace plat
