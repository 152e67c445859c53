#pragma once
// ccAcqPropertyQuery: through it a FIFO implementation tells which optional
// property groups it offers. Each group has a presence question (the member,
// or null when the group is not offered) and a give operation (the member;
// std::bad_cast when the group is not offered). The base offers nothing.
// cc_UnknownAcqPropertyQuery answers from the implementation's module and
// gives the members of the set handed to it.
#include <cstdint>
#include <typeinfo>

class ccAcqProps;
class cc_AcqFifo;

// The groups in interface order: (member class, operation stem, group number).
#define VEX_ACQ_PROPERTY_GROUPS(X)                              \
    X(ccTriggerProp, TriggerProp, 1)                            \
    X(ccTriggerFilterProp, TriggerFilterProp, 25)               \
    X(ccStrobeProp, StrobeProp, 2)                              \
    X(ccStrobeDelayProp, StrobeDelayProp, 3)                    \
    X(ccExposureProp, ExposureProp, 4)                          \
    X(ccSettlingTimeProp, SettlingTimeProp, 5)                  \
    X(ccTimeoutProp, TimeoutProp, 6)                            \
    X(ccCameraPortProp, CameraPortProp, 7)                      \
    X(ccCameraLocationProp, CameraLocationProp, 32)             \
    X(ccMovePartCallbackProp, MovePartCallbackProp, 8)          \
    X(ccOverrunCallbackProp, OverrunCallbackProp, 9)            \
    X(ccCompleteCallbackProp, CompleteCallbackProp, 10)         \
    X(ccPelRootPoolProp, PelRootPoolProp, 11)                   \
    X(ccCtiProp, CtiProp, 12)                                   \
    X(ccHorizAdjustProp, HorizAdjustProp, 13)                   \
    X(ccRoiProp, RoiProp, 14)                                   \
    X(ccSyncProp, SyncProp, 15)                                 \
    X(ccLightProp, LightProp, 16)                               \
    X(cc8BitInputLutProp, 8BitInputLutProp, 17)                 \
    X(ccContrastBrightnessProp, ContrastBrightnessProp, 18)     \
    X(ccFirstPelOffsetProp, FirstPelOffsetProp, 19)             \
    X(ccEncoderControlProp, EncoderControlProp, 20)             \
    X(ccEncoderProp, EncoderProp, 21)                           \
    X(ccClippingProp, ClippingProp, 22)                         \
    X(ccOffsetClampProp, OffsetClampProp, 26)                   \
    X(ccAlphaColorProp, AlphaColorProp, 23)                     \
    X(ccDigitalCameraControlProp, DigitalCameraControlProp, 24) \
    X(ccSampleProp, SampleProp, 28)                             \
    X(ccReadoutDirectionProp, ReadoutDirectionProp, 29)         \
    X(ccCameraTestProp, CameraTestProp, 27)                     \
    X(ccCdcCameraCalibrationProp, CdcCameraCalibrationProp, 30) \
    X(ccCameraBandwidthProp, CameraBandwidthProp, 31)           \
    X(ccCustomProp, CustomProp, 33)

#define VEX_DECLARE_CLASS(Class, Stem, Group) class Class;
VEX_ACQ_PROPERTY_GROUPS(VEX_DECLARE_CLASS)
#undef VEX_DECLARE_CLASS

// What a give operation throws for a group that is not offered.
class cc_BadPropertyCast : public std::bad_cast {
public:
    const char* what() const noexcept override { return "bad cast"; }
};

class ccAcqPropertyQuery {
public:
    virtual ~ccAcqPropertyQuery();
#define VEX_DECLARE_PAIR(Class, Stem, Group)      \
    virtual Class* has##Stem();                   \
    virtual Class* get##Stem();
    VEX_ACQ_PROPERTY_GROUPS(VEX_DECLARE_PAIR)
#undef VEX_DECLARE_PAIR
    // Two questions of the setting table's rows: every FIFO holds its
    // trigger switch (the set's trigger member); the line-scan settings come
    // with either encoder group.
    bool hasTriggerSwitch() noexcept { return true; }
    bool hasLineScanProps() { return hasEncoderControlProp() != nullptr || hasEncoderProp() != nullptr; }
};

class cc_UnknownAcqPropertyQuery final : public ccAcqPropertyQuery {
public:
    explicit cc_UnknownAcqPropertyQuery(cc_AcqFifo& impl) noexcept : impl_(impl) {}
    // The set whose members the answers give (null: none held).
    void setProps(ccAcqProps* props) noexcept { props_ = props; }
    ccAcqProps* props() const noexcept { return props_; }
#define VEX_DECLARE_PAIR(Class, Stem, Group) \
    Class* has##Stem() override;             \
    Class* get##Stem() override;
    VEX_ACQ_PROPERTY_GROUPS(VEX_DECLARE_PAIR)
#undef VEX_DECLARE_PAIR

private:
    cc_AcqFifo& impl_;
    ccAcqProps* props_ = nullptr;
};
