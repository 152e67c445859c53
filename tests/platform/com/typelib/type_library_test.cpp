// Type information and libraries over the test tables: attributes, member
// descriptions, names and documentation, class information, the library
// table, loading by identifier and registration in the store.
#include <gtest/gtest.h>

#include "platform/com/obj/com_ptr.h"
#include "platform/com/typelib/type_library.h"
#include "platform/registry/reg_key.h"
#include "tests/platform/com/support/test_types.h"

namespace comtest {
namespace {

// Wraps getTypeInfoOf so tests can compare the returned pointer directly. The failure check uses
// EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
ComPtr<ITypeInfo> infoOf(const InterfaceDesc& d) {
    ComPtr<ITypeInfo> p;
    EXPECT_EQ(getTypeInfoOf(d, p.put()), S_OK);
    return p;
}

// Checks the dual interface ITestDerived: its attributes, its function table spanning its base's
// members plus its own, one member's parameter layout, its names and documentation, and the link
// back to its base.
TEST(ComTypeInfo, InterfaceAttributesAndMemberDescriptions) {
    ComPtr<ITypeInfo> info = infoOf(ITestDerived::typeDesc());
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->guid, ITestDerived::iid);
    EXPECT_EQ(a->typekind, TKIND_DISPATCH);
    // FDUAL is tested as a single bit, so other type flags may also be set.
    EXPECT_TRUE(a->wTypeFlags & TYPEFLAG_FDUAL);
    // Its own member and every member of the base.
    EXPECT_EQ(a->cFuncs, ITestDual::typeDesc().members.size() + 1);
    // The one implemented type is the base interface, reached below through GetRefTypeOfImplType.
    EXPECT_EQ(a->cImplTypes, 1);
    // The attribute block belongs to the info object and goes back through ReleaseTypeAttr rather
    // than being freed by the caller.
    info->ReleaseTypeAttr(a);

    bool sawScale = false;
    // Member id 3 is found by its id, not by its index, so the test does not depend on where the
    // derived member sits in the table.
    for (UINT i = 0; i < ITestDual::typeDesc().members.size() + 1; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        if (f->memid == 3) {
            sawScale = true;
            EXPECT_EQ(f->invkind, INVOKE_FUNC);
            ASSERT_EQ(f->cParams, 2); // the result is not a parameter
            EXPECT_EQ(f->cParamsOpt, 1);
            // The first parameter is passed by reference. The second carries a default value and
            // is the one optional parameter counted in cParamsOpt.
            EXPECT_EQ(f->lprgelemdescParam[0].vt, VT_BYREF | VT_I4);
            EXPECT_EQ(f->lprgelemdescParam[1].vt, VT_R8);
            EXPECT_TRUE(f->lprgelemdescParam[1].wParamFlags & PARAMFLAG_FHASDEFAULT);
            // The result's type appears in elemdescFunc.
            EXPECT_EQ(f->elemdescFunc.vt, VT_R8);
        }
        info->ReleaseFuncDesc(f);
    }
    EXPECT_TRUE(sawScale);
    FUNCDESC* none = nullptr;
    // An index past the end of the table fails with TYPE_E_ELEMENTNOTFOUND instead of returning an
    // empty descriptor.
    EXPECT_EQ(info->GetFuncDesc(999, &none), TYPE_E_ELEMENTNOTFOUND);

    BSTR names[4] = {};
    UINT count = 0;
    // For member 3 the member name comes first, then one name per parameter. Scale, old and factor
    // give a count of 3 even though 4 slots were offered.
    ASSERT_EQ(info->GetNames(3, names, 4, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(bstrView(names[0]), u"Scale");
    EXPECT_EQ(bstrView(names[1]), u"old");
    EXPECT_EQ(bstrView(names[2]), u"factor");
    // Each returned name is a separate string the caller frees, and only the first count slots
    // were filled.
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);

    ComBstr name, doc, help;
    // ctx is preset to a nonzero value, but only the returned strings are examined.
    DWORD ctx = 1;
    // Member id 0x20 is the derived member; its name, documentation string and help file are all
    // filled in.
    ASSERT_EQ(info->GetDocumentation(0x20, name.put(), doc.put(), &ctx, help.put()), S_OK);
    EXPECT_EQ(name.view(), u"Twice");
    EXPECT_EQ(doc.view(), u"Twice the stored number.");
    EXPECT_EQ(help.view(), u"vextest.chm");
    // MEMBERID_NIL asks about the type itself. The null context and help-file pointers show that
    // those outputs are optional.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), u"ITestDerived");
    // An id that matches no member fails even when only the name is requested.
    EXPECT_EQ(info->GetDocumentation(4711, name.put(), nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

    HREFTYPE ref = 99;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    ComPtr<ITypeInfo> base;
    // The handle from GetRefTypeOfImplType resolves to the base interface's information.
    ASSERT_EQ(info->GetRefTypeInfo(ref, base.put()), S_OK);
    EXPECT_EQ(base.get(), infoOf(ITestDual::typeDesc()).get()); // one object per description
}

// The coclass lists its three interfaces in declared order. Each has its own implementation flags
// and resolves to the matching interface information.
TEST(ComTypeInfo, ClassInformationListsInterfacesWithFlagsInOrder) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(getTypeInfoOf(testClassDesc(), info.put()), S_OK);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->typekind, TKIND_COCLASS);
    EXPECT_EQ(a->guid, CLSID_TestObject);
    EXPECT_EQ(a->cImplTypes, 3);
    // Exact equality: FCANCREATE is the only type flag set.
    EXPECT_EQ(a->wTypeFlags, TYPEFLAG_FCANCREATE);
    info->ReleaseTypeAttr(a);
    const IID expected[] = {ITestDerived::iid, ITestOther::iid, ITestEvents::iid};
    // ITestDerived is the default interface and ITestOther has no flags. ITestEvents is marked
    // both default and source, making it the default outgoing interface.
    const int32_t flags[] = {IMPLTYPEFLAG_FDEFAULT, 0, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE};
    for (UINT i = 0; i < 3; ++i) {
        HREFTYPE ref = 0;
        ASSERT_EQ(info->GetRefTypeOfImplType(i, &ref), S_OK);
        int32_t f = -1;
        // f starts at -1, a value none of the expected flags have, so a call that left it
        // untouched fails the comparison.
        EXPECT_EQ(info->GetImplTypeFlags(i, &f), S_OK);
        EXPECT_EQ(f, flags[i]);
        ComPtr<ITypeInfo> itf;
        ASSERT_EQ(info->GetRefTypeInfo(ref, itf.put()), S_OK);
        TYPEATTR* ia = nullptr;
        ASSERT_EQ(itf->GetTypeAttr(&ia), S_OK);
        EXPECT_EQ(ia->guid, expected[i]);
        itf->ReleaseTypeAttr(ia);
    }
    HREFTYPE ref = 0;
    // Index 3 is one past the three implemented types.
    EXPECT_EQ(info->GetRefTypeOfImplType(3, &ref), TYPE_E_ELEMENTNOTFOUND);
    ComBstr doc;
    // Only the documentation string is requested, so a null name pointer must be accepted.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, doc.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(doc.view(), u"The test class.");
}

// Creates a live TestObject and checks what it reports through IProvideClassInfo2,
// ISupportErrorInfo and IDispatch against the cached type information.
TEST(ComTypeInfo, ProvideClassInfoGivesTheClassAndItsDefaultSource) {
    ComObject<TestObject>* obj = nullptr;
    ASSERT_EQ(ComObject<TestObject>::create(&obj), S_OK);
    // The cast names the ITestDerived base explicitly, because an object deriving from several
    // interfaces has more than one path to IUnknown.
    ComPtr<IUnknown> hold = ComPtr<IUnknown>::adopt(static_cast<ITestDerived*>(obj));
    ComPtr<IProvideClassInfo2> pci = hold.as<IProvideClassInfo2>();
    ASSERT_TRUE(pci);
    GUID g{};
    EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
    EXPECT_EQ(g, ITestEvents::iid);
    // Any kind other than the default source is rejected with E_INVALIDARG, and a null output
    // pointer gives E_POINTER.
    EXPECT_EQ(pci->GetGUID(2, &g), E_INVALIDARG);
    EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(pci->GetClassInfo(cls.put()), S_OK);
    ComPtr<ITypeInfo> same;
    ASSERT_EQ(getTypeInfoOf(testClassDesc(), same.put()), S_OK);
    // The class information handed out by the object is the same object that the class description
    // yields.
    EXPECT_EQ(cls.get(), same.get());
    ComPtr<ISupportErrorInfo> sei = hold.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(GUID_NULL), S_OK);
    ComPtr<ITypeInfo> fromDispatch;
    ComPtr<IDispatch> disp = hold.as<IDispatch>();
    // IDispatch exposes a single type info. Index 1 is out of range; index 0 gives the cached
    // ITestDerived information.
    EXPECT_EQ(disp->GetTypeInfo(1, 0, fromDispatch.put()), DISP_E_BADINDEX);
    ASSERT_EQ(disp->GetTypeInfo(0, 0, fromDispatch.put()), S_OK);
    EXPECT_EQ(fromDispatch.get(), infoOf(ITestDerived::typeDesc()).get());
}

// The test library is known to the process through the static registration
// in dispatch_test.cpp, as any library's would be.
TEST(ComTypeLib, LoadedByIdentifierFromTheProcessTable) {
    ComPtr<ITypeLib> lib;
    // Major 1 and minor 0 match the version of the library in the process table.
    ASSERT_EQ(LoadRegTypeLib(LIBID_Test, 1, 0, LOCALE_USER_DEFAULT, lib.put()), S_OK);
    // The library holds six type infos; index 0 is an interface and index 5 a coclass, as checked
    // below.
    EXPECT_EQ(lib->GetTypeInfoCount(), 6u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(ITestDual::iid, info.put()), S_OK);
    // The library returns the same object that getTypeInfoOf gives for the same description.
    EXPECT_EQ(info.get(), infoOf(ITestDual::typeDesc()).get());
    ComPtr<ITypeInfo> unknown;
    // An identifier the library does not contain is reported as an error, not answered with an
    // empty pointer.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(makeGuid("00000000-1111-2222-3333-444444444444"), unknown.put()),
              TYPE_E_ELEMENTNOTFOUND);
    TYPEKIND k{};
    EXPECT_EQ(lib->GetTypeInfoType(0, &k), S_OK);
    EXPECT_EQ(k, TKIND_INTERFACE);
    EXPECT_EQ(lib->GetTypeInfoType(5, &k), S_OK);
    EXPECT_EQ(k, TKIND_COCLASS);
    ComBstr name, doc, help;
    // Index -1 asks for the library's own documentation instead of a contained type's.
    ASSERT_EQ(lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, help.put()), S_OK);
    EXPECT_EQ(name.view(), u"VexTestLib");
    EXPECT_EQ(doc.view(), u"Vex Test Type Library");
    EXPECT_EQ(help.view(), u"vextest.chm");
    ComPtr<ITypeLib> containing;
    UINT index = 99;
    // Walking back from the type info reaches the very library object loaded above, and shows that
    // ITestDual sits at index 1.
    ASSERT_EQ(info->GetContainingTypeLib(containing.put(), &index), S_OK);
    EXPECT_EQ(containing.get(), lib.get());
    // index started at 99, so the 1 must have come from the call.
    EXPECT_EQ(index, 1u);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_Test);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    lib->ReleaseTLibAttr(attr);

    // A newer minor version or another major version is not this library.
    EXPECT_EQ(LoadRegTypeLib(LIBID_Test, 1, 1, 0, lib.put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(LIBID_Test, 2, 0, 0, lib.put()), TYPE_E_LIBNOTREGISTERED);
}

// Registering writes the version key with its description, the module path, the flags, the help
// folder and a TypeLib link for ITestDisp. Unregistering removes only that version and those
// links.
TEST(ComTypeLib, RegistrationWritesAndRemovesTheLibraryKeys) {
    const std::u16string module = u"/opt/vex/lib/vextest.so";
    ASSERT_EQ(RegisterTypeLib(testLibDesc(), module), S_OK);
    // Version keys sit under TypeLib\{libid}\major.minor, here ending in \1.0.
    std::u16string base = u"TypeLib\\" + guidToString(LIBID_Test) + u"\\1.0";
    plat::RegKey k;
    ASSERT_EQ(k.open(plat::HKEY_CLASSES_ROOT, base), plat::ERROR_SUCCESS);
    EXPECT_EQ(k.queryString(u""), u"Vex Test Type Library");
    plat::RegKey mod, flags, dir, itf, custom;
    // The subkey for locale 0 and platform linux64 holds the module path exactly as passed in.
    ASSERT_EQ(mod.open(k.handle(), u"0\\linux64"), plat::ERROR_SUCCESS);
    EXPECT_EQ(mod.queryString(u""), module);
    ASSERT_EQ(flags.open(k.handle(), u"FLAGS"), plat::ERROR_SUCCESS);
    EXPECT_EQ(flags.queryString(u""), u"0");
    ASSERT_EQ(dir.open(k.handle(), u"HELPDIR"), plat::ERROR_SUCCESS);
    // HELPDIR is the module's folder, here /opt/vex/lib for the path above.
    EXPECT_EQ(dir.queryString(u""), u"/opt/vex/lib");
    ASSERT_EQ(itf.open(plat::HKEY_CLASSES_ROOT, u"Interface\\" + guidToString(ITestDisp::iid) + u"\\TypeLib"),
              plat::ERROR_SUCCESS);
    EXPECT_EQ(itf.queryString(u""), guidToString(LIBID_Test));
    // ITestOther gets no Interface key at all.
    EXPECT_EQ(custom.open(plat::HKEY_CLASSES_ROOT, u"Interface\\" + guidToString(ITestOther::iid)),
              plat::ERROR_FILE_NOT_FOUND);
    k.close();

    // A second version stays when the first is removed.
    plat::RegKey other;
    // A 2.0 key is made by hand here, not through RegisterTypeLib.
    ASSERT_EQ(other.create(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(LIBID_Test) + u"\\2.0"),
              plat::ERROR_SUCCESS);
    other.close();
    // Unregistering removes the 1.0 subtree and the interface keys it wrote, but leaves the 2.0
    // key.
    EXPECT_EQ(UnRegisterTypeLib(testLibDesc()), S_OK);
    EXPECT_EQ(k.open(plat::HKEY_CLASSES_ROOT, base), plat::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k.open(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(LIBID_Test) + u"\\2.0"),
              plat::ERROR_SUCCESS);
    k.close();
    // The whole Interface\{iid} key is gone, not only its TypeLib subkey.
    EXPECT_EQ(itf.open(plat::HKEY_CLASSES_ROOT, u"Interface\\" + guidToString(ITestDisp::iid)),
              plat::ERROR_FILE_NOT_FOUND);
    // Removing what is not there fails, so callers can tell.
    EXPECT_EQ(UnRegisterTypeLib(testLibDesc()), TYPE_E_REGISTRYACCESS);
    // Even after the whole TypeLib\{libid} tree is removed by hand, unregistering fails the same
    // way.
    plat::deleteTree(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(LIBID_Test));
    EXPECT_EQ(UnRegisterTypeLib(testLibDesc()), TYPE_E_REGISTRYACCESS);
}

// LoadRegTypeLib distinguishes a library with no key from one whose registered module cannot be
// loaded, and leaves the output empty in the second case.
TEST(ComTypeLibLoad, UnknownLibraryAndUnloadableModuleAreReported) {
    const GUID libid = makeGuid("6B3E5F31-0C41-4E52-9F7A-1D2C3B4A5960");
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(libid, 1, 0, 0, lib.put()), TYPE_E_LIBNOTREGISTERED);
    plat::RegKey k;
    // A single create call makes the full path down to the platform entry.
    ASSERT_EQ(k.create(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(libid) + u"\\1.0\\0\\linux64"),
              plat::ERROR_SUCCESS);
    k.setString(u"", u"/nonexistent/folder/nothing.so");
    EXPECT_EQ(LoadRegTypeLib(libid, 1, 0, 0, lib.put()), TYPE_E_CANTLOADLIBRARY);
    // After the failed load the output pointer is still null.
    EXPECT_FALSE(lib);
    k.close();
    // Removing the tree leaves no trace of this made-up library for later tests.
    plat::deleteTree(plat::HKEY_CLASSES_ROOT, u"TypeLib\\" + guidToString(libid));
}

} // namespace
} // namespace comtest
