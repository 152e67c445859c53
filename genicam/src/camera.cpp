/*
 * Opens cameras through Aravis from one configuration entry and reads, once at construction, what
 * the module needs of each: identity strings, offered formats and I/O lines. Camera::open turns an
 * entry into zero or more Camera objects and appends one message per failure to errors. Each
 * Camera owns its device and camera references and drops them in its destructor. A control-lost
 * signal handler marks the camera lost, and claimStream with releaseStream forms a flag that
 * admits one stream at a time.
 */
#include "genicam/src/camera.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "genicam/src/object.h"

namespace vexgc {

// Frees the error it is given, so each GError must pass through here only once. A null error, or
// one with a null message, reads "unknown error".
std::string takeError(GError* e) {
    if (e == nullptr) return "unknown error";
    std::string text = e->message != nullptr ? e->message : "unknown error";
    g_error_free(e);
    return text;
}

namespace {

std::string entryText(const CameraEntry& e) {
    switch (e.kind) {
    case CameraEntry::Fake: return "fake " + e.value;
    case CameraEntry::GigE: return "gige " + e.value;
    case CameraEntry::DeviceId: return "id " + e.value;
    case CameraEntry::Auto: return "auto";
    }
    return "?";
}

// The local IPv4 address the host reaches a device through: the route's
// source, asked of a UDP socket connected to the device (connecting a UDP
// socket sends nothing). Empty when there is no route.
std::string localAddressFor(const std::string& device) {
    // The result is empty when the socket cannot be made, the text is not an IPv4 address, or
    // connect finds no route.
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(3956); // GVCP
    std::string out;
    if (::inet_pton(AF_INET, device.c_str(), &to.sin_addr) == 1 &&
        ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in local{};
        socklen_t n = sizeof local;
        char text[INET_ADDRSTRLEN] = {};
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &n) == 0 &&
            ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
            out = text;
    }
    ::close(s);
    return out;
}

// A GigE Vision device at an address, without discovery, through the local
// interface that routes to it (the camera streams to that address).
ArvDevice* openGigE(const std::string& address, GError** error) {
    const std::string localText = localAddressFor(address);
    // The route is checked first, so an unroutable address fails with host-unreachable before any
    // Aravis call.
    if (localText.empty()) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, "no route to %s", address.c_str());
        return nullptr;
    }
    GInetAddress* device = g_inet_address_new_from_string(address.c_str());
    GInetAddress* local = g_inet_address_new_from_string(localText.c_str());
    // If either parse fails, whichever address was made is released and the error is reported as
    // an invalid argument.
    if (device == nullptr || local == nullptr) {
        if (device != nullptr) g_object_unref(device);
        if (local != nullptr) g_object_unref(local);
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "bad address %s", address.c_str());
        return nullptr;
    }
    ArvDevice* d = arv_gv_device_new(local, device, error);
    // The address objects are dropped whether or not a device was made.
    g_object_unref(local);
    g_object_unref(device);
    return d;
}

} // namespace

// Auto refreshes the device list and tries every listed id, so one entry can give several cameras
// and several error lines; the other kinds give at most one. Every message names the entry and its
// configuration line.
std::vector<std::shared_ptr<Camera>> Camera::open(const CameraEntry& entry, std::vector<std::string>* errors) {
    std::vector<ArvDevice*> devices;
    auto add = [&](ArvDevice* d, GError* e, const std::string& what) {
        if (d == nullptr) errors->push_back(strf("camera %s (line %d): %s", what.c_str(), entry.line, takeError(e).c_str()));
        else devices.push_back(d);
    };
    GError* e = nullptr;
    switch (entry.kind) {
    case CameraEntry::Fake: add(arv_fake_device_new(entry.value.c_str(), &e), e, entryText(entry)); break;
    case CameraEntry::GigE: add(openGigE(entry.value, &e), e, entryText(entry)); break;
    case CameraEntry::DeviceId: add(arv_open_device(entry.value.c_str(), &e), e, entryText(entry)); break;
    case CameraEntry::Auto: {
        arv_update_device_list();
        const unsigned n = arv_get_n_devices();
        for (unsigned i = 0; i < n; ++i) {
            const char* id = arv_get_device_id(i);
            if (id == nullptr) continue;
            // e is reset before each open because takeError freed the previous one.
            e = nullptr;
            add(arv_open_device(id, &e), e, std::string("auto ") + id);
        }
        break;
    }
    }
    std::vector<std::shared_ptr<Camera>> out;
    for (ArvDevice* d : devices) {
        e = nullptr;
        ArvCamera* c = arv_camera_new_with_device(d, &e);
        // A device that yields no camera is released here; devices that do yield one become owned
        // by the new Camera.
        if (c == nullptr) {
            errors->push_back(strf("camera %s (line %d): %s", entryText(entry).c_str(), entry.line, takeError(e).c_str()));
            g_object_unref(d);
            continue;
        }
        out.push_back(std::shared_ptr<Camera>(new Camera(d, c)));
    }
    return out;
}

Camera::Camera(ArvDevice* device, ArvCamera* camera) : device_(device), camera_(camera) {
    // The handler gets this as its data, which is why the destructor disconnects it before
    // dropping the device.
    lostHandler_ = g_signal_connect(device_, "control-lost", G_CALLBACK(&Camera::onControlLost), this);
    readIdentity();
    readFormats();
    readLines();
}

Camera::~Camera() {
    if (lostHandler_ != 0) g_signal_handler_disconnect(device_, lostHandler_);
    g_object_unref(camera_);
    g_object_unref(device_);
}

void Camera::onControlLost(ArvDevice*, gpointer self) { static_cast<Camera*>(self)->markLost(); }

std::string Camera::describe() const { return vendor_ + " " + model_ + " (" + serial_ + ")"; }

void Camera::readIdentity() {
    auto text = [](const char* p, const char* fallback) { return std::string(p != nullptr && *p != '\0' ? p : fallback); };
    vendor_ = text(arv_camera_get_vendor_name(camera_, nullptr), "unknown vendor");
    model_ = text(arv_camera_get_model_name(camera_, nullptr), "camera");
    serial_ = text(arv_camera_get_device_serial_number(camera_, nullptr), "");
    // The serial falls back to the device id and then to "no serial", so it is never empty.
    if (serial_.empty()) serial_ = text(arv_camera_get_device_id(camera_, nullptr), "no serial");
}

void Camera::readFormats() {
    gint width = 0, height = 0;
    arv_camera_get_sensor_size(camera_, &width, &height, nullptr);
    if (width <= 0 || height <= 0) {
        // No sensor size: the largest region the camera takes.
        gint lo = 0;
        arv_camera_get_width_bounds(camera_, &lo, &width, nullptr);
        arv_camera_get_height_bounds(camera_, &lo, &height, nullptr);
    }
    // When no positive size is found, the camera offers no formats.
    if (width <= 0 || height <= 0) return;
    guint n = 0;
    gint64* values = arv_camera_dup_available_pixel_formats(camera_, &n, nullptr);
    for (guint i = 0; i < n; ++i) {
        // Pixel formats that pixelFormat does not know are skipped. Each kept format uses the full
        // size and is named by model, pixel-format name and size; for example, model Cam, format
        // Mono8 and 1280 by 1024 give "Cam Mono8 1280x1024".
        const PixelFormatInfo* pf = pixelFormat(static_cast<uint32_t>(values[i]));
        if (pf == nullptr) continue;
        CameraFormat f;
        f.pixel = pf;
        f.width = width;
        f.height = height;
        f.name = widen(strf("%s %s %dx%d", model_.c_str(), pf->name, width, height));
        formats_.push_back(std::move(f));
    }
    g_free(values);
}

void Camera::readLines() {
    ArvCamera* c = camera_;
    auto has = [&](const char* f) { return arv_camera_is_feature_available(c, f, nullptr) != FALSE; };
    // Without both LineSelector and LineStatus, the camera has no lines, and its board offers no
    // lines interface.
    if (!has("LineSelector") || !has("LineStatus")) return;
    guint n = 0;
    const char** names = arv_camera_dup_available_enumerations_as_strings(c, "LineSelector", &n, nullptr);
    std::vector<std::string> userOutputs;
    if (has("UserOutputSelector") && has("UserOutputValue")) {
        guint m = 0;
        const char** u = arv_camera_dup_available_enumerations_as_strings(c, "UserOutputSelector", &m, nullptr);
        for (guint i = 0; i < m; ++i)
            if (u[i] != nullptr) userOutputs.emplace_back(u[i]);
        g_free(u);
    }
    for (guint i = 0; i < n; ++i) {
        if (names[i] == nullptr) continue;
        CameraLine line;
        line.name = names[i];
        // Selecting each line on the device is what makes LineMode describe that line; the
        // selector is left on the last line read.
        arv_camera_set_string(c, "LineSelector", names[i], nullptr);
        const char* mode = has("LineMode") ? arv_camera_get_string(c, "LineMode", nullptr) : nullptr;
        line.output = mode != nullptr && std::string(mode) == "Output";
        if (!line.output) {
            inputs_.push_back(line);
            continue;
        }
        // An output is driven by the next user output; without one it is not offered.
        if (outputs_.size() >= userOutputs.size()) continue;
        // Outputs pair with user outputs in order. With three output lines and two user outputs,
        // the third output line is dropped.
        line.userOutput = userOutputs[outputs_.size()];
        // LineSource is set on the device so that the paired user output drives this line.
        if (has("LineSource")) arv_camera_set_string(c, "LineSource", line.userOutput.c_str(), nullptr);
        outputs_.push_back(line);
    }
    g_free(names);
}

// Matches the whole name exactly, and gives null when no format matches.
const CameraFormat* Camera::format(std::u16string_view name) const {
    for (const CameraFormat& f : formats_)
        if (f.name == name) return &f;
    return nullptr;
}

// Succeeds only for the caller that flips the flag from false to true; every later claim fails
// until releaseStream.
bool Camera::claimStream() {
    bool expected = false;
    return streaming_.compare_exchange_strong(expected, true);
}

void Camera::releaseStream() { streaming_.store(false); }

} // namespace vexgc
