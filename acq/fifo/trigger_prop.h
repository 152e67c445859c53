#pragma once
// ccTriggerProp: a FIFO's trigger model with the trigger-enable and
// trigger-polarity switches and the master FIFO of a slave. Each setter
// stores the value and, when the property is attached to a FIFO
// implementation, passes it on. Owned by the FIFO front. Archived as
// version 1: the enable switch (read from the implementation first when
// attached) and the polarity; the model is not stored.
#include "acq/fifo/trigger_model.h"
#include "std/except/acq_errors.h"
#include "std/handle/ptr_handle.h"
#include "std/persist/persistent.h"

class cc_AcqFifo;
class ccAcqFifo;

class ccTriggerProp : public virtual ccPersistent, public ccTriggerPropDefs {
public:
    ccTriggerProp();
    ~ccTriggerProp() override;
    ccTriggerProp(const ccTriggerProp&) = delete;
    ccTriggerProp& operator=(const ccTriggerProp&) = delete;

    // Version 0 also held the model as an object: it is read and dropped,
    // and the model becomes "Manual". Newer versions: ccArchive::UnknownVersion.
    static constexpr uint8_t kArchiveVersion = 1;
    void archive(ccArchive& ar) override;
    // The fields of one version (what follows the version byte inside a set).
    void archiveFields(ccArchive& ar, uint8_t version);

    // Attaches to an implementation (null detaches); nothing is sent.
    void attach(cc_AcqFifo* impl) noexcept { impl_ = impl; }
    void bind(cc_AcqFifo* impl) noexcept { impl_ = impl; }
    cc_AcqFifo* implementation() const noexcept { return impl_; }

    void setEnabled(bool on);
    // Attached: read from the implementation (and kept).
    bool enabled();
    // Returns what the implementation answers (the new value when detached).
    bool setLowToHigh(bool lowToHigh);
    bool lowToHigh() const noexcept { return lowToHigh_; }
    // A null handle is refused (ccTriggerProp::BadParams).
    void setModel(const ccTriggerModelPtrh& model);
    const ccTriggerModelPtrh& model() const noexcept { return model_; }
    // A slave's master (kept alive while it is one); null makes the FIFO
    // its own master again.
    void setMaster(ccAcqFifo* master);
    ccAcqFifo* master() const noexcept { return master_; }
    bool canBeSlaveOf(ccAcqFifo* master);

private:
    ccTriggerModelPtrh model_;
    bool enabled_ = true;
    bool lowToHigh_ = true;
    ccAcqFifo* master_ = nullptr;
    ccPtrHandle<ccRepBase> masterHold_; // keeps the master alive while it is one
    ccPtrHandle<ccRepBase> formerModel_; // a version 0 model read back, kept for the archive's references
    cc_AcqFifo* impl_ = nullptr;
};
