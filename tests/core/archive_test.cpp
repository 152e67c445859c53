// The archive object (named values in saving or loading mode, typed reads
// with their error texts, the property bag, the archive as a persistent
// collection) and the persistence service (objects and graphs to and from a
// stream, settings files, and what it does with damaged or hostile bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/persist/archive_object.h"
#include "core/persist/persist_format.h"
#include "platform/com/activation/activation.h"
#include "platform/com/base/safearray.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/errinfo.h"
#include "platform/com/iface/persist.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/com/runtime/memory_stream.h"
#include "platform/text/utf.h"
#include "tests/support/temp_env.h"
#include "vexcore/coordspace.h"
#include "vexcore/ids.h"
#include "vexcore/persistence.h"

namespace {

using namespace plat::com;
using vexcore::CVexArchive;
using vexcore::IVexArchive;
using vexcore::IVexPersistArchive;
using vexcore::IVexPersistenceService;
namespace flags = vexcore::persistFlags;

// Creates an archive in the mode given by f. The check is an EXPECT rather than an ASSERT because
// gtest allows ASSERT only in functions that return void.
ComPtr<IVexArchive> newArchive(int32_t f) {
    ComPtr<IVexArchive> a;
    EXPECT_EQ(CVexArchive::create(f, a), S_OK);
    return a;
}
// Reaches the concrete CVexArchive behind the interface, for members the tests use that are not on
// IVexArchive, such as setFlags, errorText, items and Add. The result of of() is dereferenced
// without a null check.
CVexArchive& impl(const ComPtr<IVexArchive>& a) { return *CVexArchive::of(a.get()); }

// Holds the description text and help context of the thread's current COM error object.
struct LastError {
    std::u16string text;
    DWORD help = 0;
};
// Returns empty text and help 0 when no error object is set. GetErrorInfo also takes the object
// off the thread, so each error can be read only once.
LastError lastError() {
    LastError out;
    ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.put()) != S_OK || !e) return out;
    ComBstr d;
    e->GetDescription(d.put());
    out.text = d.view();
    e->GetHelpContext(&out.help);
    return out;
}

// The table shows the name rule. Letters, digits, underscore, colon, dash and dot are accepted,
// and a name may start with a digit or an underscore. A leading dash or dot, an empty name, a
// space, a non-ASCII letter and a slash are refused.
TEST(Archive, NamesFollowOneRule) {
    struct Case {
        const char16_t* name;
        bool valid;
    } cases[] = {
        {u"Exposure", true},  {u"_a", true},        {u"7up", true},       {u"a:b", true},
        {u"a-b.c", true},     {u"-a", false},       {u".a", false},       {u"", false},
        {u"a b", false},      {u"a\u00e9", false},  {u"a/b", false},      {u"Item0", true},
    };
    // Each case gets a fresh archive, so an earlier name can never clash with a later one.
    for (const Case& c : cases) {
        // Attaches the name being tested, as UTF-8, to any failure in this iteration.
        SCOPED_TRACE(plat::utf16ToUtf8(c.name));
        ComPtr<IVexArchive> a = newArchive(flags::Save);
        ComBstr n(c.name);
        int32_t v = 5;
        HRESULT hr = a->PersistI4(n.get(), &v);
        if (c.valid) {
            EXPECT_EQ(hr, S_OK);
        } else {
            EXPECT_EQ(hr, E_INVALIDARG);
            // Besides the return code, a refused name leaves an error object whose help context is
            // kMsgInvalidName.
            EXPECT_EQ(lastError().help, vexcore::kMsgInvalidName);
            // An empty VARIANT is enough here, because WriteProperty must refuse the name before
            // it looks at the value.
            VARIANT value;
            VariantInit(&value);
            EXPECT_EQ(impl(a).WriteProperty(c.name, &value), E_INVALIDARG);
        }
    }
}

// Saves one value of each of seven types, switches the same archive to Load, and reads every value
// back through the matching member.
TEST(Archive, TypedValuesRoundTripAndReportWhatDoesNotConvert) {
    ComPtr<IVexArchive> a = newArchive(flags::Save);
    uint8_t b = 200;
    int16_t s = -7;
    int32_t l = 123456;
    float f = 1.5f;
    double d = 2.25;
    VARIANT_BOOL yes = VARIANT_TRUE;
    ComBstr text(u"hello");
    // t borrows text's buffer. In Save mode PersistString only reads through this pointer.
    BSTR t = text.get();
    ASSERT_EQ(a->PersistUI1(ComBstr(u"B").get(), &b), S_OK);
    ASSERT_EQ(a->PersistI2(ComBstr(u"S").get(), &s), S_OK);
    ASSERT_EQ(a->PersistI4(ComBstr(u"L").get(), &l), S_OK);
    ASSERT_EQ(a->PersistR4(ComBstr(u"F").get(), &f), S_OK);
    ASSERT_EQ(a->PersistR8(ComBstr(u"D").get(), &d), S_OK);
    ASSERT_EQ(a->PersistBoolean(ComBstr(u"Y").get(), &yes), S_OK);
    ASSERT_EQ(a->PersistString(ComBstr(u"T").get(), &t), S_OK);
    ComVariant notANumber(u"twelve");
    // Stores a text under "Bad" so that a later numeric read of that name has something that
    // cannot convert.
    ASSERT_EQ(a->PersistVariant(ComBstr(u"Bad").get(), notANumber.get()), S_OK);

    // Changes the mode only. The values stored while saving stay in place and are now read back
    // through the same Persist members.
    impl(a).setFlags(flags::Load);
    uint8_t b2 = 0;
    int16_t s2 = 0;
    int32_t l2 = 0;
    float f2 = 0;
    double d2 = 0;
    VARIANT_BOOL y2 = VARIANT_FALSE;
    BSTR t2 = SysAllocString(u"old"); // replaced and freed
    // Read out of order: the lookup finds names wherever they are.
    EXPECT_EQ(a->PersistString(ComBstr(u"T").get(), &t2), S_OK);
    EXPECT_EQ(a->PersistUI1(ComBstr(u"B").get(), &b2), S_OK);
    EXPECT_EQ(a->PersistI2(ComBstr(u"S").get(), &s2), S_OK);
    EXPECT_EQ(a->PersistI4(ComBstr(u"L").get(), &l2), S_OK);
    EXPECT_EQ(a->PersistR4(ComBstr(u"F").get(), &f2), S_OK);
    EXPECT_EQ(a->PersistR8(ComBstr(u"D").get(), &d2), S_OK);
    EXPECT_EQ(a->PersistBoolean(ComBstr(u"Y").get(), &y2), S_OK);
    EXPECT_EQ(b2, 200);
    EXPECT_EQ(s2, -7);
    EXPECT_EQ(l2, 123456);
    EXPECT_EQ(f2, 1.5f);
    EXPECT_EQ(d2, 2.25);
    EXPECT_EQ(y2, VARIANT_TRUE);
    EXPECT_EQ(bstrView(t2), u"hello");
    SysFreeString(t2);
    // Successful reads must leave the error count at zero.
    EXPECT_EQ(impl(a).errorCount(), 0);

    // A text that is not a number: S_FALSE, unchanged, the name and the
    // member's suffix; a second problem (a missing name) follows ", ".
    int32_t keep = 42;
    // A failed conversion returns S_FALSE rather than a failure code. The value stays as it was
    // and the problem is added to the archive's error list.
    EXPECT_EQ(a->PersistI4(ComBstr(u"Bad").get(), &keep), S_FALSE);
    EXPECT_EQ(keep, 42);
    EXPECT_EQ(impl(a).errorText(), u"Bad<invalid long value>");
    double keepD = 3.5;
    EXPECT_EQ(a->PersistR8(ComBstr(u"Missing").get(), &keepD), S_FALSE);
    EXPECT_EQ(keepD, 3.5);
    // The error text grows one entry per problem, joined by ", ". A name that is missing is listed
    // bare, with no angle-bracket suffix.
    EXPECT_EQ(impl(a).errorText(), u"Bad<invalid long value>, Missing");
    EXPECT_EQ(impl(a).errorCount(), 2);
    // Integers convert to the member's type; a value too large does not.
    int16_t small = 1;
    // L holds 123456, which is above the int16 maximum of 32767. The read is refused and small
    // keeps 1. find is used because the text already holds the two earlier entries.
    EXPECT_EQ(a->PersistI2(ComBstr(u"L").get(), &small), S_FALSE);
    EXPECT_EQ(small, 1);
    EXPECT_NE(impl(a).errorText().find(u"L<invalid integer value>"), std::u16string::npos);
}

// The mode check comes first for the calls that do not belong to the mode: reads on a saving
// archive and writes on a loading one return E_FAIL. A null out pointer on a member the mode
// allows returns E_POINTER.
TEST(Archive, EachModeRefusesTheOtherModesMembers) {
    ComPtr<IVexArchive> saving = newArchive(flags::Save);
    ComPtr<IVexArchive> loading = newArchive(flags::Load);
    VARIANT v;
    VariantInit(&v);
    ComPtr<IUnknown> obj;
    EXPECT_EQ(impl(saving).ReadProperty(u"A", nullptr, &v), E_FAIL);
    EXPECT_EQ(saving->LoadObject(ComBstr(u"A").get(), obj.put()), E_FAIL);
    EXPECT_EQ(impl(loading).WriteProperty(u"A", &v), E_FAIL);
    EXPECT_EQ(loading->SaveObject(ComBstr(u"A").get(), nullptr), E_FAIL);
    // PersistI4 is allowed in Save mode, so the null pointer is what gets refused.
    EXPECT_EQ(saving->PersistI4(ComBstr(u"A").get(), nullptr), E_POINTER);
    EXPECT_EQ(loading->LoadObject(ComBstr(u"A").get(), nullptr), E_POINTER);
    // Add at a position that is not an index.
    EXPECT_EQ(impl(saving).Add(v, u"x", 3), static_cast<HRESULT>(0x8004C180));
    // A stored non-object asked for as an object.
    ComPtr<IVexArchive> a = newArchive(flags::Save);
    // Stores an integer, then asks for it as an object after the switch to Load.
    int32_t n = 1;
    a->PersistI4(ComBstr(u"N").get(), &n);
    impl(a).setFlags(flags::Load);
    // As with the typed reads, a wrong kind of value gives S_FALSE plus a suffixed entry in the
    // error text, not a hard failure.
    EXPECT_EQ(a->LoadObject(ComBstr(u"N").get(), obj.put()), S_FALSE);
    EXPECT_EQ(impl(a).errorText(), u"N<not an object>");
}

// Read converts the stored value to whatever type the caller put in vt beforehand. Here a stored
// integer comes back as text, and a stored text comes back as a double.
TEST(Archive, PropertyBagReadsAsTheCallerAsks) {
    ComPtr<IVexArchive> a = newArchive(flags::Save);
    ComPtr<IPropertyBag> bag = a.as<IPropertyBag>();
    ASSERT_TRUE(bag);
    ComVariant number(int32_t{17}), text(u"2.5");
    ASSERT_EQ(bag->Write(u"Count", number.get()), S_OK);
    ASSERT_EQ(bag->Write(u"Ratio", text.get()), S_OK);
    impl(a).setFlags(flags::Load);
    VARIANT asText;
    VariantInit(&asText);
    // Setting vt to VT_BSTR with a null bstrVal asks for text. The stored 17 comes back as "17".
    asText.vt = VT_BSTR;
    asText.bstrVal = nullptr;
    ASSERT_EQ(bag->Read(u"Count", &asText, nullptr), S_OK);
    ASSERT_EQ(asText.vt, VT_BSTR);
    EXPECT_EQ(bstrView(asText.bstrVal), u"17");
    // Frees the BSTR that Read allocated.
    VariantClear(&asText);
    VARIANT asDouble;
    VariantInit(&asDouble);
    // Asking for VT_R8 makes the stored text "2.5" convert to the number 2.5.
    asDouble.vt = VT_R8;
    ASSERT_EQ(bag->Read(u"Ratio", &asDouble, nullptr), S_OK);
    EXPECT_EQ(asDouble.vt, VT_R8);
    EXPECT_EQ(asDouble.dblVal, 2.5);

    // A missing name is logged under the name and returned.
    struct Log : IErrorLog {
        // Collects every name passed to AddError, in call order.
        std::vector<std::u16string> names;
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        // Reference counting does nothing, because the log lives on the stack and outlives the
        // Read call that uses it.
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT AddError(const OLECHAR* name, EXCEPINFO*) override {
            names.emplace_back(name);
            return S_OK;
        }
    } log;
    VARIANT missing;
    VariantInit(&missing);
    // A missing name is both returned as E_INVALIDARG and reported through the log exactly once,
    // under the name asked for.
    EXPECT_EQ(bag->Read(u"Absent", &missing, &log), E_INVALIDARG);
    ASSERT_EQ(log.names.size(), 1u);
    EXPECT_EQ(log.names[0], u"Absent");
}

TEST(Archive, ATextNumberReadsWithTheUsersDecimalSeparator) {
    // The user's locale writes "2,5"; a stored "2.5" still reads as 2.5.
    ::setenv("VEXPLAT_LCID", "0x0407", 1);
    ComPtr<IVexArchive> a = newArchive(flags::Save);
    ComVariant text(u"2.5");
    a->PersistVariant(ComBstr(u"Ratio").get(), text.get());
    impl(a).setFlags(flags::Load);
    double d = 0;
    // Keeps the result so the environment variable can be unset right after the one conversion
    // that needs it, before any check runs.
    const HRESULT hr = a->PersistR8(ComBstr(u"Ratio").get(), &d);
    ::unsetenv("VEXPLAT_LCID");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(d, 2.5);
}

// Persist writes each item as "Item<n>". An item with a non-empty key also gets a "Key<n>" entry,
// so three unkeyed items and one keyed item give Item0 to Item3 plus Key3.
TEST(Archive, PersistsAsItemsAndKeysAndStopsAtTheFirstGap) {
    ComPtr<IVexArchive> source = newArchive(flags::Save);
    // Adds the values 0, 10 and 20 with empty keys, so these three get no Key entries.
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(impl(source).Add(*ComVariant(i * 10).get(), u""), S_OK);
    ASSERT_EQ(impl(source).Add(*ComVariant(u"keyed").get(), u"name"), S_OK);
    ComPtr<IVexArchive> saved = newArchive(flags::Save);
    ASSERT_EQ(source.as<IVexPersistArchive>()->Persist(saved.get(), flags::Save), S_OK);
    std::vector<std::u16string> keys;
    // items() yields (value, key) pairs in stored order.
    for (auto& [v, k] : impl(saved).items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Item0", u"Item1", u"Item2", u"Item3", u"Key3"}));

    // Loading: Item2 removed, so only Item0 and Item1 come back.
    impl(saved).setFlags(flags::Load);
    // Leaves Item0, Item1, Item3 and Key3. Loading stops at the first missing index, so Item3 is
    // never reached.
    ASSERT_EQ(impl(saved).RemoveKey(u"Item2"), S_OK);
    ComPtr<IVexArchive> loaded = newArchive(flags::Load);
    ASSERT_EQ(loaded.as<IVexPersistArchive>()->Persist(saved.get(), flags::Load), S_OK);
    auto items = impl(loaded).items();
    ASSERT_EQ(items.size(), 2u);
    // The second loaded item is Item1, whose value was 1 * 10 = 10.
    EXPECT_EQ(items[1].first.get()->lVal, 10);
}

// ---- the persistence service ----------------------------------------------------------------

ComPtr<IVexPersistenceService> service() {
    // Creates the persistence service in-process through COM activation.
    ComPtr<IVexPersistenceService> s;
    EXPECT_EQ(CoCreateInstance(vexcore::CLSID_VexPersistenceService, nullptr, CLSCTX_INPROC_SERVER,
                               IVexPersistenceService::iid, s.putVoid()),
              S_OK);
    return s;
}

// Returns the whole stream content whatever the current position: Stat gives the size, and the
// seek goes back to the start before the read. The stream is left positioned at its end.
std::string streamBytes(IStream* s) {
    STATSTG st{};
    s->Stat(&st, STATFLAG_NONAME);
    std::string out(static_cast<size_t>(st.cbSize), '\0');
    s->Seek(0, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    s->Read(out.data(), static_cast<ULONG>(out.size()), &got);
    return out;
}

// Creates a memory stream holding a copy of the given bytes, ready to load from.
ComPtr<IStream> streamOf(const std::string& bytes) {
    ComPtr<IStream> s;
    EXPECT_EQ(createMemoryStream(bytes, s.put()), S_OK);
    return s;
}

// Returns the object held in item i, or null when that item is not an object. No reference is
// added, so the pointer is good only while the archive keeps that item.
IUnknown* objectAt(CVexArchive& a, size_t i) {
    auto items = a.items();
    const VARIANT& v = *items.at(i).first.get();
    return v.vt == VT_UNKNOWN ? v.punkVal : nullptr;
}

// In COM, asking for IUnknown gives the object's identity pointer. Comparing the results therefore
// tells whether two interface pointers belong to the same object. A null input gives null.
ComPtr<IUnknown> identity(IUnknown* p) {
    ComPtr<IUnknown> id;
    if (p) p->QueryInterface(IUnknown::iid, id.putVoid());
    return id;
}

// root -> {child, child again, tree}; child -> root (a cycle).
std::string savedGraph() {
    // Builds the graph described above. The items "first" and "again" both hold child, "tree"
    // holds a coordinate-space tree, "label" holds text and "table" holds a byte array. child's
    // "back" item points to root.
    ComPtr<IVexArchive> root = newArchive(flags::Save), child = newArchive(flags::Save);
    ComPtr<vexcore::IVexCoordSpaceTree> tree;
    EXPECT_EQ(CoCreateInstance(vexcore::CLSID_VexCoordSpaceTree, nullptr, CLSCTX_INPROC_SERVER,
                               vexcore::IVexCoordSpaceTree::iid, tree.putVoid()),
              S_OK);
    // The tree gets one space named "mm", so the loaded tree must report a Count of 1.
    EXPECT_EQ(tree->AddSpace(ComBstr(u"mm").get(), nullptr, 0.1, 0, 0, 0.1, 5, 6), S_OK);
    // Wraps p as a VT_UNKNOWN value and adds a reference, so the variant holds a reference of its
    // own beside the caller's.
    auto objectValue = [](IUnknown* p) {
        ComVariant v;
        v.get()->vt = VT_UNKNOWN;
        v.get()->punkVal = p;
        p->AddRef();
        return v;
    };
    impl(root).Add(*objectValue(child.get()).get(), u"first");
    impl(root).Add(*objectValue(child.get()).get(), u"again");
    impl(root).Add(*objectValue(tree.get()).get(), u"tree");
    impl(root).Add(*ComVariant(u"text").get(), u"label");
    // A four-byte vector with lower bound 0. Element i holds i * 3, so index 3 holds 9, which the
    // graph test checks.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    for (LONG i = 0; i < 4; ++i) {
        uint8_t b = static_cast<uint8_t>(i * 3);
        SafeArrayPutElement(bytes, &i, &b);
    }
    ComVariant arr;
    // Sets the type and pointer by hand to make arr carry the byte array.
    arr.get()->vt = VT_ARRAY | VT_UI1;
    arr.get()->parray = bytes;
    impl(root).Add(*arr.get(), u"table");
    impl(child).Add(*objectValue(root.get()).get(), u"back");
    ComPtr<IStream> s;
    EXPECT_EQ(createMemoryStream(s.put()), S_OK);
    EXPECT_EQ(service()->Save(root.get(), s.get(), flags::Load), S_OK);
    std::string out = streamBytes(s.get());
    impl(child).Clear(); // break the cycle so both go
    return out;
}

// Loads the saved graph into a fresh archive and checks that shared objects and the cycle come
// back as shared objects and a cycle, not as copies.
TEST(PersistenceService, AGraphWithSharedObjectsAndACycleComesBackAsAGraph) {
    const std::string bytes = savedGraph();
    ComPtr<IVexArchive> target = newArchive(flags::Load);
    ASSERT_EQ(service()->Load(target.get(), streamOf(bytes).get(), flags::Load), S_OK);
    CVexArchive& root = impl(target);
    auto items = root.items();
    // The five items are first, again, tree, label and table, in stored order.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].second, u"first");
    IUnknown* first = objectAt(root, 0);
    ASSERT_NE(first, nullptr);
    // Comparing identities shows that first and again share one loaded object, not two copies.
    EXPECT_EQ(identity(first).get(), identity(objectAt(root, 1)).get()); // one copy, shared
    CVexArchive* child = CVexArchive::of(first);
    ASSERT_NE(child, nullptr);
    // The child's back reference resolves to target itself, the object passed to Load as the root,
    // rather than to a new archive.
    EXPECT_EQ(identity(objectAt(*child, 0)).get(), identity(target.get()).get()); // the cycle
    ComPtr<vexcore::IVexCoordSpaceTree> tree;
    ASSERT_EQ(objectAt(root, 2)->QueryInterface(vexcore::IVexCoordSpaceTree::iid, tree.putVoid()), S_OK);
    int32_t count = 0;
    tree->get_Count(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bstrView(items[3].first.get()->bstrVal), u"text");
    ASSERT_EQ(items[4].first.get()->vt, VT_ARRAY | VT_UI1);
    LONG three = 3;
    uint8_t b = 0;
    // Reads index 3 of the byte vector, which was saved as 3 * 3 = 9.
    SafeArrayGetElement(items[4].first.get()->parray, &three, &b);
    EXPECT_EQ(b, 9);
    // Clears both sides of the loaded cycle, so target and child release each other.
    impl(*const_cast<ComPtr<IVexArchive>*>(&target)).Clear(); // break the loaded cycle
    child->Clear();
}

// Every shorter prefix of the stream and every single-bit change must fail. Each failure must set
// an error text and leave the target with exactly its one earlier item, which shows that Load
// changes nothing unless the whole stream is accepted.
TEST(PersistenceService, EveryTruncationAndEveryByteFlipIsRefusedAndTheTargetKept) {
    const std::string bytes = savedGraph();
    ComPtr<IVexArchive> target = newArchive(flags::Load);
    impl(target).Add(*ComVariant(u"kept").get(), u"mine");
    auto expectRefused = [&](const std::string& damaged) {
        const HRESULT hr = service()->Load(target.get(), streamOf(damaged).get(), flags::Load);
        EXPECT_TRUE(hr == STG_E_INVALIDHEADER || hr == STG_E_READFAULT) << std::hex << hr;
        EXPECT_FALSE(lastError().text.empty());
        auto items = impl(target).items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].second, u"mine");
    };
    // n runs from 0, an empty stream, to one byte short of the full length, so the complete stream
    // is never tried here.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        expectRefused(bytes.substr(0, n));
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE(i);
        std::string flipped = bytes;
        // Flips bit i % 8 of byte i. Byte 0 loses bit 0, byte 9 bit 1, and so on, so every bit
        // position is hit somewhere along the stream.
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
        expectRefused(flipped);
    }
}

TEST(PersistenceService, RefusesWhatCannotBeStoredOrLoaded) {
    // An object value that cannot persist: the message names its key.
    ComPtr<IVexArchive> root = newArchive(flags::Save);
    ComPtr<IStream> plain;
    ASSERT_EQ(createMemoryStream(plain.put()), S_OK);
    ComVariant obj;
    obj.get()->vt = VT_UNKNOWN;
    // A memory stream is used as an object value that the service cannot persist.
    obj.get()->punkVal = plain.get();
    plain->AddRef();
    impl(root).Add(*obj.get(), u"Sink");
    ComPtr<IStream> out;
    ASSERT_EQ(createMemoryStream(out.put()), S_OK);
    // Save fails with E_NOINTERFACE, and the error text names the failing entry by its stored
    // name.
    EXPECT_EQ(service()->Save(root.get(), out.get(), flags::Load), E_NOINTERFACE);
    // (an archive stores its items as "Item<n>")
    EXPECT_NE(lastError().text.find(u"\"Item0\""), std::u16string::npos);
    // The whole graph is checked before anything is written, so a failed save leaves the output
    // stream empty.
    EXPECT_EQ(streamBytes(out.get()).size(), 0u); // nothing written

    // A target of another class than the stored one.
    const std::string bytes = savedGraph();
    ComPtr<vexcore::IVexCoordSpaceTree> tree;
    ASSERT_EQ(CoCreateInstance(vexcore::CLSID_VexCoordSpaceTree, nullptr, CLSCTX_INPROC_SERVER,
                               vexcore::IVexCoordSpaceTree::iid, tree.putVoid()),
              S_OK);
    // The stored root was an archive, so loading it into a tree, an object of another class, is
    // refused with E_INVALIDARG.
    EXPECT_EQ(service()->Load(tree.get(), streamOf(bytes).get(), flags::Load), E_INVALIDARG);
    // A payload whose object reference points past the table, with a good
    // check sum: the reader refuses it, not the maker.
    std::string payload;
    // The layout built here is a 32-bit object count, a 16-byte class id and a 32-bit record
    // count. Each record follows as key, 16-bit variant type and data. For VT_UNKNOWN the data is
    // a 32-bit index into the object table, and 7 is past a table of one.
    const uint32_t one = 1, records = 1;
    payload.append(reinterpret_cast<const char*>(&one), 4);
    CLSID none{};
    payload.append(reinterpret_cast<const char*>(&none), 16);
    payload.append(reinterpret_cast<const char*>(&records), 4);
    vexcore::persist::encodeKey(payload, u"x");
    const uint16_t vt = VT_UNKNOWN;
    const int32_t index = 7;
    payload.append(reinterpret_cast<const char*>(&vt), 2);
    payload.append(reinterpret_cast<const char*>(&index), 4);
    ComPtr<IVexArchive> target = newArchive(flags::Load);
    // wrap adds the framing, so only the reference itself is wrong. Load answers
    // STG_E_INVALIDHEADER and an error text that mentions the object reference.
    EXPECT_EQ(service()->Load(target.get(), streamOf(vexcore::persist::wrap(payload)).get(), flags::Load),
              STG_E_INVALIDHEADER);
    EXPECT_NE(lastError().text.find(u"object reference"), std::u16string::npos);
}

// An array's bounds are stored as its lower bound and count; both ends must
// be LONGs. An empty array that starts at the smallest LONG has no upper
// bound a LONG can hold: the writer refuses it, and a stored one is refused
// by the reader before any value is made (this once read past the array).
TEST(PersistenceService, ArrayBoundsThatLeaveTheLongRangeAreRefusedBothWays) {
    // lo and count describe one array. fits says whether the last index, lo + count - 1, stays
    // within a LONG.
    struct Case {
        int32_t lo;
        uint32_t count;
        bool fits;
    };
    // INT32_MIN with count 0 would end at INT32_MIN - 1, and INT32_MAX with count 2 would end at
    // INT32_MAX + 1. Both are out of range. -1 with count 0 ends at -2, which fits.
    const Case cases[] = {
        {INT32_MIN, 0, false}, {INT32_MIN, 1, true},  {INT32_MAX, 1, true},
        {INT32_MAX, 2, false}, {-1, 0, true},         {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " count " + std::to_string(c.count));
        // Writing: a VARIANT array holding the case as its element.
        SAFEARRAY* inner = SafeArrayCreateVector(VT_I4, c.lo, c.count);
        ASSERT_NE(inner, nullptr);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_I4;
        v.parray = inner;
        std::string out;
        std::u16string why;
        // Maps an object to its table index. It returns -1 because these integer arrays hold no
        // objects.
        const auto noObjects = [](IUnknown*) { return -1; };
        // encodeValue returns false and sets why when it refuses the value.
        EXPECT_EQ(vexcore::persist::encodeValue(out, v, noObjects, why), c.fits);
        if (!c.fits) {
            EXPECT_EQ(why, u"an array's bounds do not fit");
        }
        VariantClear(&v);

        // Reading: an array of VARIANTs whose one element is the case, as a
        // stored record with a good check sum.
        std::string payload;
        const auto add = [&](auto x) { payload.append(reinterpret_cast<const char*>(&x), sizeof x); };
        add(uint32_t{1});
        payload.append(16, '\0'); // class id
        add(uint32_t{1});
        vexcore::persist::encodeKey(payload, u"x");
        add(uint16_t(VT_ARRAY | VT_VARIANT));
        add(int32_t{0});
        add(uint32_t{1});
        add(uint16_t(VT_ARRAY | VT_I4));
        add(c.lo);
        add(c.count);
        // The byte count is computed in size_t, so count * 4 cannot wrap in 32-bit arithmetic.
        payload.append(size_t{c.count} * 4, '\0');
        std::vector<vexcore::persist::RawObject> objects;
        // parsePayload is called directly on the unframed payload and must agree with the writer
        // on every case.
        EXPECT_EQ(vexcore::persist::parsePayload(payload, objects, why), c.fits);
        if (!c.fits) {
            EXPECT_EQ(why, u"an array's bounds do not fit");
        }
    }
}

// A save to a file either replaces the file whole or leaves it as it was. Loading reads the file
// back, and a missing file gives STG_E_FILENOTFOUND.
TEST(PersistenceService, SettingsFilesAreReplacedWholeOrNotAtAll) {
    // Each test run gets its own directory, so an earlier file cannot affect the byte comparison.
    const std::string dir = vextest::makeSubDir("settings");
    const std::u16string path = plat::utf8ToUtf16(dir + "/fifo.vxs");
    ComPtr<IVexArchive> a = newArchive(flags::Save);
    impl(a).Add(*ComVariant(2.5).get(), u"Exposure");
    ASSERT_EQ(vexcore::saveObjectToFile(a.get(), path), S_OK);
    const std::string first = vextest::readFile(dir + "/fifo.vxs");
    ASSERT_FALSE(first.empty());

    // A save that fails leaves the file as it was.
    ComPtr<IStream> plain;
    createMemoryStream(plain.put());
    ComVariant obj;
    obj.get()->vt = VT_UNKNOWN;
    obj.get()->punkVal = plain.get();
    plain->AddRef();
    // Adds a value that cannot be persisted, so the second save fails with E_NOINTERFACE.
    impl(a).Add(*obj.get(), u"Sink");
    EXPECT_EQ(vexcore::saveObjectToFile(a.get(), path), E_NOINTERFACE);
    // The file still holds exactly the bytes of the first save.
    EXPECT_EQ(vextest::readFile(dir + "/fifo.vxs"), first);

    ComPtr<IVexArchive> loaded = newArchive(flags::Load);
    ASSERT_EQ(vexcore::loadObjectFromFile(loaded.get(), path), S_OK);
    auto items = impl(loaded).items();
    ASSERT_EQ(items.size(), 1u);
    // Only Exposure comes back, because the failed save did not replace the file.
    EXPECT_EQ(items[0].first.get()->dblVal, 2.5);
    // Reuses the same target archive. A path with no file behind it gives STG_E_FILENOTFOUND.
    EXPECT_EQ(vexcore::loadObjectFromFile(loaded.get(), plat::utf8ToUtf16(dir + "/none.vxs")), STG_E_FILENOTFOUND);
}

} // namespace
