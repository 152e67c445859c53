/*
 * Keeps one error object per thread. CreateErrorInfo makes a ComCachedObject<ErrorObject>, so
 * error objects do not hold the module lock. reportError fills that object through
 * ICreateErrorInfo, and SetErrorInfo stores its IErrorInfo in the thread_local slot. GetErrorInfo
 * then hands that reference to the caller and empties the slot. Each field accessor takes the
 * object's mutex, so a reader on one thread never sees half of a value that another thread is
 * writing.
 */
#include "platform/com/error/error_info.h"

#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"

#include <mutex>

namespace plat::com {

namespace {

// The error object: five fields, written through ICreateErrorInfo and read
// through IErrorInfo. Any thread may use it; a small lock guards the fields.
class ErrorObject : public ObjectRoot, public IErrorInfo, public ICreateErrorInfo {
public:
    // One object answers both interfaces, so the write side can be queried for the read side, as
    // reportError does.
    VEXCOM_INTERFACES(qiEntry<ErrorObject, IErrorInfo>(), qiEntry<ErrorObject, ICreateErrorInfo>())

    HRESULT GetGUID(GUID* out) override {
        if (!out) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        *out = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return get(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return get(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return get(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* out) override {
        if (!out) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        *out = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID g) override {
        std::lock_guard<std::mutex> l(m_);
        guid_ = g;
        return S_OK;
    }
    HRESULT SetSource(const OLECHAR* s) override { return set(source_, s); }
    HRESULT SetDescription(const OLECHAR* s) override { return set(description_, s); }
    HRESULT SetHelpFile(const OLECHAR* s) override { return set(helpFile_, s); }
    HRESULT SetHelpContext(DWORD c) override {
        std::lock_guard<std::mutex> g(m_);
        helpContext_ = c;
        return S_OK;
    }

private:
    HRESULT get(const ComBstr& field, BSTR* out) {
        if (!out) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        // The copy is made under the lock, so a concurrent set cannot replace the field while it
        // is being read.
        return field.copyTo(out);
    }
    HRESULT set(ComBstr& field, const OLECHAR* s) {
        ComBstr v(s);
        // The copy is made before the lock is taken. A null s stores a null string, which clears
        // the field. A non-null s whose copy is still null returns E_OUTOFMEMORY and leaves the
        // field unchanged.
        if (s && v.isNull()) return E_OUTOFMEMORY;
        std::lock_guard<std::mutex> g(m_);
        field = std::move(v);
        return S_OK;
    }

    std::mutex m_;
    GUID guid_{};
    ComBstr source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// The thread's slot; its destructor releases the object at thread exit.
struct ErrorSlot {
    ComPtr<IErrorInfo> current;
};
// Each thread has its own slot, so one thread's error never replaces another's.
thread_local ErrorSlot t_slot;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    return ComCachedObject<ErrorObject>::createInstance(ICreateErrorInfo::iid, reinterpret_cast<void**>(out));
}

HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
    ComPtr<IErrorInfo> next(info);
    // The old object is released after the slot is updated, so its
    // destruction cannot see a half-changed slot.
    ComPtr<IErrorInfo> old = std::move(t_slot.current);
    t_slot.current = std::move(next);
    return S_OK;
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    *out = t_slot.current.detach();
    return *out ? S_OK : S_FALSE;
}

HRESULT reportError(HRESULT hr, REFIID iid, const OLECHAR* source, const OLECHAR* description,
                    DWORD helpContext, const OLECHAR* helpFile) {
    ComPtr<ICreateErrorInfo> create;
    // When no error object can be made, hr is still returned and the thread's current error stays
    // as it was.
    if (failed(CreateErrorInfo(create.put()))) return hr;
    // The setters' results are ignored; a field whose copy fails keeps its initial empty value.
    create->SetGUID(iid);
    create->SetSource(source);
    create->SetDescription(description);
    create->SetHelpContext(helpContext);
    create->SetHelpFile(helpFile);
    ComPtr<IErrorInfo> info = create.as<IErrorInfo>();
    SetErrorInfo(0, info.get());
    return hr;
}

} // namespace plat::com
