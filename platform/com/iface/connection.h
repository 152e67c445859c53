/*
 * A container lists its connection points or finds one by outgoing interface. Each point attaches
 * a client sink with Advise, which returns a cookie, and detaches it with Unadvise given that
 * cookie. The enumerators walk a container's points or a point's current connections.
 */
#pragma once
// Connection points: an object's outgoing interfaces, to which clients
// attach sinks (Advise) and from which they detach them (Unadvise).
#include "platform/com/iface/unknown.h"

namespace plat::com {

// Forward declarations, since the connection point and its container each name the other.
struct IConnectionPoint;
struct IConnectionPointContainer;

// One connection as an enumerator reports it: the advised sink and the cookie that Advise returned
// for it.
struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
    static constexpr IID iid = makeGuid("B196B287-BAB4-101A-B69C-00AA00341D07");
    // S_FALSE when fewer than count were returned.
    virtual HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** out) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID iid = makeGuid("B196B285-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = makeGuid("B196B286-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT GetConnectionInterface(IID* out) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** out) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = makeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

} // namespace plat::com
