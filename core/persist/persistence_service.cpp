/*
 * Saves and loads COM objects through the persist_format byte form. Save walks the target and
 * every persistent object its records refer to into one object table, indexing objects by IUnknown
 * identity, and writes it only once every object is encoded. Load reads and checks the whole
 * stream, makes every other stored object by class, fills one archive per object, and only then
 * calls Persist and PostLoad in reverse table order. The file helpers pair a file stream with a
 * fresh service object.
 */
#include "core/persist/persistence_service.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/persist/archive_object.h"
#include "core/persist/persist_format.h"
#include "platform/com/activation/activation.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/persist.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/com/runtime/file_stream.h"

namespace vexcore {

namespace {

// The view is copied into a std::u16string because a string_view need not be null-terminated and
// reportError takes a C string. The error object names IVexPersistenceService and the given
// member, and the function returns what reportError returns.
HRESULT fail(HRESULT hr, const char16_t* member, std::u16string_view text) {
    const std::u16string t(text);
    return reportError(hr, IVexPersistenceService::iid, member, t.c_str());
}

// Asking for IUnknown gives the object's identity pointer under the COM rules, so two different
// interface pointers to one object map to the same key in Save's index table.
HRESULT identityOf(IUnknown* p, ComPtr<IUnknown>& out) {
    return p->QueryInterface(IUnknown::iid, out.putVoid());
}


// Reads at most 1 MiB (1048576 bytes) per call so each request fits in a ULONG. It returns S_FALSE
// when a Read delivers no bytes before size is reached, so callers can tell a short stream from a
// failing one.
HRESULT readAll(IStream* stream, void* into, size_t size) {
    char* p = static_cast<char*>(into);
    while (size > 0) {
        const ULONG ask = static_cast<ULONG>(std::min<size_t>(size, 1u << 20));
        ULONG got = 0;
        const HRESULT hr = stream->Read(p, ask, &got);
        if (failed(hr)) return hr;
        if (got == 0) return S_FALSE; // the stream ended
        p += got;
        size -= got;
    }
    return S_OK;
}

} // namespace

// The loop over objects grows while it runs, because the index lambda appends each newly met
// object. Objects are therefore saved breadth first, each only once. For example, root A refers to
// B twice and B refers to A: the table becomes [A, B], A's references are written as 1 and B's as
// 0.
HRESULT CVexPersistenceService::Save(IUnknown* object, IStream* stream, int32_t flags) {
    if (!object || !stream) return E_POINTER;
    try {
        std::vector<ComPtr<IUnknown>> objects;
        std::map<IUnknown*, int32_t> indexOf;
        ComPtr<IUnknown> root;
        HRESULT hr = identityOf(object, root);
        if (failed(hr)) return hr;
        objects.push_back(root);
        indexOf[root.get()] = 0;
        std::u16string problem;
        std::string payload;
        payload.append(4, '\0'); // the object count, known at the end
        for (size_t i = 0; i < objects.size(); ++i) {
            IUnknown* o = objects[i].get();
            ComPtr<IVexPersistArchive> persistent;
            CLSID clsid{};
            // The root and every referenced object must answer IVexPersistArchive and have a
            // persistent class; the class identifier is written ahead of the records.
            if (failed(o->QueryInterface(IVexPersistArchive::iid, persistent.putVoid())) || !persistent ||
                failed(vexcore::persistentClassOf(o, clsid)))
                return fail(E_NOINTERFACE, u"Save", u"The object cannot be saved (it is not persistent).");
            ComPtr<IVexArchive> archive;
            hr = CVexArchive::create(flags | persistFlags::Saving, archive);
            if (failed(hr)) return hr;
            hr = persistent->Persist(archive.get(), flags | persistFlags::Saving);
            if (failed(hr)) return hr; // the object's own error object stands
            const auto items = CVexArchive::of(archive.get())->items();
            payload.append(reinterpret_cast<const char*>(&clsid), sizeof clsid);
            const uint32_t records = static_cast<uint32_t>(items.size());
            payload.append(reinterpret_cast<const char*>(&records), 4);
            for (const auto& item : items) {
                const ComVariant& value = item.first;
                const std::u16string& key = item.second; // (a plain name: lambdas capture it)
                std::u16string_view badKey;
                // It returns -1 for null, and also for a reference that cannot be saved, recording
                // the key in badKey. encodeValue therefore still succeeds, and the failure is
                // reported after the value is encoded.
                persist::ObjectIndex index = [&](IUnknown* p) -> int32_t {
                    if (!p) return -1;
                    ComPtr<IUnknown> id;
                    if (failed(identityOf(p, id))) {
                        badKey = key;
                        return -1;
                    }
                    auto found = indexOf.find(id.get());
                    if (found != indexOf.end()) return found->second;
                    ComPtr<IVexPersistArchive> pa;
                    CLSID c{};
                    if (failed(id->QueryInterface(IVexPersistArchive::iid, pa.putVoid())) || !pa ||
                        failed(vexcore::persistentClassOf(id.get(), c))) {
                        badKey = key;
                        return -1;
                    }
                    const int32_t at = static_cast<int32_t>(objects.size());
                    objects.push_back(id);
                    indexOf[id.get()] = at;
                    return at;
                };
                persist::encodeKey(payload, key);
                // get() is not const on ComVariant, hence the cast; encodeValue only reads the
                // VARIANT.
                if (!persist::encodeValue(payload, *const_cast<ComVariant&>(value).get(), index, problem)) {
                    std::u16string text = u"The value \"" + key + u"\" cannot be saved: " + problem + u".";
                    return fail(E_INVALIDARG, u"Save", text);
                }
                if (!badKey.empty()) {
                    std::u16string text = u"The object \"";
                    text += badKey;
                    text += u"\" cannot be saved (it is not persistent).";
                    return fail(E_NOINTERFACE, u"Save", text);
                }
            }
            // Checked after each object's records, so the table may pass kMaxObjects while one
            // object is encoded, but nothing is written in that case.
            if (objects.size() > persist::kMaxObjects) return fail(E_FAIL, u"Save", u"Too many objects to save.");
        }
        const uint32_t count = static_cast<uint32_t>(objects.size());
        // The four bytes reserved at the start of the payload now take the final object count.
        std::memcpy(payload.data(), &count, 4);
        if (payload.size() > persist::kMaxPayload) return fail(E_FAIL, u"Save", u"The objects are too large to save.");
        const std::string bytes = persist::wrap(payload);
        size_t done = 0;
        // Writes in chunks of at most 1 MiB. A Write that accepts zero bytes is reported as a full
        // medium instead of looping forever.
        while (done < bytes.size()) {
            ULONG written = 0;
            const ULONG ask = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 20));
            hr = stream->Write(bytes.data() + done, ask, &written);
            if (failed(hr)) return hr;
            if (written == 0) return fail(STG_E_MEDIUMFULL, u"Save", u"The stream took no more bytes.");
            done += written;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CVexPersistenceService::Load(IUnknown* object, IStream* stream, int32_t flags) {
    if (!object || !stream) return E_POINTER;
    // The saving bit is cleared so every archive and Persist call in this method sees a load,
    // whatever the caller passed.
    flags &= ~persistFlags::Saving;
    try {
        // 1. Read and check the whole stored form.
        std::string bytes(persist::kHeaderSize, '\0');
        HRESULT hr = readAll(stream, bytes.data(), bytes.size());
        if (failed(hr)) return hr;
        if (hr == S_FALSE) return fail(STG_E_READFAULT, u"Load", u"The stream ends inside the header.");
        uint32_t length = 0;
        // The payload length sits at offset 12, after the 8-byte magic and the 4-byte version.
        std::memcpy(&length, bytes.data() + 12, 4);
        std::string_view payload;
        std::u16string why;
        // The magic and the length limit are checked before the buffer grows to the stated length,
        // so a bad header cannot force a large allocation. The unwrap call here only supplies the
        // reason text.
        if (std::memcmp(bytes.data(), persist::kMagic, sizeof persist::kMagic) != 0 || length > persist::kMaxPayload) {
            persist::unwrap(bytes, payload, why);
            return fail(STG_E_INVALIDHEADER, u"Load", u"The stream holds no stored object: " + why + u".");
        }
        bytes.resize(persist::kHeaderSize + length);
        hr = readAll(stream, bytes.data() + persist::kHeaderSize, length);
        if (failed(hr)) return hr;
        if (hr == S_FALSE) return fail(STG_E_READFAULT, u"Load", u"The stored object is cut short.");
        std::vector<persist::RawObject> stored;
        // unwrap checks version, length and CRC; parsePayload checks the structure. Only after
        // both pass is any object touched.
        if (!persist::unwrap(bytes, payload, why) || !persist::parsePayload(payload, stored, why))
            return fail(STG_E_INVALIDHEADER, u"Load", u"The stored object cannot be read: " + why + u".");
        // 2. The target must be of the stored class; the others are made.
        CLSID rootClass{};
        // Index 0 is the target itself, so its class must equal the first stored class identifier.
        if (failed(vexcore::persistentClassOf(object, rootClass)) || rootClass != stored[0].clsid)
            return fail(E_INVALIDARG, u"Load", u"The stored object is of another class than the target.");
        std::vector<ComPtr<IUnknown>> objects(stored.size());
        std::vector<ComPtr<IVexPersistArchive>> persistents(stored.size());
        hr = identityOf(object, objects[0]);
        if (failed(hr)) return hr;
        for (size_t i = 1; i < stored.size(); ++i) {
            // A stored object with the zero class identifier is rebuilt as a plain archive object
            // of this library; every other object is created in-process by its class identifier.
            if (stored[i].clsid == CLSID{}) {
                ComPtr<IVexArchive> a;
                hr = CVexArchive::create(flags, a);
                if (succeeded(hr)) hr = identityOf(a.get(), objects[i]);
            } else {
                hr = CoCreateInstance(stored[i].clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid,
                                      objects[i].putVoid());
            }
            if (failed(hr) || !objects[i])
                return fail(failed(hr) ? hr : E_FAIL, u"Load", u"A stored object's class cannot be made here.");
        }
        for (size_t i = 0; i < stored.size(); ++i)
            if (failed(objects[i]->QueryInterface(IVexPersistArchive::iid, persistents[i].putVoid())) || !persistents[i])
                return fail(E_NOINTERFACE, u"Load", u"A stored object's class is not persistent.");
        // 3. An archive per object, its object references resolved.
        std::vector<ComPtr<IVexArchive>> archives(stored.size());
        // materialize turns each stored object index into the object made or found for that table
        // slot.
        persist::ObjectAt at = [&](int32_t i) -> IUnknown* { return objects[static_cast<size_t>(i)].get(); };
        for (size_t i = 0; i < stored.size(); ++i) {
            hr = CVexArchive::create(flags, archives[i]);
            if (failed(hr)) return hr;
            CVexArchive* a = CVexArchive::of(archives[i].get());
            for (const persist::RawRecord& r : stored[i].records) {
                ComVariant v;
                hr = persist::materialize(r.value, at, v.get());
                if (succeeded(hr)) hr = a->Add(*v.get(), r.key);
                if (failed(hr)) return hr;
            }
        }
        // 4. Suspend, load (children first), PostLoad (children first).
        for (auto& p : persistents) p->SuspendChangeDelivery();
        HRESULT result = S_OK;
        // `i-- > 0` runs i from the last index down to 0, so objects made here load before the
        // target at index 0. The loop stops at the first failure.
        for (size_t i = stored.size(); i-- > 0;) {
            hr = persistents[i]->Persist(archives[i].get(), flags);
            if (failed(hr) && succeeded(result)) {
                result = hr;
                break;
            }
        }
        ComPtr<IErrorInfo> firstError;
        // The error object of the failing Persist is kept now, because the PostLoad calls below
        // may replace the thread's error object.
        if (failed(result)) GetErrorInfo(0, firstError.put());
        for (size_t i = stored.size(); i-- > 0;) {
            // PostLoad still runs on every object after a failed load. The target gets
            // VARIANT_FALSE and objects made here get VARIANT_TRUE; the first failure stays the
            // result.
            hr = persistents[i]->PostLoad(i == 0 ? VARIANT_FALSE : VARIANT_TRUE);
            if (failed(hr) && succeeded(result)) result = hr;
        }
        if (firstError) SetErrorInfo(0, firstError.get());
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The stream is opened in Create mode and the service object is made fresh for this call. The
// stream is committed only after Save succeeded.
HRESULT saveObjectToFile(IUnknown* object, std::u16string_view path) {
    if (!object) return E_POINTER;
    ComPtr<IStream> stream;
    HRESULT hr = createFileStream(path, FileStreamMode::Create, stream.put());
    if (failed(hr)) return hr;
    ComObject<CVexPersistenceService>* service = nullptr;
    hr = ComObject<CVexPersistenceService>::create(&service);
    if (failed(hr)) return hr;
    // adopt takes over the reference that create returned, so the service is released when holder
    // goes out of scope.
    auto holder = ComPtr<IVexPersistenceService>::adopt(static_cast<IVexPersistenceService*>(service));
    hr = holder->Save(object, stream.get(), persistFlags::Load); // every selection; Save adds the saving bit
    if (failed(hr)) return hr;
    return stream->Commit(0);
}

// The same as saveObjectToFile, but with a read-mode stream and Load; nothing is committed.
HRESULT loadObjectFromFile(IUnknown* object, std::u16string_view path) {
    if (!object) return E_POINTER;
    ComPtr<IStream> stream;
    HRESULT hr = createFileStream(path, FileStreamMode::Read, stream.put());
    if (failed(hr)) return hr;
    ComObject<CVexPersistenceService>* service = nullptr;
    hr = ComObject<CVexPersistenceService>::create(&service);
    if (failed(hr)) return hr;
    auto holder = ComPtr<IVexPersistenceService>::adopt(static_cast<IVexPersistenceService*>(service));
    return holder->Load(object, stream.get(), persistFlags::Load);
}

} // namespace vexcore
