/*
 * Provides the five built-in trigger models over a constant table and lets custom copies be
 * edited. Built-in models point at kBuiltIn entries with owned false, so their destructor never
 * deletes a descriptor. makeCustom copies a descriptor into a new owned one, and only owned models
 * get past editable. ccTriggerModel_obj lets the module read a descriptor's flags during a call.
 */
#include "acq/fifo/trigger_model.h"

namespace {

// Each row gives the id, the name and the first eight of the thirteen flags; the rest start at 0.
// Only Manual and Semi-Automatic set flag 6, so startAllowed is true for just these two built-ins.
constexpr cs_TriggerDescriptor kBuiltIn[5] = {
    {ccTriggerModel::kManual, u"Manual", {0, 0, 0, 0, 1, 0, 1, 0}},
    {ccTriggerModel::kAutomatic, u"Automatic", {1, 0, 1, 0, 1, 0, 0, 0}},
    {ccTriggerModel::kSemiAutomatic, u"Semi-Automatic", {1, 0, 0, 0, 1, 0, 1, 0}},
    {ccTriggerModel::kSlave, u"Slave", {0, 0, 0, 1, 1, 0, 0, 1}},
    {ccTriggerModel::kFreeRun, u"FreeRun", {0, 0, 0, 0, 1, 0, 0, 0}},
};

} // namespace

// The built-in models live for the whole process: one handle each is kept
// here and never released, so their count never reaches zero.
#define VEX_BUILTIN_MODEL(fn, index)                                                  \
    ccTriggerModelPtrh ccTriggerModel::fn() {                                         \
        static const ccTriggerModelPtrh model(new ccTriggerModel(&kBuiltIn[index], false)); \
        return model;                                                                 \
    }
// Each function-local static is made once, on first call, so every call returns a handle to the
// same model.
VEX_BUILTIN_MODEL(manualModel, 0)
VEX_BUILTIN_MODEL(automaticModel, 1)
VEX_BUILTIN_MODEL(semiAutomaticModel, 2)
VEX_BUILTIN_MODEL(slaveModel, 3)
VEX_BUILTIN_MODEL(freeRunModel, 4)
#undef VEX_BUILTIN_MODEL

ccTriggerModel::~ccTriggerModel() {
    // Only custom models own their descriptor; built-in ones point into the constant table.
    if (owned_) delete descriptor_;
}

ccTriggerModelPtrh ccTriggerModel::makeCustom() const {
    // The copy keeps all thirteen flags of this model, which may itself be custom; the id always
    // becomes 0x84.
    auto* copy = new cs_TriggerDescriptor(*descriptor_);
    copy->id = kFreeRun;
    // The name points at a string literal, so a copied descriptor never owns its name.
    copy->name = u"Custom";
    return ccTriggerModelPtrh(new ccTriggerModel(copy, true));
}

cs_TriggerDescriptor* ccTriggerModel::editable() {
    if (!owned_) throw BadParams();
    return const_cast<cs_TriggerDescriptor*>(descriptor_);
}

void ccTriggerModel::setStartMode(int32_t mode) {
    // Rows give flags 6, 7 and 8 for each mode; for example mode 2 sets them to 1, 1, 0.
    static constexpr uint8_t kFlags[4][3] = {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 1}};
    // The range is checked before editable, so an out-of-range mode throws BadParams before
    // anything is written.
    if (mode < 0 || mode > 3) throw BadParams();
    cs_TriggerDescriptor* d = editable();
    for (int i = 0; i < 3; ++i) d->flags[static_cast<size_t>(6 + i)] = kFlags[mode][i];
}

void ccTriggerModel::setFlag5(int32_t value) {
    if (value < 0 || value > 1) throw BadParams();
    editable()->flags[5] = static_cast<uint8_t>(value);
}

vexmod::Status ccTriggerModel_obj::query(void** out, int32_t id) {
    if (out == nullptr) return vexmod::kModStatusFailed;
    // All three ids return the same interface; no count is added because addRef does nothing here.
    if (id == vexmod::kIdUnknown || id == vexmod::kIdTriggerModel || id == vexmod::kIdTriggerModel2) {
        *out = static_cast<vexmod::ccITriggerModel*>(this);
        return vexmod::kModOk;
    }
    *out = nullptr;
    return vexmod::kModStatusFailed;
}
