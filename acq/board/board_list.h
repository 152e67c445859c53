#pragma once
// cc_BoardList: the process-wide list of boards in registration order; a
// board's index is the number of boards registered before it. The first
// boardCount() waits for every pending module and sorts the list. All under
// the global lock.
#include <cstdint>

class ccBoard;

class cc_BoardList {
public:
    static void add(ccBoard* board);
    static void remove(ccBoard* board);
    static bool sorted();
    // Waits for pending modules and sorts on the first call.
    static int32_t count();
    static ccBoard& at(int32_t i);
};
