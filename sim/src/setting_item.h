/*
 * Publishes one setting definition as a simulated info object. face() answers the unknown and
 * setting-info interface ids. The setting-info face reads each field from the stored definition
 * and passes it to answerOut, together with a per-query op number and name.
 */
#pragma once
// A setting information item (47): one record of the FIFO's published list.
#include <string>

#include "acq/module/module_interface.h"
#include "sim/src/core.h"
#include "sim/src/fifo_config.h"

namespace vexsim::fifo {

using namespace vexmod;

// A setting information item (47).
class SettingItemObject : public SimObject {
public:
    // Named from the FIFO and the code, e.g. FIFO "fifo0" with code 3004 gives
    // "fifo0.setting3004"; the definition is copied into def_.
    SettingItemObject(const std::string& fifoName, const SettingInfoDef& d)
        : SimObject(Kind::Info, strf("%s.setting%d", fifoName.c_str(), d.code)), def_(d) {}
    ccIUnknown* primary() { return &unknown_; }

private:
    // Any id other than these two yields null.
    ccIUnknown* face(int32_t id) override {
        if (id == kIdUnknown) return &unknown_;
        if (id == kIdSettingInfo) return &item_;
        return nullptr;
    }
    struct ItemFace : Face<ccIModSettingInfo> {
        using Face::Face;
        // Valid only because item_ is built with this object as its owner.
        const SettingInfoDef& d() { return static_cast<SettingItemObject*>(owner_)->def_; }
        Status intOut(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(*owner_, id_, op, name, out, v); }
        Status doubleOut(int32_t op, const char* name, double* out, double v) { return answerOut(*owner_, id_, op, name, out, v); }
        Status code(int32_t* out) override { return intOut(1, "code", out, d().code); }
        Status minimum(double* out) override { return doubleOut(2, "minimum", out, d().minimum); }
        Status maximum(double* out) override { return doubleOut(3, "maximum", out, d().maximum); }
        Status defaultValue(double* out) override { return doubleOut(4, "defaultValue", out, d().defaultValue); }
        Status kind(int32_t* out) override { return intOut(5, "kind", out, d().kind); }
    };
    SettingInfoDef def_;
    PlainFace unknown_{this, 0};
    ItemFace item_{this, kIdSettingInfo};
};

} // namespace vexsim::fifo
