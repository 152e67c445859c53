/*
 * Implements the string collection. Every member locks m_ and works on items_, a KeyedCollection
 * of texts and keys, and turns its refusals into kCollectionBadIndex errors through badIndex.
 * Texts and keys are copied in on Add and handed out as new BSTRs, so callers never hold the
 * collection's own storage.
 */
#include "core/collection/string_collection.h"

#include "core/typelib/vexxstd_lib.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/enumerator.h"

namespace vexcore {

const CoclassDesc& stringCollectionClassDesc() {
    static const CoclassDesc d{CLSID_VexStringCollection,
                               u"VexStringCollection",
                               u"An ordered collection of texts with keys.",
                               TYPEFLAG_FCANCREATE,
                               {{&IVexStringCollection::typeDesc, IMPLTYPEFLAG_FDEFAULT}}};
    return d;
}

HRESULT CVexStringCollection::badIndex(const char16_t* member) const {
    return reportError(kCollectionBadIndex, IVexStringCollection::iid, member, u"The index is out of range.",
                       static_cast<DWORD>(kCollectionBadIndex));
}

HRESULT CVexStringCollection::get__NewEnum(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each text is copied to a BSTR under the lock; the enumerator is built from these copies
    // after the lock is released, so later Add or Remove calls do not change the list it starts
    // from.
    std::vector<ComVariant> snapshot;
    {
        std::lock_guard g(m_);
        snapshot.reserve(items_.size());
        for (const auto& e : items_.entries()) {
            ComVariant v;
            v.get()->vt = VT_BSTR;
            v.get()->bstrVal = allocBstr(e.item);
            // An allocation failure part way through ends the call with E_OUTOFMEMORY and no
            // enumerator.
            if (!v.get()->bstrVal) return E_OUTOFMEMORY;
            snapshot.push_back(std::move(v));
        }
    }
    std::vector<VARIANT> raw;
    raw.reserve(snapshot.size());
    // raw holds shallow copies of the VARIANTs, whose strings still belong to snapshot, so
    // snapshot must stay alive until createVariantEnum has returned.
    for (auto& v : snapshot) raw.push_back(*v.get());
    IEnumVARIANT* e = nullptr;
    HRESULT hr = createVariantEnum(raw.data(), raw.size(), &e);
    if (failed(hr)) return hr;
    *out = e;
    return S_OK;
}

HRESULT CVexStringCollection::get_Count(int32_t* count) {
    if (!count) return E_POINTER;
    std::lock_guard g(m_);
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
}

HRESULT CVexStringCollection::get_Item(int32_t index, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    std::lock_guard g(m_);
    if (!items_.validIndex(index)) return badIndex(u"get_Item");
    *text = allocBstr(items_.item(static_cast<size_t>(index)));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexStringCollection::get_Key(int32_t index, BSTR* key) {
    if (!key) return E_POINTER;
    *key = nullptr;
    std::lock_guard g(m_);
    if (!items_.validIndex(index)) return badIndex(u"get_Key");
    *key = allocBstr(items_.key(static_cast<size_t>(index)));
    return *key ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexStringCollection::Add(BSTR text, BSTR key, int32_t position, int32_t* index) {
    std::lock_guard g(m_);
    size_t at = 0;
    try {
        // Position -1 appends; otherwise it must lie in 0..size. With 3 items, position 1 puts the
        // text before the old second item and reports 1, position 3 or -1 appends and reports 3,
        // and 4 is refused as a bad index. Keys need not be unique.
        if (!items_.insert(std::u16string(bstrView(text)), std::u16string(bstrView(key)), position, &at))
            return badIndex(u"Add");
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // index is optional; a null pointer only skips reporting the position taken.
    if (index) *index = static_cast<int32_t>(at);
    return S_OK;
}

HRESULT CVexStringCollection::FindItem(BSTR text, int32_t* index) {
    if (!index) return E_POINTER;
    std::lock_guard g(m_);
    *index = items_.findIf([t = bstrView(text)](const std::u16string& s) { return s == t; });
    return S_OK;
}

HRESULT CVexStringCollection::FindKey(BSTR key, int32_t* index) {
    if (!index) return E_POINTER;
    std::lock_guard g(m_);
    *index = items_.findKey(bstrView(key));
    return S_OK;
}

HRESULT CVexStringCollection::Remove(int32_t index) {
    std::lock_guard g(m_);
    // Removing shifts every later item down by one: after Remove(0) the former item 1 is item 0.
    if (!items_.remove(index)) return badIndex(u"Remove");
    return S_OK;
}

HRESULT CVexStringCollection::Clear() {
    std::lock_guard g(m_);
    items_.clear();
    return S_OK;
}

} // namespace vexcore
