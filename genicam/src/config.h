#pragma once
// Which cameras the module opens. The configuration is a small text, read
// from the file named by VEXGENICAM_CONFIG or given whole in
// VEXGENICAM_CONFIG_TEXT (not both), one setting per line:
//   camera = fake [SERIAL]     Aravis's in-process fake camera
//   camera = gige ADDRESS      a GigE Vision camera opened by its IPv4 address
//   camera = id DEVICE-ID      a GigE or USB3 camera by its Aravis device id
//   camera = auto              every camera Aravis discovers (real use)
//   buffers = N                stream buffers per FIFO (2..64, 8)
// '#' starts a comment. Without either variable the module has no camera
// and does nothing on the network.
#include <string>
#include <string_view>
#include <vector>

namespace vexgc {

struct CameraEntry {
    enum Kind { Fake, GigE, DeviceId, Auto };
    Kind kind = Fake;
    std::string value; // serial (fake), address (gige), device id (id)
    int line = 0;
};

struct ModuleConfig {
    std::vector<CameraEntry> cameras;
    int buffers = 8;
    std::string source; // "none", "file:PATH" or "VEXGENICAM_CONFIG_TEXT"
    std::string error;  // empty when the configuration is good
};

ModuleConfig parseConfig(std::string_view text, const std::string& source);
// From the environment (see above).
ModuleConfig loadConfig();

} // namespace vexgc
