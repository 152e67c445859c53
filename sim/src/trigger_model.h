#pragma once
// The trigger models of a FIFO: what the 13 flags of a model mean here,
// and the flags of the four built-in trigger codes.
#include <cstdint>

namespace vexsim::fifo {

using namespace vexmod;

enum class Model { Manual, Automatic, SemiAutomatic, Slave, FreeRun };

inline const char* modelText(Model m) {
    switch (m) {
    case Model::Manual: return "manual";
    case Model::Automatic: return "automatic";
    case Model::SemiAutomatic: return "semi-automatic";
    case Model::Slave: return "slave";
    case Model::FreeRun: return "free-run";
    }
    return "?";
}

// What a model's flags mean here: flag 6 lets start acquire, flag 0 needs a
// hardware trigger, flag 3 or 7 follows a master; none of these: free run.
inline Model modelFromFlags(const int32_t f[13]) {
    if (f[3] != 0 || f[7] != 0) return Model::Slave;
    if (f[0] != 0) return f[6] != 0 ? Model::SemiAutomatic : Model::Automatic;
    if (f[6] != 0) return Model::Manual;
    return Model::FreeRun;
}

inline constexpr int32_t kBuiltinFlags[4][13] = {
    {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, // Manual
    {1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, // Automatic
    {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, // Semi-Automatic
    {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0}, // Slave
};

} // namespace vexsim::fifo
