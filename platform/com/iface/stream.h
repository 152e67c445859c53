#pragma once
// Byte streams: ISequentialStream (read, write) and IStream (seek, size,
// status). Members a stream does not offer answer E_NOTIMPL.
#include "platform/com/base/bstr.h"
#include "platform/com/iface/unknown.h"

namespace plat::com {

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

struct STATSTG {
    BSTR pwcsName; // null unless asked for
    DWORD type;    // 2: a stream
    uint64_t cbSize;
};

inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

struct ISequentialStream : IUnknown {
    static constexpr IID iid = makeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
    // Reads up to cb bytes; *read (may be null) gets the count. S_FALSE at
    // the end when fewer were read.
    virtual HRESULT Read(void* buffer, ULONG cb, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG cb, ULONG* written) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    static constexpr IID iid = makeGuid("0000000C-0000-0000-C000-000000000046");
    virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT CopyTo(IStream* dest, uint64_t cb, uint64_t* read, uint64_t* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(uint64_t offset, uint64_t cb, DWORD type) = 0;
    virtual HRESULT UnlockRegion(uint64_t offset, uint64_t cb, DWORD type) = 0;
    virtual HRESULT Stat(STATSTG* out, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** out) = 0;

protected:
    ~IStream() = default;
};

} // namespace plat::com
