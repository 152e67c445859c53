/*
 * Checks lines against bit sets and maps numeric ids to one constant instance of each
 * configuration class. cfIOConfigById searches kTable by id. cfIOConfigId searches it by the
 * object's dynamic type, so a clone made elsewhere still finds its id.
 */
#include "acq/io/io_config.h"

#include <bit>
#include <typeinfo>

void cc_IOLineSets::check(uint32_t set, uint8_t line) {
    if (line >= 32 || (set & (1u << line)) == 0) throw BadParams();
}

int32_t cc_IOLineSets::count(uint32_t set) { return std::popcount(set); }

namespace {

struct Entry {
    int32_t id;
    const ccIOConfig* config;
};

// One constant instance per class, made during static initialisation.
const ccIO3600LVDS k1;
const ccIO3600TTL k2;
const ccIO3600DualLVDS k3;
const ccIOStandardOption k4;
const ccIOLightControl2400 k5;
const ccIOLightControlOption k6;
const ccIOExternalOption k7;
const ccIO2400 k8;
const ccIOSingleChannel2400d k9;
const ccIOSingleChannelExternal2400d k10;
const ccIOMultiChannel2400d k11;
const ccIOMultiChannelExternal2400d k12;
const ccIO2402 k13;
const ccIO3301 k14;
const ccIO3304 k15;
const ccIOExternal3301 k16;
const ccIOExternal3304 k17;
const ccIOSplit3301 k18;
const ccIOSplit3304 k19;
const ccIO3300l k26;
const ccIOExternal3300l k27;
const ccIOSplit3300l k28;

// Ids 20 to 25 have no entry, so cfIOConfigById returns null for them.
const Entry kTable[] = {
    {1, &k1},   {2, &k2},   {3, &k3},   {4, &k4},   {5, &k5},   {6, &k6},   {7, &k7},   {8, &k8},
    {9, &k9},   {10, &k10}, {11, &k11}, {12, &k12}, {13, &k13}, {14, &k14}, {15, &k15}, {16, &k16},
    {17, &k17}, {18, &k18}, {19, &k19}, {26, &k26}, {27, &k27}, {28, &k28},
};

} // namespace

const ccIOConfig* cfIOConfigById(int32_t id) {
    for (const Entry& e : kTable)
        if (e.id == id) return e.config;
    return nullptr;
}

int32_t cfIOConfigId(const ccIOConfig& config) {
    for (const Entry& e : kTable)
        if (typeid(*e.config) == typeid(config)) return e.id;
    return 0;
}
