#include "platform/com/obj/qi_table.h"

namespace plat::com {

namespace {

// 1: found (out set, not yet counted); 0: not in this table; <0: an
// aggregate entry failed or answered (result returned as is).
HRESULT find(void* self, const QIEntry* table, REFIID riid, void** out, bool& handled) {
    for (const QIEntry* e = table; e->kind != QIEntry::End; ++e) {
        switch (e->kind) {
        case QIEntry::Cast:
            if (*e->iid == riid) {
                *out = e->cast(self);
                return S_OK;
            }
            break;
        case QIEntry::Conditional:
            if (*e->iid == riid && e->condition(self)) {
                *out = e->cast(self);
                return S_OK;
            }
            break;
        case QIEntry::Aggregate:
            if (*e->iid == riid) {
                handled = true;
                HRESULT hr = e->aggregate(self, riid, out);
                return failed(hr) ? E_NOINTERFACE : hr;
            }
            break;
        case QIEntry::Chain: {
            HRESULT hr = find(e->cast(self), e->chain(), riid, out, handled);
            if (succeeded(hr) || handled) return hr;
            break;
        }
        case QIEntry::End:
            break;
        }
    }
    return E_NOINTERFACE;
}

} // namespace

void* tableIdentity(void* self, const QIEntry* table) {
    for (const QIEntry* e = table; e->kind != QIEntry::End; ++e) {
        if (e->kind == QIEntry::Cast) return e->cast(self);
        if (e->kind == QIEntry::Chain) {
            if (void* p = tableIdentity(e->cast(self), e->chain())) return p;
        }
    }
    return nullptr;
}

HRESULT tableQueryInterface(void* self, const QIEntry* table, REFIID riid, void** out, IUnknown* counter) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!counter) return E_UNEXPECTED; // a table without any plain entry has no identity to count
    if (riid == IID_IUnknown) {
        *out = tableIdentity(self, table);
        if (!*out) return E_NOINTERFACE;
        counter->AddRef();
        return S_OK;
    }
    bool handled = false;
    HRESULT hr = find(self, table, riid, out, handled);
    if (failed(hr)) {
        *out = nullptr;
        return hr;
    }
    // An aggregated inner object has already counted what it returned.
    if (!handled) counter->AddRef();
    return S_OK;
}

} // namespace plat::com
