/*
 * Returns the report's group catalogue as one function-local static vector, built on the first
 * call and shared by every later caller. Each entry gives a group name, a one-line description of
 * what the group examines, and the names of the checks it reports. Angle-bracket parts such as
 * <N>, <CODE> and <NAME> stand for a board or line number, a setting code or a format name that
 * the running check fills in. The names listed here match the strings the check functions pass to
 * the runner, so renaming a check in one place needs the same change in the other.
 */
#include "tools/vexmodcheck/session.h"

namespace vexmodcheck {

// The reference stays valid for the whole program because it points at a static local, and C++
// makes its initialisation thread-safe on the first call.
const std::vector<GroupInfo>& groupList() {
    // The order of entries is the order the groups are listed in, and each group's check list
    // follows the order its checks run in, such as set before pulse for an output.
    static const std::vector<GroupInfo> groups{
        {"loading", "the entry point, the root faces 21 and 22, the background start-up (100) within its limit",
         {"entry point", "root 21", "boards 22", "start-up 100"}},
        {"boards", "the board count and, per board, name, object and class, 23, serial number, link cameras, formats",
         {"count", "board <N> name", "board <N> object", "board <N> frame grabber 23", "board <N> serial number",
          "board <N> link cameras", "board <N> accepted formats"}},
        {"formats", "the module's format list (115/35): sizes, registration, pixel kinds",
         {"list", "format \"<NAME>\""}},
        {"fifo", "library FIFOs on the chosen board and format: every accepted pixel format, tickets, records, "
                 "timeouts, flush, aborts, overruns, images asked of the pool bridge (61)",
         {"create pixel code <N>", "ticket order", "completion record", "timeout", "flush", "abort", "overrun",
          "pool image requests"}},
        {"threads", "callbacks from the module's threads, move-part before complete, threadExit (114) from the threads that "
                    "asked the pool",
         {"callbacks", "callback thread", "thread exit"}},
        {"triggers", "each trigger model the module offers acquires in order: manual, free run, automatic and "
                     "semi-automatic (hardware triggers from an output line that reaches the trigger input), slave",
         {"manual", "free run", "automatic", "semi-automatic", "slave"}},
        {"settings", "every published setting code: range, read-back, refusal out of range",
         {"list", "<CODE> range", "<CODE> read-back", "<CODE> refusal"}},
        {"lines", "discrete lines of the chosen board: outputs set and pulsed, inputs read and watched, edges",
         {"counts", "out <N> set", "out <N> pulse", "in <N> read", "in <N> watch", "in <N> edges"}},
        {"errors", "failures as archived exceptions with text, last error per thread, the timeout status",
         {"failure text", "last error per thread", "timeout status"}},
        {"faults", "failed and incomplete frames in the completion record and the callbacks (made through the "
                   "simulating module's control entry; not offered for other modules)",
         {"failed frame", "failure in callback", "incomplete frame"}},
        {"teardown", "the module unloads at its last handle and leaves no thread", {"unload", "no thread left"}},
    };
    // No copy is made; callers read the one static vector.
    return groups;
}

} // namespace vexmodcheck
