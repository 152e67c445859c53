#include "acq/fifo/trigger_prop.h"

#include "acq/fifo/acq_fifo.h"

ccTriggerProp::ccTriggerProp() : model_(ccTriggerModel::manualModel()) {}
ccTriggerProp::~ccTriggerProp() = default;

void ccTriggerProp::setEnabled(bool on) {
    if (impl_) impl_->setTriggerEnabled(on);
    enabled_ = on;
}

bool ccTriggerProp::enabled() {
    if (impl_) enabled_ = impl_->triggerEnabled();
    return enabled_;
}

bool ccTriggerProp::setLowToHigh(bool lowToHigh) {
    bool result = lowToHigh;
    if (impl_) result = impl_->setTriggerLowToHigh(lowToHigh);
    lowToHigh_ = lowToHigh;
    return result;
}

void ccTriggerProp::setModel(const ccTriggerModelPtrh& model) {
    if (!model) throw BadParams();
    if (impl_) impl_->setTriggerModel(*model);
    model_ = model;
}

void ccTriggerProp::setMaster(ccAcqFifo* master) {
    if (impl_) impl_->setMaster(master ? master->trigger().implementation() : nullptr);
    master_ = master;
    masterHold_ = master ? ccPtrHandle<ccRepBase>(static_cast<ccRepBase*>(master)) : ccPtrHandle<ccRepBase>();
}

bool ccTriggerProp::canBeSlaveOf(ccAcqFifo* master) {
    if (impl_ == nullptr || master == nullptr) return false;
    return impl_->canBeSlaveOf(master->trigger().implementation());
}
