#pragma once
// cc_AcqFifo: the implementation side of an acquisition FIFO. The front
// (ccAcqFifo) owns exactly one implementation and forwards every operation
// to it; the only implementation that acquires is cc_UnknownAcqFifo, which
// forwards in turn to a FIFO object of the acquisition module. The base
// answers what a FIFO without a module would: empty images, no settings.
//
// Settings: each setter turns its value into one record per setting code
// (vexmod::SettingCode) and hands it to sendSetting; switches and 8-bit values go
// as their byte value. Setters that carry several codes send them in order;
// a failure stops the rest.
#include <cstdint>
#include <string>
#include <vector>

#include "acq/fifo/acquire_info.h"
#include "acq/fifo/callback_wrap.h"
#include "acq/fifo/trigger_model.h"
#include "acq/module/module_interface.h"
#include "acq/module/setting_table.h"
#include "std/except/acq_errors.h"
#include "std/pelbuf/acq_image.h"
#include "std/pelbuf/pel_buffer.h"
#include "std/pelbuf/pel_rect.h"
#include "std/pelbuf/pel_root_pool.h"
#include "std/thread/timeout.h"

class ccCameraPort;
class ccAcqProps;
class ccAcqPropertyQuery;
class cc_UnknownAcqPropertyQuery;

// A scalar setting the implementation sends as one record: set<Name>(value)
// sends the row's code with the value (switches as 0 or 1).
#define VEX_IMPL_SCALAR_SEND(Iface, Name, Label, Dispid, Code, Kind, Unit, Scale, Check, Lo, Hi, After, Prepare, \
                             Slave, Default, Key, Class, Group, Get, Set, Send)                               \
    VEX_IMPL_SEND_##Send(Name, Code, Kind)
#define VEX_IMPL_SEND_Own(Name, Code, Kind)
#define VEX_IMPL_SEND_Single(Name, Code, Kind) VEX_IMPL_SEND_##Kind(Name, Code)
#define VEX_IMPL_SEND_Double(Name, Code) \
    void set##Name(double v) { send(Code, v); }
#define VEX_IMPL_SEND_Bool(Name, Code) \
    void set##Name(bool on) { sendByte(Code, on); }
#define VEX_IMPL_SEND_Int(Name, Code) \
    void set##Name(int32_t v) { send(Code, v); }
#define VEX_IMPL_SEND_IntLive(Name, Code) VEX_IMPL_SEND_Int(Name, Code)

// The pool state record of poolState: flags (word 0) and five more words.
struct cs_PoolStateRecord {
    int32_t flags = 0;
    int32_t words[5] = {};
};

class cc_AcqFifo : public ccAcqFifoTypes, public ccAcqFifoDefs {
public:
    virtual ~cc_AcqFifo();
    cc_AcqFifo(const cc_AcqFifo&) = delete;
    cc_AcqFifo& operator=(const cc_AcqFifo&) = delete;

    // --- acquisition
    virtual bool start(int32_t ticket) = 0;
    virtual bool readyToPrepare(const void* portSpec) = 0;
    virtual bool query2() = 0;
    virtual bool query3() = 0;
    virtual bool isBusy() = 0;
    virtual bool query5() = 0;
    virtual bool query6() = 0;
    virtual int32_t pendingAcqs() = 0;
    virtual int32_t completedAcqs() = 0;
    virtual int32_t query9() = 0;
    // message receives the module's text (untouched when the module has no
    // way to prepare).
    virtual bool prepare(std::u16string* message, ccTimeout& timeout) = 0;
    virtual bool query11() = 0;
    virtual void flush() = 0;
    virtual ccPelBuffer<unsigned char> completeGrey8(CompleteArgs& args);
    virtual ccPelBuffer<unsigned short> complete16(CompleteArgs& args);
    virtual ccPelBuffer<ccPackedRGB16Pel> completeRGB16(CompleteArgs& args);
    virtual ccPelBuffer<ccPackedRGB32Pel> completeRGB32(CompleteArgs& args);
    virtual cc3PlanePelBuffer complete3Plane(CompleteArgs& args);
    virtual ccAcqImagePtrh completeAcq(CompleteArgs& args);
    virtual void passThrough1(int32_t code, void* data) = 0;
    virtual void passThrough2(int32_t code, void* data) = 0;
    virtual void passThrough3(int32_t code, void* data) = 0;
    virtual void passThrough4(int32_t code, void* data) = 0;
    virtual void passThrough5(int32_t code, void* data) = 0;
    // Sends the caller's record as it stands.
    virtual void setRaw(vexmod::cc_SettingRecord& record) = 0;
    virtual void exchangeRecord(vexmod::cc_SettingRecord& record) = 0;

    // --- callbacks
    virtual void setCompleteCallback(const ccCallbackPtrh& cb) = 0;
    virtual void setMovePartCallback(const ccCallbackPtrh& cb) = 0;
    virtual void setOverrunCallback(const ccCallbackPtrh& cb) = 0;
    virtual void setCompleteCallback(const ccAcqInfoCallbackPtrh& cb) = 0;
    virtual void setMovePartCallback(const ccAcqInfoCallbackPtrh& cb) = 0;
    virtual void setOverrunCallback(const ccAcqInfoCallbackPtrh& cb) = 0;

    // --- trigger
    virtual bool triggerEnabled() = 0;
    virtual void setTriggerEnabled(bool on) = 0;
    virtual void setTriggerModel(const ccTriggerModel& model) = 0;
    // Sends code 1008; returns the value sent.
    bool setTriggerLowToHigh(bool lowToHigh);
    virtual void setMaster(cc_AcqFifo* master) = 0;
    virtual bool canBeSlaveOf(cc_AcqFifo* other) = 0;

    // --- pools
    virtual void setPelRootPool(const ccPtrHandle<ccPelRootPool>& pool) = 0;
    virtual ccPtrHandle<ccPelRootPool> pelRootPool() = 0;
    // Clears the flags; sets flag 0x10 and word 5 to 3 when the module
    // reports a pool in use.
    virtual bool poolState(cs_PoolStateRecord& record) = 0;
    // Deletes a block the implementation handed out.
    virtual bool releaseBlock(void* block);

    // --- camera location (link cameras)
    virtual void setCameraLocation(ccCameraPort* port) = 0;
    virtual bool cameraLocationOk(ccCameraPort* port) = 0;

    // --- geometry and dedicated interfaces
    virtual void setLookupTable(const uint8_t* table, int32_t length, int32_t channel) = 0;
    virtual void setROI(const ccPelRect& rect) = 0;
    virtual bool isROIModeSupported(int32_t mode) = 0;
    virtual int32_t numCameraPorts() = 0;
    virtual int32_t numChannels() = 0;
    virtual int32_t lookupTableLength() = 0;
    virtual int32_t defaultSyncModel() = 0;
    virtual int32_t syncModelQuery() = 0;
    virtual double cameraChargeTransferInterval() = 0;
    virtual double cameraHorizontalAdjustment() = 0;
    virtual ccPelRect fullImageWindow() = 0;
    virtual void triggerFromEncoder(int32_t a, int32_t b) = 0;
    virtual void setStepsPerLine(int32_t steps, int32_t sixteenths) = 0;
    virtual int32_t numEncoderPorts() = 0;
    virtual int32_t encoderQuery() = 0;
    virtual int32_t encoderCount() = 0;
    virtual void resetEncoderCount() = 0;
    virtual void setCustomProperties(const std::u16string& text) = 0;
    // Notifications and fixed answers.
    virtual void notify54() {}
    virtual void notify120() {}
    virtual bool query62() { return false; }
    virtual bool query116() { return false; }
    virtual bool query110() { return true; }
    virtual bool query119() { return true; }

    // --- setting information and sample values
    virtual void fillSettingInfo(std::vector<cc_SettingInfo>& list) = 0;
    virtual const std::vector<int32_t>& sampleValues() = 0;
    // Whether the module offers a property group (1..33).
    virtual bool offersGroup(int32_t group) = 0;

    // --- property groups
    // Which groups the FIFO offers, answered from offersGroup and giving the
    // members of the set handed over by setProps (owned by this object).
    virtual ccAcqPropertyQuery* propertyQuery();
    // The set whose members the property query gives (null: none).
    virtual void setProps(ccAcqProps* props);

    // --- numbered settings
    // One record to the module. checked: return silently when the module
    // has no settings interface.
    virtual void sendSetting(int32_t code, int32_t index, double value, bool checked) = 0;
    // The module's value for a code, or fallback when it supplies none.
    virtual double readSetting(int32_t code, double fallback) = 0;

    void setContrast(double value, int32_t channel) { sendSetting(vexmod::kSetContrast, channel, value, false); }
    void setBrightness(double value, int32_t channel) { sendSetting(vexmod::kSetBrightness, channel, value, false); }
    void setCameraPort(int32_t port) { send(vexmod::kSetCameraPort, port); }
    // The scalar settings sent as one record each: from their rows in the
    // setting table (acq/module/setting_table.h).
    VEX_SCALAR_SETTINGS(VEX_IMPL_SCALAR_SEND)
    void setTimeout(double seconds) { send(vexmod::kSetTimeout, seconds); }
    void setSyncModel(int32_t model) { send(vexmod::kSetSyncModel, model); }
    void setROIMode(int32_t mode) { send(vexmod::kSetROIMode, mode); }
    void setAuxLightPort(int32_t port) { send(vexmod::kSetAuxLightPort, port); }
    void setClippingEnabled(bool on) { sendByte(vexmod::kSetClipping, on); }
    void setLowClip(uint8_t level) { sendByte(vexmod::kSetClipLow, level); }
    void setHighClip(uint8_t level) { sendByte(vexmod::kSetClipHigh, level); }
    void setAlphaEnabled(bool on) { sendByte(vexmod::kSetAlphaSwitch, on); }
    void setAlphaValue(int32_t value) { send(vexmod::kSetAlphaValue, value); }
    void setAlphaSecondSwitch(bool on) { sendByte(vexmod::kSetAlphaSecondSwitch, on); }
    void setCameraCalibration(uint8_t outlier, uint8_t parameter1, uint8_t parameter2, uint8_t rowColumn);
    void setReadoutDirection(bool horizontalReversed, bool verticalReversed);
    void setSample(int32_t x, int32_t y);
    void setCameraTest(bool on, int32_t pattern, bool second);
    void setTriggerFilter(double minWidth, double minPeriod, double delay, bool ignoreMissed);
    void setFirstPelOffset(int32_t offset) { send(vexmod::kSetFirstPelOffset, offset); }
    void setEncoderPort(int32_t port) { send(vexmod::kSetEncoderPort, port); }

    // Reads with the library's defaults when the module supplies no value.
    double contrast() { return readSetting(vexmod::kSetContrast, 0.5); }
    double brightness() { return readSetting(vexmod::kSetBrightness, 0.5); }
    bool cameraCalibrationAvailable() { return readSetting(vexmod::kSetCameraCalibrationAvailable, 0.0) != 0.0; }
    double exposure() { return readSetting(vexmod::kSetExposure, 0.00002); }

protected:
    cc_AcqFifo() = default;

private:
    cc_UnknownAcqPropertyQuery* query_ = nullptr; // created on first use, deleted with the FIFO
    void send(int32_t code, double value) { sendSetting(code, -1, value, true); }
    void sendByte(int32_t code, uint8_t value) { sendSetting(code, -1, static_cast<double>(value), true); }
};
