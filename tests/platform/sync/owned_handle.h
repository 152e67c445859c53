#pragma once
// Test helper: closes a handle of the platform table at scope end.
#include "platform/sync/handle.h"

namespace vextest {

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(plat::Handle h) : h_(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    plat::Handle get() const { return h_; }
    operator plat::Handle() const { return h_; }
    void reset(plat::Handle h = plat::noHandle) {
        if (h_ != plat::noHandle) plat::closeHandle(h_);
        h_ = h;
    }
    plat::Handle release() {
        plat::Handle h = h_;
        h_ = plat::noHandle;
        return h;
    }

private:
    plat::Handle h_ = plat::noHandle;
};

} // namespace vextest
