#pragma once
// The failures met while finding, loading and starting acquisition modules
// and opening their boards. A module that fails leaves the board list
// without its boards; what went wrong is kept here for clients (and the
// tools) to read, and sent to the event log, so that a failing module can be
// told apart from a machine without boards. The list is process-wide and
// only grows (modules are loaded once per process); it owns its records.
#include <cstdint>
#include <string>
#include <vector>

// One failure of one module.
struct ccModuleIssue {
    std::u16string path;  // the module file (a bare name when none was found along the search path)
    std::u16string step;  // one of the step names below
    int32_t status = 0;   // the module's status; for failures the library finds itself, the error code of
                          // its exception; 0 when there is neither
    std::u16string text;  // the reason
    // "Module <path>: <step> failed (status <n>): <text>" (the status part left out for 0).
    std::u16string describe() const;
};

// The steps of bringing a module up, as they appear in an issue.
namespace ccModuleStep {
inline constexpr const char16_t* search = u"search";          // no module file found
inline constexpr const char16_t* load = u"load";              // the file does not load
inline constexpr const char16_t* entryPoint = u"entry point"; // no entry point, or it gives no object
inline constexpr const char16_t* startup = u"start-up";       // start or wait failed, ran out of time, interrupted
inline constexpr const char16_t* boardCount = u"board count"; // the module cannot count its boards
inline constexpr const char16_t* boardOpen = u"board open";   // a board cannot be named, opened or described
} // namespace ccModuleStep

// Records an issue and sends it to the event log (source "Vexora", error).
void cfRecordModuleIssue(ccModuleIssue issue);

// Every issue recorded so far, oldest first (without bringing anything up).
std::vector<ccModuleIssue> cfRecordedModuleIssues();

// The issues of the process's module loading: brings the board list up first
// (as the first board count does, waiting for pending start-ups), then
// answers every issue recorded, oldest first. Empty when every module came up.
std::vector<ccModuleIssue> cfLastModuleIssues();
