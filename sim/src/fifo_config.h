#pragma once
// Configuration of the simulated acquisition engine: the [fifo] section and
// the per-ticket faults (also given at run time by control commands).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vexsim {

// What happens to one acquisition, chosen by its ticket.
struct TicketFault {
    int32_t status = 0;        // status bits of the information object
    int32_t detail = 0;
    std::string text;          // status text
    int32_t kind = -2;         // pixel kind reported instead of the FIFO's (-2: none)
    bool noImage = false;      // the result answers no 25/26
    bool no51 = false;         // the result answers no 51
    bool notPresent = false;   // image present (op 13) 0
    bool incomplete = false;   // completion word 0
    bool late = false;         // completed after the next acquisition
    bool hasExtra = false;
    int64_t extra = 0;
};

// Parses "status=S detail=D text=\"T\" kind=K noimage no51 notpresent
// incomplete late extra=E"; returns the problem or an empty string.
std::string parseTicketFault(const std::string& words, TicketFault* out);
std::string describeTicketFault(const TicketFault& f);

struct SettingInfoDef {
    int32_t code = 0;
    double minimum = 0, maximum = 0, defaultValue = 0;
    int32_t kind = 0;
};

// The published setting information of a camera with `ports` ports.
std::vector<SettingInfoDef> defaultSettingInfo(int32_t ports);

struct FifoDef {
    bool manualClock = false;   // clock = manual|auto
    int32_t frameRate = 30;     // frames per second of the automatic clock; 0: as fast as taken
    bool fill = true;           // fill = pattern|scene|none
    bool scene = false;         // fill = scene: a camera-like image (image.h fillScene)
    int32_t queueDepth = 8;     // completed acquisitions kept before overrun
    int32_t poolWaitMs = 2000;  // wait for a pool image
    int32_t exposureMs = 0;     // delay between trigger and move-part (automatic clock only)
    bool paced = false;         // paced = 1: every frame takes the frame period (fifo_pacing.h)
    std::set<int32_t> omit;     // FIFO interface ids not answered
    std::set<int32_t> groups;   // property groups offered (43)
    int32_t channels = 1;       // contrast/brightness channels (40 op 2)
    int32_t encoderPorts = 0;   // 75 op 3
    std::set<int32_t> settingsOmit;            // codes left out of the information list
    std::map<int32_t, SettingInfoDef> settingOverride; // setting.CODE = min, max, default, kind
    std::map<int32_t, TicketFault> ticketFaults;       // ticket.T = words
    bool callbacksFirstComplete = false;       // complete before move-part
};

// One key of the [fifo] section with its raw value text (a comma list, or
// for ticket.T the fault words); returns the problem or an empty string.
std::string parseFifoKey(const std::string& key, const std::string& value, FifoDef* def);

} // namespace vexsim
