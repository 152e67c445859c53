/*
 * Lets an acquisition module draw images from a pel root pool. The module asks
 * ccNVTypPelPool::getImage for a size and pixel kind; the pool finds a size class, waits for a
 * free root and wraps it in a ccNVTypPoolImage, which the module reads through pelAddress and
 * pelPitch. Both objects keep plain integer counts, add one on each successful query and delete
 * themselves when release brings the count to 0.
 */
#include "acq/fifo/pool_bridge.h"

#include "std/thread/thread.h"

using namespace vexmod;

ccNVTypPoolImage::ccNVTypPoolImage(ccPtrHandle<cc_PelRoot> root) : root_(std::move(root)) {}
ccNVTypPoolImage::~ccNVTypPoolImage() = default;

Status ccNVTypPoolImage::query(void** out, int32_t id) {
    if (out == nullptr) return kModStatusFailed;
    *out = nullptr;
    // Because the object has two interface bases, the static_cast gives the matching base's
    // address; ids 0 and the old id both get the old interface.
    if (id == kIdUnknown || id == kIdPoolImageOld) *out = static_cast<ccIPoolImageOld*>(this);
    else if (id == kIdPoolImage) *out = static_cast<ccIPoolImage*>(this);
    else return kModStatusFailed;
    // Each successful query adds a reference, so the caller owes one release per query.
    ++count_;
    return kModOk;
}

int32_t ccNVTypPoolImage::release() {
    // Returns the count left; at 0 the object has deleted itself and must not be touched again.
    const int32_t left = --count_;
    if (left == 0) delete this;
    return left;
}

Status ccNVTypPoolImage::pelAddress(void** out) {
    if (out == nullptr) return kModStatusFailed;
    *out = root_ ? root_->rawAddress() : nullptr;
    return kModOk;
}

Status ccNVTypPoolImage::pelPitch(int32_t* out) {
    if (out == nullptr) return kModStatusFailed;
    *out = root_ ? root_->pitch() : 0;
    return kModOk;
}

ccNVTypPelPool::ccNVTypPelPool(ccPtrHandle<ccPelRootPool> pool) : pool_(std::move(pool)) {}
ccNVTypPelPool::~ccNVTypPelPool() = default;

Status ccNVTypPelPool::query(void** out, int32_t id) {
    if (out == nullptr) return kModStatusFailed;
    *out = nullptr;
    if (id == kIdUnknown || id == kIdPelPool) *out = static_cast<ccIPelPool*>(this);
    else if (id == kIdPelPoolThreads) *out = static_cast<ccIPelPoolThreads*>(this);
    else return kModStatusFailed;
    ++count_;
    return kModOk;
}

int32_t ccNVTypPelPool::release() {
    const int32_t left = --count_;
    if (left == 0) delete this;
    return left;
}

Status ccNVTypPelPool::hintA(int32_t* out) {
    if (out == nullptr) return kModStatusFailed;
    *out = pool_->hintA() ? 1 : 0;
    return kModOk;
}

Status ccNVTypPelPool::hintB(int32_t* out) {
    if (out == nullptr) return kModStatusFailed;
    *out = pool_->hintB() ? 1 : 0;
    return kModOk;
}

Status ccNVTypPelPool::getImage(ccIUnknown** out, int32_t width, int32_t height, int32_t kind, OsHandle semaphore,
                                double timeoutSeconds, const volatile uint8_t* cancel) {
    if (out == nullptr) return kModStatusFailed;
    *out = nullptr;
    // A non-positive size is a successful request with no image: status 0 and a null out, just
    // like a timeout.
    if (width <= 0 || height <= 0) return kModOk;
    // Called on the module's threads: nothing may be thrown back to them. A
    // semaphore that cannot be duplicated, a stop request or no memory is a
    // failed request (out stays null).
    try {
        // Example: kind 8 asks for RGB16 pels and kind 1 for RGB32; kind 2, kind 0 or any other
        // kind asks for a byte root.
        const std::type_info& type = kind == 8 ? typeid(ccPackedRGB16Pel)
                                     : kind == 1 ? typeid(ccPackedRGB32Pel)
                                                 : typeid(unsigned char);
        // The size class is chosen from width, height and pel type together.
        const int32_t sizeClass = pool_->findSizeClass(width, height, type);
        ccTimeout timeout(timeoutSeconds);
        // The semaphore is duplicated (and the duplicate closed on return)
        // only when the request has to sleep.
        cc_PelRoot* root = pool_->waitForRoot(sizeClass, static_cast<plat::Handle>(semaphore), timeout, cancel);
        // When waitForRoot returns no root, the result is status 0 with a null out.
        if (root == nullptr) return kModOk;
        // The handle takes the root before the image is allocated, so the root is not left unowned
        // if that allocation throws.
        ccPtrHandle<cc_PelRoot> held(root);
        auto* image = new ccNVTypPoolImage(std::move(held));
        // The count goes from 0 to 1; this one reference is the module's to release, given through
        // the same interface that query returns for id 0.
        image->addRef();
        *out = static_cast<ccIPoolImageOld*>(image);
        return kModOk;
    } catch (...) {
        *out = nullptr;
        return kModStatusFailed;
    }
}

Status ccNVTypPelPool::threadExit() {
    cfThreadExit();
    return kModOk;
}
