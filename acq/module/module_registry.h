#pragma once
// The module registry: every acquisition module of the process and the boards
// made from them. It is made on first use of the board list or of anything
// that depends on the modules (format lookups and lists, support tests; see
// cfBringUpAcqModules), under the global lock: it loads the FGSim module, then the modules found for
// "vexnv2400d"; a module with interface 100 starts in the background and
// stays pending, any other is enumerated at once. It lives to the end of the
// process, when it deletes the boards (each leaves the board list first) and
// lets go of the modules.
#include <memory>
#include <vector>

#include "acq/board/unknown_fg.h"
#include "acq/module/acq_module.h"

class cc_ModuleRegistry {
public:
    // The process-wide registry, made on first call.
    static cc_ModuleRegistry& instance();

    // Waits for every pending module (bounded: cfModuleStartupLimit, and an
    // interrupt ends the wait) and enumerates it; a module whose start-up
    // fails, runs out of time or is interrupted is recorded as a module issue
    // and dropped without boards.
    void finishPending();
    const std::vector<ccAcqModulePtrh>& modules() const noexcept { return modules_; }

    // The module base name the library loads.
    static constexpr const char16_t* kModuleBaseName = u"vexnv2400d";

private:
    cc_ModuleRegistry();
    ~cc_ModuleRegistry();
    void add(ccAcqModulePtrh module);
    // Makes a board for each index below the module's count; false when the
    // module cannot count its boards. Each failure is a module issue.
    bool enumerate(const ccAcqModulePtrh& module);

    std::vector<ccAcqModulePtrh> modules_;
    std::vector<std::unique_ptr<ccUnknownFG>> boards_;
};

// Makes the module registry unless it exists, is being made (by this thread:
// the loading's own lookups) or is gone (process exit). Everything that
// depends on the modules' state calls it first.
void cfBringUpAcqModules();
