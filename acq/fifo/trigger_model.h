#pragma once
// Trigger models: what makes the hardware take a FIFO's next image. A model
// is a small descriptor of flags that the acquisition module interprets; the
// five built-in models are process-wide singletons over constant
// descriptors, and any model can be copied into an editable custom model
// that owns its descriptor.
#include <array>
#include <cstdint>

#include "acq/module/module_interface.h"
#include "std/except/acq_errors.h"
#include "std/handle/ptr_handle.h"

struct cs_TriggerDescriptor {
    int32_t id = 0;                 // 0x80..0x84
    const char16_t* name = nullptr; // "Manual", ..., "Custom"
    std::array<uint8_t, 13> flags{};
};

class ccTriggerModel : public ccRepBase, public ccTriggerModelDefs {
public:
    static constexpr int32_t kManual = 0x80, kAutomatic = 0x81, kSemiAutomatic = 0x82, kSlave = 0x83,
                             kFreeRun = 0x84;

    virtual ~ccTriggerModel();
    ccTriggerModel(const ccTriggerModel&) = delete;
    ccTriggerModel& operator=(const ccTriggerModel&) = delete;

    static ccPtrHandle<ccTriggerModel> manualModel();
    static ccPtrHandle<ccTriggerModel> automaticModel();
    static ccPtrHandle<ccTriggerModel> semiAutomaticModel();
    static ccPtrHandle<ccTriggerModel> slaveModel();
    static ccPtrHandle<ccTriggerModel> freeRunModel();

    // A new custom model (id 0x84, "Custom") with this model's flags.
    ccPtrHandle<ccTriggerModel> makeCustom() const;

    const cs_TriggerDescriptor& descriptor() const noexcept { return *descriptor_; }
    int32_t id() const noexcept { return descriptor_->id; }
    const char16_t* name() const noexcept { return descriptor_->name; }
    bool isCustom() const noexcept { return owned_; }

    // Editing (custom models only; a built-in model's descriptor is
    // constant: ccTriggerModel::BadParams). Start mode 0..3 sets flags 6, 7,
    // 8 to 100, 000, 110, 001; flag 5 takes 0 or 1. Other values throw
    // ccTriggerModel::BadParams and change nothing.
    void setStartMode(int32_t mode);
    void setFlag5(int32_t value);
    // Whether a software start may begin an acquisition (flag 6).
    bool startAllowed() const noexcept { return descriptor_->flags[6] != 0; }

private:
    ccTriggerModel(const cs_TriggerDescriptor* descriptor, bool owned) : descriptor_(descriptor), owned_(owned) {}
    cs_TriggerDescriptor* editable();

    const cs_TriggerDescriptor* descriptor_;
    bool owned_;
};
using ccTriggerModelPtrh = ccPtrHandle<ccTriggerModel>;

// The object through which the module reads a descriptor during one call
// (ids 0, 34, 91; counting does nothing).
class ccTriggerModel_obj final : public vexmod::ccITriggerModel {
public:
    explicit ccTriggerModel_obj(const cs_TriggerDescriptor& d) : d_(d) {}
    vexmod::Status query(void** out, int32_t id) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    vexmod::Status flag0(int32_t* out) override { return flag(0, out); }
    vexmod::Status flag1(int32_t* out) override { return flag(1, out); }
    vexmod::Status flag2(int32_t* out) override { return flag(2, out); }
    vexmod::Status flag3(int32_t* out) override { return flag(3, out); }
    vexmod::Status flag4(int32_t* out) override { return flag(4, out); }
    vexmod::Status flag5(int32_t* out) override { return flag(5, out); }
    vexmod::Status flag6(int32_t* out) override { return flag(6, out); }
    vexmod::Status flag7(int32_t* out) override { return flag(7, out); }
    vexmod::Status flag8(int32_t* out) override { return flag(8, out); }
    vexmod::Status flag9(int32_t* out) override { return flag(9, out); }
    vexmod::Status flag10(int32_t* out) override { return flag(10, out); }
    vexmod::Status flag11(int32_t* out) override { return flag(11, out); }
    vexmod::Status flag12(int32_t* out) override { return flag(12, out); }

private:
    vexmod::Status flag(int i, int32_t* out) {
        if (out != nullptr) *out = d_.flags[static_cast<size_t>(i)];
        return vexmod::kModOk;
    }
    const cs_TriggerDescriptor& d_;
};
