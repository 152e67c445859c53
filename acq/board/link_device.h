#pragma once
// Link devices: the tree of devices reached through a 2400d board's camera
// ports. ccVexDevice (name, parent) is the root class; top-level devices hang
// below the process-wide "QVL Root Device". A ccVexLinkChanSet has numbered
// channels; ccVexLinkFrameGrabber is the channel set of a 2400d board (its
// channel i is the link camera of port i); ccVexLinkCamera is a camera on a
// port. The board owns its link cameras.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acq/module/acq_module.h"
#include "std/except/board_errors.h"

class ccVexDevice {
public:
    virtual ~ccVexDevice() = default;
    virtual std::u16string name() const { return name_; }
    ccVexDevice* parent() const noexcept { return parent_; }

protected:
    ccVexDevice(std::u16string name, ccVexDevice* parent) : name_(std::move(name)), parent_(parent) {}

private:
    std::u16string name_;
    ccVexDevice* parent_;
};

// The parent of every top-level device.
class ccVexDeviceRoot : public ccVexDevice {
public:
    static ccVexDeviceRoot& instance();

private:
    ccVexDeviceRoot() : ccVexDevice(u"QVL Root Device", nullptr) {}
};

class ccVexLinkDevice : public ccVexDevice {
protected:
    using ccVexDevice::ccVexDevice;
};

class ccVexLinkChanSet : public ccVexLinkDevice {
public:
    virtual int32_t numChannels() = 0;
    // Null for a channel without a device or an index out of range.
    virtual ccVexLinkDevice* channel(int32_t i) = 0;

protected:
    using ccVexLinkDevice::ccVexLinkDevice;
};

// A camera port: a camera that accepts some video formats.
class ccCameraPort : public ccCameraPortDefs {
public:
    virtual bool acceptsFormat(std::u16string_view formatName) = 0;
    virtual ~ccCameraPort() = default;
};

class ccVexLinkFrameGrabber;
class ccStdVideoFormat;

class ccVexLinkCamera : public ccVexLinkDevice, public ccCameraPort {
public:
    // name: "0", "1" or "2" (the port); camera: the module's camera object.
    ccVexLinkCamera(int32_t port, ccModRef<vexmod::ccIModLinkCamera> camera, ccVexLinkFrameGrabber& owner,
                    ccAcqModulePtrh module);
    int32_t port() const noexcept { return port_; }
    // The module's name of the camera (camera object operation 3).
    std::u16string boardName();
    // Camera object operation 4 with the format's name.
    bool acceptsFormat(std::u16string_view formatName) override;
    // Every format of the registry that the camera accepts, in registry
    // order; filled on the first call and cached.
    const std::vector<ccStdVideoFormat*>& videoFormats();
    vexmod::ccIModLinkCamera* cameraObject() const noexcept { return camera_.get(); }
    ccVexLinkFrameGrabber& owner() const noexcept { return owner_; }

private:
    int32_t port_;
    ccModRef<vexmod::ccIModLinkCamera> camera_;
    ccVexLinkFrameGrabber& owner_;
    ccAcqModulePtrh module_;
    std::vector<ccStdVideoFormat*> formats_;
    bool formatsRead_ = false;
};

class ccVexLinkFrameGrabber : public ccVexLinkChanSet, public ccVexLinkFrameGrabberDefs {
public:
    // Resolves a path of decimal channel numbers separated by ".": the first
    // number selects a channel of this frame grabber, each further one a
    // channel of the channel set reached so far. Null for any other
    // character, an empty path or a missing channel.
    ccVexLinkDevice* findDevice(std::u16string_view path);
    // As findDevice; throws ccVexLinkFrameGrabber::BadParams when the result
    // is not a link camera.
    ccVexLinkCamera* findCamera(std::u16string_view path);

protected:
    using ccVexLinkChanSet::ccVexLinkChanSet;
};
