#pragma once
// The objects through which an acquisition module reaches a pel root pool:
// ccNVTypPelPool (the pool: getImage, threadExit) and ccNVTypPoolImage (one
// root the module took). Their reference counts are plain integers: the
// module serialises addRef and release on each object. Each deletes itself
// when its count reaches 0.
#include "acq/module/module_interface.h"
#include "std/pelbuf/pel_root_pool.h"

class ccNVTypPoolImage final : public vexmod::ccIPoolImageOld, public vexmod::ccIPoolImage {
public:
    // Holds the root (a handle: buffers over the same root keep it too);
    // when the image goes the root follows the release rule (back to its
    // pool). Starts with a count of 0.
    explicit ccNVTypPoolImage(ccPtrHandle<cc_PelRoot> root);

    vexmod::Status query(void** out, int32_t id) override;
    int32_t addRef() override { return ++count_; }
    int32_t release() override;
    vexmod::Status pelAddress(void** out) override;
    vexmod::Status pelPitch(int32_t* out) override;

private:
    ~ccNVTypPoolImage();
    ccPtrHandle<cc_PelRoot> root_;
    int32_t count_ = 0;
};

class ccNVTypPelPool final : public vexmod::ccIPelPool, public vexmod::ccIPelPoolThreads {
public:
    // Starts with a count of 0.
    explicit ccNVTypPelPool(ccPtrHandle<ccPelRootPool> pool);

    vexmod::Status query(void** out, int32_t id) override;
    int32_t addRef() override { return ++count_; }
    int32_t release() override;
    vexmod::Status hintA(int32_t* out) override;
    vexmod::Status hintB(int32_t* out) override;
    // Kind 8: packed RGB16 pels, 1: packed RGB32, any other: bytes. Waits
    // first come first served (up to the timeout, or until *cancel is set)
    // and gives a pool image with one reference, or null. Status 0 either
    // way; requests of width or height 0 or less get null at once.
    vexmod::Status getImage(vexmod::ccIUnknown** out, int32_t width, int32_t height, int32_t kind,
                            vexmod::OsHandle semaphore, double timeoutSeconds,
                            const volatile uint8_t* cancel) override;
    vexmod::Status threadExit() override;

    const ccPtrHandle<ccPelRootPool>& pool() const noexcept { return pool_; }

private:
    ~ccNVTypPelPool();
    ccPtrHandle<ccPelRootPool> pool_;
    int32_t count_ = 0;
};
