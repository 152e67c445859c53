/*
 * Backs the FIFO's single IDispatch. A DISPID route table is built once from the dispatch form and
 * the interface list. Type descriptions are built once per interface mask and cached under a
 * mutex. Name lookup asks the object which setting interfaces it answers. Invoke sends a DISPID to
 * its list entry through the interface the object returns for it, and reports DISPIDs owned by the
 * form alone as not routed so the caller's dispatch base answers them.
 */
#include "automation/fifo/fifo_dispatch.h"

#include <mutex>
#include <unordered_map>

#include "automation/server_ids.h"
#include "platform/com/base/safearray.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/typelib/dispatch.h"
#include "platform/com/typelib/member_traits.h"
#include "platform/com/typelib/type_library.h"
#include "vexcore/settings.h"

namespace vexauto {

namespace {

// Where each DISPID goes: an index into the list, or -1 for the dispatch
// form's own members. Built once.
const std::unordered_map<DISPID, int>& routes() {
    static const std::unordered_map<DISPID, int> map = [] {
        std::unordered_map<DISPID, int> m;
        // The form's members go in first, so a DISPID that a list interface also declares is
        // overwritten with that interface's index.
        for (const DispatchEntry& e : IVexAcqFifo2400d_Disp::typeDesc().dispatchMembers) m[e.member->id] = -1;
        int i = 0;
        for (const vexcore::FifoInterface& f : vexcore::fifoInterfaceList) {
            for (const DispatchEntry& e : f.typeDesc().dispatchMembers) m[e.member->id] = i;
            ++i;
        }
        return m;
    }();
    return map;
}

} // namespace

const InterfaceDesc& fifoTypeDesc(uint32_t mask) {
    static std::mutex m;
    static std::unordered_map<uint32_t, const InterfaceDesc*> made; // kept for the process
    std::lock_guard g(m);
    // A reference into the map, so storing the new description here caches it for this mask;
    // entries are never removed.
    const InterfaceDesc*& d = made[mask];
    if (!d) {
        const InterfaceDesc& form = IVexAcqFifo2400d_Disp::typeDesc();
        InterfaceDesc desc;
        desc.iid = form.iid;
        desc.name = form.name;
        desc.doc = form.doc;
        desc.kind = InterfaceKind::Dispatch;
        desc.typeFlags = form.typeFlags;
        for (const vexcore::FifoInterface& f : vexcore::fifoInterfaceList)
            if (f.maskBit == 0 || (mask & f.maskBit) != 0) desc.includes.push_back(&f.typeDesc());
        desc.includes.push_back(&form);
        d = &describeInterfaceWith(std::move(desc));
    }
    return *d;
}

HRESULT fifoGetIDsOfNames(IUnknown* object, OLECHAR** names, UINT count, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (const vexcore::FifoInterface& f : vexcore::fifoInterfaceList) {
        if (f.maskBit != 0) {
            // Only the setting interfaces the FIFO offers know names.
            ComPtr<IUnknown> answered;
            if (failed(object->QueryInterface(*f.iid, answered.putVoid()))) continue;
        }
        // The first interface in list order that resolves the names wins. Here an earlier entry
        // takes precedence, whereas in the route table a later one does.
        if (succeeded(dispatchGetIDsOfNames(f.typeDesc(), names, count, ids))) return S_OK;
    }
    // The form answers members the list lacks, and its failure code is what the caller sees when
    // no interface knows a name.
    return dispatchGetIDsOfNames(IVexAcqFifo2400d_Disp::typeDesc(), names, count, ids);
}

HRESULT fifoInvoke(IUnknown* object, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr, bool* routed) {
    const auto& map = routes();
    const auto it = map.find(id);
    *routed = it != map.end() && it->second >= 0;
    if (!*routed) return DISP_E_MEMBERNOTFOUND; // the dispatch form answers these
    const vexcore::FifoInterface& f = vexcore::fifoInterfaceList[it->second];
    ComPtr<IUnknown> itf;
    // If the object does not answer the interface, the call still counts as routed, so the caller
    // returns this not-found result and does not try the form.
    if (failed(object->QueryInterface(*f.iid, itf.putVoid()))) return DISP_E_MEMBERNOTFOUND;
    return dispatchInvoke(f.typeDesc(), itf.get(), id, lcid, flags, params, result, excep, argErr);
}

} // namespace vexauto
