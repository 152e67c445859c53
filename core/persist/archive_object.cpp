/*
 * CVexArchive stores named values in an ordered keyed collection guarded by a mutex, and works
 * either in saving mode, where writes add values, or in loading mode, where reads look values up
 * by name and convert them. Every write path (WriteProperty, the Persist members while saving,
 * SaveObject) ends in Add, and every read path ends in ReadProperty or the same lookup through
 * findForRead, which tries the item after the last one read before searching by key. Names missing
 * on read, and values that cannot take the asked type, are appended to an error text and counted
 * instead of failing the call. The archive can itself be written into another archive as
 * ItemN/KeyN entries, read back from one, and deep-copied through IVexObject.
 */
#include "core/persist/archive_object.h"

#include <string>

#include "core/typelib/vexxstd_lib.h"
#include "platform/com/base/safearray.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/enumerator.h"
#include "platform/locale/user_locale.h"

namespace vexcore {

namespace {

// Only ASCII letters and digits count, so other Unicode letters are refused by isValidArchiveName.
bool isAsciiLetterOrDigit(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// The digits are ASCII, so widening each char gives the UTF-16 text; e.g. 12 becomes u"12", used
// to build names such as "Item12".
std::u16string decimalText(size_t i) {
    const std::string digits = std::to_string(i);
    return std::u16string(digits.begin(), digits.end());
}

// Equal values for FindItem: the same type and value; objects by identity;
// texts by content.
bool sameValue(const VARIANT& a, const VARIANT& b) {
    // Values of different VARIANT types never match, so an I4 5 and an R8 5.0 are unequal even
    // though both would convert to the same double.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR: return bstrView(a.bstrVal) == bstrView(b.bstrVal);
    case VT_UNKNOWN: case VT_DISPATCH: {
        IUnknown* x = a.vt == VT_UNKNOWN ? a.punkVal : a.pdispVal;
        IUnknown* y = b.vt == VT_UNKNOWN ? b.punkVal : b.pdispVal;
        // A null object pointer matches only another null pointer.
        if (!x || !y) return x == y;
        ComPtr<IUnknown> ix, iy;
        // Identity is decided by the IUnknown pointers returned by QueryInterface, since two
        // interface pointers of one object can differ in address.
        x->QueryInterface(IUnknown::iid, ix.putVoid());
        y->QueryInterface(IUnknown::iid, iy.putVoid());
        return ix.get() == iy.get();
    }
    default: break;
    }
    if (a.vt & VT_ARRAY) return false; // arrays are not compared
    VARIANT x, y;
    VariantInit(&x);
    VariantInit(&y);
    // Other scalar types of equal vt are compared by converting both to double; x and y can only
    // hold doubles, so they need no clearing.
    if (failed(VariantChangeType(&x, &a, 0, VT_R8)) || failed(VariantChangeType(&y, &b, 0, VT_R8))) {
        // 64-bit integers and other kinds: compare as their own bytes
        return a.llVal == b.llVal;
    }
    return x.dblVal == y.dblVal;
}

bool isObject(const VARIANT& v) { return v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH; }

} // namespace

// An archive of this class reports a value-initialized CLSID without asking any interface;
// otherwise IPersist is tried before IPersistStream, and E_NOINTERFACE results when neither is
// available.
HRESULT persistentClassOf(IUnknown* object, CLSID& clsid) {
    if (CVexArchive::of(object)) {
        clsid = CLSID{};
        return S_OK;
    }
    ComPtr<IPersist> p;
    if (succeeded(object->QueryInterface(IPersist::iid, p.putVoid())) && p) return p->GetClassID(&clsid);
    ComPtr<IPersistStream> ps;
    if (succeeded(object->QueryInterface(IPersistStream::iid, ps.putVoid())) && ps) return ps->GetClassID(&clsid);
    return E_NOINTERFACE;
}

// A valid name is non-empty and made of ASCII letters, digits, ':' and '_', with '-' and '.'
// allowed only after the first character; e.g. "a.b-1" passes, ".ab" and "a b" fail.
bool isValidArchiveName(std::u16string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (isAsciiLetterOrDigit(c) || c == u':' || c == u'_') continue;
        if (i > 0 && (c == u'-' || c == u'.')) continue;
        return false;
    }
    return true;
}

// The flags are set before the object is handed out; out adopts the reference that create
// returned.
HRESULT CVexArchive::create(int32_t flags, ComPtr<IVexArchive>& out) {
    ComObject<CVexArchive>* made = nullptr;
    HRESULT hr = ComObject<CVexArchive>::create(&made);
    if (failed(hr)) return hr;
    made->flags_ = flags;
    out = ComPtr<IVexArchive>::adopt(static_cast<IVexArchive*>(made));
    return S_OK;
}

// Gives nullptr for null input, for objects without IVexArchive and for other implementations of
// it; the reference taken by QueryInterface is dropped on return, so the result stays valid only
// while the caller holds archive.
CVexArchive* CVexArchive::of(IUnknown* archive) {
    if (!archive) return nullptr;
    ComPtr<IVexArchive> a;
    if (failed(archive->QueryInterface(IVexArchive::iid, a.putVoid())) || !a) return nullptr;
    return dynamic_cast<CVexArchive*>(a.get());
}

int32_t CVexArchive::flags() const {
    std::lock_guard g(m_);
    return flags_;
}

void CVexArchive::setFlags(int32_t flags) {
    std::lock_guard g(m_);
    flags_ = flags;
}

// Every index check reports the same collection code, with the member name as the failing member.
HRESULT CVexArchive::badIndex(const char16_t* member) const {
    return reportError(kCollectionBadIndex, IVexArchive::iid, member, u"The index is out of range.",
                       static_cast<DWORD>(kCollectionBadIndex));
}

// e.g. the name "a b" yields the text "\"a b\" is not a valid name." with E_INVALIDARG.
HRESULT CVexArchive::refuseName(std::u16string_view name, const char16_t* member) const {
    std::u16string text = u"\"";
    text += name;
    text += u"\" is not a valid name.";
    return reportError(E_INVALIDARG, IVexArchive::iid, member, text.c_str(), kMsgInvalidName);
}

// The error text is a comma-separated list of name plus suffix; e.g. a missing "A" and then a
// non-byte "B" read as a byte give "A, B<invalid byte value>" and a count of 2.
void CVexArchive::addError(std::u16string_view name, std::u16string_view suffix) {
    // called with m_ held
    if (!errorText_.empty()) errorText_ += u", ";
    errorText_ += name;
    errorText_ += suffix;
    ++errorCount_;
}

// Checking the item at cursor_ first means names read in the order they were written are each
// found with one comparison; otherwise findKey decides, giving a negative result when the name is
// absent.
int32_t CVexArchive::findForRead(std::u16string_view key) const {
    if (items_.validIndex(cursor_) && items_.key(static_cast<size_t>(cursor_)) == key) return cursor_;
    return items_.findKey(key);
}

// read_ can be shorter than items_, so it is padded with unread flags before index is marked;
// cursor_ then points at the item after the one read.
void CVexArchive::markRead(int32_t index) {
    cursor_ = index + 1;
    if (read_.size() < items_.size()) read_.resize(items_.size(), false);
    read_[static_cast<size_t>(index)] = true;
}

// The user locale's separator is looked up once and cached; 0 means not yet looked up.
char16_t CVexArchive::decimalSeparator() {
    if (decimal_ == 0) decimal_ = plat::com::decimalSeparator(plat::userDefaultLcid());
    return decimal_;
}

std::u16string CVexArchive::errorText() const {
    std::lock_guard g(m_);
    return errorText_;
}

int32_t CVexArchive::errorCount() const {
    std::lock_guard g(m_);
    return errorCount_;
}

// Values and keys are copied under the lock so callers can walk them, and call out to other
// objects, without holding m_.
std::vector<std::pair<ComVariant, std::u16string>> CVexArchive::items() const {
    std::lock_guard g(m_);
    std::vector<std::pair<ComVariant, std::u16string>> out;
    out.reserve(items_.size());
    for (const auto& e : items_.entries()) out.emplace_back(e.item, e.key);
    return out;
}

// ---- internal operations ---------------------------------------------------------------------

HRESULT CVexArchive::Add(const VARIANT& value, std::u16string_view key, int32_t position) {
    // With ObjectsOnly set, a non-object value is dropped and S_FALSE returned rather than an
    // error.
    if ((flags() & persistFlags::ObjectsOnly) && !isObject(value)) return S_FALSE;
    ComVariant copy;
    // The value is copied before the lock is taken, so copying objects or strings never runs under
    // m_.
    HRESULT hr = VariantCopy(copy.get(), &value);
    if (failed(hr)) return hr;
    try {
        std::lock_guard g(m_);
        if (!items_.insert(std::move(copy), std::u16string(key), position)) return badIndex(u"Add");
        // read_ mirrors items_, so each new item starts unread; a position past read_'s end is
        // clamped because read_ can be shorter.
        if (position == -1)
            read_.push_back(false);
        else
            read_.insert(read_.begin() + std::min<size_t>(static_cast<size_t>(position), read_.size()), false);
        changed_ = true;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CVexArchive::Clear() {
    // The items are swapped into a local so their values are released after the lock is dropped,
    // when gone leaves scope; the archive counts as changed even if it was already empty.
    KeyedCollection<ComVariant> gone;
    {
        std::lock_guard g(m_);
        std::swap(gone, items_);
        read_.clear();
        cursor_ = 0;
        changed_ = true;
    }
}

HRESULT CVexArchive::putItem(int32_t index, const VARIANT& value) {
    ComVariant copy;
    HRESULT hr = VariantCopy(copy.get(), &value);
    if (failed(hr)) return hr;
    {
        std::lock_guard g(m_);
        if (!items_.validIndex(index)) return badIndex(u"put_Item");
        // Swapping moves the old value into copy, which is released after the block ends.
        std::swap(items_.item(static_cast<size_t>(index)), copy);
        changed_ = true;
    }
    return S_OK; // the old value goes outside the lock
}

// The key is changed by removing the value and inserting it again at the same index; read_ and
// cursor_ are left as they are.
HRESULT CVexArchive::putKey(int32_t index, std::u16string_view key) {
    std::lock_guard g(m_);
    if (!items_.validIndex(index)) return badIndex(u"put_Key");
    ComVariant value = items_.item(static_cast<size_t>(index));
    items_.remove(index);
    items_.insert(std::move(value), std::u16string(key), index);
    changed_ = true;
    return S_OK;
}

// Both indices must be valid before anything is removed, and to is applied after the removal; e.g.
// with A,B,C, Move(0,2) gives B,C and then B,C,A.
HRESULT CVexArchive::Move(int32_t from, int32_t to) {
    std::lock_guard g(m_);
    if (!items_.validIndex(from) || !items_.validIndex(to)) return badIndex(u"Move");
    ComVariant value = items_.item(static_cast<size_t>(from));
    std::u16string key = items_.key(static_cast<size_t>(from));
    items_.remove(from);
    items_.insert(std::move(value), std::move(key), to);
    // The read flag moves with its item; an entry missing from read_ counts as unread.
    const bool wasRead = from < static_cast<int32_t>(read_.size()) && read_[static_cast<size_t>(from)];
    if (static_cast<size_t>(from) < read_.size()) read_.erase(read_.begin() + from);
    read_.insert(read_.begin() + std::min<size_t>(static_cast<size_t>(to), read_.size()), wasRead);
    changed_ = true;
    return S_OK;
}

HRESULT CVexArchive::Remove(int32_t index) {
    ComVariant gone;
    {
        std::lock_guard g(m_);
        if (!items_.validIndex(index)) return badIndex(u"Remove");
        // The value is swapped out so its release happens after the lock is dropped.
        std::swap(gone, items_.item(static_cast<size_t>(index)));
        items_.remove(index);
        if (static_cast<size_t>(index) < read_.size()) read_.erase(read_.begin() + index);
        // Removing an item before the cursor shifts the cursor back, so it still points at the
        // same following item.
        if (cursor_ > index) --cursor_;
        changed_ = true;
    }
    return S_OK;
}

// The lookup and the removal take the lock separately; an unknown key is reported as a bad index
// under the name Remove.
HRESULT CVexArchive::RemoveKey(std::u16string_view key) {
    int32_t at = -1;
    {
        std::lock_guard g(m_);
        at = items_.findKey(key);
    }
    if (at < 0) return badIndex(u"Remove");
    return Remove(at);
}

HRESULT CVexArchive::WriteProperty(const OLECHAR* name, const VARIANT* value) {
    if (!name || !value) return E_POINTER;
    if (!saving()) return E_FAIL;
    const std::u16string_view n(name);
    if (!isValidArchiveName(n)) return refuseName(n, u"WriteProperty");
    return Add(*value, n);
}

// The caller presets value->vt to ask for a type; a missing name is added to the error list and
// then either the default is copied or E_INVALIDARG is returned when there is no default.
HRESULT CVexArchive::ReadProperty(const OLECHAR* name, const VARIANT* defaultValue, VARIANT* value) {
    if (!value) return E_POINTER;
    if (!name) return E_POINTER;
    if (saving()) return E_FAIL;
    const std::u16string_view n(name);
    if (!isValidArchiveName(n)) return refuseName(n, u"ReadProperty");
    // The wanted type is taken before value is overwritten on any path below.
    const VARTYPE wanted = value->vt;
    ComVariant stored;
    {
        std::lock_guard g(m_);
        const int32_t at = findForRead(n);
        if (at < 0) {
            addError(n, u"");
            if (!defaultValue) return E_INVALIDARG;
            return VariantCopy(value, defaultValue);
        }
        markRead(at);
        stored = items_.item(static_cast<size_t>(at));
    }
    // VT_EMPTY or VT_ERROR asks for no particular type, so the stored value is returned
    // unconverted.
    if (wanted == VT_EMPTY || wanted == VT_ERROR) {
        VariantClear(value);
        return VariantCopy(value, stored.get());
    }
    // A string read as a float gets its first '.' replaced by the user locale's separator before
    // the locale-aware conversion; e.g. with ',' the text "3.5" becomes "3,5" and converts to 3.5.
    if ((wanted == VT_R4 || wanted == VT_R8) && stored.get()->vt == VT_BSTR) {
        const char16_t sep = decimalSeparator();
        if (sep != u'.') {
            std::u16string text(bstrView(stored.get()->bstrVal));
            const size_t dot = text.find(u'.');
            if (dot != std::u16string::npos) text[dot] = sep;
            // stored is a local copy, so the replaced separator never reaches the archive.
            stored = ComVariant(std::u16string_view(text));
        }
        VARIANT converted;
        VariantInit(&converted);
        if (succeeded(VariantChangeTypeEx(&converted, stored.get(), plat::userDefaultLcid(), 0, wanted))) {
            // value is cleared only after a successful conversion, so a failed one leaves it to
            // the fallback below.
            VariantClear(value);
            *value = converted;
            return S_OK;
        }
    } else {
        VARIANT converted;
        VariantInit(&converted);
        if (succeeded(VariantChangeType(&converted, stored.get(), 0, wanted))) {
            VariantClear(value);
            *value = converted;
            return S_OK;
        }
    }
    // Not converted: the stored value as it is (the typed members check the
    // type themselves).
    VariantClear(value);
    return VariantCopy(value, stored.get());
}

// ---- IVexArchive -------------------------------------------------------------------------------

HRESULT CVexArchive::PersistVariant(BSTR name, VARIANT* value) {
    // While saving, value is added under name; while loading, a missing name is logged and S_FALSE
    // returned with value untouched, and otherwise any success code from ReadProperty becomes
    // S_OK.
    if (!value) return E_POINTER;
    const std::u16string_view n = bstrView(name);
    if (!isValidArchiveName(n)) return refuseName(n, u"PersistVariant");
    if (saving()) return Add(*value, n);
    {
        std::lock_guard g(m_);
        // This check gives S_FALSE for an absent name where ReadProperty, having no default, would
        // fail with E_INVALIDARG.
        if (findForRead(n) < 0) {
            addError(n, u"");
            return S_FALSE;
        }
    }
    HRESULT hr = ReadProperty(name, nullptr, value);
    return failed(hr) ? hr : S_OK;
}

// vt selects which field of the pointed value is read or written; while loading, a value that
// cannot take type vt is logged with suffix and gives S_FALSE, leaving *value unchanged.
HRESULT CVexArchive::persistTyped(BSTR name, VARTYPE vt, void* value, const char16_t* member, const char16_t* suffix) {
    if (!value) return E_POINTER;
    const std::u16string_view n = bstrView(name);
    if (!isValidArchiveName(n)) return refuseName(n, member);
    if (saving()) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        switch (vt) {
        case VT_UI1: v.bVal = *static_cast<uint8_t*>(value); break;
        case VT_I2: v.iVal = *static_cast<int16_t*>(value); break;
        case VT_I4: v.lVal = *static_cast<int32_t*>(value); break;
        case VT_R4: v.fltVal = *static_cast<float*>(value); break;
        case VT_R8: v.dblVal = *static_cast<double*>(value); break;
        // Any nonzero input is stored as VARIANT_TRUE, so e.g. 1 reads back as VARIANT_TRUE (-1).
        case VT_BOOL: v.boolVal = *static_cast<VARIANT_BOOL*>(value) ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_BSTR: v.bstrVal = *static_cast<BSTR*>(value); break; // borrowed: Add copies
        default: return E_INVALIDARG;
        }
        return Add(v, n);
    }
    ComVariant read;
    // The preset vt tells ReadProperty which type to convert to; the null BSTR keeps the variant
    // clearable if it is never filled.
    read.get()->vt = vt; // the type asked for
    if (vt == VT_BSTR) read.get()->bstrVal = nullptr;
    {
        std::lock_guard g(m_);
        if (findForRead(n) < 0) {
            addError(n, u"");
            return S_FALSE;
        }
    }
    HRESULT hr = ReadProperty(name, nullptr, read.get());
    if (failed(hr)) return hr;
    const VARIANT& r = *read.get();
    // ReadProperty falls back to the unconverted value, so a differing vt here means the
    // conversion failed.
    if (r.vt != vt) {
        std::lock_guard g(m_);
        addError(n, suffix);
        return S_FALSE;
    }
    switch (vt) {
    case VT_UI1: *static_cast<uint8_t*>(value) = r.bVal; break;
    case VT_I2: *static_cast<int16_t*>(value) = r.iVal; break;
    case VT_I4: *static_cast<int32_t*>(value) = r.lVal; break;
    case VT_R4: *static_cast<float*>(value) = r.fltVal; break;
    case VT_R8: *static_cast<double*>(value) = r.dblVal; break;
    case VT_BOOL: *static_cast<VARIANT_BOOL*>(value) = r.boolVal ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: {
        BSTR* out = static_cast<BSTR*>(value);
        // Ownership of the read string passes to the caller: its previous string is freed, and
        // read is emptied so its destructor does not free the one returned.
        SysFreeString(*out);
        *out = read.get()->bstrVal;
        read.get()->bstrVal = nullptr;
        read.get()->vt = VT_EMPTY;
        break;
    }
    default: break;
    }
    return S_OK;
}

HRESULT CVexArchive::PersistUI1(BSTR name, uint8_t* value) {
    return persistTyped(name, VT_UI1, value, u"PersistUI1", u"<invalid byte value>");
}
HRESULT CVexArchive::PersistI2(BSTR name, int16_t* value) {
    return persistTyped(name, VT_I2, value, u"PersistI2", u"<invalid integer value>");
}
HRESULT CVexArchive::PersistI4(BSTR name, int32_t* value) {
    return persistTyped(name, VT_I4, value, u"PersistI4", u"<invalid long value>");
}
HRESULT CVexArchive::PersistR4(BSTR name, float* value) {
    return persistTyped(name, VT_R4, value, u"PersistR4", u"<invalid float value>");
}
HRESULT CVexArchive::PersistR8(BSTR name, double* value) {
    return persistTyped(name, VT_R8, value, u"PersistR8", u"<invalid double value>");
}
HRESULT CVexArchive::PersistBoolean(BSTR name, VARIANT_BOOL* value) {
    return persistTyped(name, VT_BOOL, value, u"PersistBoolean", u"<invalid Boolean value>");
}
HRESULT CVexArchive::PersistString(BSTR name, BSTR* value) {
    return persistTyped(name, VT_BSTR, value, u"PersistString", u"<invalid string value>");
}

HRESULT CVexArchive::LoadObject(BSTR name, IUnknown** object) {
    // *object is nulled first, so each early return leaves it null.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (saving()) return E_FAIL;
    const std::u16string_view n = bstrView(name);
    if (!isValidArchiveName(n)) return refuseName(n, u"LoadObject");
    ComVariant stored;
    {
        std::lock_guard g(m_);
        const int32_t at = findForRead(n);
        if (at < 0) {
            addError(n, u"");
            return S_FALSE;
        }
        markRead(at);
        stored = items_.item(static_cast<size_t>(at));
    }
    const VARIANT& v = *stored.get();
    // A stored empty or null value stands for a null object and gives S_OK with *object null.
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return S_OK; // a stored null object
    if (!isObject(v)) {
        std::lock_guard g(m_);
        addError(n, u"<not an object>");
        return S_FALSE;
    }
    IUnknown* unk = v.vt == VT_UNKNOWN ? v.punkVal : v.pdispVal;
    // The caller receives its own counted IUnknown reference; a stored null pointer leaves *object
    // null.
    if (unk) return unk->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(object));
    return S_OK;
}

HRESULT CVexArchive::SaveObject(BSTR name, IUnknown* object) {
    if (!saving()) return E_FAIL;
    const std::u16string_view n = bstrView(name);
    if (!isValidArchiveName(n)) return refuseName(n, u"SaveObject");
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    // A null object is stored as VT_UNKNOWN with a null pointer, which LoadObject returns as a
    // null object.
    v.punkVal = object; // borrowed: Add counts its copy
    return Add(v, n);
}

HRESULT CVexArchive::get__NewEnum(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only values are enumerated, not keys, taken from a snapshot so no lock is held while the
    // enumerator is built.
    std::vector<std::pair<ComVariant, std::u16string>> snapshot = items();
    std::vector<VARIANT> raw;
    raw.reserve(snapshot.size());
    // raw holds bitwise copies that snapshot still owns, valid only until this member returns.
    for (auto& e : snapshot) raw.push_back(*e.first.get());
    IEnumVARIANT* e = nullptr;
    HRESULT hr = createVariantEnum(raw.data(), raw.size(), &e);
    if (failed(hr)) return hr;
    *out = e;
    return S_OK;
}

HRESULT CVexArchive::get_Count(int32_t* count) {
    if (!count) return E_POINTER;
    std::lock_guard g(m_);
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
}

HRESULT CVexArchive::get_Item(int32_t index, VARIANT* item) {
    if (!item) return E_POINTER;
    VariantInit(item);
    std::lock_guard g(m_);
    if (!items_.validIndex(index)) return badIndex(u"get_Item");
    return VariantCopy(item, items_.item(static_cast<size_t>(index)).get());
}

HRESULT CVexArchive::FindItem(VARIANT item, int32_t* index) {
    if (!index) return E_POINTER;
    std::lock_guard g(m_);
    *index = items_.findIf([&](const ComVariant& v) { return sameValue(*const_cast<ComVariant&>(v).get(), item); });
    return S_OK;
}

HRESULT CVexArchive::get_Key(int32_t index, BSTR* key) {
    if (!key) return E_POINTER;
    *key = nullptr;
    std::lock_guard g(m_);
    if (!items_.validIndex(index)) return badIndex(u"get_Key");
    *key = allocBstr(items_.key(static_cast<size_t>(index)));
    // A null string from allocBstr is taken as running out of memory.
    return *key ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexArchive::FindKey(BSTR key, int32_t* index) {
    if (!index) return E_POINTER;
    std::lock_guard g(m_);
    *index = items_.findKey(bstrView(key));
    return S_OK;
}

// ---- IPropertyBag -------------------------------------------------------------------------------

HRESULT CVexArchive::Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) {
    // Reads with no default and the caller's preset type; on failure an error log, when given,
    // receives the name and the failure code in scode.
    const HRESULT hr = ReadProperty(name, nullptr, value);
    if (failed(hr) && log && name) {
        EXCEPINFO info{};
        info.scode = hr;
        log->AddError(name, &info);
    }
    return hr;
}

HRESULT CVexArchive::Write(const OLECHAR* name, VARIANT* value) { return WriteProperty(name, value); }

// ---- the archive as a persistent collection ------------------------------------------------------

HRESULT CVexArchive::Persist(IVexArchive* archive, int32_t flags) {
    // Saving writes Item0, Item1, ... and KeyN only for non-empty keys; e.g. items (5,"a") and
    // (6,"") become Item0=5, Key0="a", Item1=6.
    if (!archive) return E_POINTER;
    try {
        if (flags & persistFlags::Saving) {
            const auto snapshot = items();
            for (size_t i = 0; i < snapshot.size(); ++i) {
                ComVariant value = snapshot[i].first;
                ComBstr name(u"Item" + decimalText(i));
                HRESULT hr = archive->PersistVariant(name.get(), value.get());
                if (failed(hr)) return hr;
                if (!snapshot[i].second.empty()) {
                    ComVariant key(std::u16string_view(snapshot[i].second));
                    ComBstr keyName(u"Key" + decimalText(i));
                    hr = archive->PersistVariant(keyName.get(), key.get());
                    if (failed(hr)) return hr;
                }
            }
            return S_OK;
        }
        // Loading replaces the current items and reads ItemN for increasing N until one is absent,
        // so a gap ends the load.
        Clear();
        for (size_t i = 0;; ++i) {
            ComBstr name(u"Item" + decimalText(i));
            int32_t at = -1;
            HRESULT hr = archive->FindKey(name.get(), &at);
            if (failed(hr)) return hr;
            if (at < 0) break;
            // VT_EMPTY asks PersistVariant for the value unconverted.
            ComVariant value; // VT_EMPTY: as stored
            hr = archive->PersistVariant(name.get(), value.get());
            if (failed(hr)) return hr;
            ComBstr keyName(u"Key" + decimalText(i));
            hr = archive->FindKey(keyName.get(), &at);
            if (failed(hr)) return hr;
            std::u16string key;
            if (at >= 0) {
                ComVariant k;
                // Asking for VT_BSTR converts the key to text; when that fails the vt differs and
                // the key stays empty.
                k.get()->vt = VT_BSTR;
                k.get()->bstrVal = nullptr;
                hr = archive->PersistVariant(keyName.get(), k.get());
                if (failed(hr)) return hr;
                if (k.get()->vt == VT_BSTR) key = bstrView(k.get()->bstrVal);
            }
            hr = Add(*value.get(), key);
            if (failed(hr)) return hr;
        }
        std::lock_guard g(m_);
        // Loading ends with the archive marked unchanged, although Clear and Add had marked it
        // changed.
        changed_ = false;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CVexArchive::get_HasChanged(VARIANT_BOOL* changed) {
    if (!changed) return E_POINTER;
    std::lock_guard g(m_);
    *changed = changed_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CVexArchive::put_HasChanged(VARIANT_BOOL changed) {
    std::lock_guard g(m_);
    changed_ = changed != VARIANT_FALSE;
    return S_OK;
}

// The copy gets the same flags; each non-null object value is copied through IVexObject::Clone,
// and any stored object without IVexObject fails the whole copy with E_NOINTERFACE; other values
// go through Add's VariantCopy, and the tag is copied last.
HRESULT CVexArchive::cloneObject(IVexObject** copy) {
    ComPtr<IVexArchive> made;
    HRESULT hr = create(flags(), made);
    if (failed(hr)) return hr;
    CVexArchive* target = of(made.get());
    for (auto& [value, key] : items()) {
        VARIANT& v = *value.get();
        if (isObject(v) && (v.vt == VT_UNKNOWN ? v.punkVal : v.pdispVal)) {
            IUnknown* unk = v.vt == VT_UNKNOWN ? v.punkVal : v.pdispVal;
            ComPtr<IVexObject> source;
            if (failed(unk->QueryInterface(IVexObject::iid, source.putVoid())) || !source)
                return reportError(E_NOINTERFACE, IVexObject::iid, u"Clone", u"A stored object cannot be copied.");
            ComPtr<IVexObject> objectCopy;
            hr = source->Clone(objectCopy.put());
            if (failed(hr)) return hr;
            ComVariant c;
            c.get()->vt = VT_UNKNOWN;
            // The clone's reference passes to c, and Add copies it with its own reference; a
            // cloned object stored as VT_DISPATCH becomes VT_UNKNOWN in the copy.
            c.get()->punkVal = objectCopy.detach();
            hr = target->Add(*c.get(), key);
        } else {
            hr = target->Add(v, key);
        }
        if (failed(hr)) return hr;
    }
    hr = copyTagTo(*target);
    if (failed(hr)) return hr;
    return made->QueryInterface(IVexObject::iid, reinterpret_cast<void**>(copy));
}

} // namespace vexcore
