#pragma once
// What the checks of one run share: the module under test as the library
// loaded it, the boards made from it, and the board and format the FIFO,
// settings and line checks use. The groups run one after the other, each
// check on a thread of its own (runner.h), never two at once.
#include <memory>
#include <string>
#include <vector>

#include "acq/board/unknown_fg.h"
#include "acq/module/acq_module.h"
#include "tools/vexmodcheck/runner.h"

class ccStdVideoFormat;

namespace vexmodcheck {

struct Options {
    std::string modulePath;
    int board = 0;
    std::string format;          // empty: the first module format the board takes
    double startupSeconds = 10;  // the start-up limit
};

struct Session {
    Options options;
    ccAcqModulePtrh module;
    bool startupDone = false; // loaded and its start-up (if any) finished
    std::vector<std::unique_ptr<ccUnknownFG>> boards;
    ccUnknownFG* board = nullptr;             // the board of --board
    const ccStdVideoFormat* format = nullptr; // the format of --format
    int32_t pelCode = 0;                      // the pixel format code the FIFO checks use
    int threadsBefore = 0;                    // threads of the process before loading
};

// The groups, in the order they run. Each records its checks through the
// runner; a group whose prerequisites failed records its checks as not run.
void runLoading(Session& s, Runner& r);
void runBoards(Session& s, Runner& r);
void runFormats(Session& s, Runner& r);
void runFifo(Session& s, Runner& r);
void runThreads(Session& s, Runner& r);
void runTriggers(Session& s, Runner& r);
void runSettings(Session& s, Runner& r);
void runLines(Session& s, Runner& r);
void runErrors(Session& s, Runner& r);
void runFaults(Session& s, Runner& r);
void runTeardown(Session& s, Runner& r);

// The groups and their checks, for --list ("<N>" stands for a number).
struct GroupInfo {
    const char* name;
    const char* what;
    std::vector<const char*> checks;
};
const std::vector<GroupInfo>& groupList();

} // namespace vexmodcheck
