#include "acq/module/module_registry.h"

#include <cstdlib>
#include <mutex>

#include "acq/board/board_list.h"
#include "acq/module/module_search.h"
#include "platform/eventlog/eventlog.h"
#include "platform/text/utf.h"
#include "std/thread/global_lock.h"

namespace {
cc_ModuleRegistry* g_registry = nullptr;
bool g_making = false; // the registry is being made (on the thread holding the global lock)
bool g_gone = false;   // deleted at process exit: nothing is brought up again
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
        enumerate(module);
        // A module with no board and no background start-up is freed at once.
        if (module->boardCount() == 0) return;
    } else if (module->waitStartup(0.0)) {
        enumerate(module);
    }
    modules_.push_back(std::move(module));
}

void cc_ModuleRegistry::finishPending() {
    for (const ccAcqModulePtrh& module : modules_) {
        if (module->enumerated()) continue;
        // A start-up that reports it is still not done keeps its module
        // pending (and without boards).
        if (module->waitStartup(-1.0)) enumerate(module);
    }
}

void cc_ModuleRegistry::enumerate(const ccAcqModulePtrh& module) {
    if (module->enumerated()) return;
    module->setEnumerated();
    const int32_t count = module->boardCount();
    for (int32_t i = 0; i < count; ++i) {
        try {
            std::unique_ptr<ccUnknownFG> board = ccUnknownFG::create(module, i);
            cc_BoardList::add(board.get());
            boards_.push_back(std::move(board));
        } catch (const ccException& e) {
            // A board the module cannot describe is left out; the reason goes
            // to the event log so that it does not vanish silently.
            std::u16string text = u"Board ";
            text.append(plat::utf8ToUtf16(std::to_string(i))).append(u" of ").append(module->path());
            text.append(u" left out: ").append(e.message(true));
            plat::reportError(u"Vexora", text);
        }
    }
}
