#pragma once
// Handing interface pointers between threads: IMarshal (only the class that
// would unmarshal is meaningful here, since every pointer is usable from
// every thread of the process) and the Global Interface Table.
#include "platform/com/iface/stream.h"

namespace plat::com {

struct IMarshal : IUnknown {
    static constexpr IID iid = makeGuid("00000003-0000-0000-C000-000000000046");
    virtual HRESULT GetUnmarshalClass(REFIID riid, void* pv, DWORD destContext, void* reserved,
                                      DWORD flags, CLSID* out) = 0;
    virtual HRESULT GetMarshalSizeMax(REFIID riid, void* pv, DWORD destContext, void* reserved,
                                      DWORD flags, DWORD* size) = 0;
    virtual HRESULT MarshalInterface(IStream* stream, REFIID riid, void* pv, DWORD destContext,
                                     void* reserved, DWORD flags) = 0;
    virtual HRESULT UnmarshalInterface(IStream* stream, REFIID riid, void** out) = 0;
    virtual HRESULT ReleaseMarshalData(IStream* stream) = 0;
    virtual HRESULT DisconnectObject(DWORD reserved) = 0;

protected:
    ~IMarshal() = default;
};

struct IGlobalInterfaceTable : IUnknown {
    static constexpr IID iid = makeGuid("00000146-0000-0000-C000-000000000046");
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* unk, REFIID riid, DWORD* cookie) = 0;
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** out) = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};

// The class that the free-threaded marshaller reports.
inline constexpr CLSID CLSID_FreeThreadedMarshaler = makeGuid("0000033A-0000-0000-C000-000000000046");
// The class of the process's Global Interface Table.
inline constexpr CLSID CLSID_StdGlobalInterfaceTable = makeGuid("00000323-0000-0000-C000-000000000046");

} // namespace plat::com
