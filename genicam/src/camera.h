#pragma once
// One opened GenICam camera (through Aravis): its identity, the video
// formats it offers, serialised access to its features, whether it is still
// connected, and which FIFO streams from it. Shared by the root, the board
// and the FIFO that streams from it.
#include <arv.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "genicam/src/config.h"
#include "genicam/src/pixel_formats.h"

namespace vexgc {

// One video format of a camera: a pixel format at the sensor's full size.
struct CameraFormat {
    std::u16string name; // "<model> Mono8 2048x2048"
    const PixelFormatInfo* pixel = nullptr;
    int32_t width = 0, height = 0;
};

// One discrete line of a camera (LineSelector entry).
struct CameraLine {
    std::string name;       // "Line1"
    bool output = false;    // LineMode Output
    std::string userOutput; // outputs: the UserOutputSelector entry that drives it
};

class Camera {
public:
    // Opens what an entry names (auto: every discovered camera); problems
    // are appended to errors, one line each.
    static std::vector<std::shared_ptr<Camera>> open(const CameraEntry& entry, std::vector<std::string>* errors);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const std::string& vendor() const { return vendor_; }
    const std::string& model() const { return model_; }
    const std::string& serial() const { return serial_; }
    // "<vendor> <model> (<serial>)".
    std::string describe() const;
    const std::vector<CameraFormat>& formats() const { return formats_; }
    const CameraFormat* format(std::u16string_view name) const;
    // The camera's discrete lines: inputs, then outputs (each in the
    // camera's order); empty without LineSelector/LineStatus.
    const std::vector<CameraLine>& inputs() const { return inputs_; }
    const std::vector<CameraLine>& outputs() const { return outputs_; }

    // Feature access is serialised: GenICam nodes are not thread-safe.
    std::mutex& mutex() { return mutex_; }
    ArvCamera* arv() { return camera_; }
    ArvDevice* device() { return device_; }

    bool connected() const { return connected_.load(std::memory_order_acquire); }
    // The device lost its control channel (Aravis's heartbeat), or a FIFO saw it gone.
    void markLost() { connected_.store(false, std::memory_order_release); }

    // One FIFO streams from a camera at a time.
    bool claimStream();
    void releaseStream();

private:
    Camera(ArvDevice* device, ArvCamera* camera);
    void readIdentity();
    void readFormats();
    void readLines();
    static void onControlLost(ArvDevice* device, gpointer self);

    ArvDevice* device_ = nullptr;
    ArvCamera* camera_ = nullptr;
    unsigned long lostHandler_ = 0;
    std::mutex mutex_;
    std::atomic<bool> connected_{true};
    std::atomic<bool> streaming_{false};
    std::string vendor_, model_, serial_;
    std::vector<CameraFormat> formats_;
    std::vector<CameraLine> inputs_, outputs_;
};

// The text of an Aravis error (and frees it); "unknown error" for null.
std::string takeError(GError* e);

} // namespace vexgc
