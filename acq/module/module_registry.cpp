#include "acq/module/module_registry.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "acq/board/board_list.h"
#include "acq/module/module_issues.h"
#include "acq/module/module_search.h"
#include "acq/module/startup_limit.h"
#include "platform/text/utf.h"
#include "std/except/exception.h"
#include "std/thread/global_lock.h"
#include "std/thread/timeout.h"

namespace {
cc_ModuleRegistry* g_registry = nullptr;
bool g_making = false; // the registry is being made (on the thread holding the global lock)
bool g_gone = false;   // deleted at process exit: nothing is brought up again

void record(const ccAcqModulePtrh& module, const char16_t* step, int32_t status, std::u16string text) {
    cfRecordModuleIssue(ccModuleIssue{module->path(), step, status, std::move(text)});
}

std::u16string number16(int64_t n) { return plat::utf8ToUtf16(std::to_string(n)); }

} // namespace

cc_ModuleRegistry& cc_ModuleRegistry::instance() {
    std::lock_guard lock(cfGlobalLock());
    if (g_registry == nullptr) {
        g_making = true;
        try {
            g_registry = new cc_ModuleRegistry;
        } catch (...) {
            g_making = false;
            throw;
        }
        g_making = false;
        // Boards and modules go at process exit, in reverse order of making.
        std::atexit([] {
            std::lock_guard exitLock(cfGlobalLock());
            delete g_registry;
            g_registry = nullptr;
            g_gone = true;
        });
    }
    return *g_registry;
}

void cfBringUpAcqModules() {
    std::lock_guard lock(cfGlobalLock());
    // Inside the making (a board or format lookup of the loading itself) and
    // after the exit there is nothing to do.
    if (g_registry != nullptr || g_making || g_gone) return;
    cc_ModuleRegistry::instance();
}

cc_ModuleRegistry::cc_ModuleRegistry() {
    if (cc_BoardList::sorted()) throw ccBoardDefs::StaticInitDisorder(u"module registry made after the board list was sorted");
    const std::u16string simulator = cfSimulatorModulePath();
    if (!simulator.empty()) add(cc_AcqModule::load(simulator));
    for (const std::u16string& path : cfFindModuleFiles(kModuleBaseName)) add(cc_AcqModule::load(path));
}

cc_ModuleRegistry::~cc_ModuleRegistry() {
    // Newest board first; each leaves the board list before it goes.
    while (!boards_.empty()) {
        cc_BoardList::remove(boards_.back().get());
        boards_.pop_back();
    }
    modules_.clear(); // the last handles unload the modules
}

void cc_ModuleRegistry::add(ccAcqModulePtrh module) {
    if (!module) return;
    if (!module->hasStartup()) {
        if (!enumerate(module)) return;
        // A module with no board and no background start-up is freed at once.
        if (module->boardCount() == 0) return;
    } else if (module->waitStartup(0.0)) {
        if (!enumerate(module)) return;
    }
    modules_.push_back(std::move(module));
}

void cc_ModuleRegistry::finishPending() {
    // One limit for all: the modules start side by side.
    const double limitSeconds = cfModuleStartupLimit();
    ccTimeout limit(limitSeconds);
    for (auto it = modules_.begin(); it != modules_.end();) {
        const ccAcqModulePtrh& module = *it;
        if (module->enumerated()) {
            ++it;
            continue;
        }
        const ccStartupOutcome outcome = module->finishStartup(limit.remaining());
        switch (outcome.end) {
        case ccStartupOutcome::done:
            if (enumerate(module)) {
                ++it;
                continue;
            }
            break;
        case ccStartupOutcome::failed:
            record(module, ccModuleStep::startup, outcome.status, module->failureText(outcome.status));
            break;
        case ccStartupOutcome::timedOut: {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", limitSeconds);
            record(module, ccModuleStep::startup, 0,
                   u"the start-up did not complete within " + plat::utf8ToUtf16(seconds) + u" s (" +
                       plat::utf8ToUtf16(kModuleStartupTimeoutVar) + u" sets the limit)");
            module->abandon();
            break;
        }
        case ccStartupOutcome::interrupted:
            record(module, ccModuleStep::startup, 0, u"the wait for the start-up was interrupted");
            module->abandon();
            break;
        }
        // A failed module gives no boards; it goes now (one given up keeps its
        // code loaded, see cc_AcqModule::abandon).
        it = modules_.erase(it);
    }
}

bool cc_ModuleRegistry::enumerate(const ccAcqModulePtrh& module) {
    if (module->enumerated()) return true;
    module->setEnumerated();
    int32_t status = vexmod::kModOk;
    const int32_t count = module->boardCount(&status);
    if (status != vexmod::kModOk) {
        record(module, ccModuleStep::boardCount, status, module->failureText(status));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const std::u16string which = u"board " + number16(i) + u" left out: ";
        std::u16string name = module->boardName(i, &status);
        if (status != vexmod::kModOk) {
            record(module, ccModuleStep::boardOpen, status, which + u"its name: " + module->failureText(status));
            continue;
        }
        ccModRef<vexmod::ccIUnknown> object = module->boardObject(i, &status);
        if (status != vexmod::kModOk || !object) {
            record(module, ccModuleStep::boardOpen, status,
                   which + (status != vexmod::kModOk ? module->failureText(status) : u"the module gave no board object"));
            continue;
        }
        try {
            std::unique_ptr<ccUnknownFG> board = ccUnknownFG::create(module, i, std::move(name), std::move(object));
            cc_BoardList::add(board.get());
            boards_.push_back(std::move(board));
        } catch (const ccException& e) {
            // A board the module cannot describe is left out.
            record(module, ccModuleStep::boardOpen, e.errorCode(), which + e.message(true));
        }
    }
    return true;
}
