/*
 * Keeps each thread's apartment kind and initialisation count in thread-local state, so calls on
 * one thread never affect another.
 */
#include "platform/com/activation/apartment.h"

namespace plat::com {

namespace {

struct ApartmentState {
    ApartmentKind kind = ApartmentKind::None;
    ULONG count = 0;
};
thread_local ApartmentState t_apartment;

} // namespace

HRESULT CoInitializeEx(void*, DWORD model) {
    ApartmentKind want =
        (model & COINIT_APARTMENTTHREADED) ? ApartmentKind::SingleThreaded : ApartmentKind::MultiThreaded;
    ApartmentState& s = t_apartment;
    if (s.count == 0) {
        s.kind = want;
        s.count = 1;
        return S_OK;
    }
    // A call of the other kind leaves the count unchanged, so it needs no matching CoUninitialize.
    if (s.kind != want) return RPC_E_CHANGED_MODE;
    ++s.count;
    return S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    ApartmentState& s = t_apartment;
    if (s.count == 0) return;
    if (--s.count == 0) s.kind = ApartmentKind::None;
}

ApartmentKind currentApartment() { return t_apartment.kind; }

} // namespace plat::com
