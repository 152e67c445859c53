/*
 * Implements three hand-over mechanisms over in-process pointers. The first is a free-threaded
 * marshaller whose nested IMarshal hands counting and queries to the controlling object. The
 * second is a token table that maps a 64-bit token, written into a memory stream, to a counted
 * pointer. The third is a Global Interface Table object that maps cookies to counted pointers.
 * Marshalling queries the pointer and stores that reference; taking a token removes it under the
 * lock, so each token gives up its reference at most once, and Release calls run outside the
 * locks.
 */
#include "platform/com/runtime/marshal.h"

#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/runtime/memory_stream.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace plat::com {

namespace {

// ---- the free-threaded marshaller ----------------------------------------------

class FreeThreadedMarshaler final : public IUnknown {
public:
    // With no outer object, outer_ is the marshaller itself, so IMarshal counts on it; marshal_
    // only stores the owner pointer.
    explicit FreeThreadedMarshaler(IUnknown* outer) : outer_(outer ? outer : this), marshal_(this) {}

    // The inner, non-delegating IUnknown.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown answers this inner object, never outer_, so the aggregating object can hold and
        // release its inner part separately.
        if (riid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IMarshal::iid) {
            *out = static_cast<IMarshal*>(&marshal_);
            // marshal_.AddRef goes to outer_, so a handed-out IMarshal keeps the whole aggregate
            // alive.
            marshal_.AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // refs_ starts at 0; CoCreateFreeThreadedMarshaler adds the first reference for the caller.
    ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
    ULONG Release() override {
        LONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        // marshal_ is a member, so it is destroyed together with the marshaller.
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

private:
    // IMarshal, counted and answered by the controlling object.
    class Marshal final : public IMarshal {
    public:
        explicit Marshal(FreeThreadedMarshaler* owner) : owner_(owner) {}
        // All three IUnknown calls go to outer_, so IMarshal answers the aggregate's interfaces
        // and counts on it.
        HRESULT QueryInterface(REFIID riid, void** out) override { return owner_->outer_->QueryInterface(riid, out); }
        ULONG AddRef() override { return owner_->outer_->AddRef(); }
        ULONG Release() override { return owner_->outer_->Release(); }

        HRESULT GetUnmarshalClass(REFIID, void*, DWORD destContext, void*, DWORD, CLSID* out) override {
            if (!out) return E_POINTER;
            *out = GUID_NULL;
            // Every pointer is usable from every thread of the process; no
            // context beyond the process exists.
            if (destContext != MSHCTX_INPROC) return E_NOTIMPL;
            *out = CLSID_FreeThreadedMarshaler;
            return S_OK;
        }
        // Apart from GetUnmarshalClass, no IMarshal method does anything; each returns E_NOTIMPL.
        HRESULT GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
        HRESULT MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
        HRESULT UnmarshalInterface(IStream*, REFIID, void**) override { return E_NOTIMPL; }
        HRESULT ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
        HRESULT DisconnectObject(DWORD) override { return E_NOTIMPL; }

    private:
        FreeThreadedMarshaler* owner_;
    };

    std::atomic<LONG> refs_{0};
    IUnknown* outer_; // not counted: it owns us
    Marshal marshal_;
};

// ---- tokens of inter-thread marshalling ---------------------------------------

constexpr uint32_t tokenMagic = 0x4D54494Bu; // written before each token

// next only increases, so a token number is not handed out twice in the process.
struct TokenTable {
    std::mutex m;
    std::map<uint64_t, IUnknown*> kept; // counted
    uint64_t next = 1;
};

TokenTable& tokens() {
    // Allocated once and never deleted, so the table stays usable for as long as the process runs.
    static TokenTable* t = new TokenTable;
    return *t;
}

// Four bytes of magic followed by the eight-byte token, both copied in native byte order.
constexpr ULONG tokenSize = 12; // magic, then the token

// The kept pointer of a token, taken out of the table (null when the token
// is not live).
IUnknown* takeToken(uint64_t token) {
    std::lock_guard<std::mutex> g(tokens().m);
    auto it = tokens().kept.find(token);
    if (it == tokens().kept.end()) return nullptr;
    IUnknown* kept = it->second;
    // Erasing the entry makes any later take of the same token return null, so its reference is
    // released at most once.
    tokens().kept.erase(it);
    return kept;
}

// Releases a live token's pointer (outside the lock: the object may call
// back). False when the token is not live.
bool releaseToken(uint64_t token) {
    IUnknown* kept = takeToken(token);
    if (!kept) return false;
    kept->Release();
    return true;
}

// Reads a token at the stream's position.
bool readToken(IStream* s, uint64_t& token) {
    unsigned char bytes[tokenSize];
    ULONG n = 0;
    // A failed or short read gives false, as does a stream whose position is not at the start of a
    // token.
    if (failed(s->Read(bytes, sizeof bytes, &n)) || n != sizeof bytes) return false;
    uint32_t magic;
    std::memcpy(&magic, bytes, 4);
    std::memcpy(&token, bytes + 4, 8);
    return magic == tokenMagic;
}

// ---- the Global Interface Table ------------------------------------------------

std::atomic<bool> g_failNextRegistration{false};
std::atomic<bool> g_failNextMarshaler{false};

class GlobalInterfaceTable : public ObjectRoot, public IGlobalInterfaceTable {
public:
    VEXCOM_INTERFACES(qiEntry<GlobalInterfaceTable, IGlobalInterfaceTable>())

    HRESULT RegisterInterfaceInGlobal(IUnknown* unk, REFIID riid, DWORD* cookie) override {
        if (!cookie) return E_POINTER;
        *cookie = 0;
        if (!unk) return E_INVALIDARG;
        // exchange clears the flag, so each failNextGitRegistration call makes exactly one
        // registration fail.
        if (g_failNextRegistration.exchange(false)) return E_OUTOFMEMORY;
        void* p = nullptr;
        // The reference from this query becomes the entry's count; when the query fails, nothing
        // is stored.
        HRESULT hr = unk->QueryInterface(riid, &p);
        if (failed(hr)) return hr;
        std::lock_guard<std::mutex> g(m_);
        DWORD c = next_;
        while (c == 0 || entries_.count(c)) ++c;
        next_ = c + 1;
        // The recorded iid is not used by Get, which queries the stored pointer for whatever riid
        // the caller asks.
        entries_[c] = Entry{static_cast<IUnknown*>(p), riid};
        *cookie = c;
        return S_OK;
    }
    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
        IUnknown* p = nullptr;
        {
            std::lock_guard<std::mutex> g(m_);
            auto it = entries_.find(cookie);
            // An unknown or already revoked cookie gives E_INVALIDARG.
            if (it == entries_.end()) return E_INVALIDARG;
            p = it->second.p;
            entries_.erase(it);
        }
        p->Release(); // outside the lock: the object may call back
        return S_OK;
    }
    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComPtr<IUnknown> p;
        {
            std::lock_guard<std::mutex> g(m_);
            auto it = entries_.find(cookie);
            if (it == entries_.end()) return E_INVALIDARG;
            p = ComPtr<IUnknown>(it->second.p);
        }
        // The query runs after m_ is released, so an object that calls back into the table does
        // not block on the non-recursive mutex.
        return p->QueryInterface(riid, out);
    }

private:
    struct Entry {
        IUnknown* p; // counted
        IID iid;
    };
    std::mutex m_;
    std::map<DWORD, Entry> entries_;
    DWORD next_ = 1;
};

IGlobalInterfaceTable* theTable() {
    // Built once on first use; the language makes this initialisation happen once even when
    // several threads race.
    static IGlobalInterfaceTable* git = [] {
        ComCachedObject<GlobalInterfaceTable>* p = nullptr;
        ComCachedObject<GlobalInterfaceTable>::create(&p);
        return static_cast<IGlobalInterfaceTable*>(p); // kept for the life of the process
    }();
    return git;
}

class GitFactory : public ObjectRoot, public IClassFactory {
public:
    VEXCOM_INTERFACES(qiEntry<GitFactory, IClassFactory>())
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IGlobalInterfaceTable* git = theTable();
        // Every CreateInstance answers the one process-wide table, never a new object.
        return git ? git->QueryInterface(riid, out) : E_OUTOFMEMORY;
    }
    // LockServer has no effect here.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** inner) {
    if (!inner) return E_POINTER;
    *inner = nullptr;
    if (g_failNextMarshaler.exchange(false)) return E_OUTOFMEMORY;
    auto* p = new (std::nothrow) FreeThreadedMarshaler(outer);
    if (!p) return E_OUTOFMEMORY;
    // This first reference is the one the caller owns through *inner.
    p->AddRef();
    *inner = p;
    return S_OK;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* p, IStream** stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    if (!p) return E_INVALIDARG;
    void* itf = nullptr;
    HRESULT hr = p->QueryInterface(riid, &itf);
    if (failed(hr)) return hr;
    uint64_t token;
    {
        // The token is reserved and the queried reference stored in a single locked step, so two
        // marshalling calls never share a token.
        std::lock_guard<std::mutex> g(tokens().m);
        token = tokens().next++;
        tokens().kept[token] = static_cast<IUnknown*>(itf);
    }
    unsigned char bytes[tokenSize];
    std::memcpy(bytes, &tokenMagic, 4);
    std::memcpy(bytes + 4, &token, 8);
    // The stream gives the token back when it goes unread (also when its
    // creation fails).
    return createMemoryStream(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes),
                              [token] { releaseToken(token); }, stream);
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID riid, void** out) {
    // The stream is released even when out is null, keeping the rule that the stream is always
    // consumed.
    if (!out) {
        if (stream) stream->Release();
        return E_POINTER;
    }
    *out = nullptr;
    if (!stream) return E_INVALIDARG;
    // adopt takes over the caller's reference to the stream, so the stream is released on every
    // return below.
    ComPtr<IStream> s = ComPtr<IStream>::adopt(stream);
    uint64_t token;
    if (!readToken(s.get(), token)) return E_INVALIDARG;
    // takeToken removes the entry, so when the stream's release callback runs later it finds no
    // token and releases nothing more.
    IUnknown* kept = takeToken(token);
    if (!kept) return E_INVALIDARG;
    HRESULT hr = kept->QueryInterface(riid, out);
    // The kept reference is dropped whether or not the query succeeded; on success, *out holds its
    // own reference from QueryInterface.
    kept->Release();
    return hr;
}

HRESULT CoReleaseMarshalData(IStream* stream) {
    if (!stream) return E_INVALIDARG;
    uint64_t token;
    // The token is read at the current position, so the caller must have the stream positioned at
    // its start.
    if (!readToken(stream, token)) return E_INVALIDARG;
    // With the token gone, the stream's own release callback later does nothing.
    return releaseToken(token) ? S_OK : E_INVALIDARG;
}

HRESULT getGlobalInterfaceTable(IGlobalInterfaceTable** out) {
    if (!out) return E_POINTER;
    *out = theTable();
    if (!*out) return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
}

namespace testing {
void failNextGitRegistration() { g_failNextRegistration.store(true); }
void failNextFreeThreadedMarshaler() { g_failNextMarshaler.store(true); }
} // namespace testing

HRESULT getRuntimeClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_StdGlobalInterfaceTable) return CLASS_E_CLASSNOTAVAILABLE;
    // The factory is created once and kept; if it cannot be made, every later call answers
    // E_OUTOFMEMORY.
    static IClassFactory* factory = [] {
        ComCachedObject<GitFactory>* p = nullptr;
        ComCachedObject<GitFactory>::create(&p);
        return static_cast<IClassFactory*>(p);
    }();
    return factory ? factory->QueryInterface(riid, out) : E_OUTOFMEMORY;
}

} // namespace plat::com
