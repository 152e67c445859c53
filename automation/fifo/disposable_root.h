#pragma once
// ccDisposablePelRoot: what keeps an acquired pel root alive under an image
// object of the core library. Its one member, Dispose, lets the root go at
// once (back to the acquisition pool); the last release does the same. The
// pixel memory of the image holds it; the image never copies the pels.
#include <mutex>

#include "automation/base/std_impl.h"
#include "std/handle/ptr_handle.h"
#include "std/pelbuf/pel_root.h"
#include "vexcore/image.h"

namespace vexauto {

class ccDisposablePelRoot : public ObjectRoot, public DispatchImpl<IVexDisposable>, public IVexApartmentNeutral {
public:
    VEXCOM_INTERFACES(qiEntry<ccDisposablePelRoot, IVexDisposable>(),
                      qiEntry<ccDisposablePelRoot, IDispatch, IVexDisposable>(),
                      qiEntry<ccDisposablePelRoot, IVexApartmentNeutral>())
    static Module& module() { return serverModule(); }

    void hold(ccPtrHandle<cc_PelRoot> root) { root_ = std::move(root); }
    bool holding() const {
        std::lock_guard g(m_);
        return !root_.isNull();
    }
    HRESULT Dispose() override {
        ccPtrHandle<cc_PelRoot> gone;
        {
            std::lock_guard g(m_);
            gone = std::move(root_);
            root_ = ccPtrHandle<cc_PelRoot>();
        }
        return S_OK; // the root goes when `gone` does, outside the lock
    }

private:
    mutable std::mutex m_;
    ccPtrHandle<cc_PelRoot> root_;
};

// The 16-bit and planar images hold their roots the same way.
using ccDisposablePel16Root = ccDisposablePelRoot;
using ccDisposablePlanarRoot = ccDisposablePelRoot;

} // namespace vexauto
