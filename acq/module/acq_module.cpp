#include "acq/module/acq_module.h"

#include <cmath>

#include "acq/module/module_error.h"
#include "acq/module/module_text.h"
#include "acq/vidfmt/video_format.h"

using namespace vexmod;

ccPtrHandle<cc_AcqModule> cc_AcqModule::load(const std::u16string& path) {
    plat::LibraryHandle lib = plat::loadLibrary(path);
    if (lib == nullptr) return {};
    auto entry = reinterpret_cast<GetComponentInterfaceFn>(plat::librarySymbol(lib, kEntryPointName));
    ccIUnknown* top = entry ? entry() : nullptr;
    if (top == nullptr) {
        plat::freeLibrary(lib);
        return {};
    }
    ccPtrHandle<cc_AcqModule> module(new cc_AcqModule);
    module->path_ = path;
    module->lib_ = lib;
    module->root_ = cfModQuery<ccIModRoot>(top, kIdRoot);
    module->boards_ = cfModQuery<ccIModBoards>(top, kIdBoards);
    module->startup_ = cfModQuery<ccIModStartup>(top, kIdStartup);
    top->release();
    if (module->root_) module->readFormats();
    if (module->startup_) {
        module->pending_ = true;
        if (module->startup_->start() != kModOk) module->pending_ = false;
    }
    return module;
}

cc_AcqModule::~cc_AcqModule() {
    // The module's own threads may still run its start-up: wait for them
    // before anything is released, then unload.
    if (startup_) {
        int32_t done = 0;
        startup_->wait(-1.0, &done);
    }
    startup_.reset();
    root_.reset();
    boards_.reset();
    if (lib_ != nullptr) plat::freeLibrary(lib_);
}

void cc_AcqModule::readFormats() {
    ccModRef<ccIModFormatList> list;
    bool withKinds = false;
    if (auto kinds = cfModQuery<ccIModFormatListKinds>(root_.get(), kIdFormatListKinds)) {
        list = ccModRef<ccIModFormatList>(kinds.detach());
        withKinds = true;
    } else {
        list = cfModQuery<ccIModFormatList>(root_.get(), kIdFormatList);
    }
    if (!list) return;
    int32_t count = 0;
    if (list->count(&count) != kModOk || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        ccModuleFormat f;
        f.name = cfReadTwoCallText([&](int32_t* n, char16_t* b) { return list->name(i, n, b); });
        if (f.name.empty()) continue;
        if (list->size(i, &f.width, &f.height, &f.bitsPerPel) != kModOk) continue;
        if (withKinds) {
            int32_t kind = kPixelKindNone;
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
    const double limit = (seconds < 0 || std::isinf(seconds)) ? -1.0 : seconds;
    if (startup_->wait(limit, &done) == kModOk && done != 0) pending_ = false;
    return !pending_;
}

int32_t cc_AcqModule::boardCount() {
    if (!boards_) return 0;
    int32_t n = 0;
    if (boards_->count(&n) != kModOk || n < 0) return 0;
    return n;
}

std::u16string cc_AcqModule::boardName(int32_t index) {
    if (!boards_) return {};
    int32_t status = kModOk;
    std::u16string name =
        cfReadTwoCallText([&](int32_t* n, char16_t* b) { return boards_->name(index, n, b); }, &status);
    check(status);
    return name;
}

ccModRef<ccIUnknown> cc_AcqModule::boardObject(int32_t index) {
    ccModRef<ccIUnknown> board;
    if (!boards_) return board;
    check(boards_->board(board.out(), index));
    return board;
}

void cc_AcqModule::check(int32_t status) const { cfCheckModuleStatus(root_.get(), status); }
