/*
 * Declares the acquisition failure classes, each a nested error type with a fixed code made by
 * CC_DECLARE_ERROR. Most property failure holders are generated by two macros that differ only in
 * whether a NoFrameGrabber failure is added. The rest are written out because their failure sets
 * fit neither macro.
 */
#pragma once
// Failures of acquisition (facility 0x09). The owners (ccAcqFifo, the
// properties, ...) derive from these Defs classes, so the failures read as
// ccAcqFifo::BadParams, ccExposureProp::BadParams and so on.
#include "std/except/exception.h"

class ccVideoFormatDefs {
public:
    CC_DECLARE_ERROR(NotSupported, ccException, 0x10000981);
    CC_DECLARE_ERROR(NotFound, ccException, 0x100009A8);
};

class ccAcqFifoDefs {
public:
    CC_DECLARE_ERROR(StartNotAllowed, ccException, 0x1000098E);
    CC_DECLARE_ERROR(InvalidMaster, ccException, 0x10000993);
    CC_DECLARE_ERROR(CouldNotCreate, ccException, 0x100009A3);
    CC_DECLARE_ERROR(BadParams, ccException, 0x100009C5);
};

class ccPelRootPoolDefs {
public:
    CC_DECLARE_ERROR(NotSupported, ccException, 0x1000098C);
    CC_DECLARE_ERROR(Outstanding, ccException, 0x1000098D);
};

class ccAcqImageDefs {
public:
    // NotSupported is built on the group declared here from ccExceptionWithString, so unlike its
    // neighbours built straight on ccException it carries a text.
    CC_DECLARE_ERROR_GROUP(ccExceptionWithString);
    CC_DECLARE_ERROR(NotSupported, Errors, 0x100009D0);
};

class ccTriggerModelDefs {
public:
    CC_DECLARE_ERROR(BadParams, ccException, 0x100009AF);
};

class ccCustomPropertyBagDefs {
public:
    CC_DECLARE_ERROR(BadParams, ccException, 0x100009BA);
};

// Property failures: BadParams, and NoFrameGrabber where the property needs
// a frame grabber that offers it.
#define CC_PROP_ERRORS_1(Prop, BadCode)                      \
    class Prop##Defs {                                        \
    public:                                                   \
        CC_DECLARE_ERROR(BadParams, ccException, BadCode);    \
    }
// Same as CC_PROP_ERRORS_1 plus NoFrameGrabber. Both take the property name and paste Defs onto
// it, e.g. ccRoiProp becomes class ccRoiPropDefs with BadParams 0x10000991 and NoFrameGrabber
// 0x10000994.
#define CC_PROP_ERRORS_2(Prop, BadCode, NoFgCode)                  \
    class Prop##Defs {                                              \
    public:                                                         \
        CC_DECLARE_ERROR(BadParams, ccException, BadCode);          \
        CC_DECLARE_ERROR(NoFrameGrabber, ccException, NoFgCode);    \
    }

CC_PROP_ERRORS_2(ccCameraPortProp, 0x10000982, 0x10000983);
CC_PROP_ERRORS_1(ccContrastBrightnessProp, 0x10000984);
CC_PROP_ERRORS_1(ccExposureProp, 0x10000985);
CC_PROP_ERRORS_1(ccTimeoutProp, 0x10000986);
CC_PROP_ERRORS_1(ccStrobeProp, 0x10000987);
CC_PROP_ERRORS_1(ccTriggerProp, 0x10000988);
CC_PROP_ERRORS_2(ccCtiProp, 0x10000990, 0x10000992);
CC_PROP_ERRORS_2(ccRoiProp, 0x10000991, 0x10000994);
CC_PROP_ERRORS_2(ccHorizAdjustProp, 0x1000099A, 0x1000099B);
CC_PROP_ERRORS_1(ccFirstPelOffsetProp, 0x100009A5);
CC_PROP_ERRORS_2(ccEncoderProp, 0x100009A6, 0x100009A7);
CC_PROP_ERRORS_1(ccDigitalCameraControlProp, 0x100009A9);
CC_PROP_ERRORS_1(ccStrobeDelayProp, 0x100009AA);
CC_PROP_ERRORS_1(ccTriggerFilterProp, 0x100009AD);
CC_PROP_ERRORS_1(ccCameraLocationProp, 0x100009AE);
CC_PROP_ERRORS_1(cc8BitInputLutProp, 0x100009B9);
CC_PROP_ERRORS_1(ccCdcCameraCalibrationProp, 0x100009C2);
CC_PROP_ERRORS_1(ccPelRootPoolProp, 0x100009C3);
CC_PROP_ERRORS_1(ccCameraBandwidthProp, 0x100009C4);

// Written out because it has NoFrameGrabber but no BadParams, which neither macro produces.
class ccSyncPropDefs {
public:
    CC_DECLARE_ERROR(NoFrameGrabber, ccException, 0x10000995);
};

// Written out because its second failure is NotSupported, not NoFrameGrabber.
class ccLightPropDefs {
public:
    CC_DECLARE_ERROR(BadParams, ccException, 0x10000996);
    CC_DECLARE_ERROR(NotSupported, ccException, 0x100009A4);
};
