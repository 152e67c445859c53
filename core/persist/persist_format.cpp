/*
 * Converts VARIANT values to a little-endian byte form and back, and frames and unframes the whole
 * stored form. encodeValue writes a VARTYPE tag and then the value: texts as a unit count and
 * UTF-16 units, objects as an index from the caller's ObjectIndex, and one-dimensional arrays as
 * lower bound, count and elements. wrap puts a header with magic, version, length and CRC-32
 * before a payload, and unwrap checks that header. parsePayload splits a payload into objects with
 * keyed records and runs the check functions over every value without building anything.
 * materialize later builds a VARIANT from such a checked slice; its make functions ignore the
 * Reader's results and rely on that earlier check.
 */
#include "core/persist/persist_format.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/com/base/bstr.h"
#include "platform/com/base/safearray.h"
#include "platform/com/iface/dispatch.h"

namespace vexcore::persist {

using namespace plat::com;

namespace {

// Appends the raw bytes of v; put<uint32_t>(out, 5) appends 05 00 00 00.
template <class T>
void put(std::string& out, T v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T)); // the machine is little-endian (checked below)
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}
// put and Reader::get copy memory as it is, so this assertion is what makes the stored order
// little-endian; a big-endian build fails here.
static_assert(std::endian::native == std::endian::little, "the stored form is little-endian");

// A null BSTR is written as the count 0xFFFFFFFF with no units, which keeps it apart from an empty
// text (count 0). "ab" becomes 02 00 00 00 followed by 4 bytes of units.
void putText(std::string& out, BSTR s) {
    if (!s) {
        put<uint32_t>(out, 0xFFFFFFFFu);
        return;
    }
    const uint32_t n = SysStringLen(s);
    put<uint32_t>(out, n);
    out.append(reinterpret_cast<const char*>(s), size_t{n} * 2);
}

// Bytes of a fixed-size scalar type; 0 for others.
size_t scalarSize(VARTYPE t) {
    // The writer, the checker and the builder all take sizes from here, so the three agree on how
    // many bytes each scalar takes.
    switch (t) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: return 8;
    default: return 0;
    }
}

// Declared ahead because encodeElements and encodeAt call each other for arrays of VT_VARIANT.
bool encodeAt(std::string& out, const VARIANT& v, const ObjectIndex& index, std::u16string& why, int depth);

// encodeAt has already written the array's tag. Fixed-size elements go out as one block of count ×
// size bytes, and other element types go out one element at a time.
bool encodeElements(std::string& out, SAFEARRAY* a, const ObjectIndex& index, std::u16string& why, int depth) {
    if (SafeArrayGetDim(a) != 1) {
        why = u"only one-dimensional arrays can be stored";
        return false;
    }
    VARTYPE t = VT_EMPTY;
    // If the type cannot be read, t stays VT_EMPTY and falls through to the element-type refusal
    // below.
    SafeArrayGetVartype(a, &t);
    // The count comes from the bound record itself: an empty array whose lower
    // bound is the smallest LONG has no upper bound a LONG can hold.
    const LONG lo = a->rgsabound[0].lLbound;
    const uint32_t count = a->rgsabound[0].cElements;
    // Upward case: lo = 2147483647 with count = 2 gives hi = 2147483648, which is above INT32_MAX,
    // so the array is refused.
    const int64_t hi = static_cast<int64_t>(lo) + count - 1;
    if (hi > INT32_MAX || hi < INT32_MIN) {
        why = u"an array's bounds do not fit";
        return false;
    }
    put<int32_t>(out, lo);
    put<uint32_t>(out, count);
    void* data = nullptr;
    // After a successful access, every path must reach SafeArrayUnaccessData, so a failure inside
    // the branches only clears ok.
    if (failed(SafeArrayAccessData(a, &data))) {
        why = u"an array could not be read";
        return false;
    }
    bool ok = true;
    if (const size_t size = scalarSize(t)) {
        out.append(static_cast<const char*>(data), size_t{count} * size);
    } else if (t == VT_BSTR) {
        for (uint32_t i = 0; i < count; ++i) putText(out, static_cast<BSTR*>(data)[i]);
    } else if (t == VT_UNKNOWN || t == VT_DISPATCH) {
        for (uint32_t i = 0; i < count; ++i) put<int32_t>(out, index(static_cast<IUnknown**>(data)[i]));
    } else if (t == VT_VARIANT) {
        // Each variant element carries its own tag one level deeper. The loop stops at the first
        // failure, and out keeps whatever bytes were already appended.
        for (uint32_t i = 0; i < count && ok; ++i) ok = encodeAt(out, static_cast<VARIANT*>(data)[i], index, why, depth + 1);
    } else {
        why = u"an array of this element type cannot be stored";
        ok = false;
    }
    SafeArrayUnaccessData(a);
    return ok;
}

bool encodeAt(std::string& out, const VARIANT& v, const ObjectIndex& index, std::u16string& why, int depth) {
    // depth grows only through arrays of VT_VARIANT; following a reference keeps the same depth.
    if (depth > kMaxDepth) {
        why = u"arrays are nested too deeply";
        return false;
    }
    // The referenced value is stored in place of the reference, so a stored tag never carries
    // VT_BYREF.
    if (v.vt & VT_BYREF) {
        VARIANT view;
        VariantInit(&view);
        if (failed(VariantDerefView(&v, &view))) {
            why = u"a reference value cannot be stored";
            return false;
        }
        return encodeAt(out, view, index, why, depth);
    }
    // For an array the tag keeps VT_ARRAY together with the element type, which checkValue and
    // makeValue split apart again.
    put<uint16_t>(out, v.vt);
    if (v.vt & VT_ARRAY) {
        if (!v.parray) {
            why = u"a null array cannot be stored";
            return false;
        }
        return encodeElements(out, v.parray, index, why, depth);
    }
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return true;
    if (const size_t size = scalarSize(v.vt)) {
        // The bytes come from the start of the value union; VT_I2 holding 7 is stored as 07 00.
        out.append(reinterpret_cast<const char*>(&v.llVal), size);
        return true;
    }
    switch (v.vt) {
    case VT_BSTR: putText(out, v.bstrVal); return true;
    // checkObject accepts only -1 or an index below the object count, and makeObject turns any
    // negative index into a null object.
    case VT_UNKNOWN: put<int32_t>(out, index(v.punkVal)); return true;
    case VT_DISPATCH: put<int32_t>(out, index(static_cast<IUnknown*>(v.pdispVal))); return true;
    default: break;
    }
    why = u"a value of this type cannot be stored";
    return false;
}

// ---- reading ---------------------------------------------------------------------------------

class Reader {
public:
    // A cursor over a byte view; get and skip return false without moving when too few bytes
    // remain.
    explicit Reader(std::string_view b) : b_(b) {}
    size_t left() const { return b_.size() - pos_; }
    size_t pos() const { return pos_; }
    template <class T>
    bool get(T& v) {
        if (left() < sizeof(T)) return false;
        std::memcpy(&v, b_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    // n is 64-bit so that counts such as units × 2, computed from 32-bit fields, cannot wrap
    // before the comparison.
    bool skip(uint64_t n) {
        if (left() < n) return false;
        pos_ += static_cast<size_t>(n);
        return true;
    }
    // The bytes between from and the cursor; parsePayload keeps each checked value this way.
    std::string_view slice(size_t from) const { return b_.substr(from, pos_ - from); }
    const char* at(size_t p) const { return b_.data() + p; }

private:
    std::string_view b_;
    size_t pos_ = 0;
};

// Checks one value (from its VARTYPE); objectCount bounds object indices.
bool checkValue(Reader& r, uint32_t objectCount, int depth, std::u16string& why);

bool checkText(Reader& r, std::u16string& why) {
    uint32_t n = 0;
    if (!r.get(n)) return why = u"a text is cut short", false;
    if (n == 0xFFFFFFFFu) return true;
    if (!r.skip(uint64_t{n} * 2)) return why = u"a text is longer than the data left", false;
    return true;
}

// -1 stands for a null object; any other index must name one of the objectCount objects in the
// payload.
bool checkObject(Reader& r, uint32_t objectCount, std::u16string& why) {
    int32_t i = 0;
    if (!r.get(i)) return why = u"an object reference is cut short", false;
    if (i < -1 || (i >= 0 && static_cast<uint32_t>(i) >= objectCount))
        return why = u"an object reference names no stored object", false;
    return true;
}

// As an element type, VT_VARIANT means each element has its own tag, so it is checked through
// checkValue one level deeper.
bool checkBase(Reader& r, VARTYPE t, uint32_t objectCount, int depth, std::u16string& why) {
    if (t == VT_EMPTY || t == VT_NULL) return true;
    if (const size_t size = scalarSize(t)) {
        if (!r.skip(size)) return why = u"a value is cut short", false;
        return true;
    }
    switch (t) {
    case VT_BSTR: return checkText(r, why);
    case VT_UNKNOWN: case VT_DISPATCH: return checkObject(r, objectCount, why);
    case VT_VARIANT: return checkValue(r, objectCount, depth + 1, why);
    default: return why = u"a value has a type the format does not hold", false;
    }
}

bool checkValue(Reader& r, uint32_t objectCount, int depth, std::u16string& why) {
    if (depth > kMaxDepth) return why = u"values are nested too deeply", false;
    uint16_t vt = 0;
    if (!r.get(vt)) return why = u"a value's type is cut short", false;
    if (vt & VT_ARRAY) {
        const VARTYPE t = vt & ~VT_ARRAY;
        // These are the element types that encodeElements writes.
        const bool held = scalarSize(t) != 0 || t == VT_BSTR || t == VT_UNKNOWN || t == VT_DISPATCH || t == VT_VARIANT;
        if (!held) return why = u"an array has an element type the format does not hold", false;
        int32_t lo = 0;
        uint32_t count = 0;
        if (!r.get(lo) || !r.get(count)) return why = u"an array is cut short", false;
        // Both ends must be LONGs: lo + count - 1 can leave the range upwards,
        // or downwards for an empty array that starts at the smallest LONG.
        const int64_t hi = static_cast<int64_t>(lo) + count - 1;
        if (hi > INT32_MAX || hi < INT32_MIN) return why = u"an array's bounds do not fit", false;
        // Every element takes at least one byte except for fixed sizes,
        // which are checked at once: no count can ask for more than is left.
        if (const size_t size = scalarSize(t)) {
            if (!r.skip(uint64_t{count} * size)) return why = u"an array is longer than the data left", false;
            return true;
        }
        if (count > r.left()) return why = u"an array is longer than the data left", false;
        for (uint32_t i = 0; i < count; ++i)
            if (!checkBase(r, t, objectCount, depth, why)) return false;
        return true;
    }
    // encodeAt never writes VT_VARIANT as a tag of its own; it appears only as an array element
    // type.
    if (vt == VT_VARIANT) return why = u"a value has a type the format does not hold", false;
    return checkBase(r, vt, objectCount, depth, why);
}

// Null text, marked by the count 0xFFFFFFFF, yields a null BSTR. The bytes are read without bounds
// tests, so they must already have passed checkText.
HRESULT makeText(Reader& r, BSTR* out) {
    uint32_t n = 0;
    r.get(n);
    *out = nullptr;
    if (n == 0xFFFFFFFFu) return S_OK;
    std::u16string units(n, u'\0');
    std::memcpy(units.data(), r.at(r.pos()), size_t{n} * 2);
    r.skip(uint64_t{n} * 2);
    *out = allocBstr(units);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT makeValue(Reader& r, const ObjectAt& objectAt, VARIANT* out);

// When objectAt returns an object, the pointer handed out carries a reference added here.
HRESULT makeObject(Reader& r, const ObjectAt& objectAt, IUnknown** out) {
    int32_t i = -1;
    r.get(i);
    *out = i >= 0 ? objectAt(i) : nullptr;
    if (*out) (*out)->AddRef();
    return S_OK;
}

HRESULT makeBase(Reader& r, VARTYPE t, const ObjectAt& objectAt, void* into) {
    if (const size_t size = scalarSize(t)) {
        std::memcpy(into, r.at(r.pos()), size);
        r.skip(size);
        return S_OK;
    }
    switch (t) {
    case VT_BSTR: return makeText(r, static_cast<BSTR*>(into));
    case VT_UNKNOWN: return makeObject(r, objectAt, static_cast<IUnknown**>(into));
    // The object is asked for IDispatch. The reference from makeObject is released after the
    // query, and a failed query fails the whole value.
    case VT_DISPATCH: {
        IUnknown* unk = nullptr;
        makeObject(r, objectAt, &unk);
        IDispatch** d = static_cast<IDispatch**>(into);
        *d = nullptr;
        if (unk) {
            const HRESULT hr = unk->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(d));
            unk->Release();
            if (failed(hr)) return hr;
        }
        return S_OK;
    }
    case VT_VARIANT: return makeValue(r, objectAt, static_cast<VARIANT*>(into));
    default: return E_UNEXPECTED;
    }
}

// Arrays are rebuilt as vectors with the stored lower bound. Elements are built in place in the
// array's storage, and the array is destroyed if any element fails.
HRESULT makeValue(Reader& r, const ObjectAt& objectAt, VARIANT* out) {
    VariantInit(out);
    uint16_t vt = 0;
    r.get(vt);
    if (vt & VT_ARRAY) {
        const VARTYPE t = vt & ~VT_ARRAY;
        int32_t lo = 0;
        uint32_t count = 0;
        r.get(lo);
        r.get(count);
        SAFEARRAY* a = SafeArrayCreateVector(t, lo, count);
        if (!a) return E_OUTOFMEMORY;
        void* data = nullptr;
        SafeArrayAccessData(a, &data);
        // Offsets follow the element size chosen by the array itself, so VARIANT, BSTR and pointer
        // elements land where SAFEARRAY expects them.
        const size_t elem = SafeArrayGetElemsize(a);
        HRESULT hr = S_OK;
        for (uint32_t i = 0; i < count && succeeded(hr); ++i)
            hr = makeBase(r, t, objectAt, static_cast<char*>(data) + size_t{i} * elem);
        SafeArrayUnaccessData(a);
        if (failed(hr)) {
            SafeArrayDestroy(a);
            return hr;
        }
        out->vt = vt;
        out->parray = a;
        return S_OK;
    }
    if (vt == VT_EMPTY || vt == VT_NULL) {
        out->vt = vt;
        return S_OK;
    }
    VARIANT v;
    VariantInit(&v);
    // The value is built in a local and copied into out only on success, so on failure out stays
    // as VariantInit left it.
    const HRESULT hr = makeBase(r, vt, objectAt, &v.llVal);
    if (failed(hr)) return hr;
    v.vt = vt;
    *out = v;
    return S_OK;
}

} // namespace

bool encodeValue(std::string& out, const VARIANT& v, const ObjectIndex& objectIndex, std::u16string& why) {
    return encodeAt(out, v, objectIndex, why, 0);
}

// A key has the same form as a text but without the null marker; parsePayload accepts only counts
// from 1 to kMaxKeyUnits.
void encodeKey(std::string& out, std::u16string_view key) {
    put<uint32_t>(out, static_cast<uint32_t>(key.size()));
    out.append(reinterpret_cast<const char*>(key.data()), key.size() * 2);
}

// After the magic come three 4-byte fields (version, payload length, CRC-32 of the payload), then
// the payload itself.
std::string wrap(std::string_view payload) {
    std::string out(kMagic, sizeof kMagic);
    put<uint32_t>(out, kVersion);
    put<uint32_t>(out, static_cast<uint32_t>(payload.size()));
    put<uint32_t>(out, crc32(payload));
    out.append(payload);
    return out;
}

// The checks run in order: magic, header, version, size limit, length, check sum. payload is a
// view into bytes and is valid only while bytes is.
bool unwrap(std::string_view bytes, std::string_view& payload, std::u16string& why) {
    Reader r(bytes);
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return why = u"the data is not a stored object (no \"VXPERSIS\" header)", false;
    r.skip(sizeof kMagic);
    uint32_t version = 0, length = 0, crc = 0;
    if (!r.get(version) || !r.get(length) || !r.get(crc)) return why = u"the header is cut short", false;
    if (version != kVersion) return why = u"the stored form's version is not known to this system", false;
    if (length > kMaxPayload) return why = u"the stored form is larger than allowed", false;
    if (r.left() < length) return why = u"the stored form is cut short", false;
    payload = bytes.substr(kHeaderSize, length);
    // The sum is taken after the length checks, so it covers exactly the declared payload.
    if (crc32(payload) != crc) return why = u"the stored form is damaged (its check sum does not match)", false;
    return true;
}

// Layout: an object count, then for each object a 16-byte class identifier and a record count,
// then for each record a key and a value.
bool parsePayload(std::string_view payload, std::vector<RawObject>& objects, std::u16string& why) {
    objects.clear();
    Reader r(payload);
    uint32_t count = 0;
    if (!r.get(count)) return why = u"the object count is cut short", false;
    if (count == 0) return why = u"no object is stored", false;
    // Each object takes at least 20 bytes (its class identifier and record count), so 100 bytes
    // left allow at most 5 objects; this bounds the resize below.
    if (count > kMaxObjects || count > r.left() / 20) return why = u"the object count is larger than the data allows", false;
    objects.resize(count);
    for (RawObject& o : objects) {
        uint32_t records = 0;
        if (!r.get(o.clsid) || !r.get(records)) return why = u"an object is cut short", false;
        // Each record takes at least 6 bytes (a key count and one unit).
        if (records > kMaxRecords || records > r.left() / 6)
            return why = u"a record count is larger than the data allows", false;
        o.records.resize(records);
        for (RawRecord& rec : o.records) {
            uint32_t units = 0;
            if (!r.get(units)) return why = u"a key is cut short", false;
            if (units == 0 || units > kMaxKeyUnits) return why = u"a key is empty or too long", false;
            if (r.left() < uint64_t{units} * 2) return why = u"a key is longer than the data left", false;
            rec.key.resize(units);
            std::memcpy(rec.key.data(), r.at(r.pos()), size_t{units} * 2);
            r.skip(uint64_t{units} * 2);
            const size_t start = r.pos();
            // Object references in values are checked against the objects of this payload.
            if (!checkValue(r, count, 0, why)) return false;
            // The value stays as a view into payload; materialize builds it later.
            rec.value = r.slice(start);
        }
    }
    // Trailing bytes make the whole payload fail.
    if (r.left() != 0) return why = u"bytes follow the last object", false;
    return true;
}

// value must be a slice that parsePayload accepted, and objectAt must resolve indices of the same
// payload.
HRESULT materialize(std::string_view value, const ObjectAt& objectAt, VARIANT* out) {
    Reader r(value);
    return makeValue(r, objectAt, out);
}

// The common reflected CRC-32 (polynomial 0xEDB88320, start and final XOR 0xFFFFFFFF). The table
// is built once on the first call, and "123456789" gives 0xCBF43926.
uint32_t crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace vexcore::persist
