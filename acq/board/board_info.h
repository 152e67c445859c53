#pragma once
// cc_Info: access to a board's non-volatile memory; owned by the board.
// cc_UnknownEERAMAccessor reaches it through the module (interfaces 81: size,
// 52: read and write).
#include <cstdint>
#include <vector>

#include "acq/module/acq_module.h"

class cc_Info {
public:
    virtual ~cc_Info() = default;
    virtual int32_t size() = 0;
    virtual std::vector<uint8_t> read(int32_t offset, int32_t count) = 0;
    virtual void write(int32_t offset, const std::vector<uint8_t>& bytes) = 0;
};

class cc_UnknownEERAMAccessor : public cc_Info {
public:
    // Null when the board object does not answer both 81 and 52.
    static cc_UnknownEERAMAccessor* create(const ccAcqModulePtrh& module, vexmod::ccIUnknown* boardObject);

    int32_t size() override;
    std::vector<uint8_t> read(int32_t offset, int32_t count) override;
    void write(int32_t offset, const std::vector<uint8_t>& bytes) override;

private:
    cc_UnknownEERAMAccessor() = default;
    ccAcqModulePtrh module_;
    ccModRef<vexmod::ccIModNVSize> size_;
    ccModRef<vexmod::ccIModNVMemory> memory_;
};
