/*
 * Holds a FIFO's trigger settings (enabled, edge, model, master) and passes each change to the
 * implementation when one is attached. It also keeps its own copy, so the settings last without an
 * implementation and can be archived. The enabled getter prefers the implementation's value.
 * Loading goes through the same setters, so an attached implementation gets the loaded values.
 */
#include "acq/fifo/trigger_prop.h"

#include "acq/fifo/acq_fifo.h"
#include "std/persist/archive.h"

CC_REGISTER_PERSISTENT(ccTriggerProp, "ccTriggerProp");

// A new property starts with the manual model.
ccTriggerProp::ccTriggerProp() : model_(ccTriggerModel::manualModel()) {}
ccTriggerProp::~ccTriggerProp() = default;

void ccTriggerProp::setEnabled(bool on) {
    // The implementation is told first; if that throws, the stored value stays unchanged.
    if (impl_) impl_->setTriggerEnabled(on);
    enabled_ = on;
}

bool ccTriggerProp::enabled() {
    // With an implementation the stored value is refreshed from it, so saving records the
    // implementation's state.
    if (impl_) enabled_ = impl_->triggerEnabled();
    return enabled_;
}

bool ccTriggerProp::setLowToHigh(bool lowToHigh) {
    bool result = lowToHigh;
    // The result is the implementation's answer, but the stored edge is the requested one even if
    // the answer differs; without an implementation the request is echoed.
    if (impl_) result = impl_->setTriggerLowToHigh(lowToHigh);
    lowToHigh_ = lowToHigh;
    return result;
}

void ccTriggerProp::setModel(const ccTriggerModelPtrh& model) {
    // A null model throws before anything changes.
    if (!model) throw BadParams();
    if (impl_) impl_->setTriggerModel(*model);
    model_ = model;
}

void ccTriggerProp::setMaster(ccAcqFifo* master) {
    // The implementation gets the master's trigger implementation, or null to clear it.
    if (impl_) impl_->setMaster(master ? master->trigger().implementation() : nullptr);
    master_ = master;
    // The counted handle keeps the master FIFO alive while it is this property's master; master_
    // is the raw pointer for access.
    masterHold_ = master ? ccPtrHandle<ccRepBase>(static_cast<ccRepBase*>(master)) : ccPtrHandle<ccRepBase>();
}

bool ccTriggerProp::canBeSlaveOf(ccAcqFifo* master) {
    // Without an implementation or without a master the answer is false.
    if (impl_ == nullptr || master == nullptr) return false;
    return impl_->canBeSlaveOf(master->trigger().implementation());
}

void ccTriggerProp::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccTriggerProp), kArchiveVersion);
    if (!level) return;
    ccPersistent::archive(ar);
    archiveFields(ar, level.version());
}

void ccTriggerProp::archiveFields(ccArchive& ar, uint8_t version) {
    if (!ar.isLoading()) {
        // Saving goes through enabled(), so the saved flag is the implementation's when one is
        // attached.
        uint8_t on = enabled() ? 1 : 0, rising = lowToHigh_ ? 1 : 0;
        ar.archive(on);
        ar.archive(rising);
        return;
    }
    uint8_t on = 0, rising = 0;
    ar.archive(on);
    ar.archive(rising);
    // Version 0 archives carry a former model pointer after the two flags; it is read to keep the
    // stream in step, and the model is reset to manual whatever was stored.
    if (version == 0) {
        ccPersistent* former = nullptr;
        ar.archivePointer(former);
        // The archive may refer to the same object again: a counted one is
        // kept by this property, any other stays with the archive's caller.
        if (auto* rep = dynamic_cast<ccRepBase*>(former)) formerModel_ = ccPtrHandle<ccRepBase>(rep);
        setModel(ccTriggerModel::manualModel());
    }
    // Applying through the setters also passes the loaded values to an attached implementation.
    setEnabled(on != 0);
    setLowToHigh(rising != 0);
}
