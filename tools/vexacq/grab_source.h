#pragma once
// Where a grab's images come from: the acquisition library's FIFO directly
// (--via library) or the automation server's FIFO object (--via server).
// The grab command owns one source for the run and drives it the same way
// whichever it is: set the trigger model, start tickets, wait for the next
// acquisition, look at its pels, and flush at the end.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/vexacq/fifo_setup.h"
#include "tools/vexacq/frame_image.h"

namespace vexacq {

enum class Trigger { manual, automatic, semi, freeRun };

enum class WaitEnd { image, timedOut, interrupted };

// One acquisition as the source reports it.
struct Acquired {
    int32_t ticket = 0;
    int32_t trigger = 0;
    int32_t status = 0;     // the module's failure bits (0: good)
    std::string statusText; // the module's or the server's words for a failure
    bool incomplete = false;
    bool hasImage = false;
};

// What the run asks of its source before it starts.
struct SourceSetup {
    FifoChoice fifo;
    std::string settingsFile;     // "" when none
    double exposureMs = 0;        // 0: not given
    std::vector<std::string> sets; // KEY=VALUE
    std::optional<double> timeout; // seconds (+inf: no limit), when the command line gave one
    double defaultTimeout = 10;    // when neither the command line nor the settings give one
};

class GrabSource {
public:
    virtual ~GrabSource() = default;
    // The wait for each image in seconds (+inf: no limit), as set up.
    virtual double timeout() = 0;
    // The trigger model, enabled.
    virtual void setTrigger(Trigger t) = 0;
    // Starts ticket; DeviceError naming the frame when it cannot.
    virtual void start(int32_t ticket) = 0;
    // The next acquisition within timeout seconds, looking at the interrupt
    // flag in between. The previous acquisition's image is let go.
    virtual WaitEnd next(double timeout, Acquired& got) = 0;
    // The pels of the acquisition next() gave, in the pixel layout's code;
    // valid until the next call of next(). DeviceError when unreadable.
    virtual void frame(int32_t pixelCode, std::optional<FrameImage>& out) = 0;
    // Acquisitions lost to overruns so far.
    virtual int64_t overruns() = 0;
    // Milliseconds from the start of ticket to its completion, when known.
    virtual std::optional<double> latencyMs(int32_t ticket) = 0;
    // No acquisition left running, no callback left pointing at the run.
    virtual void finish() noexcept = 0;
};

// The sources; each applies the setup (settings file, exposure, --set
// values, timeout) before it answers. UsageError / DeviceError as openFifo
// and applySetting give them.
std::unique_ptr<GrabSource> makeLibrarySource(const SourceSetup& setup);
// UsageError (exit 2) for what the server path cannot do (named in the
// message); DeviceError when the server cannot be loaded or refuses.
std::unique_ptr<GrabSource> makeServerSource(const SourceSetup& setup);

} // namespace vexacq
