/*
 * Defines the runtime's scalar aliases, its HRESULT success test and its named result codes. It
 * also defines constants for locales, dispatch, activation, marshalling and class information.
 * Every result code is built from its hex pattern through hr, and each error value has its top bit
 * set. Success and failure are decided purely by sign through succeeded and failed.
 */
#pragma once
// Base scalar types and result codes of the component runtime. Layouts are
// our own: nothing exchanges these types in binary form with another platform.
#include <cstdint>

namespace plat::com {

using HRESULT = int32_t;
using SCODE = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using WORD = uint16_t;
using UINT = uint32_t;
using DISPID = int32_t;
using MEMBERID = int32_t;
using LCID = uint32_t;
using LANGID = uint16_t;
using VARTYPE = uint16_t;
using OLECHAR = char16_t;

// A success is any non-negative result (S_FALSE included).
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
// This is the exact complement of succeeded. For example, 0x80004005 read as int32 is negative, so
// it fails.
constexpr bool failed(HRESULT hr) { return hr < 0; }

// The cast keeps the bit pattern, turning unsigned hex literals above 0x7FFFFFFF into negative
// HRESULTs.
constexpr HRESULT hr(uint32_t v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
// S_FALSE is a success that callers can tell apart from S_OK.
inline constexpr HRESULT S_FALSE = 1;

// Every code from here on has its top bit set, so failed() is true for all of them.
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
inline constexpr HRESULT E_POINTER = hr(0x80004003);
inline constexpr HRESULT E_FAIL = hr(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = hr(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hr(0x8002000F);

inline constexpr HRESULT TYPE_E_REGISTRYACCESS = hr(0x8002801C);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hr(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hr(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = hr(0x80029C4A);

inline constexpr HRESULT RPC_E_CHANGED_MODE = hr(0x80010106);
inline constexpr HRESULT RPC_S_CALLPENDING = hr(0x80010115);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = hr(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = hr(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hr(0x80040202);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hr(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x8004015F);
inline constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);
inline constexpr HRESULT CO_E_BAD_PATH = hr(0x80080004);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = hr(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = hr(0x80030002);
inline constexpr HRESULT STG_E_ACCESSDENIED = hr(0x80030005);
inline constexpr HRESULT STG_E_WRITEFAULT = hr(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = hr(0x8003001E);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = hr(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = hr(0x80030070);
inline constexpr HRESULT STG_E_INVALIDHEADER = hr(0x800300FB);

// A Win32 status code as a result code (0 stays success).
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t e) {
    // Zero, and values whose top bit is already set, pass through unchanged. A positive code keeps
    // its low 16 bits under 0x80070000; for example, 5 becomes 0x80070005, equal to
    // E_ACCESSDENIED, and 0x57 becomes E_INVALIDARG.
    return (static_cast<int32_t>(e) <= 0) ? static_cast<HRESULT>(e)
                                          : static_cast<HRESULT>((e & 0xFFFFu) | 0x80070000u);
}

// Locales.
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Dispatch.
inline constexpr DISPID DISPID_VALUE = 0;
// These reserved identifiers are zero or negative.
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
// The kinds are distinct bits, 1, 2, 4 and 8, so they can be ORed together.
inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 8;

// Activation contexts and apartment models.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 4;
// Its bits include each of the three contexts above (1, 2, 4) plus 0x10.
inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr DWORD COINIT_MULTITHREADED = 0;
// The two models differ in value, so they can be compared directly.
inline constexpr DWORD COINIT_APARTMENTTHREADED = 2;

// Marshalling contexts and flags.
inline constexpr DWORD MSHCTX_INPROC = 3;
// The normal flags are the zero value.
inline constexpr DWORD MSHLFLAGS_NORMAL = 0;

// Class information kinds.
inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

} // namespace plat::com
