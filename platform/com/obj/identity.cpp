/*
 * Decides object identity by querying both pointers for IUnknown and comparing results; two nulls
 * match, one null never does.
 */
#include "platform/com/obj/com_ptr.h"

namespace plat::com {

bool isSameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    ComPtr<IUnknown> ua, ub;
    // A failed query counts as a different object rather than an error.
    if (failed(a->QueryInterface(IID_IUnknown, ua.putVoid()))) return false;
    if (failed(b->QueryInterface(IID_IUnknown, ub.putVoid()))) return false;
    return ua.get() == ub.get();
}

} // namespace plat::com
