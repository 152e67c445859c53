/*
 * Sends IPersistStream work to the core persistence service, which is created anew on each call. A
 * save is measured by running it into a stream that discards bytes and only totals them. The size
 * is exactly what one save writes, at the cost of performing a full save.
 */
#include "automation/base/persist_stream.h"

#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "vexcore/persistence.h"

namespace vexauto {

using namespace plat::com;

namespace {

// A stream that keeps nothing: it adds up what is written and fails every
// other operation.
class ccCountingStream : public ObjectRoot, public IStream {
public:
    VEXCOM_INTERFACES(qiEntry<ccCountingStream, IStream>(), qiEntry<ccCountingStream, ISequentialStream, IStream>())

    uint64_t count() const { return count_; }
    HRESULT Read(void*, ULONG, ULONG*) override { return E_FAIL; }
    // Every write is accepted in full, so the service never sees a short write and the total only
    // grows.
    HRESULT Write(const void*, ULONG cb, ULONG* written) override {
        count_ += cb;
        if (written) *written = cb;
        return S_OK;
    }
    HRESULT Seek(int64_t, DWORD, uint64_t*) override { return E_FAIL; }
    HRESULT SetSize(uint64_t) override { return E_FAIL; }
    HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_FAIL; }
    HRESULT Commit(DWORD) override { return E_FAIL; }
    HRESULT Revert() override { return E_FAIL; }
    HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return E_FAIL; }
    HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return E_FAIL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_FAIL; }
    HRESULT Clone(IStream**) override { return E_FAIL; }

private:
    uint64_t count_ = 0;
};

} // namespace

HRESULT ccPersistThroughService(IUnknown* object, IStream* stream, bool save) {
    if (!stream) return E_POINTER;
    ComPtr<vexcore::IVexPersistenceService> service;
    // A failed creation and a null service both come back as E_FAIL; the creation's own code is
    // not passed on.
    if (failed(CoCreateInstance(vexcore::CLSID_VexPersistenceService, nullptr, CLSCTX_INPROC_SERVER,
                                vexcore::IVexPersistenceService::iid, service.putVoid())) ||
        !service)
        return E_FAIL;
    return save ? service->Save(object, stream, vexcore::persistFlags::Load)
                : service->Load(object, stream, vexcore::persistFlags::Load);
}

// size is zeroed before anything else, so any failure reports 0 bytes.
HRESULT ccPersistSizeMax(IUnknown* object, uint64_t* size) {
    *size = 0;
    ComObject<ccCountingStream>* counter = nullptr;
    HRESULT hr = ComObject<ccCountingStream>::create(&counter);
    if (failed(hr)) return hr;
    // The holder takes over the reference that create handed out, so the counter is released on
    // every return while the raw counter pointer stays usable until then.
    auto holder = ComPtr<IStream>::adopt(static_cast<IStream*>(counter));
    hr = ccPersistThroughService(object, holder.get(), true);
    if (succeeded(hr)) *size = counter->count();
    return hr;
}

} // namespace vexauto
