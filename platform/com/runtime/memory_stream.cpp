/*
 * Implements an IStream over memory. A Bytes block holds the buffer, its mutex and an optional
 * callback. Each MemoryStream holds a shared_ptr to a Bytes block and its own position. The
 * createMemoryStream overloads build the Bytes and hand it to MemoryStream::make, which creates
 * the object and then calls init. Clone calls make again with the same Bytes and the current
 * position. Every method that reads or changes the buffer or a position takes the Bytes mutex, so
 * a stream and its clones are serialised against each other.
 */
#include "platform/com/runtime/memory_stream.h"

#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace plat::com {

namespace {

// State shared by a stream and all its clones; it lives as long as the last shared_ptr to it.
struct Bytes {
    std::mutex m;
    std::string data;
    std::function<void()> onGone;
    // Runs onGone, if one was set, when the last shared_ptr is destroyed.
    ~Bytes() {
        if (onGone) onGone();
    }
};

class MemoryStream : public ObjectRoot, public IStream {
public:
    VEXCOM_INTERFACES(qiEntry<MemoryStream, IStream>(), qiEntry<MemoryStream, ISequentialStream, IStream>())

    void init(std::shared_ptr<Bytes> bytes, uint64_t pos) {
        bytes_ = std::move(bytes);
        pos_ = pos;
    }

    HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
        if (read) *read = 0;
        // A null buffer is accepted only for a zero-byte read.
        if (!buffer && cb) return E_POINTER;
        std::lock_guard<std::mutex> g(bytes_->m);
        uint64_t size = bytes_->data.size();
        // Reading at or past the end yields 0 bytes. For example, size 10, pos_ 8 and cb 5 give n
        // = 2, which fits a ULONG because it is at most cb.
        ULONG n = pos_ >= size ? 0 : static_cast<ULONG>(std::min<uint64_t>(cb, size - pos_));
        if (n) std::memcpy(buffer, bytes_->data.data() + pos_, n);
        pos_ += n;
        if (read) *read = n;
        // A short read, including one at the end, returns S_FALSE with *read set to the bytes
        // actually copied.
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, ULONG cb, ULONG* written) override {
        if (written) *written = 0;
        if (!buffer && cb) return E_POINTER;
        std::lock_guard<std::mutex> g(bytes_->m);
        std::string& d = bytes_->data;
        // Writing past the end grows the buffer and zero-fills any gap. For example, size 10, pos_
        // 20 and cb 4 resize it to 24, leaving bytes 10 to 19 zero.
        uint64_t end = pos_ + cb;
        try {
            if (end > d.size()) d.resize(end);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (cb) std::memcpy(d.data() + pos_, buffer, cb);
        pos_ = end;
        if (written) *written = cb;
        return S_OK;
    }
    // Rejects a target below 0 or one that overflows int64_t, but allows a target past the end: a
    // later Read then returns nothing and a Write grows the buffer. For example, size 10 with
    // STREAM_SEEK_END and move -4 gives 6.
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) override {
        std::lock_guard<std::mutex> g(bytes_->m);
        int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<int64_t>(pos_); break;
        case STREAM_SEEK_END: base = static_cast<int64_t>(bytes_->data.size()); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        int64_t p = 0;
        if (__builtin_add_overflow(base, move, &p) || p < 0) return STG_E_INVALIDFUNCTION;
        pos_ = static_cast<uint64_t>(p);
        if (newPosition) *newPosition = pos_;
        return S_OK;
    }
    HRESULT SetSize(uint64_t size) override {
        std::lock_guard<std::mutex> g(bytes_->m);
        try {
            // Shrinking below a position leaves that position unchanged, so later reads from it
            // return 0 bytes.
            bytes_->data.resize(size);
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT CopyTo(IStream* dest, uint64_t cb, uint64_t* read, uint64_t* written) override {
        if (read) *read = 0;
        if (written) *written = 0;
        if (!dest) return E_POINTER;
        std::string chunk;
        {
            std::lock_guard<std::mutex> g(bytes_->m);
            uint64_t size = bytes_->data.size();
            uint64_t n = pos_ >= size ? 0 : std::min<uint64_t>(cb, size - pos_);
            // Caps the copy at the largest ULONG because dest->Write takes a ULONG count.
            if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
            chunk.assign(bytes_->data, pos_, n);
            pos_ += n;
        }
        // dest is written outside the lock because dest may be a clone sharing this Bytes mutex,
        // which is not recursive. The position has already moved by the bytes read, even if dest
        // accepts fewer.
        ULONG w = 0;
        HRESULT hr = dest->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &w);
        if (read) *read = chunk.size();
        if (written) *written = w;
        return hr;
    }
    // Commit and Revert do nothing, since there is no backing store; region locks are not
    // supported.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* out, DWORD) override {
        if (!out) return E_POINTER;
        std::lock_guard<std::mutex> g(bytes_->m);
        *out = STATSTG{nullptr, STGTY_STREAM, bytes_->data.size()};
        return S_OK;
    }
    // Reads the position under the lock, then shares bytes_ with the new stream.
    HRESULT Clone(IStream** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        uint64_t pos;
        {
            std::lock_guard<std::mutex> g(bytes_->m);
            pos = pos_;
        }
        return make(bytes_, pos, out);
    }

    // Creates the object before init, so on failure *out is left as the caller set it.
    static HRESULT make(std::shared_ptr<Bytes> bytes, uint64_t pos, IStream** out) {
        ComObject<MemoryStream>* p = nullptr;
        HRESULT hr = ComObject<MemoryStream>::create(&p);
        if (failed(hr)) return hr;
        p->init(std::move(bytes), pos);
        *out = p;
        return S_OK;
    }

private:
    std::shared_ptr<Bytes> bytes_;
    uint64_t pos_ = 0; // guarded by bytes_->m
};

} // namespace

HRESULT createMemoryStream(IStream** out) { return createMemoryStream({}, out); }

HRESULT createMemoryStream(std::string_view initial, IStream** out) { return createMemoryStream(initial, nullptr, out); }

HRESULT createMemoryStream(std::string_view initial, std::function<void()> onGone, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::shared_ptr<Bytes> b;
    try {
        // An empty initial, as the one-argument overload passes, gives an empty buffer.
        b = std::make_shared<Bytes>();
        b->data.assign(initial);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    b->onGone = std::move(onGone); // only now: a failure above must not call it
    return MemoryStream::make(std::move(b), 0, out);
}

} // namespace plat::com
