#pragma once
// ccUnknownFG: a module-backed board, both ccBoard and ccFrameGrabber. It
// holds the board record (module, index within the module, name), the
// module's board object (the object that answered the class's probe id) and
// the cc_UnknownFrameGrabber made for it. The board classes derive from it.
#include <memory>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/board/unknown_frame_grabber.h"

struct cc_BoardRecord {
    ccAcqModulePtrh module;
    int32_t moduleIndex = 0;
    std::u16string name;
};

class ccUnknownFG : public ccBoard, public ccFrameGrabber, public ccUnknownFGDefs {
public:
    // Builds the board of the module's board index from its name and board
    // object (as the module gave them): probes the class ids in order and
    // makes the board of the first class found, then its implementation and
    // memory accessor. The module's failures are thrown; a null object is
    // ccUnknownFG::MissingFunctionality.
    static std::unique_ptr<ccUnknownFG> create(const ccAcqModulePtrh& module, int32_t moduleIndex, std::u16string name,
                                               ccModRef<vexmod::ccIUnknown> object);

    ~ccUnknownFG() override;
    cc_FrameGrabber* createImpl() override;
    void closeBoard() override;

    const cc_BoardRecord& record() const noexcept { return record_; }
    vexmod::ccIUnknown* boardObject() const noexcept { return object_.get(); }
    cc_UnknownFrameGrabber* unknownImpl() const noexcept { return impl_.get(); }
    // The I/O configuration the board starts with (-1: no discrete I/O).
    virtual int32_t defaultIOConfig() { return -1; }
    // The class name, for listings ("cc2400d", ...).
    virtual const char16_t* className() const { return u"ccUnknownFG"; }

protected:
    ccUnknownFG(cc_BoardRecord record, ccModRef<vexmod::ccIUnknown> object);
    // The deferred set-up, run once by the first createImpl() under the
    // global lock: boards with discrete I/O build their line table and take
    // their default configuration.
    virtual void setUp();
    // The board's module, for the checks of its own calls.
    void check(int32_t status) const { record_.module->check(status); }

private:
    void attach();

    cc_BoardRecord record_;
    ccModRef<vexmod::ccIUnknown> object_;
    std::unique_ptr<cc_UnknownFrameGrabber> impl_;
    bool setUpDone_ = false;
};
