/*
 * Copies an object graph by round-tripping each object through a save archive and then loading a
 * fresh or given copy from it. copyOne saves one source, walks the archive items, and swaps every
 * object reference for that object's copy, recursing for objects not yet copied. The pairs vector
 * is shared across the recursion: it maps source identities to copies and lists every copy that
 * ccDeepCopy must later PostLoad and mark as changed.
 */
#include "automation/base/deep_copy.h"

#include <utility>
#include <vector>

#include "core/persist/archive_object.h"
#include "platform/com/activation/activation.h"
#include "platform/com/iface/persist.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "vexcore/archive.h"
#include "vexcore/object.h"

namespace vexauto {

using namespace plat::com;
using vexcore::CVexArchive;
using vexcore::IVexArchive;
using vexcore::IVexObject;
using vexcore::IVexPersistArchive;
namespace flags = vexcore::persistFlags;

namespace {

struct Pair {
    ComPtr<IUnknown> source, copy; // identities
    ComPtr<IVexPersistArchive> persistent;
    bool givenTarget = false;
};


// Asking for IUnknown gives the COM identity, so two pointers to the same object compare equal
// through different interfaces; null in gives null out.
ComPtr<IUnknown> identity(IUnknown* p) {
    ComPtr<IUnknown> id;
    if (p) p->QueryInterface(IUnknown::iid, id.putVoid());
    return id;
}

// Steps 2 to 5 for one object; its pair is appended to pairs.
HRESULT copyOne(IUnknown* sourceIn, IUnknown* target, std::vector<Pair>& pairs, ComPtr<IUnknown>& out) {
    Pair pair;
    pair.source = identity(sourceIn);
    CLSID clsid{};
    // A source without a persistent class cannot be copied; that failure is reported as
    // E_NOINTERFACE.
    if (failed(vexcore::persistentClassOf(pair.source.get(), clsid))) return E_NOINTERFACE;
    ComPtr<IVexPersistArchive> sourcePersistent;
    if (failed(pair.source->QueryInterface(IVexPersistArchive::iid, sourcePersistent.putVoid())) || !sourcePersistent)
        return E_NOINTERFACE;
    if (target) {
        CLSID targetClass{};
        // A given target must report the same persistent class as the source, else E_INVALIDARG.
        if (failed(vexcore::persistentClassOf(target, targetClass)) || targetClass != clsid) return E_INVALIDARG;
        pair.copy = identity(target);
        pair.givenTarget = true;
    } else if (clsid == CLSID{}) {
        ComPtr<IVexArchive> a;
        HRESULT hr = CVexArchive::create(flags::CopyLoad, a);
        if (failed(hr)) return hr;
        pair.copy = identity(a.get());
    } else {
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, pair.copy.putVoid());
        if (failed(hr)) return hr;
    }
    if (failed(pair.copy->QueryInterface(IVexPersistArchive::iid, pair.persistent.putVoid())) || !pair.persistent)
        return E_NOINTERFACE;
    // Local references are kept because the pair is moved into pairs, and the recursion below may
    // grow the vector and move its elements.
    ComPtr<IVexPersistArchive> copyPersistent = pair.persistent;
    ComPtr<IUnknown> copy = pair.copy;
    // The pair is appended before the source is saved, so a reference back to this object,
    // including a cycle, finds this copy instead of recursing forever. It also guarantees PostLoad
    // is called for it if a later step fails.
    pairs.push_back(std::move(pair));

    ComPtr<IVexArchive> archive;
    HRESULT hr = CVexArchive::create(flags::Save, archive);
    if (failed(hr)) return hr;
    hr = sourcePersistent->Persist(archive.get(), flags::Save);
    if (failed(hr)) return hr;
    CVexArchive& a = *CVexArchive::of(archive.get());
    const auto items = a.items();
    for (size_t i = 0; i < items.size(); ++i) {
        const VARIANT& v = *const_cast<ComVariant&>(items[i].first).get();
        // Only object-valued items are replaced; every other value is loaded exactly as it was
        // saved.
        if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) continue;
        IUnknown* held = v.vt == VT_UNKNOWN ? v.punkVal : static_cast<IUnknown*>(v.pdispVal);
        if (!held) continue;
        ComPtr<IUnknown> id = identity(held);
        ComPtr<IUnknown> replacement;
        // Lookup compares identities, so an object reached twice gets one copy, e.g. A holding B
        // twice yields one B copy referenced twice.
        for (const Pair& p : pairs)
            if (p.source.get() == id.get()) replacement = p.copy;
        if (!replacement) {
            hr = copyOne(id.get(), nullptr, pairs, replacement);
            if (failed(hr)) return hr;
        }
        ComVariant value;
        // A dispatch item gets the copy's IDispatch. If the QueryInterface fails, the type is
        // reset to VT_EMPTY so the holder releases nothing.
        if (v.vt == VT_DISPATCH) {
            value.get()->vt = VT_DISPATCH;
            hr = replacement->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&value.get()->pdispVal));
            if (failed(hr)) {
                value.get()->vt = VT_EMPTY;
                return hr;
            }
        } else {
            // The copy's identity pointer is stored with its own reference, owned by value.
            value.get()->vt = VT_UNKNOWN;
            value.get()->punkVal = replacement.get();
            replacement->AddRef();
        }
        // Item i of the archive is overwritten in place, so the load sees the copy where the
        // source object was.
        hr = a.putItem(static_cast<int32_t>(i), *value.get());
        if (failed(hr)) return hr;
    }
    // The archive is switched to load mode, and the copy's change delivery is suspended before
    // loading; PostLoad in ccDeepCopy ends that suspension.
    a.setFlags(flags::CopyLoad);
    copyPersistent->SuspendChangeDelivery();
    hr = copyPersistent->Persist(archive.get(), flags::CopyLoad);
    if (failed(hr)) return hr;
    // out is set only on full success.
    out = copy;
    return S_OK;
}

} // namespace

HRESULT ccDeepCopy(IUnknown* source, IUnknown* target, IUnknown** copy) {
    // The out pointer is cleared before the source check, so callers see null on every failure
    // path.
    if (!copy) return E_POINTER;
    *copy = nullptr;
    if (!source) return E_POINTER;
    std::vector<Pair> pairs;
    ComPtr<IVexPersistArchive> targetPersistent;
    if (target) {
        // The given target's change delivery is suspended for the whole copy
        // (and resumed by its PostLoad).
        if (failed(target->QueryInterface(IVexPersistArchive::iid, targetPersistent.putVoid())) || !targetPersistent)
            return E_NOINTERFACE;
    }
    ComPtr<IUnknown> made;
    HRESULT hr;
    // Only allocation failure is turned into an HRESULT; other exceptions propagate.
    try {
        hr = copyOne(source, target, pairs, made);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Every copy that was loaded or suspended is told PostLoad, so that no
    // suspension outlives the copy, even when it failed.
    HRESULT post = S_OK;
    for (Pair& p : pairs) {
        // Given targets get VARIANT_FALSE, created copies VARIANT_TRUE. Every pair is told
        // PostLoad even when the copy failed.
        const HRESULT r = p.persistent->PostLoad(p.givenTarget ? VARIANT_FALSE : VARIANT_TRUE);
        // Only the first PostLoad failure is kept.
        if (failed(r) && succeeded(post)) post = r;
        // Copies are marked as changed only when the whole copy succeeded.
        if (succeeded(hr)) p.persistent->put_HasChanged(VARIANT_TRUE);
    }
    // A copy failure takes precedence over a PostLoad failure; made releases the partial copy on
    // return.
    if (failed(hr)) return hr;
    if (failed(post)) return post;
    *copy = made.detach();
    return S_OK;
}

} // namespace vexauto
