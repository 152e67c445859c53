#pragma once
// I/O configurations: how a board's connectors are wired, as small stateless
// classes selected by a numeric id (the id the acquisition module is told).
// Each says which line numbers are inputs and which are outputs. One
// constant instance of each class lives for the whole process.
#include <cstdint>
#include <memory>

#include "std/except/board_errors.h"

class ccIOConfig : public ccParallelIODefs {
public:
    // Return when the line is an input / output of the configuration, else
    // throw ccParallelIO::BadParams.
    virtual void checkInput(uint8_t line) const = 0;
    virtual void checkOutput(uint8_t line) const = 0;
    virtual int32_t numInputs() const = 0;
    virtual int32_t numOutputs() const = 0;
    virtual ~ccIOConfig() = default;
    virtual std::unique_ptr<ccIOConfig> clone() const = 0;
};

// A configuration given by two sets of line numbers (bit n = line n).
class cc_IOLineSets : public ccIOConfig {
public:
    void checkInput(uint8_t line) const override { check(inputs_, line); }
    void checkOutput(uint8_t line) const override { check(outputs_, line); }
    int32_t numInputs() const override { return count(inputs_); }
    int32_t numOutputs() const override { return count(outputs_); }

protected:
    constexpr cc_IOLineSets(uint32_t inputs, uint32_t outputs) : inputs_(inputs), outputs_(outputs) {}

private:
    static void check(uint32_t set, uint8_t line);
    static int32_t count(uint32_t set);
    uint32_t inputs_, outputs_;
};

// Light control of the 2400 family: every operation throws
// ccParallelIO::Unspecified. Two configurations derive from it and override
// all four.
class ccIOLightControl2400 : public ccIOConfig {
public:
    void checkInput(uint8_t) const override { throw Unspecified(); }
    void checkOutput(uint8_t) const override { throw Unspecified(); }
    int32_t numInputs() const override { throw Unspecified(); }
    int32_t numOutputs() const override { throw Unspecified(); }
    std::unique_ptr<ccIOConfig> clone() const override { return std::make_unique<ccIOLightControl2400>(); }
};

// Line sets written as ranges: lines(a, b) = a..b.
constexpr uint32_t ccIOLines(int first, int last) {
    uint32_t set = 0;
    for (int n = first; n <= last; ++n) set |= 1u << n;
    return set;
}
constexpr uint32_t ccIOLine(int n) { return 1u << n; }

#define VEX_IO_CONFIG(Name, Base, Inputs, Outputs)                                                         \
    class Name : public Base {                                                                             \
    public:                                                                                                \
        void checkInput(uint8_t line) const override { sets().checkInput(line); }                          \
        void checkOutput(uint8_t line) const override { sets().checkOutput(line); }                        \
        int32_t numInputs() const override { return sets().numInputs(); }                                  \
        int32_t numOutputs() const override { return sets().numOutputs(); }                                \
        std::unique_ptr<ccIOConfig> clone() const override { return std::make_unique<Name>(); }            \
                                                                                                           \
    private:                                                                                               \
        struct Sets : cc_IOLineSets {                                                                      \
            constexpr Sets() : cc_IOLineSets(Inputs, Outputs) {}                                           \
            std::unique_ptr<ccIOConfig> clone() const override { return std::make_unique<Sets>(); }        \
        };                                                                                                 \
        static const Sets& sets() {                                                                        \
            static const Sets s;                                                                           \
            return s;                                                                                      \
        }                                                                                                  \
    }

VEX_IO_CONFIG(ccIO3600LVDS, ccIOConfig, ccIOLines(0, 7), ccIOLines(0, 7));
VEX_IO_CONFIG(ccIO3600TTL, ccIOConfig, ccIOLines(0, 7), ccIOLines(0, 7));
VEX_IO_CONFIG(ccIO3600DualLVDS, ccIOConfig, ccIOLines(2, 7), ccIOLines(2, 7));
VEX_IO_CONFIG(ccIOStandardOption, ccIOConfig, ccIOLines(0, 15), ccIOLines(0, 19));
VEX_IO_CONFIG(ccIOLightControlOption, ccIOLightControl2400, ccIOLines(0, 7), ccIOLines(12, 19));
VEX_IO_CONFIG(ccIOExternalOption, ccIOConfig, ccIOLines(0, 7), ccIOLines(0, 19));
VEX_IO_CONFIG(ccIO2400, ccIOLightControl2400, 0u, ccIOLine(0));
VEX_IO_CONFIG(ccIOSingleChannel2400d, ccIOConfig, ccIOLines(0, 7), ccIOLines(0, 7));
VEX_IO_CONFIG(ccIOSingleChannelExternal2400d, ccIOConfig, ccIOLines(0, 1), ccIOLines(2, 7));
VEX_IO_CONFIG(ccIOMultiChannel2400d, ccIOConfig, ccIOLines(0, 11), ccIOLines(0, 11));
VEX_IO_CONFIG(ccIOMultiChannelExternal2400d, ccIOConfig, ccIOLines(0, 1) | ccIOLines(10, 11), ccIOLines(2, 9));
VEX_IO_CONFIG(ccIO2402, ccIOConfig, ccIOLines(0, 3), ccIOLines(0, 3));
VEX_IO_CONFIG(ccIO3301, ccIOConfig, ccIOLines(0, 15), ccIOLines(0, 15));
VEX_IO_CONFIG(ccIO3304, ccIOConfig, ccIOLines(0, 15), ccIOLines(0, 15));
VEX_IO_CONFIG(ccIOExternal3301, ccIOConfig, ccIOLines(0, 3) | ccIOLine(8) | ccIOLine(10) | ccIOLine(12) | ccIOLine(14),
              ccIOLines(4, 7) | ccIOLine(9) | ccIOLine(11) | ccIOLine(13) | ccIOLine(15));
VEX_IO_CONFIG(ccIOExternal3304, ccIOConfig, ccIOLines(0, 3) | ccIOLine(8) | ccIOLine(10) | ccIOLine(12) | ccIOLine(14),
              ccIOLines(4, 7) | ccIOLine(9) | ccIOLine(11) | ccIOLine(13) | ccIOLine(15));
VEX_IO_CONFIG(ccIOSplit3301, ccIOConfig, ccIOLines(0, 8) | ccIOLine(10) | ccIOLine(12) | ccIOLine(14), ccIOLines(4, 15));
VEX_IO_CONFIG(ccIOSplit3304, ccIOConfig, ccIOLines(0, 8) | ccIOLine(10) | ccIOLine(12) | ccIOLine(14), ccIOLines(4, 15));
VEX_IO_CONFIG(ccIO3300l, ccIOConfig, ccIOLines(8, 15), ccIOLines(8, 15));
VEX_IO_CONFIG(ccIOExternal3300l, ccIOConfig, ccIOLine(8) | ccIOLine(10) | ccIOLine(12) | ccIOLine(14),
              ccIOLine(9) | ccIOLine(11) | ccIOLine(13) | ccIOLine(15));
VEX_IO_CONFIG(ccIOSplit3300l, ccIOConfig, ccIOLine(8) | ccIOLine(10) | ccIOLine(12) | ccIOLine(14), ccIOLines(8, 15));
#undef VEX_IO_CONFIG

// The process-wide instance of the configuration with the id (1..19,
// 26..28), or null for any other id.
const ccIOConfig* cfIOConfigById(int32_t id);
// The id of the configuration's most derived class; 0 for a class not in
// the table.
int32_t cfIOConfigId(const ccIOConfig& config);
