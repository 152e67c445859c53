#include "automation/base/std_impl.h"
#include "platform/com/activation/activation.h"
#include "platform/sysinfo/sysinfo.h"

namespace vexauto {

HRESULT createObjectByText(const OLECHAR* text, IUnknown** out) {
    CLSID clsid{};
    HRESULT hr = text[0] == u'{' ? CLSIDFromString(text, &clsid) : CLSIDFromProgID(text, &clsid);
    if (failed(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT localComputerName(BSTR* name) {
    // The name as a buffer of 32 wide characters holds it: 31 at most.
    std::u16string n = plat::computerName();
    if (n.size() > 31) n.resize(31);
    *name = allocBstr(n);
    return *name ? S_OK : E_OUTOFMEMORY;
}

} // namespace vexauto
