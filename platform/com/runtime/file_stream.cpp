// The file stream: a memory stream over the file's content, written back
// through platform/fs's atomic write on Commit.
#include "platform/com/runtime/file_stream.h"

#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/runtime/memory_stream.h"
#include "platform/fs/paths.h"
#include "platform/fs/write.h"
#include "platform/text/utf.h"

#include <memory>
#include <mutex>
#include <string>

namespace plat::com {

namespace {

// What the clones of one stream share: the file and its last committed
// content (commits and reverts are serialised by m).
struct FileState {
    // m serialises Commit and Revert across every clone sharing this state; Read, Write and Seek
    // do not take it.
    std::mutex m;
    std::u16string path;
    FileStreamMode mode;
    // What Revert restores: the file's content at open (empty for Create), replaced only after a
    // Commit whose write succeeded.
    std::string committed;
};

class FileStream : public ObjectRoot, public IStream {
public:
    // IStream comes first, so it is the object's identity; ISequentialStream is reached through
    // the IStream base.
    VEXCOM_INTERFACES(qiEntry<FileStream, IStream>(), qiEntry<FileStream, ISequentialStream, IStream>())

    void init(std::shared_ptr<FileState> state, ComPtr<IStream> bytes) {
        // init must run before any other call, since every method dereferences state_ and bytes_;
        // make calls it right after creation.
        state_ = std::move(state);
        bytes_ = std::move(bytes);
    }

    HRESULT Read(void* buffer, ULONG cb, ULONG* read) override { return bytes_->Read(buffer, cb, read); }
    HRESULT Write(const void* buffer, ULONG cb, ULONG* written) override {
        // *written is zeroed first so that a refused write reports no bytes.
        if (written) *written = 0;
        if (readOnly()) return STG_E_ACCESSDENIED;
        return bytes_->Write(buffer, cb, written);
    }
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) override {
        return bytes_->Seek(move, origin, newPosition);
    }
    HRESULT SetSize(uint64_t size) override {
        if (readOnly()) return STG_E_ACCESSDENIED;
        return bytes_->SetSize(size);
    }
    HRESULT CopyTo(IStream* dest, uint64_t cb, uint64_t* read, uint64_t* written) override {
        return bytes_->CopyTo(dest, cb, read, written);
    }
    // The snapshot and the file write both happen under m, so two clones committing at once each
    // write a whole content in turn. committed changes only after the write succeeds, so a failed
    // Commit leaves both the file and Revert's target as they were.
    HRESULT Commit(DWORD) override {
        if (readOnly()) return STG_E_ACCESSDENIED;
        std::lock_guard<std::mutex> g(state_->m);
        std::string content;
        HRESULT hr = snapshot(content);
        if (failed(hr)) return hr;
        std::string error;
        if (!plat::writeFileAtomic(state_->path, content.data(), content.size(), &error)) {
            std::u16string text = utf8ToUtf16(error);
            return reportError(STG_E_WRITEFAULT, IStream::iid, u"Commit", text.c_str());
        }
        state_->committed = std::move(content);
        return S_OK;
    }
    HRESULT Revert() override {
        // A read-only stream's content cannot change, so there is nothing to restore.
        if (readOnly()) return S_OK;
        std::lock_guard<std::mutex> g(state_->m);
        uint64_t pos = 0;
        // The position is saved here and restored at the end, so Revert replaces the content but
        // not the caller's position; e.g. at position 10 over a 4-byte committed content, the
        // position is 10 again afterwards.
        HRESULT hr = bytes_->Seek(0, STREAM_SEEK_CUR, &pos);
        if (succeeded(hr)) hr = bytes_->SetSize(0);
        if (succeeded(hr)) hr = bytes_->Seek(0, STREAM_SEEK_SET, nullptr);
        // An empty committed content skips the Write, leaving the stream empty.
        if (succeeded(hr) && !state_->committed.empty())
            hr = bytes_->Write(state_->committed.data(), static_cast<ULONG>(state_->committed.size()), nullptr);
        if (succeeded(hr)) hr = bytes_->Seek(static_cast<int64_t>(pos), STREAM_SEEK_SET, nullptr);
        return hr;
    }
    HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* out, DWORD flags) override {
        if (!out) return E_POINTER;
        // The memory stream is always asked without a name; the file's path is added here only
        // when the caller wants one.
        HRESULT hr = bytes_->Stat(out, STATFLAG_NONAME);
        if (failed(hr) || (flags & STATFLAG_NONAME)) return hr;
        out->pwcsName = allocBstr(state_->path);
        return out->pwcsName ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Clone(IStream** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComPtr<IStream> bytes;
        // The memory stream's clone shares its content but has its own position. The new
        // FileStream shares state_, so the clone commits to the same file under the same lock.
        HRESULT hr = bytes_->Clone(bytes.put());
        if (failed(hr)) return hr;
        return make(state_, std::move(bytes), out);
    }

    static HRESULT make(std::shared_ptr<FileState> state, ComPtr<IStream> bytes, IStream** out) {
        ComObject<FileStream>* p = nullptr;
        HRESULT hr = ComObject<FileStream>::create(&p);
        if (failed(hr)) return hr;
        p->init(std::move(state), std::move(bytes));
        *out = p;
        return S_OK;
    }

private:
    bool readOnly() const { return state_->mode == FileStreamMode::Read; }

    // The whole current content (read through a clone, so no position moves).
    HRESULT snapshot(std::string& content) {
        ComPtr<IStream> c;
        HRESULT hr = bytes_->Clone(c.put());
        if (failed(hr)) return hr;
        STATSTG st{};
        if (failed(hr = c->Stat(&st, STATFLAG_NONAME))) return hr;
        // Read takes a ULONG count, so content larger than 0xFFFFFFFF bytes cannot be read in one
        // call and is refused.
        if (st.cbSize > 0xFFFFFFFFu) return STG_E_WRITEFAULT;
        try {
            content.resize(st.cbSize);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        ULONG n = 0;
        if (failed(hr = c->Seek(0, STREAM_SEEK_SET, nullptr))) return hr;
        if (failed(hr = c->Read(content.data(), static_cast<ULONG>(content.size()), &n))) return hr;
        // Shrinks to the bytes actually read, in case Read returns fewer than Stat reported.
        content.resize(n);
        return S_OK;
    }

    std::shared_ptr<FileState> state_;
    ComPtr<IStream> bytes_;
};

} // namespace

HRESULT createFileStream(std::u16string_view path, FileStreamMode mode, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (path.empty()) return STG_E_INVALIDPARAMETER;
    std::shared_ptr<FileState> state;
    try {
        state = std::make_shared<FileState>();
        state->path = std::u16string(path);
        state->mode = mode;
        // Create skips reading, so committed stays empty and the file need not exist until Commit.
        if (mode != FileStreamMode::Create) {
            if (!plat::fileExists(path)) return STG_E_FILENOTFOUND;
            std::optional<std::string> content = plat::readWholeFile(path);
            if (!content) return STG_E_READFAULT;
            state->committed = std::move(*content);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ComPtr<IStream> bytes;
    // The memory stream is seeded from committed, so right after opening the stream's content and
    // Revert's target match.
    HRESULT hr = createMemoryStream(state->committed, bytes.put());
    if (failed(hr)) return hr;
    return FileStream::make(std::move(state), std::move(bytes), out);
}

} // namespace plat::com
