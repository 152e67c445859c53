// The bridge through which an acquisition module reaches a pel root pool:
// pool images in the module's kinds, reference counts, and the module's
// semaphore duplicated only when a request has to sleep.
#include <gtest/gtest.h>

#include <cstdint>

#include "acq/fifo/pool_bridge.h"
#include "platform/sync/objects.h"
#include "std/pelbuf/pel_root_pool.h"

namespace {

using Pool = ccPtrHandle<ccBasicPelRootPool>;

// Sets the process's spin time for one test and puts the old one back.
class SpinTime {
public:
    explicit SpinTime(int64_t ns) : old_(ccPelRootPool::spinNanoseconds()) { ccPelRootPool::setSpinNanoseconds(ns); }
    ~SpinTime() { ccPelRootPool::setSpinNanoseconds(old_); }

private:
    int64_t old_;
};

TEST(PelRootPoolBridge, GetImageServesBytesForKindTwoAndPitchEqualsWidth) {
    Pool pool(new ccBasicPelRootPool(4096, 8));
    auto* bridge = new ccNVTypPelPool(ccPtrHandle<ccPelRootPool>(pool));
    bridge->addRef();
    void* face = nullptr;
    ASSERT_EQ(bridge->query(&face, vexmod::kIdPelPool), 0);
    auto* v0 = static_cast<vexmod::ccIPelPool*>(face);
    ASSERT_EQ(bridge->query(&face, 77), vexmod::kModStatusFailed);
    EXPECT_EQ(face, nullptr);
    plat::Created sem = plat::createSemaphore(0, 10);
    volatile uint8_t cancel = 0;
    vexmod::ccIUnknown* image = nullptr;
    ASSERT_EQ(v0->getImage(&image, 30, 20, 2, sem.handle, 1.0, &cancel), 0);
    ASSERT_NE(image, nullptr);
    void* v1face = nullptr;
    ASSERT_EQ(image->query(&v1face, vexmod::kIdPoolImage), 0);
    auto* v1 = static_cast<vexmod::ccIPoolImage*>(v1face);
    int32_t pitch = 0;
    void* address = nullptr;
    v1->pelPitch(&pitch);
    v1->pelAddress(&address);
    EXPECT_EQ(pitch, 30);
    EXPECT_NE(address, nullptr);
    v1->release();
    EXPECT_EQ(pool->cachedRoots(), 0);
    image->release(); // the last reference: the root goes back to the pool
    EXPECT_EQ(pool->cachedRoots(), 1);
    EXPECT_EQ(v0->getImage(&image, 0, 20, 0, sem.handle, 1.0, &cancel), 0);
    EXPECT_EQ(image, nullptr) << "zero-sized requests are refused";
    v0->release();
    bridge->release();
    plat::closeHandle(sem.handle);
}

// getImage with a root to hand out makes no duplicate of the module's
// semaphore, so even a handle that is not open serves; a request that has
// to sleep needs a valid one (ccSemaphore::CreateFailed, and it leaves the
// queue).
TEST(PelRootPoolBridge, TheModulesSemaphoreIsDuplicatedOnlyToSleep) {
    SpinTime noSpin(0);
    Pool pool(new ccBasicPelRootPool(100, 8));
    auto* bridge = new ccNVTypPelPool(ccPtrHandle<ccPelRootPool>(pool));
    bridge->addRef();
    volatile uint8_t cancel = 0;
    const vexmod::OsHandle closed = 0x7FFFFFF0;
    vexmod::ccIUnknown* image = nullptr;
    ASSERT_EQ(bridge->getImage(&image, 100, 1, 0, closed, 1.0, &cancel), 0);
    ASSERT_NE(image, nullptr);
    vexmod::ccIUnknown* second = nullptr;
    // A semaphore that cannot be duplicated fails the request; nothing is
    // thrown back into the module's thread.
    vexmod::Status status = 0;
    EXPECT_NO_THROW(status = bridge->getImage(&second, 100, 1, 0, closed, 1.0, &cancel));
    EXPECT_NE(status, 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(pool->waiters(), 0);
    image->release();
    EXPECT_EQ(pool->cachedRoots(), 1);
    bridge->release();
}

} // namespace
