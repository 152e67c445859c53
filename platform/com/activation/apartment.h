#pragma once
// Apartments. Every interface pointer is usable from every thread of the
// process, so a thread's apartment kind only tells the wait function
// whether to pump messages. CoInitializeEx records the kind with a count:
// the first call sets it (S_OK), a further call of the same kind counts up
// (S_FALSE), a call of the other kind is refused (RPC_E_CHANGED_MODE).
// Nothing else requires initialisation.
#include "platform/com/base/types.h"

namespace plat::com {

enum class ApartmentKind : uint8_t { None, SingleThreaded, MultiThreaded };

// model: COINIT_APARTMENTTHREADED (single-threaded) or COINIT_MULTITHREADED;
// other option bits are ignored.
HRESULT CoInitializeEx(void* reserved, DWORD model);
HRESULT CoInitialize(void* reserved);
// Counts down; the kind is forgotten when the count reaches 0. Harmless
// on a thread that is not initialised.
void CoUninitialize();

ApartmentKind currentApartment();
inline bool inSingleThreadedApartment() { return currentApartment() == ApartmentKind::SingleThreaded; }

} // namespace plat::com
