// The key table, the enumerations and the typed entries.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "acq/vidfmt/ccf/cam_cfg_entry.h"
#include "acq/vidfmt/ccf/key_table.h"
#include "std/persist/archive.h"
#include "tests/acq/vidfmt/ccf/ccf_test_util.h"

namespace {

namespace E = cc_ccfEnums;

// The key table is one shared instance. Each row's id must equal its position, each section and
// name pair may appear once, and find must return the address of that very row, so a lookup by
// text and a lookup by id reach the same row object.
TEST(CcfKeyTable, HoldsTheKeysInIdOrderWithOneRowPerSectionAndName) {
    const cc_ccfKeyTable& t = cc_ccfKeyTable::instance();
    // The count fixes the table size; with ids equal to positions they run 0 to 92, which is why
    // the store test treats 93 as out of range.
    ASSERT_EQ(t.rows().size(), 93u);
    std::set<std::pair<std::u16string_view, std::u16string_view>> pairs;
    for (size_t i = 0; i < t.rows().size(); ++i) {
        const auto& row = t.rows()[i];
        EXPECT_EQ(row.id, static_cast<int32_t>(i));
        EXPECT_TRUE(pairs.emplace(row.section, row.name).second) << "duplicate key";
        EXPECT_EQ(t.find(row.section, row.name), &row);
    }
    struct Probe {
        int32_t id;
        std::u16string_view section, name;
    };
    // Spot checks around section borders: id 77 is a "format" key and 78 a "1394dcam" key.
    // Inserting or moving a row shifts these ids and fails here.
    const Probe probes[] = {{0, u"format", u"name"},          {40, u"format", u"interlace"},
                            {41, u"format", u"hdrive"},       {54, u"format", u"vctrl2"},
                            {77, u"format", u"im_shutter_capable"}, {78, u"1394dcam", u"format"},
                            {88, u"camlink", u"vfalias"},     {89, u"vs", u"version"},
                            {91, u"ccf", u"version"},         {92, u"ccf", u"build_number"}};
    // Comparing the joined condition with true reports just the failing id instead of both
    // strings.
    for (const Probe& p : probes) EXPECT_EQ(t.row(p.id).section == p.section && t.row(p.id).name == p.name, true) << p.id;
    // Lookups are case-sensitive, so "Name" does not match "name", and an unknown section gives
    // null instead of throwing.
    EXPECT_EQ(t.find(u"format", u"Name"), nullptr);
    EXPECT_EQ(t.find(u"nosuch", u"name"), nullptr);
}

// A sample value for every entry class, and how to check it was read.
struct Sample {
    // One value as it would appear after the equals sign in a file, such as "-7".
    std::string text;
    // Tells whether an entry parsed from that text holds the expected value.
    std::function<bool(const cc_camCfgEntry&)> holds;
};

// Uses the final spelling of an enumeration, so the value read must equal the highest index. For
// ce_polarity the spellings are active_low and active_high, so the text is "active_high" and the
// check wants 1.
template <class En>
Sample lastSpelling() {
    const auto all = cfCcfSpellings<En>();
    const std::u16string s(all.back());
    return {plat::utf16ToUtf8(s), [n = static_cast<int32_t>(all.size() - 1)](const cc_camCfgEntry& e) {
                En v{};
                return e.get(v) && static_cast<int32_t>(v) == n;
            }};
}

// The sample is chosen by the entry's dynamic class, so the test follows whatever class each key's
// factory produces instead of a list of key ids; the first matching class wins.
Sample sampleFor(const cc_camCfgEntry& e) {
    // The argument is a typed null pointer used only for its type. dynamic_cast to that pointer
    // type tells whether e is of that class, and the const_cast is needed because decltype(p)
    // names a non-const pointer.
    auto is = [&](auto* p) { return dynamic_cast<decltype(p)>(const_cast<cc_camCfgEntry*>(&e)) != nullptr; };
    if (is((cc_CamConfigInt32*)nullptr))
        return {"-7", [](const cc_camCfgEntry& x) { int32_t v = 0; return x.get(v) && v == -7; }};
    if (is((cc_CamConfigDouble*)nullptr))
        return {"2.5", [](const cc_camCfgEntry& x) { double v = 0; return x.get(v) && v == 2.5; }};
    if (is((cc_CamConfigBool*)nullptr))
        return {"1", [](const cc_camCfgEntry& x) { bool v = false; return x.get(v) && v; }};
    if (is((cc_CamConfigString*)nullptr))
        return {"\"t x\"", [](const cc_camCfgEntry& x) { std::u16string v; return x.get(v) && v == u"t x"; }};
    if (is((cc_CamConfigHList*)nullptr))
        return {"1 12", [](const cc_camCfgEntry& x) { return x.pointCount() == 1 && x.hPoint(0) == cs_h_timingSpec{true, 12}; }};
    if (is((cc_CamConfigVList*)nullptr))
        return {"0 3.5", [](const cc_camCfgEntry& x) { return x.pointCount() == 1 && x.vPoint(0) == cs_v_timingSpec{false, 3.5}; }};
    if (is((cc_CamConfigVidInterface*)nullptr)) return lastSpelling<E::ce_vidInterface>();
    if (is((cc_CamConfigVidEncode*)nullptr)) return lastSpelling<E::ce_vidEncode>();
    if (is((cc_CamConfigPelType*)nullptr)) return lastSpelling<ce_pelType>();
    if (is((cc_CamConfigInterleave*)nullptr)) return lastSpelling<E::ce_tapInterleave>();
    if (is((cc_CamConfigColorPlaneOrder*)nullptr)) return lastSpelling<ce_colorPlaneOrder>();
    if (is((cc_CamConfigHdSignal*)nullptr)) return lastSpelling<E::ce_hdSignal>();
    if (is((cc_CamConfigVdSignal*)nullptr)) return lastSpelling<E::ce_vdSignal>();
    if (is((cc_CamConfigSigReference*)nullptr)) return lastSpelling<E::ce_sigReference>();
    if (is((cc_CamConfigRefType*)nullptr)) return lastSpelling<E::ce_refType>();
    if (is((cc_CamConfigPclkSource*)nullptr)) return lastSpelling<E::ce_pclkSource>();
    if (is((cc_CamConfigDirection*)nullptr)) return lastSpelling<E::ce_direction>();
    if (is((cc_CamConfigInterface*)nullptr)) return lastSpelling<E::ce_interface>();
    if (is((cc_CamConfigShutterMode*)nullptr)) return lastSpelling<E::ce_shutterMode>();
    if (is((cc_CamConfigShutterGranularity*)nullptr)) return lastSpelling<E::ce_shutterGranularity>();
    if (is((cc_CamConfigShutterLine*)nullptr)) return lastSpelling<E::ce_shutterLine>();
    if (is((cc_CamConfigStrobeMode*)nullptr)) return lastSpelling<E::ce_strobeMode>();
    if (is((cc_CamConfigPolarity*)nullptr)) return lastSpelling<E::ce_polarity>();
    // An unknown class yields an empty text, which the caller's assertion turns into a failure
    // naming the key.
    return {};
}

// Writes one line per key into a single file and parses it in one go, so every factory, sample and
// section and name spelling passes through the real parser.
TEST(CcfKeyTable, EveryKeyParsesAValueOfItsTypeThroughTheFileParser) {
    std::string file;
    std::vector<Sample> samples;
    for (const auto& row : cc_ccfKeyTable::instance().rows()) {
        // The factory gives an empty entry of the class the key holds; here it only selects the
        // sample.
        const cc_camCfgEntryPH empty = row.factory();
        Sample s = sampleFor(*empty);
        ASSERT_FALSE(s.text.empty()) << "no sample for key " << row.id;
        // For the width key this adds "format width = -7".
        file += plat::utf16ToUtf8(row.section) + " " + plat::utf16ToUtf8(row.name) + " = " + s.text + "\n";
        samples.push_back(std::move(s));
    }
    const cc_camCfgStorePH store = ccftest::parseText(file);
    EXPECT_EQ(store->errorCount(), 0u);
    // Sample index and key id coincide because rows were visited in id order, which the first test
    // checks.
    for (size_t id = 0; id < samples.size(); ++id) {
        const cc_camCfgEntryPH e = store->entry(static_cast<int32_t>(id));
        ASSERT_TRUE(e) << "key " << id;
        EXPECT_TRUE(samples[id].holds(*e)) << "key " << id;
    }
}

// Every spelling of an enumeration reads as its index and writes back the same.
template <class En>
void checkSpellings(const std::vector<std::u16string_view>& expected) {
    // Names the enumeration in any failure below, since one template serves all of them.
    SCOPED_TRACE(cc_ccfEnumSpellings<En>::typeName);
    const auto all = cfCcfSpellings<En>();
    ASSERT_EQ(std::vector<std::u16string_view>(all.begin(), all.end()), expected);
    for (size_t i = 0; i < all.size(); ++i) {
        cc_camCfgElement<En> e;
        // text takes a non-const string when reading, so each spelling is copied first.
        std::u16string text(all[i]);
        // The second argument sets the direction: false parses from the string, true writes into
        // it.
        ASSERT_TRUE(e.text(text, false));
        EXPECT_EQ(static_cast<size_t>(e.value()), i);
        std::u16string written;
        // Writing appends to the string, so starting from empty leaves exactly the spelling.
        e.text(written, true);
        EXPECT_EQ(written, all[i]);
    }
    cc_camCfgElement<En> e;
    std::u16string unknown = u"no_such_spelling";
    EXPECT_FALSE(e.text(unknown, false));
    std::u16string upper(all[0]);
    // Flips the case of the first letter. "analog" becomes "Analog", and "RGB" becomes "rGB"
    // because 0x52 + 32 = 0x72. Each first spelling is thus tried with one letter in the other
    // case.
    upper[0] = upper[0] >= u'a' && upper[0] <= u'z' ? upper[0] - 32 : upper[0] + 32;
    EXPECT_FALSE(e.text(upper, false)) << "spellings are case-sensitive";
}

TEST(CcfEnumerations, EverySpellingInValueOrder) {
    checkSpellings<E::ce_vidInterface>({u"analog", u"digital_422", u"digital_644", u"ieee1394", u"cameralink"});
    checkSpellings<E::ce_vidEncode>({u"mono", u"PAL", u"NTSC", u"SVHS", u"RGB", u"YUV", u"RAW"});
    checkSpellings<ce_pelType>({u"mono", u"RGBpacked", u"RGBplanar", u"UYVY", u"RAW8", u"UYYVYY", u"UYV", u"RGB24",
                                u"RGBpacked16", u"mono16", u"RAW16", u"RGB48", u"mono10", u"mono12",
                                u"mono16bigendian", u"BGR24"});
    checkSpellings<E::ce_tapInterleave>({u"RGB", u"pixel", u"line", u"leftright"});
    checkSpellings<ce_colorPlaneOrder>({u"red_green_blue", u"red_blue_green", u"green_red_blue", u"green_blue_red",
                                        u"blue_red_green", u"blue_green_red"});
    checkSpellings<E::ce_hdSignal>({u"hd", u"hsync", u"csync", u"ctrl1"});
    checkSpellings<E::ce_vdSignal>({u"vd", u"vsync", u"ctrl1", u"ctrl2"});
    checkSpellings<E::ce_sigReference>({u"none", u"sync_separator", u"external"});
    checkSpellings<E::ce_refType>({u"drive", u"sync"});
    checkSpellings<E::ce_pclkSource>({u"oscillator", u"pll", u"external"});
    checkSpellings<E::ce_direction>({u"in", u"out", u"unused"});
    checkSpellings<E::ce_interface>({u"ttl", u"rs422", u"eia644"});
    checkSpellings<E::ce_shutterMode>({u"none", u"pulse_width_adjust_leading", u"pulse_width_adjust_trailing",
                                       u"pulse_position", u"variable_total"});
    checkSpellings<E::ce_shutterGranularity>({u"pel", u"line"});
    checkSpellings<E::ce_shutterLine>({u"vd", u"ctrl1", u"ctrl2"});
    checkSpellings<E::ce_strobeMode>({u"trigger", u"fixed", u"pulse_position", u"none"});
    checkSpellings<E::ce_polarity>({u"active_low", u"active_high"});
}

// notGiven sits one past the last spelling. For example ce_vidInterface has five spellings,
// indexes 0 to 4, so notGiven is 5, and it writes as an empty spelling.
TEST(CcfEnumerations, NotGivenIsOnePastTheLastSpelling) {
    EXPECT_EQ(static_cast<int32_t>(E::ce_vidInterface::notGiven), 5);
    EXPECT_EQ(static_cast<int32_t>(E::ce_vidEncode::notGiven), 7);
    EXPECT_EQ(static_cast<int32_t>(E::ce_tapInterleave::notGiven), 4);
    EXPECT_EQ(static_cast<int32_t>(E::ce_sigReference::notGiven), 3);
    EXPECT_EQ(static_cast<int32_t>(E::ce_refType::notGiven), 2);
    EXPECT_EQ(static_cast<int32_t>(E::ce_pclkSource::notGiven), 3);
    EXPECT_EQ(static_cast<int32_t>(E::ce_direction::notGiven), 3);
    EXPECT_EQ(static_cast<int32_t>(E::ce_interface::notGiven), 3);
    EXPECT_EQ(static_cast<int32_t>(E::ce_shutterMode::notGiven), 5);
    EXPECT_EQ(static_cast<int32_t>(E::ce_shutterGranularity::notGiven), 2);
    EXPECT_EQ(static_cast<int32_t>(E::ce_shutterLine::notGiven), 3);
    EXPECT_EQ(static_cast<int32_t>(E::ce_strobeMode::notGiven), 4);
    EXPECT_EQ(static_cast<int32_t>(E::ce_polarity::notGiven), 2);
    EXPECT_EQ(cfCcfSpellingOf(E::ce_polarity::notGiven), u"");
}

// --- Entries ---------------------------------------------------------------------------

TEST(CcfEntry, SettersAndListOperationsOfAnotherTypeThrowBadType) {
    // A scalar int entry refuses every setter and list operation of another type with BadType.
    cc_camCfgEntryPH i(new cc_CamConfigInt32);
    i->set(5);
    EXPECT_THROW(i->set(2.0), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(i->set(true), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(i->set(u"x"), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(i->set(E::ce_polarity::active_low), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(i->append(cs_h_timingSpec{}), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(i->append(cs_v_timingSpec{}), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(i->hPoint(0), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(i->replace(0, cs_v_timingSpec{}), cc_camCfgEntryDefs::BadType);
    // A non-list entry reports zero points instead of throwing.
    EXPECT_EQ(i->pointCount(), 0);
    try {
        i->set(1.0);
    } catch (const cc_camCfgEntryDefs::BadType& e) {
        // BadType carries a fixed error code that callers can compare.
        EXPECT_EQ(e.errorCode(), 0x10005A50);
    }

    // A horizontal list refuses vertical points and scalar setters, but takes horizontal appends
    // and replacement by index.
    cc_camCfgEntryPH h(new cc_CamConfigHList);
    EXPECT_THROW(h->append(cs_v_timingSpec{}), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(h->vPoint(0), cc_camCfgEntryDefs::BadType);
    EXPECT_THROW(h->set(1), cc_camCfgEntryDefs::BadType);
    h->append(cs_h_timingSpec{true, 3});
    h->replace(0, cs_h_timingSpec{false, 4});
    EXPECT_EQ(h->hPoint(0), (cs_h_timingSpec{false, 4}));
    // Reading past the last point throws BadIndex, which is a different error from BadType.
    EXPECT_THROW(h->hPoint(1), cc_CCFParameterMapDefs::BadIndex);
}

// A getter of the wrong type returns false and leaves its target alone, so callers may fill in a
// default first.
TEST(CcfEntry, GettersOfAnotherTypeLeaveTheTargetUnchanged) {
    cc_camCfgEntryPH i(new cc_CamConfigInt32(70000));
    double d = 9.5;
    EXPECT_FALSE(i->get(d));
    EXPECT_EQ(d, 9.5);
    E::ce_direction dir = E::ce_direction::unused;
    EXPECT_FALSE(i->get(dir));
    EXPECT_EQ(dir, E::ce_direction::unused);
    int16_t s16 = 0;
    int8_t s8 = 0;
    // The narrow int getters succeed on an int entry and truncate like static_cast. As int16,
    // 70000 is 70000 - 65536 = 4464; as int8 it is 70000 mod 256 = 112.
    EXPECT_TRUE(i->getInt16(s16));
    EXPECT_TRUE(i->getInt8(s8));
    EXPECT_EQ(s16, static_cast<int16_t>(70000));
    EXPECT_EQ(s8, static_cast<int8_t>(70000));
    float f = 1.0f;
    // getFloat fails on an int entry.
    EXPECT_FALSE(i->getFloat(f));
    EXPECT_EQ(f, 1.0f);

    cc_camCfgEntryPH dbl(new cc_CamConfigDouble(0.25));
    // A double entry narrows to float; 0.25 is exact in both.
    EXPECT_TRUE(dbl->getFloat(f));
    EXPECT_EQ(f, 0.25f);
    // The int getters in turn refuse a double entry.
    EXPECT_FALSE(dbl->getInt16(s16));
}

TEST(CcfEntry, TextIsWrittenInTheFileSpellingAndEqualityNeedsTheSameClass) {
    struct W {
        cc_camCfgEntryPH e;
        std::u16string text;
    };
    cc_camCfgEntryPH h(new cc_CamConfigHList);
    h->append(cs_h_timingSpec{true, 10});
    h->append(cs_h_timingSpec{false, -2});
    const W cases[] = {
        {new cc_CamConfigInt32(-12), u"-12"},
        {new cc_CamConfigBool(true), u"1"},
        {new cc_CamConfigDouble(2.5), u"2.5"},
        {new cc_CamConfigString(u"a b"), u"\"a b\""},
        {new cc_CamConfigShutterMode(E::ce_shutterMode::pulse_position), u"pulse_position"},
        {h, u"1 10; 0 -2"},
    };
    for (const W& c : cases) {
        // Starting from "x=" shows that writing appends after existing text instead of replacing
        // it.
        std::u16string out = u"x=";
        EXPECT_TRUE(c.e->text(out, true));
        EXPECT_EQ(out, u"x=" + c.text);
    }
    // Same class with the same value compares equal; another value does not.
    EXPECT_TRUE(cc_CamConfigInt32(3).equals(cc_CamConfigInt32(3)));
    EXPECT_FALSE(cc_CamConfigInt32(3).equals(cc_CamConfigInt32(4)));
    // Same value type, another class: not equal.
    EXPECT_FALSE(cc_CamConfigDirection(E::ce_direction::in).equals(cc_camCfgElement<E::ce_direction>(E::ce_direction::in)));
    // A string entry holding text reports itself valid.
    EXPECT_TRUE(cc_CamConfigString(u"q").isValid());
}

// Loading must follow the order in which the values were stored (list, string, enum), since all
// three share one byte stream.
TEST(CcfEntry, ArchivingRoundTripsScalarsAndLists) {
    cc_CamConfigVList v;
    v.append(cs_v_timingSpec{true, 1.25});
    v.append(cs_v_timingSpec{false, 7.0});
    cc_CamConfigString s(u"Acme");
    cc_CamConfigPolarity p(E::ce_polarity::active_high);
    ccMemoryOutArchive out;
    // true stores into the output archive; false, below, loads from the input one.
    v.archive(out, true);
    s.archive(out, true);
    p.archive(out, true);
    const std::vector<uint8_t> bytes = out.finish();

    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    cc_CamConfigVList v2;
    cc_CamConfigString s2;
    cc_CamConfigPolarity p2;
    v2.archive(in, false);
    s2.archive(in, false);
    p2.archive(in, false);
    EXPECT_TRUE(v2.equals(v));
    EXPECT_TRUE(s2.equals(s));
    EXPECT_TRUE(p2.equals(p));
}

// A stream holding only a list count of 100000000 and no points must fail with an archive error
// instead of reserving that many points, and the list must stay empty.
TEST(CcfEntry, ALoadedListCountBeyondTheStreamIsRefusedBeforeAllocating) {
    ccMemoryOutArchive out;
    int32_t huge = 100000000;
    out.archive(huge);
    const std::vector<uint8_t> bytes = out.finish();
    ccMemoryArchive in(bytes.data(), bytes.size(), false);
    cc_CamConfigHList h;
    EXPECT_THROW(h.archive(in, false), ccArchiveDefs::Errors);
    EXPECT_EQ(h.pointCount(), 0);
}

// A typed read answers only when the target type fits the entry's class; otherwise it returns
// false and the target keeps its value.
TEST(CcfStore, TypedReadsAnswerOnlyForTheEntryClassOfTheTarget) {
    cc_camCfgStore s;
    s.setEntry(cc_ccfKey::width, new cc_CamConfigInt32(640));
    int32_t w = 0;
    double d = -1;
    EXPECT_TRUE(s.read(cc_ccfKey::width, w));
    EXPECT_EQ(w, 640);
    EXPECT_FALSE(s.read(cc_ccfKey::width, d));
    EXPECT_EQ(d, -1);
    // An absent key also returns false and leaves the target as it was.
    EXPECT_FALSE(s.read(cc_ccfKey::height, w));
    EXPECT_EQ(w, 640);
    EXPECT_TRUE(s.has(cc_ccfKey::width));
    EXPECT_FALSE(s.has(cc_ccfKey::height));
    // has gives false for ids outside 0 to 92 instead of failing.
    EXPECT_FALSE(s.has(-1));
    EXPECT_FALSE(s.has(93));
}

} // namespace
