/*
 * Creates string collections by programmatic identifier and appends keyed texts to them, raising
 * every failed call as ccCOMError.
 */
#include "automation/board/string_list.h"

#include "vexcore/ids.h"

namespace vexauto {

ComPtr<IVexStringCollection> newStringCollection() {
    ComPtr<IUnknown> unk;
    HRESULT hr = createObjectByText(vexcore::ProgID_VexStringCollection, unk.put());
    if (failed(hr)) throw ccCOMError(hr);
    ComPtr<IVexStringCollection> c;
    hr = unk.as(c);
    if (failed(hr)) throw ccCOMError(hr);
    return c;
}

void addText(IVexStringCollection* c, std::u16string_view text, std::u16string_view key) {
    ComBstr t(text), k(key);
    int32_t at = 0;
    // The index returned in at is not used.
    HRESULT hr = c->Add(t.get(), k.get(), -1, &at);
    if (failed(hr)) throw ccCOMError(hr);
}

} // namespace vexauto
