/*
 * Gives the stub generator the type libraries reachable from an object as plain Python data.
 * describeTypeLibraries finds the library of the object's class or dispatch type and then drains a
 * queue. Each library is described once, and each of its types becomes a dict through typeData.
 * For every coclass, typeData queues the libraries its interfaces live in, so referenced libraries
 * follow. Interface members come from the shared member table, turned into dicts by memberData.
 */
#include "python/src/type_library.h"

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/com/base/guid.h"
#include "platform/com/iface/classinfo.h"
#include "platform/com/iface/typeinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "python/src/convert.h"
#include "python/src/late_object.h"
#include "python/src/member_table.h"

namespace vexpy {

using namespace plat::com;

namespace {

// A type as a Python annotation names it.
const char* annotationOf(VARTYPE vt) {
    // The same mapping as describeMember's type names, as narrow strings for the generator.
    if (vt & VT_ARRAY) return "list";
    switch (vt & VT_TYPEMASK) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return "int";
    case VT_R4:
    case VT_R8:
        return "float";
    case VT_BSTR:
        return "str";
    case VT_BOOL:
        return "bool";
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return "object";
    default:
        return "any";
    }
}

std::string docOf(ITypeInfo* info, MEMBERID id) {
    ComBstr name, doc;
    // A failed lookup gives an empty string.
    if (failed(info->GetDocumentation(id, name.put(), doc.put(), nullptr, nullptr))) return {};
    return narrow(std::u16string(doc.view()));
}

std::string nameOf(ITypeInfo* info) {
    ComBstr name;
    if (failed(info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr)))
        return {};
    return narrow(std::u16string(name.view()));
}

py::dict memberData(const MemberKinds& k) {
    // params holds (name, flag word, annotation) tuples in declaration order, out parameters
    // included. "text" is the one-line signature describeMember builds.
    py::list params;
    for (size_t p = 0; p < k.paramFlags.size(); ++p)
        params.append(py::make_tuple(narrow(p < k.paramNames.size() ? k.paramNames[p] : u"arg"),
                                     k.paramFlags[p], annotationOf(k.paramTypes[p])));
    py::list putTypes;
    for (VARTYPE vt : k.putTypes)
        putTypes.append(annotationOf(vt));
    py::list putNames;
    for (const std::u16string& n : k.putNames)
        putNames.append(narrow(n));
    return py::dict(py::arg("name") = narrow(k.name), py::arg("doc") = narrow(k.doc),
                    py::arg("plain_getter") = k.plainGetter, py::arg("callable") = k.callable,
                    py::arg("putter") = k.putter, py::arg("put_ref") = k.putRef,
                    py::arg("is_method") = k.isMethod, py::arg("params") = params,
                    py::arg("has_result") = k.hasResult,
                    py::arg("result") = annotationOf(k.resultType), py::arg("put_types") = putTypes,
                    py::arg("put_names") = putNames, py::arg("text") = narrow(describeMember(k)));
}

// One type of a library; queues the libraries a class's interfaces live in.
py::dict typeData(ITypeInfo* info, std::deque<ComPtr<ITypeLib>>* more) {
    TYPEATTR* attr = nullptr;
    py::dict out;
    // The needed attributes are copied and released before any further call; a type without
    // attributes gives an empty dict.
    if (failed(info->GetTypeAttr(&attr)) || !attr) return out;
    const TYPEKIND kind = attr->typekind;
    const WORD flags = attr->wTypeFlags;
    const WORD impls = attr->cImplTypes;
    info->ReleaseTypeAttr(attr);
    out["name"] = nameOf(info);
    out["doc"] = docOf(info, MEMBERID_NIL);
    out["flags"] = flags;
    switch (kind) {
    case TKIND_INTERFACE:
    case TKIND_DISPATCH: {
        out["kind"] = "interface";
        py::list members;
        // Members follow the table's first-seen DISPID order; a type whose table cannot be read
        // lists none.
        if (const MemberTable* t = memberTableOf(info))
            for (DISPID id : t->order())
                if (const MemberKinds* k = t->find(id)) members.append(memberData(*k));
        out["members"] = members;
        break;
    }
    case TKIND_COCLASS: {
        out["kind"] = "class";
        py::list interfaces;
        for (UINT i = 0; i < impls; ++i) {
            HREFTYPE ref = 0;
            int32_t implFlags = 0;
            ComPtr<ITypeInfo> itf;
            // An interface that cannot be resolved is skipped. Each library it lives in is queued
            // even when already described, and the duplicate is dropped when dequeued.
            if (failed(info->GetRefTypeOfImplType(i, &ref)) ||
                failed(info->GetRefTypeInfo(ref, itf.put())) || !itf)
                continue;
            // If the flags cannot be read, implFlags stays 0.
            info->GetImplTypeFlags(i, &implFlags);
            interfaces.append(py::make_tuple(nameOf(itf.get()), implFlags));
            ComPtr<ITypeLib> lib;
            UINT index = 0;
            if (succeeded(itf->GetContainingTypeLib(lib.put(), &index)) && lib)
                more->push_back(std::move(lib));
        }
        out["interfaces"] = interfaces;
        break;
    }
    default:
        out["kind"] = "other";
        break;
    }
    return out;
}

// The libraries reached from an object: its class's (or its dispatch type
// information's) library, then the libraries its classes' interfaces name.
py::list describeTypeLibraries(py::handle value) {
    LateObject* o = LateObject::fromPython(value);
    if (!o || o->released()) throw py::type_error("type_libraries: not a live vexauto object");
    std::deque<ComPtr<ITypeLib>> queue;
    ComPtr<ITypeInfo> root;
    ComPtr<IProvideClassInfo> provide;
    if (succeeded(o->unknown()->QueryInterface(IProvideClassInfo::iid, provide.putVoid())) &&
        provide)
        provide->GetClassInfo(root.put());
    // The class's library is preferred, then the dispatch type information's; with neither, the
    // result is an empty list.
    if (!root && o->dispatch()) o->dispatch()->GetTypeInfo(0, LOCALE_USER_DEFAULT, root.put());
    if (!root) return py::list();
    ComPtr<ITypeLib> first;
    UINT index = 0;
    if (failed(root->GetContainingTypeLib(first.put(), &index)) || !first) return py::list();
    queue.push_back(std::move(first));
    std::set<std::string> seen;
    py::list libraries;
    while (!queue.empty()) {
        ComPtr<ITypeLib> lib = std::move(queue.front());
        queue.pop_front();
        TLIBATTR* la = nullptr;
        if (failed(lib->GetLibAttr(&la)) || !la) continue;
        // A library is keyed by GUID and major version, so one reached through several classes is
        // described once, while two major versions of it count apart.
        const std::string key =
            narrow(guidToString(la->guid)) + "/" + std::to_string(la->wMajorVerNum);
        lib->ReleaseTLibAttr(la);
        if (!seen.insert(key).second) continue;
        ComBstr name, doc;
        // Index -1 asks for the library's own name and doc text.
        lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr);
        py::list types;
        for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
            ComPtr<ITypeInfo> info;
            if (failed(lib->GetTypeInfo(i, info.put())) || !info) continue;
            // typeData may push more libraries onto the queue being drained, which is what walks
            // the referenced libraries.
            types.append(typeData(info.get(), &queue));
        }
        libraries.append(py::dict(py::arg("name") = narrow(std::u16string(name.view())),
                                  py::arg("doc") = narrow(std::u16string(doc.view())),
                                  py::arg("id") = key, py::arg("types") = types));
    }
    return libraries;
}

} // namespace

void defineTypeLibrary(py::module_& m) {
    m.def("_type_libraries", &describeTypeLibraries, py::arg("obj"),
          "The type libraries reached from an object, as data (for the stub generator).");
}

} // namespace vexpy
