#pragma once
// The acquisition property set of a FIFO and its members. Every member keeps
// its values, checks each new value, passes it on to the FIFO implementation
// when it is bound to one, and only then stores it: a value the
// implementation refuses leaves the member as it was. The persistent members
// derive virtually from ccPersistent, so the set, which derives from all of
// them, is one persistent object with one ccPersistent part.
//
// Member operations have distinct names, so a client reaches them directly
// on the set. bind() is per member; the set's own bind() binds them all.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "acq/fifo/callback_wrap.h"
#include "acq/fifo/trigger_prop.h"
#include "std/except/acq_errors.h"
#include "std/handle/ptr_handle.h"
#include "std/pelbuf/pel_rect.h"
#include "std/pelbuf/pel_root_pool.h"
#include "std/persist/persistent.h"

class cc_AcqFifo;
class ccAcqPropertyQuery;

// What every member holds: the implementation it is bound to (null: none).
// Member is the member class itself, so that each member of the set has a
// part of its own.
template <class Member>
class ccBoundMember {
public:
    void bind(cc_AcqFifo* impl) noexcept { impl_ = impl; }

protected:
    // The bound implementation; the member's NoFrameGrabber when unbound.
    cc_AcqFifo& bound() const {
        if (!impl_) throw typename Member::NoFrameGrabber();
        return *impl_;
    }
    cc_AcqFifo* impl_ = nullptr;
};

// Every persistent member: its newest archive version; archive() writes or
// reads the member alone (its level, the ccPersistent part, the fields);
// archiveFields() the fields of one version, as the set archives them after
// the member's version byte.
#define VEX_PROP_ARCHIVE(newest)                                 \
    static constexpr uint8_t kArchiveVersion = newest;           \
    void archive(ccArchive& ar) override;                        \
    void archiveFields(ccArchive& ar, uint8_t version);

class ccCameraPort;

// The error declarations of a member that raises none of its own.
template <class Member>
class ccNoPropErrors {};

// A member of one value: set() checks it (the member's BadParams), sends it
// to the bound implementation and keeps it; archived as that one field.
// Extra: further declarations of the member.
#define VEX_ONE_VALUE_PROP(Class, Errors, Type, Get, Set, Default, Version, Extra)                   \
    class Class : public virtual ccPersistent, public Errors, public ccBoundMember<Class> {          \
    public:                                                                                          \
        void Set(Type value);                                                                        \
        Type Get() const noexcept { return value_; }                                                 \
        Extra VEX_PROP_ARCHIVE(Version)                                                              \
                                                                                                     \
    private:                                                                                         \
        Type value_ = Default;                                                                       \
    }

// ---------------------------------------------------------------- timing

class ccExposureProp : public virtual ccPersistent, public ccExposurePropDefs, public ccBoundMember<ccExposureProp> {
public:
    static constexpr double kDefault = 0.00002;
    // Binding replaces the stored exposure by the implementation's.
    void bind(cc_AcqFifo* impl);
    // Seconds; negative: BadParams.
    void setExposure(double seconds);
    double exposure() const noexcept { return exposure_; }
    VEX_PROP_ARCHIVE(0)

private:
    double exposure_ = kDefault;
};

// Seconds, sent as they are.
VEX_ONE_VALUE_PROP(ccSettlingTimeProp, ccNoPropErrors<ccSettlingTimeProp>, double,
                   settlingTime, setSettlingTime, 0, 0, );

// Seconds (HUGE_VAL: wait for ever); negative: BadParams.
VEX_ONE_VALUE_PROP(ccTimeoutProp, ccTimeoutPropDefs, double, timeout, setTimeout, HUGE_VAL, 0, );

class ccStrobeProp : public virtual ccPersistent, public ccStrobePropDefs, public ccBoundMember<ccStrobeProp> {
public:
    void setStrobeEnabled(bool on);
    bool strobeEnabled() const noexcept { return enabled_; }
    // Seconds; negative, or above the maximum the bound implementation
    // publishes for the pulse duration: BadParams.
    void setStrobePulseDuration(double seconds);
    double strobePulseDuration() const noexcept { return duration_; }
    // Nonzero: the pulse is active high.
    void setStrobePolarity(int32_t high);
    int32_t strobePolarity() const noexcept { return polarity_; }
    VEX_PROP_ARCHIVE(0)

private:
    bool enabled_ = false;
    double duration_ = 0.00002;
    int32_t polarity_ = 1;
};

// Seconds; outside the range the bound implementation publishes: BadParams.
// Version 0 held a count of microseconds.
VEX_ONE_VALUE_PROP(ccStrobeDelayProp, ccStrobeDelayPropDefs, double, strobeDelay, setStrobeDelay, 0, 1, );

class ccTriggerFilterProp : public virtual ccPersistent,
                            public ccTriggerFilterPropDefs,
                            public ccBoundMember<ccTriggerFilterProp> {
public:
    // The limits, in seconds.
    static const double kMinWidthLow, kMinWidthHigh, kMinPeriodHigh, kDelayHigh;

    void setMinTriggerWidth(double seconds);
    double minTriggerWidth() const noexcept { return width_; }
    void setMinTriggerPeriod(double seconds);
    double minTriggerPeriod() const noexcept { return period_; }
    // Above the maximum the bound implementation publishes for the delay
    // (when it publishes one), else above kDelayHigh: BadParams.
    void setTriggerDelay(double seconds);
    double triggerDelay() const noexcept { return delay_; }
    void setIgnoreMissedTrigger(bool on);
    bool ignoreMissedTrigger() const noexcept { return ignoreMissed_; }
    VEX_PROP_ARCHIVE(1)

private:
    void push(double width, double period, double delay, bool ignore);
    double width_ = 0.000005;
    double period_ = 0;
    double delay_ = 0;
    bool ignoreMissed_ = true;
};

// A fraction 0 ... 1.
VEX_ONE_VALUE_PROP(ccCameraBandwidthProp, ccCameraBandwidthPropDefs, double,
                   cameraBandwidth, setCameraBandwidth, 1.0, 0, );

class ccDigitalCameraControlProp : public virtual ccPersistent,
                                   public ccDigitalCameraControlPropDefs,
                                   public ccBoundMember<ccDigitalCameraControlProp> {
public:
    // Nonzero selects the high gain.
    void setHighGainMode(int32_t mode);
    int32_t highGainMode() const noexcept { return mode_; }
    // 5 ... 40.
    void setMasterClockFrequency(double value);
    double masterClockFrequency() const noexcept { return clock_; }
    VEX_PROP_ARCHIVE(0)

private:
    int32_t mode_ = 0;
    double clock_ = 32.0;
};

// ---------------------------------------------------------------- geometry

class ccRoiProp : public virtual ccPersistent, public ccRoiPropDefs, public ccBoundMember<ccRoiProp> {
public:
    // Binding a member that holds no region yet (the default) takes the
    // camera's full window, so that pushing it later (a restored archive)
    // never narrows the image to nothing.
    void bind(cc_AcqFifo* impl) noexcept;
    // right < left, bottom < top or a negative corner: BadParams.
    void setRoi(const ccPelRect& rect);
    const ccPelRect& roi() const noexcept { return roi_; }
    // A mode the implementation does not accept (unbound: any but 0): BadParams.
    void setRoiMode(int32_t mode);
    int32_t roiMode() const noexcept { return mode_; }
    // The camera's full window (NoFrameGrabber when unbound).
    ccPelRect fullImageWindow() const;
    VEX_PROP_ARCHIVE(1)

private:
    ccPelRect roi_;
    int32_t mode_ = 0;
};

// Flags; bit 0x80 set: BadParams.
VEX_ONE_VALUE_PROP(ccFirstPelOffsetProp, ccFirstPelOffsetPropDefs, int32_t,
                   firstPelOffset, setFirstPelOffset, 0, 0, );

class ccEncoderControlProp : public virtual ccPersistent, public ccBoundMember<ccEncoderControlProp> {
public:
    void setResetCounterOnHardwareTrigger(bool on);
    bool resetCounterOnHardwareTrigger() const noexcept { return reset_ != 0; }
    VEX_PROP_ARCHIVE(0)

private:
    uint8_t reset_ = 0;
};

class ccEncoderProp : public virtual ccPersistent, public ccEncoderPropDefs, public ccBoundMember<ccEncoderProp> {
public:
    void setTestEncoderEnabled(bool on);
    bool testEncoderEnabled() const noexcept { return testEnabled_ != 0; }
    void setTestEncoderDirectionPositive(bool on);
    bool testEncoderDirectionPositive() const noexcept { return testPositive_ != 0; }
    // Both halves go to the implementation together.
    void setTriggerFromEncoder(uint8_t a, uint8_t b);
    uint8_t triggerFromEncoderA() const noexcept { return triggerA_; }
    uint8_t triggerFromEncoderB() const noexcept { return triggerB_; }
    bool triggerFromEncoder() const noexcept { return (triggerA_ | triggerB_) != 0; }
    // steps 1 ... 4095, sixteenths 0 ... 15.
    void setStepsPerLine(int32_t steps, int32_t sixteenths = 0);
    int32_t stepsPerLine() const noexcept { return steps_; }
    int32_t stepsPerLineSixteenths() const noexcept { return sixteenths_; }
    // Not below 0 nor (bound, ports reported) below the port count.
    void setEncoderPort(int32_t port);
    int32_t encoderPort() const noexcept { return port_; }
    void setEncoderOffset(int32_t offset);
    int32_t encoderOffset() const noexcept { return offset_; }
    void setAcquireDirectionPositive(bool on);
    bool acquireDirectionPositive() const noexcept { return acquirePositive_ != 0; }
    void setUseSingleChannel(bool on);
    bool useSingleChannel() const noexcept { return singleChannel_ != 0; }
    void setEncoderResolution(int32_t value);
    int32_t encoderResolution() const noexcept { return resolution_; }
    // The resolution as one of its choices 0, 1, 2 (any other value: 0).
    int32_t encoderResolutionChoice() const noexcept {
        return (resolution_ == 1 || resolution_ == 2) ? resolution_ : 0;
    }
    // At most 0xFFFF as an unsigned count.
    void setStartAcqOnEncoderCount(int32_t count);
    int32_t startAcqOnEncoderCount() const noexcept { return startCount_; }
    void setIgnoreBackwardsMotionBetweenAcquires(bool on);
    bool ignoreBackwardsMotionBetweenAcquires() const noexcept { return ignoreBackwards_ != 0; }
    void setIgnoreTooFastEncoder(bool on);
    bool ignoreTooFastEncoder() const noexcept { return ignoreTooFast_ != 0; }
    // Hardware readings (NoFrameGrabber when unbound).
    int32_t numEncoderPorts() const;
    int32_t encoderCount() const;
    void resetEncoderCount();
    VEX_PROP_ARCHIVE(5)

private:
    uint8_t testEnabled_ = 0, testPositive_ = 1, triggerA_ = 0, triggerB_ = 0;
    int32_t steps_ = 3, sixteenths_ = 0, port_ = 0, offset_ = 0;
    uint8_t acquirePositive_ = 1, singleChannel_ = 0;
    int32_t resolution_ = 0, startCount_ = 0;
    uint8_t ignoreBackwards_ = 0, ignoreTooFast_ = 1;
};

class ccSampleProp : public virtual ccPersistent, public ccBoundMember<ccSampleProp> {
public:
    void setSampleX(int32_t x);
    int32_t sampleX() const noexcept { return x_; }
    void setSampleY(int32_t y);
    int32_t sampleY() const noexcept { return y_; }
    VEX_PROP_ARCHIVE(0)

private:
    void push(int32_t x, int32_t y);
    int32_t x_ = 1, y_ = 1;
};

class ccReadoutDirectionProp : public virtual ccPersistent, public ccBoundMember<ccReadoutDirectionProp> {
public:
    void setHorizontalReadoutReversed(bool on);
    bool horizontalReadoutReversed() const noexcept { return horizontal_; }
    void setVerticalReadoutReversed(bool on);
    bool verticalReadoutReversed() const noexcept { return vertical_; }
    VEX_PROP_ARCHIVE(0)

private:
    void push(bool horizontal, bool vertical);
    bool horizontal_ = false, vertical_ = false;
};

class ccCameraPortProp : public virtual ccPersistent,
                         public ccCameraPortPropDefs,
                         public ccBoundMember<ccCameraPortProp> {
public:
    // Negative, or (bound) not below the port count: BadParams.
    void setCameraPort(int32_t port);
    int32_t cameraPort() const noexcept { return port_; }
    // NoFrameGrabber when unbound.
    int32_t numCameraPorts() const;
    VEX_PROP_ARCHIVE(0)

private:
    int32_t port_ = 0;
};

// Not persistent: a location names a live camera.
class ccCameraLocationProp : public ccCameraLocationPropDefs, public ccBoundMember<ccCameraLocationProp> {
public:
    // Bound: a location the implementation refuses is BadParams; null clears.
    void setCameraLocation(ccCameraPort* location);
    ccCameraPort* cameraLocation() const noexcept { return location_; }

private:
    ccCameraPort* location_ = nullptr;
};

// ---------------------------------------------------------------- signal

class ccContrastBrightnessProp : public virtual ccPersistent,
                                 public ccContrastBrightnessPropDefs,
                                 public ccBoundMember<ccContrastBrightnessProp> {
public:
    ccContrastBrightnessProp();
    // Binding reads the channel count and the current values.
    void bind(cc_AcqFifo* impl);
    // Not positive: BadParams. New channels take 0.5.
    void setNumContrastChannels(int32_t count);
    int32_t numContrastChannels() const noexcept { return static_cast<int32_t>(contrast_.size()); }
    // channel -1: every channel.
    void setContrast(double value, int32_t channel = -1);
    double contrast(int32_t channel = 0) const;
    void setBrightness(double value, int32_t channel = -1);
    double brightness(int32_t channel = 0) const;
    VEX_PROP_ARCHIVE(2)

private:
    void checkChannel(int32_t channel) const;
    // One channel's value, or every channel's (-1), sent, then kept.
    void setChannels(std::vector<double>& kept, void (cc_AcqFifo::*send)(double, int32_t), double value,
                     int32_t channel);
    double channelValue(const std::vector<double>& kept, int32_t channel) const;
    std::vector<double> contrast_, brightness_;
};

class cc8BitInputLutProp : public virtual ccPersistent,
                           public cc8BitInputLutPropDefs,
                           public ccBoundMember<cc8BitInputLutProp> {
public:
    cc8BitInputLutProp();
    // Binding reads the entry and table counts (and resets the tables).
    void bind(cc_AcqFifo* impl);
    // entries 0 or at least 256, tables at least 1; bound: both must match
    // the implementation. The tables become identity ramps.
    void setLutSize(int32_t entries, int32_t tables);
    int32_t lutEntries() const noexcept { return entries_; }
    int32_t lutTables() const noexcept { return tables_; }
    // A source no longer than the entry count; a shorter one is stretched
    // (each byte repeated entries / length times, the rest takes the last
    // byte). index -1: every table.
    void setLut(const std::vector<uint8_t>& source, int32_t index = -1);
    const std::vector<uint8_t>& lut(int32_t index = 0) const;
    VEX_PROP_ARCHIVE(2)

private:
    void checkIndex(int32_t index) const;
    void push(const std::vector<uint8_t>& table, int32_t index);
    void resetTables();
    int32_t entries_ = 256, tables_ = 1;
    std::vector<std::vector<uint8_t>> luts_; // none when entries_ is 0
};

// Not negative. cameraChargeTransferInterval: the camera's value
// (NoFrameGrabber when unbound).
VEX_ONE_VALUE_PROP(ccCtiProp, ccCtiPropDefs, double,
                   chargeTransferInterval, setChargeTransferInterval, 0, 0,
                   double cameraChargeTransferInterval() const;);

// Not negative. cameraHorizontalAdjustment: the camera's value
// (NoFrameGrabber when unbound).
VEX_ONE_VALUE_PROP(ccHorizAdjustProp, ccHorizAdjustPropDefs, double,
                   horizontalAdjustment, setHorizontalAdjustment, 0, 0, double cameraHorizontalAdjustment() const;);

// A built-in sync model.
struct ccSyncModelDesc {
    int32_t id;
    const char16_t* name;
    uint32_t archiveCode;
};

class ccSyncProp : public virtual ccPersistent, public ccSyncPropDefs, public ccBoundMember<ccSyncProp> {
public:
    // The fourteen built-in descriptors, "Default" first.
    static const ccSyncModelDesc* builtIn(size_t i);
    static constexpr size_t kBuiltInCount = 14;
    static const ccSyncModelDesc* defaultModel() { return builtIn(0); }
    // Unknown codes give "Default".
    static const ccSyncModelDesc* byArchiveCode(uint32_t code);
    // A descriptor's archive code; 1 for a descriptor not in the table.
    static uint32_t archiveCodeOf(const ccSyncModelDesc* desc);

    // null selects "Default", which the implementation replaces by the
    // module's default model.
    void setSyncModel(const ccSyncModelDesc* desc);
    const ccSyncModelDesc* syncModel() const noexcept { return model_; }
    // The module's model now (NoFrameGrabber when unbound).
    const ccSyncModelDesc* currentSyncModel() const;
    VEX_PROP_ARCHIVE(1)

private:
    const ccSyncModelDesc* model_ = builtIn(0);
};

// The mode, sent as it is.
VEX_ONE_VALUE_PROP(ccOffsetClampProp, ccNoPropErrors<ccOffsetClampProp>, int32_t,
                   offsetClampMode, setOffsetClampMode, 0, 0, );

class ccClippingProp : public virtual ccPersistent, public ccBoundMember<ccClippingProp> {
public:
    void setClippingEnabled(bool on);
    bool clippingEnabled() const noexcept { return enabled_ != 0; }
    void setLowClip(uint8_t level);
    uint8_t lowClip() const noexcept { return low_; }
    void setHighClip(uint8_t level);
    uint8_t highClip() const noexcept { return high_; }
    VEX_PROP_ARCHIVE(0)

private:
    uint8_t enabled_ = 1, low_ = 15, high_ = 240;
};

class ccAlphaColorProp : public virtual ccPersistent, public ccBoundMember<ccAlphaColorProp> {
public:
    void setAlphaEnabled(bool on);
    bool alphaEnabled() const noexcept { return enabled_ != 0; }
    void setAlphaValue(int32_t value);
    int32_t alphaValue() const noexcept { return value_; }
    void setAlphaSecondSwitch(bool on);
    bool alphaSecondSwitch() const noexcept { return second_ != 0; }
    VEX_PROP_ARCHIVE(1)

private:
    uint8_t enabled_ = 0;
    int32_t value_ = 9;
    uint8_t second_ = 0;
};

class ccCameraTestProp : public virtual ccPersistent, public ccBoundMember<ccCameraTestProp> {
public:
    void setCameraTestEnabled(bool on);
    bool cameraTestEnabled() const noexcept { return on_ != 0; }
    void setCameraTestPattern(int32_t pattern);
    int32_t cameraTestPattern() const noexcept { return pattern_; }
    void setCameraTestSecondSwitch(bool on);
    bool cameraTestSecondSwitch() const noexcept { return second_ != 0; }
    VEX_PROP_ARCHIVE(0)

private:
    void push(uint8_t on, int32_t pattern, uint8_t second);
    uint8_t on_ = 0;
    int32_t pattern_ = 0;
    uint8_t second_ = 0;
};

class ccCdcCameraCalibrationProp : public virtual ccPersistent,
                                   public ccCdcCameraCalibrationPropDefs,
                                   public ccBoundMember<ccCdcCameraCalibrationProp> {
public:
    // Binding takes the outlier switch from the camera's calibration availability.
    void bind(cc_AcqFifo* impl);
    void setOutlierPixelCorrectionEnabled(bool on);
    bool outlierPixelCorrectionEnabled() const noexcept { return outlier_ != 0; }
    void setRowColumnCalibrationEnabled(bool on);
    bool rowColumnCalibrationEnabled() const noexcept { return rowColumn_ != 0; }
    // Changed only through an archive.
    uint8_t calibrationParameter1() const noexcept { return parameter1_; }
    uint8_t calibrationParameter2() const noexcept { return parameter2_; }
    VEX_PROP_ARCHIVE(0)

private:
    void push(uint8_t outlier, uint8_t p1, uint8_t p2, uint8_t rowColumn);
    uint8_t outlier_ = 0, parameter1_ = 85, parameter2_ = 25, rowColumn_ = 1;
};

// ---------------------------------------------------------------- others

class ccLightProp : public virtual ccPersistent, public ccLightPropDefs, public ccBoundMember<ccLightProp> {
public:
    using LightCallbackPtrh = ccCallback1Ptrh<const void*>;

    void setLightEnabled(int32_t on);
    int32_t lightEnabled() const noexcept { return enabled_; }
    // Ratios and powers 0 ... 1, the delay (seconds) not negative: BadParams.
    void setLightBrightFieldPowerRatio(double v);
    double lightBrightFieldPowerRatio() const noexcept { return ratio_; }
    void setLightPower(double v);
    double lightPower() const noexcept { return power_; }
    void setLightDelay(double seconds);
    double lightDelay() const noexcept { return delay_; }
    void setAuxLightPort(int32_t port);
    int32_t auxLightPort() const noexcept { return auxPort_; }
    void setAuxLightBrightFieldPowerRatio(double v);
    double auxLightBrightFieldPowerRatio() const noexcept { return auxRatio_; }
    void setAuxLightPower(double v);
    double auxLightPower() const noexcept { return auxPower_; }
    // Held for the client; nothing calls it here.
    void setLightCallback(const LightCallbackPtrh& cb) { callback_ = cb; }
    const LightCallbackPtrh& lightCallback() const noexcept { return callback_; }
    VEX_PROP_ARCHIVE(0)

private:
    int32_t enabled_ = 0;
    double ratio_ = 0, power_ = 0, delay_ = 0.03;
    int32_t auxPort_ = -1;
    double auxRatio_ = 0, auxPower_ = 0;
    LightCallbackPtrh callback_;
};

// The three callback members: a handle each, registered with the
// implementation. Their archive level carries no fields (a callback is
// live client code).
#define VEX_CALLBACK_PROP(Class, Name, Setter)                            \
    class Class : public virtual ccPersistent, public ccBoundMember<Class> { \
    public:                                                               \
        void Setter(const ccAcqInfoCallbackPtrh& cb);                     \
        const ccAcqInfoCallbackPtrh& Name() const noexcept { return cb_; } \
        VEX_PROP_ARCHIVE(0)                                               \
                                                                          \
    private:                                                              \
        ccAcqInfoCallbackPtrh cb_;                                        \
    }
VEX_CALLBACK_PROP(ccCompleteCallbackProp, completeCallback, setCompleteCallback);
VEX_CALLBACK_PROP(ccOverrunCallbackProp, overrunCallback, setOverrunCallback);
VEX_CALLBACK_PROP(ccMovePartCallbackProp, movePartCallback, setMovePartCallback);
#undef VEX_CALLBACK_PROP

// Not persistent: a pool is live memory.
class ccPelRootPoolProp : public ccPelRootPoolPropDefs, public ccBoundMember<ccPelRootPoolProp> {
public:
    // Binding reads the implementation's pool.
    void bind(cc_AcqFifo* impl);
    // A null pool, or one the implementation refuses: BadParams.
    void setPelRootPool(const ccPtrHandle<ccPelRootPool>& pool);
    const ccPtrHandle<ccPelRootPool>& pelRootPool() const noexcept { return pool_; }

private:
    ccPtrHandle<ccPelRootPool> pool_;
};

// (name, value) text pairs for the module. An entry with an empty value is
// a command.
class ccCustomPropertyBag : public ccCustomPropertyBagDefs {
public:
    struct Entry {
        std::u16string name, value;
        bool command = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // Parses the text form (keyword, tab, name [, tab, value], line feed;
    // ended by a lone carriage return). store is called with each entry as
    // it is stored; a malformed text throws BadParams, keeping the entries
    // before the fault. An empty text gives an empty bag.
    template <class Store>
    void parse(const std::u16string& text, Store&& store);
    void clear() noexcept { entries_.clear(); }
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // The text form of the bag, which parse() reads back.
    std::u16string text() const;
    static std::u16string entryText(const Entry& e);

private:
    std::vector<Entry> entries_;
};

class ccCustomProp : public virtual ccPersistent, public ccBoundMember<ccCustomProp> {
public:
    // The implementation and its property query.
    void bind(cc_AcqFifo* impl, ccAcqPropertyQuery* query) noexcept {
        impl_ = impl;
        query_ = query;
    }
    // Each entry goes to the implementation as it is stored (as a text of
    // that one entry). ccCustomPropertyBag::BadParams on a malformed text.
    void setCustomProperties(const std::u16string& text);
    std::u16string customProperties() const { return bag_.text(); }
    const ccCustomPropertyBag& customPropertyBag() const noexcept { return bag_; }
    ccAcqPropertyQuery* customPropertyQuery() const noexcept { return query_; }
    // Alone, the member writes its text form.
    VEX_PROP_ARCHIVE(0)

private:
    ccAcqPropertyQuery* query_ = nullptr;
    ccCustomPropertyBag bag_;
};

// ---------------------------------------------------------------- the set

class ccAcqProps : public ccTriggerProp,
                   public ccTriggerFilterProp,
                   public ccStrobeProp,
                   public ccStrobeDelayProp,
                   public ccExposureProp,
                   public ccSettlingTimeProp,
                   public ccTimeoutProp,
                   public ccCameraPortProp,
                   public ccCameraLocationProp,
                   public ccMovePartCallbackProp,
                   public ccOverrunCallbackProp,
                   public ccCompleteCallbackProp,
                   public ccPelRootPoolProp,
                   public ccCtiProp,
                   public ccHorizAdjustProp,
                   public ccRoiProp,
                   public ccSyncProp,
                   public ccLightProp,
                   public cc8BitInputLutProp,
                   public ccContrastBrightnessProp,
                   public ccFirstPelOffsetProp,
                   public ccEncoderControlProp,
                   public ccEncoderProp,
                   public ccClippingProp,
                   public ccOffsetClampProp,
                   public ccAlphaColorProp,
                   public ccDigitalCameraControlProp,
                   public ccCameraTestProp,
                   public ccSampleProp,
                   public ccReadoutDirectionProp,
                   public ccCdcCameraCalibrationProp,
                   public ccCameraBandwidthProp,
                   public ccCustomProp {
public:
    static constexpr uint8_t kVersion = 4;
    ccAcqProps();
    ~ccAcqProps() override;

    // Binds every member (null unbinds); bound members take the
    // implementation's current values where they read them. The custom
    // member receives the implementation's property query.
    void bind(cc_AcqFifo* impl);
    cc_AcqFifo* boundImplementation() const noexcept { return impl_; }
    void archive(ccArchive& ar) override;

protected:
    // The members in the set's archive order, up to the stored version.
    void archiveMembers(ccArchive& ar, uint8_t version);
    // The eight members of the analog group, in order (the set's version 1
    // group starts with them; the analog set's version 0 kept them again).
    void archiveAnalogMembers(ccArchive& ar);

private:
    cc_AcqFifo* impl_ = nullptr;
};

class ccAnalogAcqProps : public ccAcqProps {
public:
    static constexpr uint8_t kVersion = 1;
    void archive(ccArchive& ar) override;
};

template <class Store>
void ccCustomPropertyBag::parse(const std::u16string& text, Store&& store) {
    entries_.clear();
    if (text.empty()) return;
    size_t pos = 0;
    // The next token up to one of the separators; false when none is left.
    auto token = [&](std::u16string& out, const char16_t* separators) {
        if (pos >= text.size()) return false;
        const size_t end = text.find_first_of(separators, pos);
        const size_t stop = end == std::u16string::npos ? text.size() : end;
        out.assign(text, pos, stop - pos);
        pos = end == std::u16string::npos ? text.size() : end + 1;
        return true;
    };
    std::u16string keyword;
    bool first = true;
    for (;;) {
        if (!token(keyword, first ? u"\t\n" : u"\t")) throw BadParams();
        first = false;
        if (keyword == u"\r") return;
        Entry e;
        if (keyword == u"Command") {
            if (!token(e.name, u"\n")) throw BadParams();
            e.command = true;
        } else if (keyword == u"Write") {
            if (!token(e.name, u"\t") || !token(e.value, u"\n")) throw BadParams();
        } else {
            throw BadParams();
        }
        entries_.push_back(e);
        store(entries_.back());
    }
}
