#pragma once
// The board classes, one per probe id of the module's board object, and the
// facilities they add: discrete I/O (ccUnknownPIO), link cameras (cc2400d)
// and named device features (ccUnknownFeatureAccess).
#include <array>
#include <memory>
#include <vector>

#include "acq/board/link_device.h"
#include "acq/io/parallel_io.h"
#include "acq/board/unknown_fg.h"


// Named device features (GigE Vision cameras and imaging devices). Texts go
// to the module as narrow text of at most 255 characters.
class ccUnknownFeatureAccess {
public:
    virtual ~ccUnknownFeatureAccess() = default;
    void runFeature(std::u16string_view name);                                   // 0
    std::u16string featureValue(std::u16string_view name);                       // 1
    void setFeature(std::u16string_view a, std::u16string_view b);               // 2
    std::vector<std::u16string> featureList(std::u16string_view text);           // 3
    int32_t featureKind(std::u16string_view text);                               // 4
    std::vector<std::u16string> secondFeatureList(std::u16string_view text);     // 5
    std::u16string featureText(std::u16string_view text, int32_t which);         // 6

protected:
    explicit ccUnknownFeatureAccess(ccUnknownFG& board);

private:
    std::vector<std::u16string> list(std::u16string_view text, bool second);
    ccUnknownFG& board_;
    ccModRef<vexmod::ccIModFeatures> features_;
};

#define VEX_SIMPLE_BOARD(Name, Config)                                                              \
    class Name : public ccUnknownFG, public ccUnknownPIO {                                          \
    public:                                                                                         \
        Name(cc_BoardRecord r, ccModRef<vexmod::ccIUnknown> o) : ccUnknownFG(std::move(r), std::move(o)) {} \
        int32_t defaultIOConfig() override { return Config; }                                       \
        void ensureReady() override { createImpl(); }                                               \
        const char16_t* className() const override { return u## #Name; }                            \
    }

VEX_SIMPLE_BOARD(cc2400c, 8);
VEX_SIMPLE_BOARD(cc2400m, 8);
VEX_SIMPLE_BOARD(cc2400l, 8);
VEX_SIMPLE_BOARD(cc2402, 13);
VEX_SIMPLE_BOARD(cc2420, 4);
VEX_SIMPLE_BOARD(cc3304, 15);
VEX_SIMPLE_BOARD(cc3301, 14);
VEX_SIMPLE_BOARD(cc3300l, 26);
VEX_SIMPLE_BOARD(cc3600, 1);
#undef VEX_SIMPLE_BOARD

class cc3700 : public ccUnknownFG {
public:
    cc3700(cc_BoardRecord r, ccModRef<vexmod::ccIUnknown> o) : ccUnknownFG(std::move(r), std::move(o)) {}
    const char16_t* className() const override { return u"cc3700"; }
};

// Boards whose serial number comes from the frame-grabber interface
// (operation 6) instead of the non-volatile memory.
class cc_SerialFromInterface {
protected:
    static std::u16string serialOf(const ccUnknownFG& board);
};

class cc1394DCAM : public ccUnknownFG, private cc_SerialFromInterface {
public:
    cc1394DCAM(cc_BoardRecord r, ccModRef<vexmod::ccIUnknown> o) : ccUnknownFG(std::move(r), std::move(o)) {}
    const char16_t* className() const override { return u"cc1394DCAM"; }
    std::u16string serialNumber() const override { return serialOf(*this); }
};

class ccGigEVisionCamera : public ccUnknownFG, public ccUnknownFeatureAccess, public ccGigEVisionCameraDefs,
                           private cc_SerialFromInterface {
public:
    ccGigEVisionCamera(cc_BoardRecord r, ccModRef<vexmod::ccIUnknown> o);
    const char16_t* className() const override { return u"ccGigEVisionCamera"; }
    std::u16string serialNumber() const override { return serialOf(*this); }

private:
    ccModRef<vexmod::ccIUnknown> extraA_, extraB_; // interfaces 104 and 107, kept
};

class ccImagingDevice : public ccUnknownFG, public ccUnknownFeatureAccess, public ccImagingDeviceDefs,
                        private cc_SerialFromInterface {
public:
    ccImagingDevice(cc_BoardRecord r, ccModRef<vexmod::ccIUnknown> o)
        : ccUnknownFG(std::move(r), std::move(o)), ccUnknownFeatureAccess(static_cast<ccUnknownFG&>(*this)) {}
    const char16_t* className() const override { return u"ccImagingDevice"; }
    std::u16string serialNumber() const override { return serialOf(*this); }
};

// The 2400d family: one to three camera ports with a link camera each. Its
// set-up (first createImpl, under the global lock) builds the link cameras.
class cc2400d : public ccUnknownFG, public ccUnknownPIO, public ccVexLinkFrameGrabber {
public:
    cc2400d(cc_BoardRecord r, ccModRef<vexmod::ccIUnknown> o);
    ~cc2400d() override;
    const char16_t* className() const override { return u"cc2400d"; }
    int32_t defaultIOConfig() override;
    void ensureReady() override { createImpl(); }
    void closeBoard() override;

    // ccVexLinkFrameGrabber: the name is the board name; channel i (0..2) is
    // the link camera of port i or null.
    std::u16string name() const override { return ccBoard::name(); }
    int32_t numChannels() override;
    ccVexLinkDevice* channel(int32_t i) override;
    ccVexLinkCamera* linkCamera(int32_t port);

    // The process-wide table of 2400d boards in creation order.
    static int32_t count2400d();
    static cc2400d& board2400d(int32_t i);
    static constexpr int32_t kTableSize = 16;

protected:
    void setUp() override;

private:
    std::array<std::unique_ptr<ccVexLinkCamera>, 3> cameras_;
};
