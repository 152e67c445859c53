#pragma once
// ClassFactory<T>: the standard class object of a class T. CreateInstance
// makes the plain form, or with an outer object the aggregatable form (when
// T::aggregatable is not false); LockServer raises or lowers the lock count
// of T's module. Class objects themselves do not hold the module lock.
#include "platform/com/obj/com_object.h"

namespace plat::com {

template <class T>
class ClassFactory : public ObjectRoot, public IClassFactory {
public:
    VEXCOM_INTERFACES(qiEntry<ClassFactory, IClassFactory>())

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) {
            if constexpr (requires { T::aggregatable; }) {
                if (!T::aggregatable) return CLASS_E_NOAGGREGATION;
            }
            if (riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
            return ComAggObject<T>::createInstance(outer, reinterpret_cast<IUnknown**>(out));
        }
        return ComObject<T>::createInstance(riid, out);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            moduleOf<T>().lock();
        else
            moduleOf<T>().unlock();
        return S_OK;
    }

    // For a module's class table: makes the class object of T.
    static HRESULT createClassObject(REFIID riid, void** out) {
        return ComCachedObject<ClassFactory>::createInstance(riid, out);
    }
};

} // namespace plat::com
