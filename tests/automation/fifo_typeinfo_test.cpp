// The FIFO's dynamic type information: what its one IDispatch describes is
// every member of every interface the FIFO offers (names, DISPIDs and
// argument kinds, so that a late-bound client knows out parameters), and
// it follows the FIFO's interface mask (a FIFO loaded after its first
// dispatch call resolves its setting names).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "automation/base/com_error.h"
#include "core/persist/archive_object.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/iface/classinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/text/utf.h"
#include "tests/acq/support/sim_rig.h"
#include "tests/automation/support/server_rig.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"
#include "vexcore/settings.h"

namespace {

using namespace plat::com;
using namespace vexcore;

using Rig = autotest::ServerRig;

DISPID idOf(IDispatch* d, const char16_t* name) {
    OLECHAR* names[] = {const_cast<OLECHAR*>(name)};
    DISPID id = 0;
    return succeeded(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id)) ? id : DISPID_UNKNOWN;
}

TEST(FifoTypeInfo, DescribesEveryMemberOfEveryOfferedInterfaceWithItsArgumentKinds) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexAcqFifo> fifo;
    ASSERT_EQ(rig.board->CreateAcqFifo(ComBstr(u"Sim Mono 640x480").get(), 1, 0, VARIANT_TRUE, fifo.put()), S_OK);
    ComPtr<IDispatch> d;
    ASSERT_EQ(fifo->QueryInterface(IDispatch::iid, d.putVoid()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(d->GetTypeInfo(0, 0, info.put()), S_OK);

    // Every member of every interface the FIFO answers is named in it, and
    // the name gives the same DISPID the FIFO's dispatch gives.
    size_t offered = 0;
    for (const FifoInterface& f : fifoInterfaceList) {
        ComPtr<IUnknown> answered;
        const bool offers = succeeded(fifo->QueryInterface(*f.iid, answered.putVoid()));
        if (!offers) continue;
        ++offered;
        for (const DispatchEntry& e : f.typeDesc().dispatchMembers) {
            OLECHAR* names[] = {const_cast<OLECHAR*>(e.member->name.c_str())};
            MEMBERID id = 0;
            ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << plat::utf16ToUtf8(e.member->name);
            EXPECT_EQ(id, idOf(d.get(), e.member->name.c_str())) << plat::utf16ToUtf8(e.member->name);
        }
    }
    EXPECT_GT(offered, 20u);
    // HasChanged (of the dispatch form alone) too.
    OLECHAR* hasChanged[] = {const_cast<OLECHAR*>(u"HasChanged")};
    MEMBERID id = 0;
    EXPECT_EQ(info->GetIDsOfNames(hasChanged, 1, &id), S_OK);

    // The argument kinds: GetROIXYWidthHeight's four parameters are outs.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    bool found = false;
    for (UINT i = 0; i < attr->cFuncs && !found; ++i) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &fd), S_OK);
        if (fd->memid == idOf(d.get(), u"GetROIXYWidthHeight")) {
            found = true;
            ASSERT_EQ(fd->cParams, 4);
            for (int p = 0; p < 4; ++p) EXPECT_TRUE(fd->lprgelemdescParam[p].wParamFlags & PARAMFLAG_FOUT);
        }
        info->ReleaseFuncDesc(fd);
    }
    info->ReleaseTypeAttr(attr);
    EXPECT_TRUE(found);
}

TEST(FifoTypeInfo, AFifoLoadedAfterItsFirstDispatchCallResolvesItsSettings) {
    SIMRIG_SCENARIO();
    Rig rig;
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Vexora.VexAcqFifo2400d", &clsid), S_OK);
    ComPtr<IVexAcqFifo> fifo;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVexAcqFifo::iid, fifo.putVoid()), S_OK);
    ComPtr<IDispatch> d;
    ASSERT_EQ(fifo->QueryInterface(IDispatch::iid, d.putVoid()), S_OK);
    // Unbound: no setting interface, so no setting name.
    EXPECT_EQ(idOf(d.get(), u"Exposure"), DISPID_UNKNOWN);
    EXPECT_NE(idOf(d.get(), u"StartAcquire"), DISPID_UNKNOWN);
    ComPtr<ITypeInfo> before;
    ASSERT_EQ(d->GetTypeInfo(0, 0, before.put()), S_OK);
    OLECHAR* exposure[] = {const_cast<OLECHAR*>(u"Exposure")};
    MEMBERID id = 0;
    EXPECT_NE(before->GetIDsOfNames(exposure, 1, &id), S_OK);

    // Loaded with the exposure interface: the name resolves, by dispatch and
    // in the type information.
    ComPtr<IVexArchive> a;
    ASSERT_EQ(CVexArchive::create(persistFlags::Load, a), S_OK);
    CVexArchive& ar = *CVexArchive::of(a.get());
    ar.Add(*ComVariant(int32_t{0}).get(), u"Index");
    ar.Add(*ComVariant(u"Sim Mono 640x480").get(), u"VideoFormat");
    ar.Add(*ComVariant(int32_t{0}).get(), u"CameraPort");
    ar.Add(*ComVariant(int32_t{0x100}).get(), u"Interfaces");
    ar.Add(*ComVariant(12.5).get(), u"Exposure");
    ComPtr<IVexPersistArchive> p = fifo.as<IVexPersistArchive>();
    ASSERT_EQ(p->Persist(a.get(), persistFlags::Load), S_OK);
    ASSERT_EQ(p->PostLoad(VARIANT_TRUE), S_OK);
    const DISPID exposureId = idOf(d.get(), u"Exposure");
    ASSERT_NE(exposureId, DISPID_UNKNOWN);
    ComPtr<ITypeInfo> after;
    ASSERT_EQ(d->GetTypeInfo(0, 0, after.put()), S_OK);
    EXPECT_EQ(after->GetIDsOfNames(exposure, 1, &id), S_OK);
    EXPECT_EQ(id, exposureId);
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(d->Invoke(exposureId, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.dblVal, 12.5);
}

// The FIFO's class in the server's type library lists its interfaces in
// order, the persistence ones (IPersistStream, IPersist) among them, and
// the FIFO answers every interface it lists.
TEST(FifoTypeInfo, TheClassListsEveryInterfaceTheFifoImplementsInOrder) {
    SIMRIG_SCENARIO();
    Rig rig;
    ComPtr<IVexAcqFifo> fifo = rig.fifo();
    ComPtr<IProvideClassInfo> provider;
    ASSERT_EQ(fifo->QueryInterface(IProvideClassInfo::iid, provider.putVoid()), S_OK);
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(provider->GetClassInfo(cls.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
    const UINT count = attr->cImplTypes;
    cls->ReleaseTypeAttr(attr);
    std::vector<std::string> incoming, outgoing;
    for (UINT i = 0; i < count; ++i) {
        HREFTYPE ref = 0;
        ASSERT_EQ(cls->GetRefTypeOfImplType(i, &ref), S_OK);
        ComPtr<ITypeInfo> itf;
        ASSERT_EQ(cls->GetRefTypeInfo(ref, itf.put()), S_OK);
        ComBstr name;
        ASSERT_EQ(itf->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
        int32_t flags = 0;
        cls->GetImplTypeFlags(i, &flags);
        if (flags & IMPLTYPEFLAG_FSOURCE) {
            outgoing.push_back(plat::utf16ToUtf8(name.view()));
            continue;
        }
        incoming.push_back(plat::utf16ToUtf8(name.view()));
        TYPEATTR* a = nullptr;
        ASSERT_EQ(itf->GetTypeAttr(&a), S_OK);
        ComPtr<IUnknown> answered;
        EXPECT_EQ(fifo->QueryInterface(a->guid, answered.putVoid()), S_OK) << incoming.back();
        itf->ReleaseTypeAttr(a);
    }
    const std::vector<std::string> expected = {"IVexAcqFifo",        "IVexAcqSettingInfo", "IVexAcqFifoInternal",
                                               "IVexObject",         "IVexPersistArchive", "IPersistStream",
                                               "IPersist",           "IVexChangeEventConfiguration"};
    EXPECT_EQ(incoming, expected);
    EXPECT_EQ(outgoing.size(), 4u);
}

} // namespace
