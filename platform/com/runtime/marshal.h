#pragma once
// Handing interface pointers to other threads. Every pointer is usable from
// every thread of the process (there are no proxies), so marshalling keeps
// a counted pointer under a token and unmarshalling gives it back:
//  - the free-threaded marshaller, an aggregatable object whose IMarshal
//    reports CLSID_FreeThreadedMarshaler for the in-process context;
//  - inter-thread marshalling through a memory stream holding the token;
//  - the process's Global Interface Table, handing out cookies.
#include "platform/com/iface/marshal.h"

namespace plat::com {

// The inner (non-delegating) IUnknown of a new free-threaded marshaller;
// its IMarshal counts and answers through outer (itself when outer is null).
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** inner);

// Keeps a counted pointer p (queried for riid: E_NOINTERFACE when p does not
// answer it) and writes its token into a new memory stream. The token lives
// as long as the stream (and its clones): a stream released without being
// unmarshalled releases the kept pointer.
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* p, IStream** stream);
// Reads the token, answers riid on the kept pointer and releases both the
// kept pointer and the stream (also on failure). E_INVALIDARG when the
// stream holds no live token.
HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID riid, void** out);
// Reads the token at the stream's position and releases its kept pointer
// without unmarshalling it (for a hand-over that will not happen); the
// stream itself stays the caller's. E_INVALIDARG when the stream holds no
// live token there.
HRESULT CoReleaseMarshalData(IStream* stream);

// The process's Global Interface Table (one object for the process; also
// made by CoCreateInstance of CLSID_StdGlobalInterfaceTable).
//  Register: counts the pointer, records the interface, gives a unique
//            nonzero cookie (E_INVALIDARG for a null pointer).
//  Get:      answers riid on the registered pointer.
//  Revoke:   releases it. Unknown cookies give E_INVALIDARG.
HRESULT getGlobalInterfaceTable(IGlobalInterfaceTable** out);

namespace testing {
// The next registration in the Global Interface Table fails (E_OUTOFMEMORY,
// cookie 0), so callers' handling of that can be tested.
void failNextGitRegistration();
// The next CoCreateFreeThreadedMarshaler fails with E_OUTOFMEMORY.
void failNextFreeThreadedMarshaler();
} // namespace testing

// The class objects of the runtime's own classes (the Global Interface
// Table), for activation; CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT getRuntimeClassObject(REFCLSID clsid, REFIID riid, void** out);

} // namespace plat::com
