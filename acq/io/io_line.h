#pragma once
// Discrete I/O lines: cc_IOLine is one line of a board, cc_UnknownIOLine the
// one reached through the module's line object (interface 69), and
// cc_IOLineTable the lines a board's module reports (interface 54), made at
// the board's set-up and owned by the board.
#include <cstdint>
#include <memory>
#include <vector>

#include "acq/module/acq_module.h"
#include "platform/sync/handle.h"
#include "std/except/board_errors.h"

// Library edges: 0 high-to-low, 1 low-to-high, 2 a third kind, 3 none.
inline constexpr int32_t kEdgeNone = 3;
// The module's numbering: 1, 2, 3 for edges 0, 1, 2; 4 for any other.
inline int32_t cfModuleEdge(int32_t edge) { return (edge >= 0 && edge <= 2) ? edge + 1 : 4; }

class cc_IOLine : public ccParallelIODefs {
public:
    virtual bool value() = 0;                         // 0
    virtual void setValue(bool on) = 0;               // 1
    virtual int32_t lineNumber() = 0;                 // 2
    virtual void setEnabled(bool on) = 0;             // 3
    virtual bool enabled() = 0;                       // 4
    virtual bool canBeEnabled() = 0;                  // 5
    // When enabled, setValue(!value()); else ccParallelIO::NotEnabled.
    virtual void toggle();                            // 6
    virtual void pulse(bool level, double seconds, bool flag) = 0; // 7
    virtual int32_t query8() { return 0; }            // 8
    virtual bool edgeSupported(int32_t) { return false; }        // 9
    virtual void releaseEdge(int32_t) {}              // 10
    virtual void addWatch(plat::Handle, int32_t) {}   // 11
    virtual void removeWatch(plat::Handle, int32_t) {} // 12
    virtual ~cc_IOLine() = default;                   // 13
};

class cc_UnknownIOLine : public cc_IOLine {
public:
    // Takes the line object's 69 face; module failures are thrown through
    // the module (its archived exception).
    cc_UnknownIOLine(ccModRef<vexmod::ccIModLine> line, ccAcqModulePtrh module);
    bool value() override;
    void setValue(bool on) override;
    int32_t lineNumber() override;
    void setEnabled(bool on) override;
    bool enabled() override;
    bool canBeEnabled() override;
    void pulse(bool level, double seconds, bool flag) override;
    bool edgeSupported(int32_t edge) override;
    void releaseEdge(int32_t edge) override;
    void addWatch(plat::Handle semaphore, int32_t edge) override;
    void removeWatch(plat::Handle semaphore, int32_t edge) override;

private:
    int32_t readInt(vexmod::Status (vexmod::ccIModLine::*op)(int32_t*));
    ccModRef<vexmod::ccIModLine> line_;
    ccAcqModulePtrh module_;
};

class cc_IOLineTable {
public:
    // Builds the table from the board object's interface 54 (null without
    // it): base 8 when the frame-grabber interface answers 105, else 0;
    // outputs then inputs, each number asked of operation 2 and kept when
    // its object answers 69.
    static std::unique_ptr<cc_IOLineTable> build(const ccAcqModulePtrh& module, vexmod::ccIUnknown* boardObject,
                                                 vexmod::ccIUnknown* frameGrabber);
    ~cc_IOLineTable();

    int32_t base() const noexcept { return base_; }
    const std::vector<std::unique_ptr<cc_IOLine>>& outputs() const noexcept { return outputs_; }
    const std::vector<std::unique_ptr<cc_IOLine>>& inputs() const noexcept { return inputs_; }
    // Tests and boards without a module build tables of their own lines.
    cc_IOLineTable(int32_t base, std::vector<std::unique_ptr<cc_IOLine>> outputs,
                   std::vector<std::unique_ptr<cc_IOLine>> inputs);

private:
    int32_t base_ = 0;
    std::vector<std::unique_ptr<cc_IOLine>> outputs_;
    std::vector<std::unique_ptr<cc_IOLine>> inputs_;
};
