// The setting table as its users see it: the listing's entries are distinct
// where they must be (names, DISPIDs, codes, persistence keys), every
// default is what an unbound property set holds and passes the setting's
// own check, and the implementation sends each setting that goes alone
// under the code of its row.
#include <cmath>
#include <set>
#include <string>

#include "acq/hyper/prop/setting_listing.h"
#include "prop_rig.h"

using namespace proptest;

TEST(SettingListing, NamesDispidsCodesAndKeysAreDistinct) {
    std::set<std::string> names, keys;
    std::set<int32_t> dispids, codes;
    for (const ccScalarSettingEntry& e : scalarSettingListing()) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(names.insert(e.name).second);
        EXPECT_TRUE(keys.insert(e.key).second);
        EXPECT_TRUE(dispids.insert(e.dispid).second);
        if (e.code != 0) {
            EXPECT_TRUE(codes.insert(e.code).second);
        }
        // Code 0 marks a row with no code of its own, so only nonzero codes must be unique, and
        // such a row may not be flagged to go alone.
        EXPECT_TRUE(e.code != 0 || !e.sentAlone) << "a setting sent alone needs a code";
        EXPECT_TRUE(e.scale == 1 || e.scale == 1000);
        // Both checks hold together: a row with unit "ms" and scale 1 fails here, as does any
        // other unit with scale 1000.
        EXPECT_EQ(std::string(e.unit) == "ms", e.scale == 1000) << "milliseconds are the only scaled unit";
    }
    // The lower bound keeps an empty or truncated listing from passing the loop above vacuously.
    EXPECT_GT(names.size(), 30u);
}

// The held array is built by expanding VEX_SCALAR_SETTINGS with a macro that takes each row's
// Class and Get columns, casts the unbound set to that class and calls the getter; the expansion
// runs in the same table order as scalarSettingListing(), so held[i] pairs with the i-th entry.
TEST(SettingListing, EveryDefaultIsTheUnboundSetsValueAndPassesItsCheck) {
    ccAnalogAcqProps unbound;
    // Each row's getter on an unbound set, in table order.
    const double held[] = {
#define VEXTEST_HELD(Iface, Name, Label, Dispid, Code, Kind, Unit, Scale, Check, Lo, Hi, After, Prepare, Slave, \
                     Default, Key, Class, Group, Get, Set, Send)                                                \
    static_cast<double>(static_cast<Class&>(unbound).Get()),
        VEX_SCALAR_SETTINGS(VEXTEST_HELD)
#undef VEXTEST_HELD
    };
    // Without equal sizes the index pairing below would drift, comparing one row's default against
    // another row's getter.
    ASSERT_EQ(std::size(held), scalarSettingListing().size());
    size_t i = 0;
    for (const ccScalarSettingEntry& e : scalarSettingListing()) {
        SCOPED_TRACE(e.name);
        EXPECT_DOUBLE_EQ(held[i++], e.defaultValue);
        // defaultValue is in stored units while lo and hi are in automation units; a default of
        // 0.02 with scale 1000 is checked as 20 against the range.
        const double shown = e.defaultValue * e.scale; // in automation units
        const std::string check = e.check;
        if (check == "Range" || check == "RangeNoText") {
            EXPECT_GE(shown, e.lo);
            EXPECT_LE(shown, e.hi);
        }
        if (check == "NonNegative") {
            EXPECT_GE(shown, 0);
        }
    }
}

// The table is expanded with a macro that pastes the Send column onto VEXTEST_SEND_, so rows
// marked Single become a block that sets value 1 and expects exactly one record under the row's
// code, and rows marked Own expand to nothing.
TEST(SettingListing, TheImplementationSendsEachLoneSettingUnderItsRowsCode) {
    Rig rig;
    cc_AcqFifo& impl = *rig.impl;
    size_t sent = 0;
#define VEXTEST_SEND_Single(Name, Code)                                                           \
    {                                                                                             \
        rig.fifo.records.clear();                                                                 \
        impl.set##Name(1);                                                                        \
        ASSERT_EQ(rig.fifo.records.size(), 1u) << #Name;                                          \
        EXPECT_EQ(rig.fifo.records[0].code, static_cast<int32_t>(Code)) << #Name;                 \
        EXPECT_EQ(rig.fifo.records[0].value, 1.0) << #Name;                                       \
        ++sent;                                                                                   \
    }
// Own rows expand empty, so they are neither set nor counted here.
#define VEXTEST_SEND_Own(Name, Code)
#define VEXTEST_SEND(Iface, Name, Label, Dispid, Code, Kind, Unit, Scale, Check, Lo, Hi, After, Prepare, Slave, \
                     Default, Key, Class, Group, Get, Set, Send)                                                \
    VEXTEST_SEND_##Send(Name, Code)
    VEX_SCALAR_SETTINGS(VEXTEST_SEND)
#undef VEXTEST_SEND
#undef VEXTEST_SEND_Single
#undef VEXTEST_SEND_Own
    size_t alone = 0;
    for (const ccScalarSettingEntry& e : scalarSettingListing()) alone += e.sentAlone ? 1 : 0;
    // sent counts the Single blocks that ran; matching it against the entries flagged sentAlone
    // ties the macro's Send column to the listing's flag.
    EXPECT_EQ(sent, alone);
}
