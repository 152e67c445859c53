#pragma once
// Failures of boards and accelerators (facility 0x2C) and of discrete I/O
// (facility 0x3A). Board failures carry a message text and a system error
// number; most of them are sent by the acquisition module.
#include "std/except/exception.h"

// The common layout of board and accelerator failures.
class cc_BoardErrorBase : public ccException {
public:
    cc_BoardErrorBase() = default;
    explicit cc_BoardErrorBase(std::u16string text, int32_t lastError = 0)
        : text_(std::move(text)), lastError_(lastError) {}
    const std::u16string& text() const noexcept { return text_; }
    int32_t lastError() const noexcept { return lastError_; }
    void setDetails(std::u16string text, int32_t lastError) { text_ = std::move(text); lastError_ = lastError; }
    // The text, then " : LastError = " and the number when it is not 0.
    void describe(plat::U16Builder& out) const override;
    // Archive form: a version byte 0, the ccException part, the text (wide)
    // and the last error (int32).
    void archive(ccArchive& ar) override;

private:
    std::u16string text_;
    int32_t lastError_ = 0;
};

class ccBoardDefs {
public:
    CC_DECLARE_ERROR_GROUP(cc_BoardErrorBase);
    CC_DECLARE_ERROR(BadParams, Errors, 0x10002C00);
    CC_DECLARE_ERROR(StaticInitDisorder, Errors, 0x10002C01);
    CC_DECLARE_ERROR(NotSupported, Errors, 0x10002C02);
    CC_DECLARE_ERROR(HardwareNotResponding, Errors, 0x10002C03);
    CC_DECLARE_ERROR(Timeout, Errors, 0x10002C04);
    CC_DECLARE_ERROR(HardwareInUse, Errors, 0x10002C08);
    CC_DECLARE_ERROR(HardwareNotInitialized, Errors, 0x10002C09);
    CC_DECLARE_ERROR(FpgaLoadFailure, Errors, 0x10002C0B);
    CC_DECLARE_ERROR(BadEERAMContents, Errors, 0x10002C0C);
    CC_DECLARE_ERROR(MultiProcessAccessFailed, Errors, 0x10002C0D);
};

class ccGigEVisionCameraDefs {
public:
    CC_DECLARE_ERROR(NetworkError, ccBoardDefs::Errors, 0x10002C0F);
    CC_DECLARE_ERROR(CameraError, ccBoardDefs::Errors, 0x10002C10);
    CC_DECLARE_ERROR(FeatureError, ccBoardDefs::Errors, 0x10002C11);
};

class ccImagingDeviceDefs {
public:
    CC_DECLARE_ERROR(FeatureError, ccBoardDefs::Errors, 0x10002C12);
};

class ccAcceleratorDefs {
public:
    CC_DECLARE_ERROR_GROUP(cc_BoardErrorBase);
    CC_DECLARE_ERROR(BadFile, Errors, 0x10002C05);
    CC_DECLARE_ERROR(BootFailure, Errors, 0x10002C06);
    CC_DECLARE_ERROR(ConnectionBroken, Errors, 0x10002C0A);
};

class ccUnknownFGDefs {
public:
    // The module does not offer what was asked of it.
    CC_DECLARE_ERROR(MissingFunctionality, ccException, 0x10002C0E);
};

class ccCameraPortDefs {
public:
    CC_DECLARE_ERROR(BadParams, ccExceptionWithString, 5);
};

class ccVexLinkFrameGrabberDefs {
public:
    CC_DECLARE_ERROR(BadParams, ccExceptionWithString, 5);
};

class ccParallelIODefs {
public:
    CC_DECLARE_ERROR_GROUP(ccException);
    CC_DECLARE_ERROR(BadParams, Errors, 0x10003A00);
    CC_DECLARE_ERROR(CannotEnable, Errors, 0x10003A01);
    CC_DECLARE_ERROR(NotEnabled, Errors, 0x10003A03);
    CC_DECLARE_ERROR(NotImplemented, Errors, 0x10003A04);
    CC_DECLARE_ERROR(Unspecified, Errors, 0x10003A05);
};
