#pragma once
// cc_UnknownAcqFifo: the FIFO implementation over a FIFO object of the
// acquisition module. It keeps the module interfaces it found at creation
// (each but the main one may be missing: the operations that need a missing
// interface answer the documented fallback), the callback wrappers it
// registered, and the sample value list. It keeps no acquisition state of
// its own: counts, the busy flag and the trigger state live in the module.
// Owned by the FIFO front.
#include <memory>

#include "acq/fifo/acq_fifo_impl.h"
#include "acq/module/acq_module.h"
#include "acq/module/mod_ref.h"
#include "std/pelbuf/frame_blocks.h"

class cc_UnknownFrameGrabber;

class cc_UnknownAcqFifo final : public cc_AcqFifo {
public:
    // Asks the frame grabber for a FIFO object for the format in the pixel
    // kind (interface 49, or 23 for kind 0 only: ccVideoFormat::NotSupported
    // otherwise), then collects its interfaces, registers the callback
    // wrappers and hands the module the library's default pool.
    cc_UnknownAcqFifo(cc_UnknownFrameGrabber& grabber, const vexmod::cc_VidFmtRecord& format, int32_t pixelKind);
    ~cc_UnknownAcqFifo() override;

    bool start(int32_t ticket) override;
    bool readyToPrepare(const void* portSpec) override;
    bool query2() override { return mainBool(&vexmod::ccIModFifo::query9); }
    bool query3() override { return mainBool(&vexmod::ccIModFifo::query10); }
    bool isBusy() override { return mainBool(&vexmod::ccIModFifo::isBusy); }
    bool query5() override { return mainBool(&vexmod::ccIModFifo::query12); }
    bool query6() override { return mainBool(&vexmod::ccIModFifo::query8); }
    int32_t pendingAcqs() override { return mainInt(&vexmod::ccIModFifo::pendingAcqs); }
    int32_t completedAcqs() override { return mainInt(&vexmod::ccIModFifo::completedAcqs); }
    int32_t query9() override { return mainInt(&vexmod::ccIModFifo::query16); }
    bool prepare(std::u16string* message, ccTimeout& timeout) override;
    bool query11() override { return mainBool(&vexmod::ccIModFifo::query13); }
    void flush() override;
    ccPelBuffer<unsigned char> completeGrey8(CompleteArgs& args) override;
    ccAcqImagePtrh completeAcq(CompleteArgs& args) override;
    void passThrough1(int32_t code, void* data) override;
    void passThrough2(int32_t code, void* data) override;
    void passThrough3(int32_t code, void* data) override;
    void passThrough4(int32_t code, void* data) override;
    void passThrough5(int32_t code, void* data) override;
    void setRaw(vexmod::cc_SettingRecord& record) override;
    void exchangeRecord(vexmod::cc_SettingRecord& record) override;

    void setCompleteCallback(const ccCallbackPtrh& cb) override { plain_[0]->setCallback(cb); }
    void setMovePartCallback(const ccCallbackPtrh& cb) override { plain_[1]->setCallback(cb); }
    void setOverrunCallback(const ccCallbackPtrh& cb) override { plain_[2]->setCallback(cb); }
    void setCompleteCallback(const ccAcqInfoCallbackPtrh& cb) override { info_[0]->setCallback(cb); }
    void setMovePartCallback(const ccAcqInfoCallbackPtrh& cb) override { info_[1]->setCallback(cb); }
    void setOverrunCallback(const ccAcqInfoCallbackPtrh& cb) override { info_[2]->setCallback(cb); }

    bool triggerEnabled() override;
    void setTriggerEnabled(bool on) override;
    void setTriggerModel(const ccTriggerModel& model) override;
    void setMaster(cc_AcqFifo* master) override;
    bool canBeSlaveOf(cc_AcqFifo* other) override;

    void setPelRootPool(const ccPtrHandle<ccPelRootPool>& pool) override;
    ccPtrHandle<ccPelRootPool> pelRootPool() override;
    bool poolState(cs_PoolStateRecord& record) override;
    bool releaseBlock(void* block) override;

    void setCameraLocation(ccCameraPort* port) override;
    bool cameraLocationOk(ccCameraPort* port) override;

    void setLookupTable(const uint8_t* table, int32_t length, int32_t channel) override;
    void setROI(const ccPelRect& rect) override;
    bool isROIModeSupported(int32_t mode) override;
    int32_t numCameraPorts() override { return geometryInt(&vexmod::ccIModGeometry::numCameraPorts, 0); }
    int32_t numChannels() override { return geometryInt(&vexmod::ccIModGeometry::channelCount, 0); }
    int32_t lookupTableLength() override { return geometryInt(&vexmod::ccIModGeometry::lookupTableLength, 0); }
    int32_t defaultSyncModel() override { return geometryInt(&vexmod::ccIModGeometry::defaultSyncModel, 1); }
    int32_t syncModelQuery() override { return geometryInt(&vexmod::ccIModGeometry::syncModel, 1); }
    double cameraChargeTransferInterval() override;
    double cameraHorizontalAdjustment() override;
    ccPelRect fullImageWindow() override;
    void triggerFromEncoder(int32_t a, int32_t b) override;
    void setStepsPerLine(int32_t steps, int32_t sixteenths) override;
    int32_t numEncoderPorts() override { return encoderInt(&vexmod::ccIModEncoder::encoderPorts); }
    int32_t encoderQuery() override { return encoderInt(&vexmod::ccIModEncoder::encoderQuery); }
    int32_t encoderCount() override { return encoderInt(&vexmod::ccIModEncoder::encoderCount); }
    void resetEncoderCount() override;
    void setCustomProperties(const std::u16string& text) override;

    void fillSettingInfo(std::vector<cc_SettingInfo>& list) override;
    const std::vector<int32_t>& sampleValues() override { return sampleValues_; }
    bool offersGroup(int32_t group) override;

    void sendSetting(int32_t code, int32_t index, double value, bool checked) override;
    double readSetting(int32_t code, double fallback) override;

    // The module's main FIFO interface (what a slave is told about its master).
    vexmod::ccIModFifo* mainInterface() const noexcept { return main_.get(); }
    const ccAcqModulePtrh& module() const noexcept { return module_; }

private:
    // A nonzero status becomes the module's archived failure.
    void check(vexmod::Status status) const;
    bool mainBool(vexmod::Status (vexmod::ccIModFifo::*op)(int32_t*));
    int32_t mainInt(vexmod::Status (vexmod::ccIModFifo::*op)(int32_t*));
    int32_t geometryInt(vexmod::Status (vexmod::ccIModGeometry::*op)(int32_t*), int32_t fallback);
    int32_t encoderInt(vexmod::Status (vexmod::ccIModEncoder::*op)(int32_t*));
    // Main operation 2 with the args object; the result object or throws.
    ccModRef<vexmod::ccIUnknown> complete(CompleteArgs& args, class ccCompleteArgs_obj& obj);
    static void finishArgs(CompleteArgs& args, const ccCompleteArgs_obj& obj);

    ccAcqModulePtrh module_;
    ccModRef<vexmod::ccIModFifo> main_;
    ccModRef<vexmod::ccIModSettings> settings_;
    ccModRef<vexmod::ccIModExchangeRecord> exchange_;
    ccModRef<vexmod::ccIModGeometry> geometry_;
    ccModRef<vexmod::ccIModEncoder> encoder_;
    ccModRef<vexmod::ccIModPropertyQuery> groups_;
    ccModRef<vexmod::ccIModROIModes> roiModes_;
    ccModRef<vexmod::ccIModPassThrough> pass_;
    ccModRef<vexmod::ccIModPassThrough3> pass3_;
    ccModRef<vexmod::ccIModPoolControl> pool_;
    // complete, move-part, overrun
    std::unique_ptr<ccCallbackWrap> plain_[3];
    std::unique_ptr<ccCallbackInfoWrap> info_[3];
    std::vector<int32_t> sampleValues_;
    // The free list the objects of each completed frame come from (one
    // reference; blocks still out keep it after the FIFO).
    ccFrameBlocksRef frameBlocks_;
};
