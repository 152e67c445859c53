// The string collection as the server uses it (made by programmatic
// identifier, filled with Add) and as scripts read it.
#include <gtest/gtest.h>

#include <functional>

#include "core/collection/keyed_collection.h"
#include "platform/com/activation/activation.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/enum_variant.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "vexcore/collections.h"
#include "vexcore/ids.h"

namespace {

using namespace plat::com;
using vexcore::IVexStringCollection;

// Resolves the class through its programmatic identifier first, so the test fails if that
// registration and the class id disagree. Creation failures are only recorded as expectations, so
// callers check the returned pointer themselves.
ComPtr<IVexStringCollection> makeCollection() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Vexora.VexStringCollection", &clsid), S_OK);
    EXPECT_EQ(clsid, vexcore::CLSID_VexStringCollection);
    ComPtr<IVexStringCollection> c;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexStringCollection::iid, c.putVoid()), S_OK);
    return c;
}

// Reads the text at a zero-based index; a failing call is recorded as a test failure rather than
// stopping the test.
std::u16string itemAt(IVexStringCollection* c, int32_t i) {
    ComBstr b;
    EXPECT_EQ(c->get_Item(i, b.put()), S_OK);
    return std::u16string(b.view());
}
std::u16string keyAt(IVexStringCollection* c, int32_t i) {
    ComBstr b;
    EXPECT_EQ(c->get_Key(i, b.put()), S_OK);
    return std::u16string(b.view());
}

TEST(StringCollection, AddsAtPositionsAndFindsByTextAndKey) {
    auto c = makeCollection();
    ASSERT_TRUE(c);
    // Starts at -7 so the first check proves that Add wrote the position, instead of a zero that
    // was already there passing.
    int32_t at = -7;
    ComBstr a(u"alpha"), b(u"beta"), g(u"gamma"), k1(u"1"), k2(u"2"), none;
    // Position -1 appends, and the out value is the index the text ended up at.
    ASSERT_EQ(c->Add(a.get(), k1.get(), -1, &at), S_OK);
    EXPECT_EQ(at, 0);
    ASSERT_EQ(c->Add(g.get(), k2.get(), -1, &at), S_OK);
    EXPECT_EQ(at, 1);
    // Inserting at 1 of 2 shifts gamma to index 2, which the later item, key and FindItem checks
    // rely on.
    ASSERT_EQ(c->Add(b.get(), none.get(), 1, &at), S_OK); // inserted between
    EXPECT_EQ(at, 1);
    int32_t n = 0;
    ASSERT_EQ(c->get_Count(&n), S_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(itemAt(c.get(), 0), u"alpha");
    EXPECT_EQ(itemAt(c.get(), 1), u"beta");
    EXPECT_EQ(itemAt(c.get(), 2), u"gamma");
    EXPECT_EQ(keyAt(c.get(), 1), u""); // a null key is the empty key
    EXPECT_EQ(keyAt(c.get(), 2), u"2");
    int32_t found = 0;
    ASSERT_EQ(c->FindItem(g.get(), &found), S_OK);
    EXPECT_EQ(found, 2);
    ASSERT_EQ(c->FindKey(k1.get(), &found), S_OK);
    EXPECT_EQ(found, 0);
    ComBstr missing(u"delta");
    // An absent text is not an error: the call succeeds and reports -1.
    ASSERT_EQ(c->FindItem(missing.get(), &found), S_OK);
    EXPECT_EQ(found, -1);
    // Removing index 0 moves beta to the front.
    ASSERT_EQ(c->Remove(0), S_OK);
    EXPECT_EQ(itemAt(c.get(), 0), u"beta");
    ASSERT_EQ(c->Clear(), S_OK);
    ASSERT_EQ(c->get_Count(&n), S_OK);
    EXPECT_EQ(n, 0);
}

TEST(StringCollection, BadIndexesFailWithTheCollectionCodeAndAnErrorObject) {
    auto c = makeCollection();
    ComBstr a(u"x"), k;
    int32_t at = 0;
    ASSERT_EQ(c->Add(a.get(), k.get(), -1, &at), S_OK);
    // Every refused index in the cases below must return exactly this code.
    const HRESULT kBadIndex = static_cast<HRESULT>(0x8004C180);
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
    } cases[] = {
        {"Item(1)", [&] { ComBstr b; return c->get_Item(1, b.put()); }},
        {"Item(-1)", [&] { ComBstr b; return c->get_Item(-1, b.put()); }},
        {"Key(5)", [&] { ComBstr b; return c->get_Key(5, b.put()); }},
        {"Add at 3 of 1", [&] { int32_t i; return c->Add(a.get(), k.get(), 3, &i); }},
        {"Add at -2", [&] { int32_t i; return c->Add(a.get(), k.get(), -2, &i); }},
        {"Remove(1)", [&] { return c->Remove(1); }},
    };
    // Each case must return the code and also leave an error object whose GUID is the collection's
    // interface id, so a script can tell where the error came from.
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(cs.call(), kBadIndex);
        ComPtr<IErrorInfo> e;
        ASSERT_EQ(GetErrorInfo(0, e.put()), S_OK);
        GUID g{};
        e->GetGUID(&g);
        EXPECT_EQ(g, IVexStringCollection::iid);
    }
    // All six refusals together must leave the single text added above.
    int32_t n = 0;
    c->get_Count(&n);
    EXPECT_EQ(n, 1); // nothing was added by the refused calls
}

TEST(StringCollection, EnumeratesASnapshotOfTexts) {
    auto c = makeCollection();
    ComBstr a(u"one"), b(u"two"), k;
    int32_t at = 0;
    c->Add(a.get(), k.get(), -1, &at);
    c->Add(b.get(), k.get(), -1, &at);
    ComPtr<IUnknown> unk;
    ASSERT_EQ(c->get__NewEnum(unk.put()), S_OK);
    ComPtr<IEnumVARIANT> e = unk.as<IEnumVARIANT>();
    ASSERT_TRUE(e);
    c->Clear(); // the enumerator keeps what was there
    VARIANT v[3];
    ULONG got = 0;
    // Asking for 3 when only 2 are held gives S_FALSE with got set to 2, the usual partial-batch
    // result of IEnumVARIANT::Next.
    EXPECT_EQ(e->Next(3, v, &got), S_FALSE);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(v[0].vt, VT_BSTR);
    EXPECT_EQ(bstrView(v[0].bstrVal), u"one");
    EXPECT_EQ(bstrView(v[1].bstrVal), u"two");
    // The caller owns the BSTRs in the returned VARIANTs, so each one is freed here.
    VariantClear(&v[0]);
    VariantClear(&v[1]);
}

TEST(KeyedCollection, InsertAndRemoveKeepOrder) {
    vexcore::KeyedCollection<int> k;
    // With -1 appending and a position inserting before the item there, the sequence 1, then 3 at
    // 1, then 2 at 1 gives 1, 2, 3. Position 4 in a collection of size 3 is refused with false.
    EXPECT_TRUE(k.insert(1, u"a", -1));
    EXPECT_TRUE(k.insert(3, u"c", 1));
    EXPECT_TRUE(k.insert(2, u"b", 1));
    EXPECT_FALSE(k.insert(9, u"z", 4));
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k.item(0), 1);
    EXPECT_EQ(k.item(1), 2);
    EXPECT_EQ(k.item(2), 3);
    EXPECT_EQ(k.findKey(u"c"), 2);
    // findIf returns the index of the first item the predicate accepts, here 1 for the value 2.
    EXPECT_EQ(k.findIf([](int v) { return v == 2; }), 1);
    // After index 1 is removed two items remain, so index 2 is out of range, and the key "b" is
    // gone with its item.
    EXPECT_TRUE(k.remove(1));
    EXPECT_FALSE(k.remove(2));
    EXPECT_EQ(k.findKey(u"b"), -1);
}

} // namespace
