// The trigger property: what each setter passes to an attached FIFO
// implementation, and its archive form by version.
#include <gtest/gtest.h>

#include "acq/fifo/trigger_prop.h"
#include "fifo_rig.h"
#include "std/math/xform.h"
#include "std/persist/archive.h"

using namespace fakefifo;

namespace {

// An implementation that answers the settings interface, its log cleared.
struct Attached : FifoRig {
    // By default only the settings interface is offered; the log is cleared after make() so each
    // test sees only the calls it causes, not those of creation.
    explicit Attached(std::set<int32_t> ids = {kIdSettings}) : FifoRig(std::move(ids)) {
        make();
        fifo.log.clear();
    }
};

// Writes the body of a trigger property of an older or newer layout.
class StoredTriggerProp : public ccPersistent {
public:
    StoredTriggerProp() = default;
    // The version is chosen by the test; the model pointer is written only when the version is 0.
    StoredTriggerProp(uint8_t version, ccPersistent* model) : version_(version), model_(model) {}
    void archive(ccArchive& ar) override {
        // Writing under ccTriggerProp's type identity with the chosen version makes a real
        // ccTriggerProp read this body as its own layout of that version.
        ccArchiveLevel level(ar, *this, typeid(ccTriggerProp), version_);
        ccPersistent::archive(ar);
        // Both switches are stored as 0, which is why loading them gives enabled() and lowToHigh()
        // false.
        uint8_t on = 0, rising = 0;
        ar.archive(on);
        ar.archive(rising);
        if (version_ == 0) ar.archivePointer(model_);
    }

private:
    uint8_t version_ = 0;
    ccPersistent* model_ = nullptr;
};
CC_REGISTER_PERSISTENT(StoredTriggerProp, "vextest::StoredTriggerProp");

// Serializes an object into bytes in memory; load reads such bytes back into an existing object.
std::vector<uint8_t> store(ccPersistent& object) {
    ccMemoryOutArchive out(true);
    out.archiveObject(object);
    return out.finish();
}

void load(const std::vector<uint8_t>& bytes, ccPersistent& into) {
    ccMemoryArchive in(bytes.data(), bytes.size(), true);
    in.archiveObject(into);
}

} // namespace

TEST(TriggerProp, SettersStoreTheValueAndPassItToTheAttachedImplementation) {
    ccTriggerProp detached;
    // A detached property starts enabled, rising-edge and Manual; setLowToHigh returns false, and
    // an empty model handle is refused with BadParams.
    EXPECT_TRUE(detached.enabled());
    EXPECT_TRUE(detached.lowToHigh());
    EXPECT_EQ(detached.model()->id(), ccTriggerModel::kManual);
    EXPECT_FALSE(detached.setLowToHigh(false));
    EXPECT_FALSE(detached.canBeSlaveOf(nullptr));
    EXPECT_THROW(detached.setModel(ccTriggerModelPtrh()), ccTriggerProp::BadParams);

    Attached a;
    ccTriggerProp prop;
    prop.attach(a.impl.get());
    prop.setEnabled(false);
    prop.setLowToHigh(false);
    prop.setModel(ccTriggerModel::freeRunModel());
    prop.setMaster(nullptr);
    // Expected log: setEnabled gives the trigger enable line, setLowToHigh gives setting 1008 with
    // 0, setModel(FreeRun) sends its 13 flags, and setMaster(nullptr) adds no line.
    EXPECT_EQ(a.fifo.log, (std::vector<std::string>{"trigger enable 0", "set 1008 -1 0",
                                                     "trigger model 0 0 0 0 1 0 0 0 0 0 0 0 0"}));
    EXPECT_EQ(prop.model()->id(), ccTriggerModel::kFreeRun);
    // Attached, enabled() asks the module (the fake answers 1).
    EXPECT_TRUE(prop.enabled());
    prop.attach(nullptr);
}

TEST(TriggerProp, ArchiveRoundTripRestoresBothSwitches) {
    ccTriggerProp stored;
    stored.setEnabled(false);
    stored.setLowToHigh(false);
    const auto bytes = store(stored);

    Attached a;
    ccTriggerProp restored;
    restored.attach(a.impl.get());
    // Loading into an attached property forwards the two restored switches as the same records the
    // setters send, and nothing for the model.
    load(bytes, restored);
    EXPECT_FALSE(restored.lowToHigh());
    EXPECT_EQ(a.fifo.log, (std::vector<std::string>{"trigger enable 0", "set 1008 -1 0"}));
    restored.attach(nullptr);
    // Detached, enabled() gives the value the load stored, not the fake module's 1.
    EXPECT_FALSE(restored.enabled());
}

TEST(TriggerProp, AVersionZeroArchiveDropsItsModelAndAFutureVersionIsRefused) {
    // A version 0 archive carries a model pointer, here a linear transform object; the load reads
    // past it and drops it.
    ccPtrHandle<cc2XformLinear> former(new cc2XformLinear(2, 0, 0, 3, 1, 1));
    StoredTriggerProp v0(0, const_cast<cc2XformLinear*>(former.rep()));
    ccTriggerProp prop;
    prop.setModel(ccTriggerModel::slaveModel());
    load(store(v0), prop);
    // The model set to Slave before the load is reset to Manual, and both switches come from the
    // archive.
    EXPECT_EQ(prop.model()->id(), ccTriggerModel::kManual);
    EXPECT_FALSE(prop.enabled());
    EXPECT_FALSE(prop.lowToHigh());

    // A version newer than ccTriggerProp reads throws UnknownVersion, and the target keeps its
    // default rising edge.
    StoredTriggerProp v2(2, nullptr);
    ccTriggerProp other;
    EXPECT_THROW(load(store(v2), other), ccArchive::UnknownVersion);
    EXPECT_TRUE(other.lowToHigh());
}
