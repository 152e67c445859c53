/*
 * Loads an acquisition module library and takes its root, boards and start-up faces from the one
 * object its entry point returns. Load failures are recorded as module issues instead of thrown.
 * The module's formats are read and registered at load time. A start-up face leaves the module
 * pending until a wait sees the start-up done or failed. Board queries come in two forms: one
 * stores the status in an out parameter, the other throws the module's archived exception through
 * check.
 */
#include "acq/module/acq_module.h"

#include <algorithm>
#include <cmath>

#include "acq/module/module_error.h"
#include "acq/module/module_issues.h"
#include "acq/module/startup_limit.h"
#include "acq/module/module_text.h"
#include "acq/vidfmt/video_format.h"
#include "platform/signal/interrupt.h"
#include "platform/text/utf.h"
#include "std/except/exception.h"
#include "std/thread/timeout.h"

using namespace vexmod;

namespace {

// The longest single wait for a start-up: between two, the library looks
// for an interrupt and at its own limit.
constexpr double kStartupSlice = 0.05;

// A path with neither separator was searched for by name, so failing to load it is reported as a
// search failure.
bool isBareName(const std::u16string& path) {
    return path.find(u'/') == std::u16string::npos && path.find(u'\\') == std::u16string::npos;
}

void record(const std::u16string& path, const char16_t* step, int32_t status, std::u16string text) {
    cfRecordModuleIssue(ccModuleIssue{path, step, status, std::move(text)});
}

} // namespace

ccPtrHandle<cc_AcqModule> cc_AcqModule::load(const std::u16string& path) {
    plat::LibraryHandle lib = plat::loadLibrary(path);
    if (lib == nullptr) {
        // A bare name is the last resort of the search: nothing was found
        // along the search path, and the loader's own search failed too.
        const std::u16string why = plat::utf8ToUtf16(plat::lastLibraryError());
        if (isBareName(path))
            record(path, ccModuleStep::search, 0, u"no module file found along the module search path (" + why + u")");
        else
            record(path, ccModuleStep::load, 0, why.empty() ? std::u16string(u"the file does not load") : why);
        return {};
    }
    auto entry = reinterpret_cast<GetComponentInterfaceFn>(plat::librarySymbol(lib, kEntryPointName));
    // Until the module object exists, each failure frees the library itself.
    if (entry == nullptr) {
        record(path, ccModuleStep::entryPoint, 0, u"the module has no entry point GetComponentInterface");
        plat::freeLibrary(lib);
        return {};
    }
    ccIUnknown* top = entry();
    if (top == nullptr) {
        record(path, ccModuleStep::entryPoint, 0, u"the entry point GetComponentInterface gave no object");
        plat::freeLibrary(lib);
        return {};
    }
    // From here the module owns the library, so returning an empty handle drops the module and its
    // destructor frees the library.
    ccPtrHandle<cc_AcqModule> module(new cc_AcqModule);
    module->path_ = path;
    module->lib_ = lib;
    module->root_ = cfModQuery<ccIModRoot>(top, kIdRoot);
    module->boards_ = cfModQuery<ccIModBoards>(top, kIdBoards);
    module->startup_ = cfModQuery<ccIModStartup>(top, kIdStartup);
    // Each query holds its own reference, so the entry point's object can be released once all
    // three are taken; an absent face leaves its holder empty.
    top->release();
    if (module->root_) module->readFormats();
    if (module->startup_) {
        // Cleared again if start fails, so the destructor reached through the empty return does
        // not wait for a start-up that never ran.
        module->pending_ = true;
        if (const Status st = module->startup_->start(); st != kModOk) {
            // A module that cannot start has failed: it gives no boards.
            module->pending_ = false;
            record(path, ccModuleStep::startup, st, module->failureText(st));
            return {};
        }
    }
    return module;
}

cc_AcqModule::~cc_AcqModule() {
    // The module's own threads may still run its start-up: wait for them
    // (bounded) before anything is released, then unload. A module given up
    // keeps its code mapped: its start-up may still be running it.
    if (startup_ && !abandoned_) {
        const ccStartupOutcome outcome = finishStartup(cfModuleStartupLimit());
        // A failed start-up counts as ended, so only a timeout or an interrupt keeps the library
        // mapped.
        if (outcome.end == ccStartupOutcome::timedOut || outcome.end == ccStartupOutcome::interrupted) {
            abandoned_ = true;
            record(path_, ccModuleStep::startup, 0,
                   u"the start-up was still running when the module was let go; the module stays loaded");
        }
    }
    // The faces go before the library is freed, because their release runs code inside it.
    startup_.reset();
    root_.reset();
    boards_.reset();
    if (lib_ != nullptr && !abandoned_) plat::freeLibrary(lib_);
}

void cc_AcqModule::readFormats() {
    ccModRef<ccIModFormatList> list;
    bool withKinds = false;
    // The kinds face doubles as a format list, so its reference moves into list by detach, and the
    // later cast reads pixel kinds through it.
    if (auto kinds = cfModQuery<ccIModFormatListKinds>(root_.get(), kIdFormatListKinds)) {
        list = ccModRef<ccIModFormatList>(kinds.detach());
        withKinds = true;
    } else {
        list = cfModQuery<ccIModFormatList>(root_.get(), kIdFormatList);
    }
    if (!list) return;
    int32_t count = 0;
    // A failing or zero count leaves formats_ empty and registers nothing.
    if (list->count(&count) != kModOk || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        ccModuleFormat f;
        f.name = cfReadTwoCallText([&](int32_t* n, char16_t* b) { return list->name(i, n, b); });
        // Entries without a name or a readable size are skipped, so formats_ may hold fewer than
        // count items.
        if (f.name.empty()) continue;
        if (list->size(i, &f.width, &f.height, &f.bitsPerPel) != kModOk) continue;
        if (withKinds) {
            int32_t kind = kPixelKindNone;
            // If this query fails, the kind stays kPixelKindNone.
            if (static_cast<ccIModFormatListKinds*>(list.get())->pixelKind(i, &kind) == kModOk) f.pixelKind = kind;
        }
        // The module's formats join the registry, replacing built-in ones of
        // the same name.
        cfRegisterModuleFormat(f.name, f.width, f.height, f.bitsPerPel, f.pixelKind);
        formats_.push_back(std::move(f));
    }
}

bool cc_AcqModule::waitStartup(double seconds) {
    if (!startup_ || !pending_) return true;
    int32_t done = 0;
    // Negative or infinite seconds become -1, the module's wait without limit; 2.5 passes
    // unchanged. Unlike finishStartup, a failing wait here leaves pending_ set.
    const double limit = (seconds < 0 || std::isinf(seconds)) ? -1.0 : seconds;
    if (startup_->wait(limit, &done) == kModOk && done != 0) pending_ = false;
    return !pending_;
}

ccStartupOutcome cc_AcqModule::finishStartup(double limitSeconds) {
    if (!startup_ || !pending_) return {};
    ccTimeout deadline(limitSeconds);
    for (;;) {
        int32_t done = 0;
        // Slices keep interrupts and the deadline checked at least every 0.05 s; with 0.12 s left,
        // the waits are 0.05, 0.05, then about 0.02.
        const Status st = startup_->wait(std::min(kStartupSlice, deadline.remaining()), &done);
        if (st != kModOk) {
            pending_ = false;
            return {ccStartupOutcome::failed, st};
        }
        if (done != 0) {
            pending_ = false;
            return {};
        }
        // Interrupt and timeout leave pending_ set, since the start-up may still be running.
        if (plat::interruptRequested()) return {ccStartupOutcome::interrupted, 0};
        if (deadline.remaining() <= 0) return {ccStartupOutcome::timedOut, 0};
    }
}

int32_t cc_AcqModule::boardCount() {
    int32_t status = kModOk;
    return boardCount(&status);
}

int32_t cc_AcqModule::boardCount(int32_t* status) {
    *status = kModOk;
    if (!boards_) return 0;
    int32_t n = 0;
    *status = boards_->count(&n);
    // A negative count is returned as 0, while the status stays kModOk.
    if (*status != kModOk || n < 0) return 0;
    return n;
}

std::u16string cc_AcqModule::boardName(int32_t index) {
    int32_t status = kModOk;
    std::u16string name = boardName(index, &status);
    check(status);
    return name;
}

std::u16string cc_AcqModule::boardName(int32_t index, int32_t* status) {
    *status = kModOk;
    if (!boards_) return {};
    return cfReadTwoCallText([&](int32_t* n, char16_t* b) { return boards_->name(index, n, b); }, status);
}

ccModRef<ccIUnknown> cc_AcqModule::boardObject(int32_t index) {
    int32_t status = kModOk;
    ccModRef<ccIUnknown> board = boardObject(index, &status);
    check(status);
    return board;
}

ccModRef<ccIUnknown> cc_AcqModule::boardObject(int32_t index, int32_t* status) {
    ccModRef<ccIUnknown> board;
    *status = kModOk;
    if (!boards_) return board;
    *status = boards_->board(board.out(), index);
    // A failing call may still have stored an object; it is released so that a failure always
    // gives an empty holder.
    if (*status != kModOk) board.reset();
    return board;
}

// With a null root, a nonzero status still throws, as MissingFunctionality rather than an archived
// exception.
void cc_AcqModule::check(int32_t status) const { cfCheckModuleStatus(root_.get(), status); }

std::u16string cc_AcqModule::failureText(int32_t status) const {
    if (status == kModOk) return {};
    // The failure is thrown and caught here only to read its message; exceptions of any other type
    // propagate to the caller.
    try {
        check(status);
    } catch (const ccException& e) {
        return e.message(true);
    } catch (const std::exception& e) {
        return plat::utf8ToUtf16(e.what());
    }
    return {};
}
