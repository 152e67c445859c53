/*
 * Gives both line collection classes their shared members: a class description for each coclass,
 * then one template body instantiated for the input and the output interface. Add appends counted
 * references under the mutex m_, and the reading calls (Count, Item, FindItem, _NewEnum) take the
 * same lock, so a client sees the list either before or after an Add. Lines stay in the order they
 * were added.
 */
#include "core/collection/line_collections.h"

#include "core/typelib/vexxstd_lib.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/enumerator.h"

namespace vexcore {

// TYPEFLAG_FHIDDEN without a creatable flag: objects of this class are built by the server that
// owns the lines, not by clients.
const CoclassDesc& inputLinesClassDesc() {
    static const CoclassDesc d{CLSID_VexInputLines,
                               u"VexInputLines",
                               u"The input lines of a device.",
                               TYPEFLAG_FHIDDEN,
                               {{&IVexInputLines::typeDesc, IMPLTYPEFLAG_FDEFAULT}}};
    return d;
}

const CoclassDesc& outputLinesClassDesc() {
    static const CoclassDesc d{CLSID_VexOutputLines,
                               u"VexOutputLines",
                               u"The output lines of a device.",
                               TYPEFLAG_FHIDDEN,
                               {{&IVexOutputLines::typeDesc, IMPLTYPEFLAG_FDEFAULT}}};
    return d;
}

template <class I>
HRESULT ccLineCollection<I>::get__NewEnum(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<VARIANT> raw;
    {
        // The enumerator is made while the lock is still held, so no Add can change the list the
        // borrowed pointers in raw were read from.
        std::lock_guard g(m_);
        try {
            // resize may throw; the failure becomes E_OUTOFMEMORY instead of an exception leaving
            // through the COM call.
            raw.resize(items_.size());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (size_t i = 0; i < items_.size(); ++i) {
            VariantInit(&raw[i]);
            raw[i].vt = VT_DISPATCH;
            raw[i].pdispVal = items_[i].get(); // borrowed: the enumerator keeps copies
        }
        IEnumVARIANT* e = nullptr;
        const HRESULT hr = createVariantEnum(raw.data(), raw.size(), &e);
        if (failed(hr)) return hr;
        *out = e;
    }
    return S_OK;
}

template <class I>
HRESULT ccLineCollection<I>::get_Count(int32_t* count) {
    if (!count) return E_POINTER;
    std::lock_guard g(m_);
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
}

template <class I>
HRESULT ccLineCollection<I>::get_Item(int32_t index, IDispatch** line) {
    if (!line) return E_POINTER;
    *line = nullptr;
    std::lock_guard g(m_);
    // Indices count from 0: with 3 lines, 0..2 succeed, while -1 or 3 report kCollectionBadIndex
    // and leave *line null.
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
        return reportError(kCollectionBadIndex, I::iid, u"get_Item", u"The index is out of range.",
                           static_cast<DWORD>(kCollectionBadIndex));
    return items_[static_cast<size_t>(index)].copyTo(line);
}

template <class I>
HRESULT ccLineCollection<I>::FindItem(IDispatch* line, int32_t* index) {
    if (!index) return E_POINTER;
    *index = -1;
    std::lock_guard g(m_);
    for (size_t i = 0; i < items_.size(); ++i) {
        // Lines are compared with isSameObject rather than by pointer value. The first match wins,
        // and when none matches *index stays -1 and the call still returns S_OK.
        if ((!line && !items_[i]) || (line && items_[i] && isSameObject(items_[i].get(), line))) {
            *index = static_cast<int32_t>(i);
            break;
        }
    }
    return S_OK;
}

template <class I>
HRESULT ccLineCollection<I>::Add(IDispatch* line) {
    if (!line) return E_POINTER;
    std::lock_guard g(m_);
    try {
        items_.emplace_back(line);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The template bodies live only in this file, so these two interfaces are the only ones usable as
// I.
template class ccLineCollection<IVexInputLines>;
template class ccLineCollection<IVexOutputLines>;

} // namespace vexcore
