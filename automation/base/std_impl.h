#pragma once
// The parts every automation object of the server is made of:
//
//  ccComponentBase<D, Class>  the object root with its object lock, error
//      support, class information, the free-threaded marshaller aggregate,
//      the family's marker interface and the companion link;
//  ccVexObjectImpl<D>         IVexObject: computer name, creation of other
//      objects, Tag, and Clone (a deep copy for a persistent class,
//      E_NOINTERFACE for the others);
//  ccChangeEventImpl<D>       (change_events.h) change notifications.
//
// A class D derives from ccComponentBase<D, ...>, ccVexObjectImpl<D>, its
// own duals (through ccDelegateDispatch) and DispatchOnlyImpl<its _Disp>; it
// provides dispatchPart() and lists its table with VEXAUTO_COMMON_ENTRIES(D)
// after its own entries.
#include <type_traits>

#include "automation/base/com_error.h"
#include "automation/base/companion.h"
#include "automation/base/deep_copy.h"
#include "automation/base/delegate_dispatch.h"
#include "automation/base/object_lock.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/ftm_entry.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "vexcore/archive.h"
#include "vexcore/object.h"

namespace vexauto {

using namespace vexcore;

// The module whose lock count the server's objects raise (server/).
plat::com::Module& serverModule();

// Creation of an object by class identifier text ("{...}") or programmatic
// identifier, in-process.
HRESULT createObjectByText(const OLECHAR* text, IUnknown** out);

template <class D, const CoclassDesc& (*Class)()>
class ccComponentBase : public ObjectRoot,
                        public SupportErrorInfoImpl,
                        public ProvideClassInfo2Impl<Class>,
                        public IVexApartmentNeutral,
                        public IVexComInternal {
public:
    static Module& module() { return serverModule(); }

    // The companion (automation/base/companion.h): made on the first
    // GetImpl through the companion runtime (E_FAIL with its message when
    // none is installed), under the object lock.
    HRESULT GetImpl(int32_t* id) override {
        if (!id) return E_POINTER;
        *id = 0;
        return ccGuard({&IVexComInternal::iid, u"GetImpl"}, [&] {
            ccLockGuard g(lock_);
            if (companionId_ == 0) {
                companionId_ = ccCreateCompanion(Class, static_cast<D*>(this)->dispatchPart());
                companionMade_ = true;
            }
            *id = companionId_;
            return S_OK;
        });
    }
    HRESULT SetImpl(int32_t id) override {
        return ccGuard({&IVexComInternal::iid, u"SetImpl"}, [&] {
            ccLockGuard g(lock_);
            if (companionId_ != 0) ccReleaseCompanion(companionId_);
            companionId_ = 0;
            ccEnsureCompanionRuntime();
            companionId_ = id;
            companionMade_ = false;
            return S_OK;
        });
    }
    // The companion's identifier (0: none).
    int32_t companionId() const {
        ccLockGuard g(lock_);
        return companionId_;
    }

    ccObjectLock& objectLock() const { return lock_; }

protected:
    ~ccComponentBase() { ccReleaseCompanion(companionId_); }
    mutable ccObjectLock lock_;
    int32_t companionId_ = 0;
    bool companionMade_ = false;
    AggregatedMarshaler marshaler_;

    template <class, const CoclassDesc& (*)()>
    friend struct ccCommonEntries;
};

// The entries every object answers after its own.
template <class D, const CoclassDesc& (*Class)()>
struct ccCommonEntries {
    using Base = ccComponentBase<D, Class>;
    static constexpr QIEntry marshaler() {
        QIEntry e;
        e.kind = QIEntry::Aggregate;
        e.iid = &IMarshal::iid;
        e.aggregate = [](void* s, REFIID riid, void** out) -> HRESULT {
            D* d = static_cast<D*>(s);
            return static_cast<Base*>(d)->marshaler_.query(d->controllingUnknown(), riid, out);
        };
        return e;
    }
};

#define VEXAUTO_COMMON_ENTRIES(D, Class)                                                          \
    ::plat::com::qiEntry<D, ::plat::com::ISupportErrorInfo>(),                                    \
        ::plat::com::qiEntry<D, ::plat::com::IProvideClassInfo, ::plat::com::IProvideClassInfo2>(), \
        ::plat::com::qiEntry<D, ::plat::com::IProvideClassInfo2>(),                               \
        ::plat::com::qiEntry<D, ::vexcore::IVexApartmentNeutral>(),                               \
        ::plat::com::qiEntry<D, ::vexcore::IVexComInternal>(),                                    \
        ::vexauto::ccCommonEntries<D, Class>::marshaler()

// IVexObject. D may define `void tagChanged()` to fire a change.
template <class D>
class ccVexObjectImpl : public ccDelegateDispatch<D, IVexObject> {
public:
    HRESULT GetLocalComputerName(BSTR* name) override;
    // A persistent class (one answering IVexPersistArchive) copies itself
    // deeply through its archive; the others have no copy.
    HRESULT Clone(IVexObject** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        if constexpr (std::is_base_of_v<IVexPersistArchive, D>) {
            return ccGuard({&IVexObject::iid, u"Clone"}, [&]() -> HRESULT {
                ComPtr<IUnknown> made;
                const HRESULT hr = ccDeepCopy(self().controllingUnknown(), nullptr, made.put());
                if (failed(hr)) throw ccCOMError(hr, 0, {}, {}, {}, true);
                return made->QueryInterface(IVexObject::iid, reinterpret_cast<void**>(copy));
            });
        } else {
            return reportError({&IVexObject::iid, u"Clone"}, E_NOINTERFACE);
        }
    }
    HRESULT CreateObject(BSTR text, IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!text) return reportError({&IVexObject::iid, u"CreateObject"}, E_INVALIDARG);
        HRESULT hr = createObjectByText(text, out);
        if (failed(hr)) return reportError({&IVexObject::iid, u"CreateObject"}, hr);
        return hr;
    }
    HRESULT get_Tag(VARIANT* tag) override {
        if (!tag) return E_POINTER;
        VariantInit(tag);
        ccLockGuard g(self().objectLock());
        return VariantCopy(tag, tag_.get());
    }
    HRESULT put_Tag(VARIANT tag) override { return storeTag(tag, u"put_Tag"); }
    HRESULT putref_Tag(VARIANT tag) override { return storeTag(tag, u"putref_Tag"); }

protected:
    ~ccVexObjectImpl() = default;

private:
    D& self() { return static_cast<D&>(*this); }
    HRESULT storeTag(const VARIANT& tag, const char16_t* method) {
        return ccGuard({&IVexObject::iid, method}, [&]() -> HRESULT {
            ComVariant copy(tag);
            {
                ccLockGuard g(self().objectLock());
                tag_ = std::move(copy);
            }
            if constexpr (requires(D& d) { d.tagChanged(); }) self().tagChanged();
            return S_OK;
        });
    }
    ComVariant tag_;
};

HRESULT localComputerName(BSTR* name);

template <class D>
HRESULT ccVexObjectImpl<D>::GetLocalComputerName(BSTR* name) {
    if (!name) return E_POINTER;
    return localComputerName(name);
}

} // namespace vexauto
