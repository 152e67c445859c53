/*
 * Exposes each of a camera's input and output lines as a Line object with one line face.
 * CameraLines::counts reports how many lines the camera lists, and CameraLines::line builds a Line
 * from a copy of one line definition, where direction 0 means output and 1 means input. Reads and
 * writes first set a selector feature and then access a boolean feature, all under the camera
 * mutex, so other users of the camera cannot change the selector between the two steps. Outputs
 * start disabled and must be enabled before they can be written; inputs always report enabled.
 */
#include "genicam/src/lines.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace vexgc {

namespace {

// Longest pulse: a pulse holds the calling thread.
constexpr double kMaxPulseSeconds = 10.0;

class Line : public Object {
public:
    Line(std::shared_ptr<Camera> camera, CameraLine def, bool output, int32_t number)
        : camera_(std::move(camera)), def_(std::move(def)), output_(output), number_(number) {}
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override {
        if (id == kIdUnknown) return &unknown_;
        if (id == kIdLine) return &line_;
        return nullptr;
    }
    // Reads the line: LineStatus (inputs) or the user output's value.
    Status read(int32_t* out) {
        if (out == nullptr) return nullArgument("out");
        if (!camera_->connected()) return deviceError("the camera " + camera_->describe() + " is disconnected");
        std::lock_guard<std::mutex> lock(camera_->mutex());
        ArvCamera* c = camera_->arv();
        GError* e = nullptr;
        gboolean v = FALSE;
        // Outputs read back the user output's value, while inputs read LineStatus through
        // LineSelector.
        if (output_) {
            arv_camera_set_string(c, "UserOutputSelector", def_.userOutput.c_str(), &e);
            // The value is read only if selecting succeeded, so e holds the first error.
            if (e == nullptr) v = arv_camera_get_boolean(c, "UserOutputValue", &e);
        } else {
            arv_camera_set_string(c, "LineSelector", def_.name.c_str(), &e);
            if (e == nullptr) v = arv_camera_get_boolean(c, "LineStatus", &e);
        }
        if (e != nullptr) return deviceError("reading " + def_.name + ": " + takeError(e));
        *out = v ? 1 : 0;
        return kModOk;
    }
    Status write(int32_t level) {
        // Checks run in order, each with its own failure: an input line, a disabled output, then a
        // disconnected camera.
        if (!output_) return fail(kModStatusFailed, "ccParallelIO::BadParams", def_.name + " is an input");
        if (!enabled_) return fail(kModStatusFailed, "ccParallelIO::NotEnabled", def_.name + " is not enabled");
        if (!camera_->connected()) return deviceError("the camera " + camera_->describe() + " is disconnected");
        std::lock_guard<std::mutex> lock(camera_->mutex());
        ArvCamera* c = camera_->arv();
        GError* e = nullptr;
        arv_camera_set_string(c, "UserOutputSelector", def_.userOutput.c_str(), &e);
        if (e == nullptr) arv_camera_set_boolean(c, "UserOutputValue", level != 0, &e);
        if (e != nullptr) return deviceError("setting " + def_.name + ": " + takeError(e));
        return kModOk;
    }

    struct LineFace : Face<ccIModLine> {
        using Face::Face;
        Line& l() { return *static_cast<Line*>(owner_); }
        Status lineNumber(int32_t* out) override { return answer(out, l().number_); }
        Status setEnabled(int32_t on) override {
            // Inputs ignore requests to disable, so enabled_ stays true for them; outputs follow
            // on.
            if (!l().output_ && on == 0) return kModOk;
            l().enabled_ = !l().output_ || on != 0;
            return kModOk;
        }
        Status enabled(int32_t* out) override { return answer(out, l().enabled_ ? 1 : 0); }
        Status canBeEnabled(int32_t* out) override { return answer(out, 1); }
        Status value(int32_t* out) override { return l().read(out); }
        Status setValue(int32_t level) override { return l().write(level); }
        Status pulse(int32_t level, double seconds, int32_t) override {
            // NaN and values outside 0..10 s are refused; the upper bound limits how long the
            // caller's thread blocks.
            if (std::isnan(seconds) || seconds < 0 || seconds > kMaxPulseSeconds)
                return badParams(strf("pulse of %g s (0..%g)", seconds, kMaxPulseSeconds));
            if (Status st = l().write(level); st != kModOk) return st;
            // For example, pulse(1, 0.5) writes 1, sleeps 0.5 s, then writes 0; if the first write
            // fails, there is no sleep and no second write.
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            return l().write(level != 0 ? 0 : 1);
        }
        // No edges are supported: releaseEdge and removeWatch succeed as no-ops, while addWatch
        // fails.
        Status edgeSupported(int32_t, int32_t* out) override { return answer(out, 0); }
        Status releaseEdge(int32_t) override { return kModOk; }
        Status addWatch(OsHandle, int32_t) override {
            return notSupported("the module takes no line edges from a camera");
        }
        Status removeWatch(OsHandle, int32_t) override { return kModOk; }
    };

    std::shared_ptr<Camera> camera_;
    CameraLine def_;
    bool output_;
    int32_t number_;
    // This initializer depends on output_ being declared, and so initialized, before enabled_.
    bool enabled_ = !output_;
    PlainFace unknown_{this};
    LineFace line_{this};
};

} // namespace

Status CameraLines::counts(const Camera& camera, int32_t* inputs, int32_t* outputs) {
    if (inputs == nullptr || outputs == nullptr) return nullArgument("out");
    *inputs = static_cast<int32_t>(camera.inputs().size());
    *outputs = static_cast<int32_t>(camera.outputs().size());
    return kModOk;
}

Status CameraLines::line(std::shared_ptr<Camera> camera, int32_t direction, int32_t number, ccIUnknown** out) {
    if (out == nullptr) return nullArgument("out");
    *out = nullptr;
    // Direction 0 selects the output list; any other value picks inputs until the check on the
    // next line refuses it.
    const auto& list = direction == 0 ? camera->outputs() : camera->inputs();
    if (direction != 0 && direction != 1) return badParams(strf("no line direction %d", direction));
    // With two inputs, input numbers 0 and 1 are valid and 2 is refused.
    if (number < 0 || number >= static_cast<int32_t>(list.size()))
        return badParams(strf("no %s line %d (the camera has %zu)", direction == 0 ? "output" : "input", number,
                              list.size()));
    // A copy of the definition is taken, so the Line does not point into the camera's list.
    const CameraLine def = list[static_cast<size_t>(number)];
    *out = (new Line(std::move(camera), def, direction == 0, number))->primary();
    return kModOk;
}

} // namespace vexgc
