#pragma once
// CVexArchive: the in-memory archive of named values that persistent objects
// walk in Persist (IVexArchive), in one mode for a whole pass: saving records
// each value under its name, loading reads them back (typed, converted, with
// a read cursor that makes reading in saving order cheap). It is also a
// property bag (IPropertyBag), the temporary collection of a deep copy, and
// the in-memory form of what the persistence service writes to a stream.
// Persistent itself (IVexPersistArchive): saved as "Item<n>"/"Key<n>".
//
// Not registered (its class identifier is the null identifier): made in
// process through create(). Free-threaded; one mutex guards the items.
#include <mutex>
#include <string>
#include <vector>

#include "core/collection/keyed_collection.h"
#include "core/coordspace/common_object.h"
#include "platform/com/iface/persist.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/ftm_entry.h"
#include "vexcore/archive.h"
#include "vexcore/collections.h"
#include "vexcore/result_codes.h"

namespace vexcore {

// Messages of the archive (the server's catalogue holds their texts).
inline constexpr uint32_t kMsgObjectNotLoaded = vexcore::rc::MsgObjectNotLoaded;
inline constexpr uint32_t kMsgInvalidName = vexcore::rc::MsgInvalidName;

// The class identifier a persistent object is saved under: IPersist's, else
// IPersistStream's; the null identifier for an archive object (made in
// process, not by class). E_NOINTERFACE for an object with neither.
HRESULT persistentClassOf(IUnknown* object, CLSID& clsid);

// A valid archive name: a letter, digit, ':' or '_', then letters, digits,
// ':', '_', '-' or '.' (ASCII letters only).
bool isValidArchiveName(std::u16string_view name);

class CVexArchive : public ObjectRoot,
                    public DispatchImpl<IVexArchive>,
                    public IPropertyBag,
                    public IVexPersistArchive,
                    public CoreObjectMembers<CVexArchive>,
                    public SupportErrorInfoImpl,
                    public IVexApartmentNeutral {
public:
    VEXCOM_INTERFACES(qiEntry<CVexArchive, IVexArchive>(), qiEntry<CVexArchive, IDispatch, IVexArchive>(),
                      qiEntry<CVexArchive, IPropertyBag>(), qiEntry<CVexArchive, IVexPersistArchive>(),
                      qiEntry<CVexArchive, IVexObject>(), qiEntry<CVexArchive, ISupportErrorInfo>(),
                      qiEntry<CVexArchive, IVexApartmentNeutral>(),
                      qiEntryFreeThreadedMarshaler<CVexArchive, &CVexArchive::marshaler_>())

    // A new, empty archive with these persist flags.
    static HRESULT create(int32_t flags, ComPtr<IVexArchive>& out);
    // The archive behind an interface of this class; null for another
    // implementation of IVexArchive.
    static CVexArchive* of(IUnknown* archive);

    // IVexArchive
    HRESULT PersistVariant(BSTR name, VARIANT* value) override;
    HRESULT PersistUI1(BSTR name, uint8_t* value) override;
    HRESULT PersistI2(BSTR name, int16_t* value) override;
    HRESULT PersistI4(BSTR name, int32_t* value) override;
    HRESULT PersistR4(BSTR name, float* value) override;
    HRESULT PersistR8(BSTR name, double* value) override;
    HRESULT PersistBoolean(BSTR name, VARIANT_BOOL* value) override;
    HRESULT PersistString(BSTR name, BSTR* value) override;
    HRESULT LoadObject(BSTR name, IUnknown** object) override;
    HRESULT SaveObject(BSTR name, IUnknown* object) override;
    HRESULT get__NewEnum(IUnknown** out) override;
    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Item(int32_t index, VARIANT* item) override;
    HRESULT FindItem(VARIANT item, int32_t* index) override;
    HRESULT get_Key(int32_t index, BSTR* key) override;
    HRESULT FindKey(BSTR key, int32_t* index) override;
    // IPropertyBag
    HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) override;
    HRESULT Write(const OLECHAR* name, VARIANT* value) override;
    // IVexPersistArchive (the archive as a persistent collection)
    HRESULT Persist(IVexArchive* archive, int32_t flags) override;
    HRESULT SuspendChangeDelivery() override { return S_OK; }
    HRESULT PostLoad(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_HasChanged(VARIANT_BOOL* changed) override;
    HRESULT put_HasChanged(VARIANT_BOOL changed) override;
    // IVexObject's copy: every item copied, objects through their own Clone.
    HRESULT cloneObject(IVexObject** copy);

    // ---- internal operations (the persistence service, deep copy)
    int32_t flags() const;
    void setFlags(int32_t flags);
    bool saving() const { return (flags() & persistFlags::Saving) != 0; }
    // Inserts at position (-1 appends); the collection's index result for a position that is
    // not an existing index. With ObjectsOnly in the flags, a value that is
    // not an object is ignored (S_FALSE).
    HRESULT Add(const VARIANT& value, std::u16string_view key, int32_t position = -1);
    void Clear();
    HRESULT putItem(int32_t index, const VARIANT& value);
    HRESULT putKey(int32_t index, std::u16string_view key);
    HRESULT Move(int32_t from, int32_t to);
    HRESULT Remove(int32_t index);
    HRESULT RemoveKey(std::u16string_view key);
    // WriteProperty: appends the value under the name (saving mode only).
    HRESULT WriteProperty(const OLECHAR* name, const VARIANT* value);
    // ReadProperty: the item of that name into value, converted to value's
    // type on entry (loading mode only); missing: the default when given
    // (S_OK), else E_INVALIDARG; either way the error text gains the name.
    HRESULT ReadProperty(const OLECHAR* name, const VARIANT* defaultValue, VARIANT* value);
    // Adds a problem of a loading object to the error text (name + suffix).
    void addProblem(std::u16string_view name, std::u16string_view suffix) {
        std::lock_guard g(m_);
        addError(name, suffix);
    }
    // The problems found while loading, joined by ", ", and their number.
    std::u16string errorText() const;
    int32_t errorCount() const;
    // A snapshot of the items (value, key) in order.
    std::vector<std::pair<ComVariant, std::u16string>> items() const;

private:
    // The typed members' common path: missing or not converting gives
    // S_FALSE, the error text gaining the name (and the suffix).
    HRESULT persistTyped(BSTR name, VARTYPE vt, void* value, const char16_t* member, const char16_t* suffix);
    HRESULT refuseName(std::u16string_view name, const char16_t* member) const;
    HRESULT badIndex(const char16_t* member) const;
    void addError(std::u16string_view name, std::u16string_view suffix);
    // Index of the item of that key for a read (the cursor's first), -1.
    int32_t findForRead(std::u16string_view key) const;
    void markRead(int32_t index);
    char16_t decimalSeparator();

    mutable std::mutex m_;
    KeyedCollection<ComVariant> items_;
    std::vector<bool> read_;
    int32_t flags_ = 0;
    int32_t cursor_ = 0;
    std::u16string errorText_;
    int32_t errorCount_ = 0;
    char16_t decimal_ = 0; // looked up at the first use
    bool changed_ = false;
    AggregatedMarshaler marshaler_;
};

} // namespace vexcore
