/*
 * Declares the string collection coclass: its interface map and the members of
 * IVexStringCollection, all working on one KeyedCollection of texts and keys guarded by a single
 * mutex. An aggregated free-threaded marshaler lets its interface pointers pass between apartments
 * without proxies, which is why every member takes the lock.
 */
#pragma once
// CVexStringCollection ("Vexora.VexStringCollection"): texts with keys, made
// by programmatic identifier by whoever hands out a list of names (a board's
// video formats, say). Free-threaded; one mutex guards the items.
#include <mutex>

#include "core/collection/keyed_collection.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/ftm_entry.h"
#include "platform/com/obj/holders.h"
#include "vexcore/collections.h"
#include "vexcore/ids.h"

namespace vexcore {

const CoclassDesc& stringCollectionClassDesc();

class CVexStringCollection : public ObjectRoot,
                             public DispatchImpl<IVexStringCollection>,
                             public ProvideClassInfo2Impl<&stringCollectionClassDesc>,
                             public SupportErrorInfoImpl,
                             public IVexApartmentNeutral {
public:
    // IDispatch resolves to IVexStringCollection and IProvideClassInfo to IProvideClassInfo2; the
    // last entry exposes marshaler_ as the object's marshaler.
    VEXCOM_INTERFACES(qiEntry<CVexStringCollection, IVexStringCollection>(),
                      qiEntry<CVexStringCollection, IDispatch, IVexStringCollection>(),
                      qiEntry<CVexStringCollection, IProvideClassInfo, IProvideClassInfo2>(),
                      qiEntry<CVexStringCollection, IProvideClassInfo2>(),
                      qiEntry<CVexStringCollection, ISupportErrorInfo>(),
                      qiEntry<CVexStringCollection, IVexApartmentNeutral>(),
                      qiEntryFreeThreadedMarshaler<CVexStringCollection, &CVexStringCollection::marshaler_>())

    HRESULT get__NewEnum(IUnknown** out) override;
    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Item(int32_t index, BSTR* text) override;
    HRESULT get_Key(int32_t index, BSTR* key) override;
    HRESULT Add(BSTR text, BSTR key, int32_t position, int32_t* index) override;
    HRESULT FindItem(BSTR text, int32_t* index) override;
    HRESULT FindKey(BSTR key, int32_t* index) override;
    HRESULT Remove(int32_t index) override;
    HRESULT Clear() override;

private:
    HRESULT badIndex(const char16_t* member) const;
    mutable std::mutex m_;
    // Each entry's item is the text and its key sits beside it, so the positions used by Item and
    // Key always name the same entry.
    KeyedCollection<std::u16string> items_;
    AggregatedMarshaler marshaler_;
};

} // namespace vexcore
