/*
 * Supplies the helpers behind IVexObject's computer name and CreateObject members, shared by the
 * core library's classes.
 */
#include "core/coordspace/common_object.h"

#include "platform/com/activation/activation.h"
#include "platform/com/error/error_info.h"
#include "platform/sysinfo/sysinfo.h"

namespace vexcore {

HRESULT coreLocalComputerName(BSTR* name) {
    std::u16string n = plat::computerName();
    // Longer names are cut, not refused, so the call fails only when the BSTR cannot be allocated.
    if (n.size() > plat::kMaxComputerNameUnits) n.resize(plat::kMaxComputerNameUnits);
    *name = allocBstr(n);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT coreCreateObjectByText(BSTR text, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!text || !*text)
        return reportError(E_INVALIDARG, IVexObject::iid, u"CreateObject",
                           u"Name a class by its class identifier or programmatic identifier.");
    CLSID clsid{};
    // A leading brace selects the class identifier form; anything else, such as
    // "Vexora.VexStringCollection", is looked up as a programmatic identifier. Only in-process
    // servers are used.
    HRESULT hr = text[0] == u'{' ? CLSIDFromString(text, &clsid) : CLSIDFromProgID(text, &clsid);
    if (failed(hr))
        return reportError(hr, IVexObject::iid, u"CreateObject", u"No class of that identifier is known.");
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(out));
    if (failed(hr)) return reportError(hr, IVexObject::iid, u"CreateObject", u"The object could not be made.");
    return hr;
}

} // namespace vexcore
