/*
 * Builds the descriptions of IPersist and IPersistStream by hand from name, VARTYPE and flag data,
 * with no invoker, because custom interfaces are never dispatched. Each description is made once
 * in a function-local static and kept by describeInterfaceWith. IPersistStream names IPersist's
 * description as its base, so the first request for it also builds the IPersist description.
 */
#include "platform/com/typelib/persist_types.h"

#include "platform/com/iface/persist.h"
#include "platform/com/typelib/member_traits.h"

namespace plat::com {

namespace {

// Only interface-typed parameters pass itf; it stays null for the others.
ParamDesc param(const char16_t* name, VARTYPE vt, WORD flags, const IID* itf = nullptr) {
    ParamDesc p;
    p.name = name;
    p.vt = vt;
    p.flags = flags;
    p.itf = itf;
    return p;
}

// Every member is INVOKE_FUNC, and no invoker is set on it.
MemberDesc method(const char16_t* name, DISPID id, const char16_t* doc, std::vector<ParamDesc> params) {
    MemberDesc m;
    m.name = name;
    m.id = id;
    m.kind = INVOKE_FUNC;
    m.doc = doc;
    m.params = std::move(params);
    return m;
}

} // namespace

const InterfaceDesc& persistTypeDesc() {
    // The lambda runs once, under the language's thread-safe static initialization, and the
    // reference stays valid as describeInterfaceWith promises.
    static const InterfaceDesc& d = []() -> const InterfaceDesc& {
        InterfaceDesc i;
        i.iid = IPersist::iid;
        i.name = u"IPersist";
        i.doc = u"The class identifier of a persistent object.";
        i.kind = InterfaceKind::Custom;
        i.members.push_back(method(u"GetClassID", 1, u"The object's class identifier.",
                                   {param(u"classId", VT_CLSID, PARAMFLAG_FOUT)}));
        i.toUnknown = [](void* s) -> IUnknown* { return static_cast<IPersist*>(s); };
        return describeInterfaceWith(std::move(i));
    }();
    return d;
}

const InterfaceDesc& persistStreamTypeDesc() {
    static const InterfaceDesc& d = []() -> const InterfaceDesc& {
        InterfaceDesc i;
        i.iid = IPersistStream::iid;
        i.name = u"IPersistStream";
        i.doc = u"Saves an object to a stream and loads it from one.";
        i.kind = InterfaceKind::Custom;
        // Setting base makes GetRefTypeOfImplType report exactly one implemented type for this
        // interface.
        i.base = &persistTypeDesc();
        i.members.push_back(method(u"IsDirty", 2, u"S_OK when changed since the last save, else S_FALSE.", {}));
        i.members.push_back(method(u"Load", 3, u"Loads the object from a stream.",
                                   {param(u"stream", VT_UNKNOWN, PARAMFLAG_FIN, &IStream::iid)}));
        i.members.push_back(method(u"Save", 4, u"Saves the object to a stream.",
                                   {param(u"stream", VT_UNKNOWN, PARAMFLAG_FIN, &IStream::iid),
                                    param(u"clearDirty", VT_I4, PARAMFLAG_FIN)}));
        i.members.push_back(method(u"GetSizeMax", 5, u"The most bytes a save writes.",
                                   {param(u"size", VT_UI8, PARAMFLAG_FOUT)}));
        i.toUnknown = [](void* s) -> IUnknown* { return static_cast<IPersistStream*>(s); };
        // The cast goes through IPersistStream* so the pointer is adjusted to the IPersist
        // subobject.
        i.toBase = [](void* s) -> void* { return static_cast<IPersist*>(static_cast<IPersistStream*>(s)); };
        return describeInterfaceWith(std::move(i));
    }();
    return d;
}

} // namespace plat::com
