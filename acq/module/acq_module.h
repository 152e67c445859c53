#pragma once
// cc_AcqModule: one loaded acquisition module. It holds the library, the
// root faces 21 (errors and formats), 22 (boards) and 100 (background
// start-up), the video formats the module reported and whether its boards
// were enumerated. Boards hold a handle to their module; the last handle
// waits for the start-up to finish (at most the start-up limit, see
// startup_limit.h), releases 100, 21 and 22 and unloads, unless the module
// was given up (abandon), whose code stays loaded.
#include <cstdint>
#include <string>
#include <vector>

#include "acq/module/mod_ref.h"
#include "platform/dl/library.h"
#include "std/handle/ptr_handle.h"

// A video format the module reported (interfaces 115 or 35 on the root).
struct ccModuleFormat {
    std::u16string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPel = 0;
    int32_t pixelKind = vexmod::kPixelKindNone;
};

// How a wait for a module's background start-up ended.
struct ccStartupOutcome {
    enum End { done, failed, timedOut, interrupted };
    End end = done;
    int32_t status = 0; // the failing wait's or start's status (failed only)
};

class cc_AcqModule : public ccRepBase {
public:
    // Loads the module at path: the entry point, the root faces, the formats;
    // with interface 100 the background start-up is started and the module
    // stays pending. Null when the file does not load, has no entry point,
    // the entry point gives no object or the start-up cannot be started;
    // each of these is recorded as a module issue (module_issues.h).
    static ccPtrHandle<cc_AcqModule> load(const std::u16string& path);

    ~cc_AcqModule() override;
    cc_AcqModule(const cc_AcqModule&) = delete;
    cc_AcqModule& operator=(const cc_AcqModule&) = delete;

    const std::u16string& path() const noexcept { return path_; }
    vexmod::ccIModRoot* root() const noexcept { return root_.get(); }
    vexmod::ccIModBoards* boards() const noexcept { return boards_.get(); }
    bool hasStartup() const noexcept { return static_cast<bool>(startup_); }
    const std::vector<ccModuleFormat>& formats() const noexcept { return formats_; }

    // Whether the background start-up is still running (as last seen).
    bool pending() const noexcept { return pending_; }
    // Waits up to seconds (negative: without limit) for the start-up; true
    // when it is done (always true without interface 100).
    bool waitStartup(double seconds);
    // Waits for the start-up in short slices until it is done, the module
    // fails the wait, limitSeconds have passed or an interrupt (Ctrl-C, see
    // platform/signal/interrupt.h) has arrived. A failed wait ends the
    // pending state (the module said its start-up failed).
    ccStartupOutcome finishStartup(double limitSeconds);
    // Gives the module up after its start-up did not finish: its last handle
    // then neither waits for the start-up nor unloads the library (the
    // start-up may still run the module's code); it only releases the faces.
    void abandon() noexcept { abandoned_ = true; }
    bool abandoned() const noexcept { return abandoned_; }

    bool enumerated() const noexcept { return enumerated_; }
    void setEnumerated() noexcept { enumerated_ = true; }

    // The number of boards the module reports (0 when it cannot say).
    int32_t boardCount();
    // The same, with the count's status: nonzero when the module failed it
    // (the count is then 0). 0 boards and status 0 without interface 22.
    int32_t boardCount(int32_t* status);
    // The module's name for board index (two calls: length, then text).
    std::u16string boardName(int32_t index);
    // The same without throwing: a failure's status goes to *status.
    std::u16string boardName(int32_t index, int32_t* status);
    // The board object of index (a new reference).
    ccModRef<vexmod::ccIUnknown> boardObject(int32_t index);
    // The same without throwing: a failure's status goes to *status.
    ccModRef<vexmod::ccIUnknown> boardObject(int32_t index, int32_t* status);

    // Throws the module's archived failure for a nonzero status.
    void check(int32_t status) const;
    // The message of the failure check would throw for status (empty for 0).
    std::u16string failureText(int32_t status) const;

private:
    cc_AcqModule() = default;
    void readFormats();

    std::u16string path_;
    plat::LibraryHandle lib_ = nullptr;
    ccModRef<vexmod::ccIModRoot> root_;
    ccModRef<vexmod::ccIModBoards> boards_;
    ccModRef<vexmod::ccIModStartup> startup_;
    std::vector<ccModuleFormat> formats_;
    bool pending_ = false;
    bool enumerated_ = false;
    bool abandoned_ = false;
};

using ccAcqModulePtrh = ccPtrHandle<cc_AcqModule>;

