// Trigger models: the built-in descriptors, custom copies and their
// editing rules, and the reader through which the module sees the flags.
#include <gtest/gtest.h>

#include <array>

#include "acq/fifo/trigger_model.h"

namespace {

// Copies the first 13 descriptor flags into an array so a whole flag set compares in one
// EXPECT_EQ; a shorter brace list leaves the rest zero, so {0, 0, 0, 0, 1, 0, 1, 0} expects flags
// 8 to 12 to be 0.
std::array<int, 13> flagsOf(const ccTriggerModel& m) {
    std::array<int, 13> f{};
    for (size_t i = 0; i < 13; ++i) f[i] = m.descriptor().flags[i];
    return f;
}

} // namespace

// Each row gives one built-in model's expected id, display name, full flag set and whether start()
// is allowed for it.
TEST(TriggerModel, BuiltInModelsCarryTheirIdsNamesAndFlags) {
    struct Case {
        ccTriggerModelPtrh model;
        int32_t id;
        std::u16string name;
        std::array<int, 13> flags;
        bool startAllowed;
    };
    // In every row startAllowed matches flag 6: only Manual and Semi-Automatic set flag 6, and
    // only they allow start.
    const std::vector<Case> cases = {
        {ccTriggerModel::manualModel(), 0x80, u"Manual", {0, 0, 0, 0, 1, 0, 1, 0}, true},
        {ccTriggerModel::automaticModel(), 0x81, u"Automatic", {1, 0, 1, 0, 1, 0, 0, 0}, false},
        {ccTriggerModel::semiAutomaticModel(), 0x82, u"Semi-Automatic", {1, 0, 0, 0, 1, 0, 1, 0}, true},
        {ccTriggerModel::slaveModel(), 0x83, u"Slave", {0, 0, 0, 1, 1, 0, 0, 1}, false},
        {ccTriggerModel::freeRunModel(), 0x84, u"FreeRun", {0, 0, 0, 0, 1, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.model->id(), c.id);
        EXPECT_EQ(std::u16string(c.model->name()), c.name);
        EXPECT_EQ(flagsOf(*c.model), c.flags) << c.id;
        EXPECT_EQ(c.model->startAllowed(), c.startAllowed) << c.id;
        EXPECT_FALSE(c.model->isCustom());
    }
    // Singletons: every accessor call gives the same model.
    EXPECT_TRUE(ccTriggerModel::manualModel() == ccTriggerModel::manualModel());
}

TEST(TriggerModel, ACustomCopyOwnsAnEditableDescriptor) {
    // makeCustom on Slave gives a new model named "Custom" whose flags begin as a copy of Slave's,
    // with 0 in the five entries past the eighth.
    ccTriggerModelPtrh custom = ccTriggerModel::slaveModel()->makeCustom();
    EXPECT_EQ(custom->id(), 0x84);
    EXPECT_EQ(std::u16string(custom->name()), u"Custom");
    EXPECT_EQ(flagsOf(*custom), (std::array<int, 13>{0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0}));
    // Different descriptor addresses show that the copy owns its descriptor, so editing it cannot
    // change the Slave singleton.
    EXPECT_NE(&custom->descriptor(), &ccTriggerModel::slaveModel()->descriptor());

    // Expected flags 6, 7 and 8 after setStartMode(mode), indexed by mode; for example mode 2 sets
    // flags 6 and 7 and clears 8.
    const std::array<std::array<int, 3>, 4> modes = {{{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 1}}};
    for (int32_t mode = 0; mode < 4; ++mode) {
        custom->setStartMode(mode);
        auto f = flagsOf(*custom);
        EXPECT_EQ((std::array<int, 3>{f[6], f[7], f[8]}), modes[static_cast<size_t>(mode)]) << mode;
    }
    // This snapshot lets the rejected calls below be shown to leave every flag unchanged, not just
    // the ones they target.
    const auto before = flagsOf(*custom);
    // Only modes 0 to 3 are accepted, so 4 and -1 throw; setFlag5 refuses 2 but accepts the 1
    // given below.
    EXPECT_THROW(custom->setStartMode(4), ccTriggerModel::BadParams);
    EXPECT_THROW(custom->setStartMode(-1), ccTriggerModel::BadParams);
    EXPECT_THROW(custom->setFlag5(2), ccTriggerModel::BadParams);
    EXPECT_EQ(flagsOf(*custom), before);
    custom->setFlag5(1);
    EXPECT_EQ(flagsOf(*custom)[5], 1);
    // The original is untouched, and its constant descriptor refuses edits.
    EXPECT_EQ(flagsOf(*ccTriggerModel::slaveModel())[5], 0);
    // A built-in model's descriptor is constant, so setFlag5 on the Manual singleton throws
    // instead of editing a model that every caller shares.
    EXPECT_THROW(ccTriggerModel::manualModel()->setFlag5(1), ccTriggerModel::BadParams);
}

TEST(TriggerModel, TheReaderAnswersItsIdsAndGivesEachFlag) {
    // A copy of Manual keeps Manual's flag 6 set, and the edit adds flag 5, so the reader must
    // give 1 for both and 0 for flag 12.
    ccTriggerModelPtrh custom = ccTriggerModel::manualModel()->makeCustom();
    custom->setFlag5(1);
    // The reader wraps the descriptor and gives its flags through query and one accessor per flag,
    // the form the module reads.
    ccTriggerModel_obj reader(custom->descriptor());
    // Each of these ids succeeds and hands back the reader itself, as a ccITriggerModel pointer.
    for (int32_t id : {0, 34, 91}) {
        void* face = nullptr;
        EXPECT_EQ(reader.query(&face, id), vexmod::kModOk) << id;
        EXPECT_EQ(face, static_cast<vexmod::ccITriggerModel*>(&reader));
    }
    void* none = nullptr;
    // An id the reader does not answer fails and leaves the output pointer null, not a stale
    // value.
    EXPECT_NE(reader.query(&none, 24), vexmod::kModOk);
    EXPECT_EQ(none, nullptr);
    int32_t v = -1;
    reader.flag5(&v);
    EXPECT_EQ(v, 1);
    reader.flag6(&v);
    EXPECT_EQ(v, 1);
    reader.flag12(&v);
    EXPECT_EQ(v, 0);
}
