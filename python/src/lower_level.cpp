/*
 * Exposes three lower-level calls on vexauto wrappers. query resolves an interface identifier in
 * one of three ways: from "{...}" text, from the two built-in names, or by searching the type
 * information the object offers. It then asks the object for that interface and wraps the pointer
 * in a new LateObject. dispid maps a member name to its DISPID through the wrapper. invoke calls a
 * DISPID with an explicit kind through the wrapper's call or put. Each entry first turns the
 * Python value into its LateObject and raises TypeError for anything else.
 */
#include "python/src/lower_level.h"

#include <string>
#include <vector>

#include "platform/com/base/guid.h"
#include "platform/com/iface/classinfo.h"
#include "platform/com/iface/typeinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/text/utf.h"
#include "python/src/convert.h"
#include "python/src/errors.h"
#include "python/src/late_object.h"

namespace vexpy {

using namespace plat::com;

namespace {

// Shared by the three entries; what names the entry in the error text, e.g. "query: not a vexauto
// object".
LateObject& objectOf(py::handle value, const char* what) {
    LateObject* o = LateObject::fromPython(value);
    if (!o) throw py::type_error(std::string(what) + ": not a vexauto object");
    return *o;
}

// What the type information knows of an interface: its identifier and
// whether calls reach it through IDispatch.
struct InterfaceFound {
    IID iid{};
    bool dispatchable = false;
    bool found = false;
};

// Fills out only when info describes an interface or dispinterface. Other kinds, such as a
// coclass, leave out untouched, so the caller's search goes on. The attributes are released on
// every path past a successful GetTypeAttr.
void take(ITypeInfo* info, InterfaceFound* out) {
    TYPEATTR* a = nullptr;
    if (failed(info->GetTypeAttr(&a)) || !a) return;
    if (a->typekind == TKIND_INTERFACE || a->typekind == TKIND_DISPATCH) {
        out->iid = a->guid;
        // A dual or dispatchable interface counts as reachable through IDispatch, so query can use
        // the queried pointer itself as the wrapper's IDispatch.
        out->dispatchable = a->typekind == TKIND_DISPATCH || (a->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE));
        out->found = true;
    }
    info->ReleaseTypeAttr(a);
}

// Compares the type's own name (MEMBERID_NIL) with name ignoring case, so "ivexacqfifo" matches
// "IVexAcqFifo"; a failed lookup counts as no match.
bool named(ITypeInfo* info, const std::u16string& name) {
    ComBstr n;
    return succeeded(info->GetDocumentation(MEMBERID_NIL, n.put(), nullptr, nullptr, nullptr)) &&
           plat::equalsNoCase(n.view(), name);
}

// The interface named name among the ones the object's class lists and
// the libraries its descriptions come from.
InterfaceFound findInterface(LateObject& o, const std::u16string& name) {
    // The search has two passes. First come the interfaces the coclass lists, in their order. Then
    // come all types of each library that those interfaces, the coclass and the dispatch type
    // information belong to. The first match wins, and every later loop stops once out.found is
    // set.
    InterfaceFound out;
    std::vector<ComPtr<ITypeInfo>> roots;
    ComPtr<IProvideClassInfo> provide;
    if (o.unknown() && succeeded(o.unknown()->QueryInterface(IProvideClassInfo::iid, provide.putVoid())) && provide) {
        ComPtr<ITypeInfo> cls;
        if (succeeded(provide->GetClassInfo(cls.put())) && cls) {
            TYPEATTR* attr = nullptr;
            UINT impls = 0;
            if (succeeded(cls->GetTypeAttr(&attr)) && attr) {
                impls = attr->cImplTypes;
                cls->ReleaseTypeAttr(attr);
            }
            for (UINT i = 0; i < impls && !out.found; ++i) {
                HREFTYPE ref = 0;
                ComPtr<ITypeInfo> itf;
                // A listed interface that cannot be resolved is skipped rather than ending the
                // search.
                if (failed(cls->GetRefTypeOfImplType(i, &ref)) || failed(cls->GetRefTypeInfo(ref, itf.put())) || !itf)
                    continue;
                if (named(itf.get(), name)) take(itf.get(), &out);
                roots.push_back(std::move(itf)); // its library may hold others
            }
            roots.push_back(std::move(cls));
        }
    }
    if (o.dispatch()) {
        ComPtr<ITypeInfo> info;
        if (succeeded(o.dispatch()->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) && info) roots.push_back(info);
    }
    // seen compares library pointers, so a library reached from several roots is scanned only
    // once.
    std::vector<ComPtr<ITypeLib>> seen;
    for (auto& root : roots) {
        if (out.found) break;
        ComPtr<ITypeLib> lib;
        UINT index = 0;
        if (failed(root->GetContainingTypeLib(lib.put(), &index)) || !lib) continue;
        bool known = false;
        for (auto& l : seen) known |= l.get() == lib.get();
        if (known) continue;
        seen.push_back(lib);
        for (UINT i = 0; i < lib->GetTypeInfoCount() && !out.found; ++i) {
            ComPtr<ITypeInfo> info;
            if (succeeded(lib->GetTypeInfo(i, info.put())) && info && named(info.get(), name)) take(info.get(), &out);
        }
    }
    return out;
}

// A wrapper of the object's interface iid, or None when it does not offer it.
py::object query(py::handle value, const std::string& name) {
    LateObject& o = objectOf(value, "query");
    const std::u16string wname = wide(name);
    // A wrapper without an IUnknown raises E_POINTER before any name lookup.
    if (!o.unknown()) raiseCode(u"QueryInterface", E_POINTER);
    InterfaceFound itf;
    // A leading brace selects the identifier form, and malformed text raises ValueError. No type
    // information is consulted here, so only IID_IDispatch given this way counts as dispatchable.
    if (!wname.empty() && wname[0] == u'{') {
        if (failed(IIDFromString(wname.c_str(), &itf.iid))) throw py::value_error("not an interface identifier: " + name);
        itf.found = true;
        itf.dispatchable = itf.iid == IID_IDispatch;
    } else if (plat::equalsNoCase(wname, u"IUnknown") || plat::equalsNoCase(wname, u"IDispatch")) {
        itf.found = true;
        itf.dispatchable = plat::equalsNoCase(wname, u"IDispatch");
        itf.iid = itf.dispatchable ? IID_IDispatch : IID_IUnknown;
    } else {
        itf = findInterface(o, wname);
        if (!itf.found)
            raiseUnknownName(wname, E_NOINTERFACE, u"No interface named " + wname + u" is known to the object.", {});
    }
    void* p = nullptr;
    HRESULT hr;
    {
        // The GIL is released across QueryInterface so other Python threads run while the object
        // answers.
        py::gil_scoped_release unlocked;
        hr = o.unknown()->QueryInterface(itf.iid, &p);
    }
    // A refusal is a normal answer: E_NOINTERFACE or a null pointer gives None, and only other
    // failures raise.
    if (hr == E_NOINTERFACE || !p) return py::none();
    if (failed(hr)) raiseCode(u"QueryInterface", hr);
    // adopt takes over the reference QueryInterface added, so it goes when the wrapper does.
    auto unknown = ComPtr<IUnknown>::adopt(static_cast<IUnknown*>(p));
    ComPtr<IDispatch> dispatch;
    // For a non-dispatchable interface, the wrapper's members come from whatever IDispatch the
    // object gives; if it gives none, dispatch stays null.
    if (itf.dispatchable) {
        dispatch = ComPtr<IDispatch>(static_cast<IDispatch*>(p)); // its own description and members
    } else {
        unknown->QueryInterface(IID_IDispatch, dispatch.putVoid()); // the object's default one
    }
    return py::cast(std::make_unique<LateObject>(std::move(unknown), std::move(dispatch)));
}

py::object invoke(py::handle value, DISPID id, const std::string& kind, py::args args, py::kwargs kwargs) {
    LateObject& o = objectOf(value, "invoke");
    const MemberKinds* kinds = o.kindsOf(id);
    // Errors name the member as the type information spells it, or as "DISPID 7" for an
    // undescribed id 7.
    const std::u16string name = kinds && !kinds->name.empty() ? kinds->name : wide("DISPID " + std::to_string(id));
    if (kind == "method") return o.call(id, name, kinds, std::move(args), std::move(kwargs), DISPATCH_METHOD);
    if (kind == "get") return o.call(id, name, kinds, std::move(args), std::move(kwargs), DISPATCH_PROPERTYGET);
    // A write passes its indices and then the value positionally, so named arguments are turned
    // away before put is reached.
    if (kind == "put" || kind == "putref") {
        if (!kwargs.empty()) throw py::type_error("invoke: a property write takes no named arguments");
        o.put(id, name, kinds, std::move(args), kind == "put" ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYPUTREF);
        return py::none();
    }
    throw py::value_error("invoke: kind is \"method\", \"get\", \"put\" or \"putref\", not \"" + kind + "\"");
}

} // namespace

void defineLowerLevel(py::module_& m) {
    m.def("query", &query, py::arg("obj"), py::arg("interface"),
          "The object's interface by name (\"IVexAcqFifo\") or \"{identifier}\", as an object whose members are "
          "that interface's; None when the object does not offer it.");
    m.def("dispid", [](py::handle value, const std::string& name) { return objectOf(value, "dispid").idOf(name); },
          py::arg("obj"), py::arg("name"), "The DISPID of a member's name (UnknownMember when there is none).");
    m.def("invoke", &invoke, py::arg("obj"), py::arg("dispid"), py::arg("kind"),
          "Calls a member by DISPID as kind \"method\", \"get\", \"put\" or \"putref\" (a write: its indices, then "
          "the value).");
}

} // namespace vexpy
