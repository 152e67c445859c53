/*
 * Builds, frees and archives pel roots. allocate() takes a block from the large-block cache,
 * aligns the first pel inside it and records the sides; releaseStorage() gives the block back.
 * Archiving writes a shared header through archiveHeader, then each typed root writes its rows of
 * pels. On loading, the sizes are checked against the data left and against storedRootFits before
 * any storage is made. A three-plane root keeps three 8-bit plane roots of equal sides and points
 * its own pels at the first one. ccDisposeRep returns a root to its pool when it has one and
 * deletes it otherwise.
 */
#include "std/pelbuf/pel_root.h"

#include <cstring>
#include <numeric>
#include <vector>

#include "std/except/errors.h"
#include "std/except/status.h"
#include "std/persist/archive.h"
#include "std/pelbuf/pel_block_cache.h"
#include "std/pelbuf/pel_root_pool.h"

namespace {
// Kernel statuses of a failed allocation.
constexpr int32_t kStatusOutOfMemory = static_cast<int32_t>(0x80000023u);
// These are passed to cfCheckStatus when a size cannot be allocated.
constexpr int32_t kStatusBadSize = static_cast<int32_t>(0x80000022u);
// Blocks of this many bytes or more are refused by allocate().
constexpr int64_t kMaxBlock = int64_t{1} << 31;

// Pels per row: width rounded up so that rows of pelSize-byte pels keep the
// alignment (whole multiples of m = a / gcd(s, a) pels). Never overflows for
// 32-bit sides.
int64_t roundedPitch(int32_t width, size_t pelSize, int32_t alignment) {
    // Example: 2-byte pels with alignment 8 give gcd 2 and m = 4, so width 10 rounds to 12 pels,
    // 24 bytes, a multiple of 8.
    const int64_t m = alignment / std::gcd(static_cast<int64_t>(pelSize), static_cast<int64_t>(alignment));
    return (static_cast<int64_t>(width) + m - 1) / m * m;
}

// Whether a stored root of these sides may be made on reading: allocate()
// can make its block (below kMaxBlock), and the row padding its alignment
// asks for stays within the pels it stores plus kMaxStoredPadding. A few
// bytes of archive cannot make the reader take and clear gigabytes.
constexpr int64_t kMaxStoredPadding = int64_t{16} << 20;

// Example: a 1 x 1 byte root with alignment 2^30 asks for a block just under 2^31 bytes for one
// pel; the padding is far above 1 + kMaxStoredPadding, so it is refused.
bool storedRootFits(int32_t width, int32_t height, size_t pelSize, int32_t alignment) {
    // Empty or negative sides need no block here; the header check has already refused negative
    // ones on loading.
    if (width <= 0 || height <= 0) return true;
    const int64_t rowBytes = roundedPitch(width, pelSize, alignment) * static_cast<int64_t>(pelSize);
    if (rowBytes >= kMaxBlock) return false;
    // The extra alignment - 1 bytes match what allocate() adds so the first pel can be aligned.
    const int64_t block = static_cast<int64_t>(height) * rowBytes + alignment - 1;
    const int64_t pels = static_cast<int64_t>(height) * width * static_cast<int64_t>(pelSize);
    return block < kMaxBlock && block - pels <= pels + kMaxStoredPadding;
}
} // namespace

// --- cc_PelRoot -----------------------------------------------------------------

cc_PelRoot::~cc_PelRoot() { releaseStorage(); }

void cc_PelRoot::validate() const {
    if (isEmpty()) return;
    // An empty root passes unchecked; otherwise rows must be at least as long as the width.
    if (width_ <= 0 || height_ <= 0 || pitch_ < width_ || alignment_ < 1) throw ccInvariantFailure();
}

void cc_PelRoot::resetBeforeLoad() {
    releaseStorage();
    width_ = pitch_ = height_ = 0;
    alignment_ = 1;
}

int32_t cc_PelRoot::alignedPitch(int32_t width, size_t pelSize, int32_t alignment) {
    if (alignment < 1) throw ccInvariantFailure();
    const int64_t pitch = roundedPitch(width, pelSize, alignment);
    // A pitch past 32 bits is reported as an out-of-memory status, not an invariant failure.
    if (pitch > INT32_MAX) cfCheckStatus(kStatusOutOfMemory);
    return static_cast<int32_t>(pitch);
}

void cc_PelRoot::allocate(int32_t width, int32_t height, int32_t alignment, bool zero) {
    if (alignment < 1) throw ccInvariantFailure();
    // Zero by zero is the empty root and takes no block; one zero side with the other nonzero
    // still goes on and allocates.
    if (width == 0 && height == 0) return; // an empty root
    // A negative width is computed as 0 here so the pitch is defined; the next check then reports
    // the bad size.
    const int32_t pitch = alignedPitch(width < 0 ? 0 : width, pelSize_, alignment);
    // Sums in 64 bits; the alignment - 1 extra bytes leave room to move the first pel onto an
    // aligned address.
    const int64_t size = static_cast<int64_t>(height) * pitch * static_cast<int64_t>(pelSize_) + alignment - 1;
    if (width < 0 || height < 0 || size < 0) cfCheckStatus(kStatusBadSize);
    if (size >= kMaxBlock) cfCheckStatus(kStatusOutOfMemory);
    // The cache may return a block larger than asked; its real capacity goes to ownedBytes_ so
    // give() gets it back.
    owned_ = ccPelBlockCache::take(static_cast<size_t>(size), ownedBytes_);
    const auto base = reinterpret_cast<uintptr_t>(owned_);
    const uintptr_t a = static_cast<uintptr_t>(alignment);
    // Rounds the address up: a block at 1003 with alignment 16 puts the first pel at 1008, 5 bytes
    // in.
    pels_ = owned_ + ((base + a - 1) / a * a - base);
    width_ = width;
    height_ = height;
    pitch_ = pitch;
    alignment_ = alignment;
    // Only the rows are cleared, not the bytes before the aligned start or after the last row.
    if (zero) std::memset(pels_, 0, static_cast<size_t>(height) * static_cast<size_t>(pitch) * pelSize_);
    validate();
}

void cc_PelRoot::attachExternal(int32_t width, int32_t height, int32_t pitch, void* address, int32_t alignment) {
    width_ = width;
    height_ = height;
    pitch_ = pitch;
    alignment_ = alignment;
    pels_ = address;
    // The root does not own this memory; releaseStorage() only forgets the address.
    validate();
}

void cc_PelRoot::attachPackage(cc_PelPackage* package) {
    // The old package is dropped first; a null package leaves the root without one and its sides
    // unchanged.
    package_.reset(package);
    if (!package_) return;
    attachExternal(package_->width(), package_->height(), package_->pitch(), package_->address(),
                   package_->alignment());
}

void cc_PelRoot::releaseStorage() noexcept {
    // The cache ignores a null block, so a root with outside storage only clears its fields.
    ccPelBlockCache::give(owned_, ownedBytes_);
    owned_ = nullptr;
    ownedBytes_ = 0;
    pels_ = nullptr;
    package_.reset();
}

void cc_PelRoot::archiveHeader(ccArchive& ar) {
    // A level that returns false means this part was already handled, and nothing is read or
    // written.
    ccArchiveLevel level(ar, *this, typeid(cc_PelRoot));
    if (!level) return;
    ccPersistent::archive(ar);
    // Copies are archived so that saving does not touch the fields and loading changes them only
    // after the checks.
    int32_t width = width_, height = height_, alignment = alignment_;
    ar.archive(width).archive(height).archive(alignment);
    if (ar.isLoading()) {
        // A root is either empty or has both sides.
        if (width < 0 || height < 0 || alignment < 1 || (width == 0) != (height == 0))
            throw ccArchiveDefs::BadContent(__FILE__, __LINE__);
        width_ = width;
        height_ = height;
        alignment_ = alignment;
    }
}

void cc_PelRoot::archive(ccArchive& ar) {
    archiveHeader(ar);
    // A plain cc_PelRoot carries no pels, so a loaded one with sides is bad content; the sides are
    // cleared first so the root is not left claiming pels it lacks.
    if (ar.isLoading() && (width_ != 0 || height_ != 0)) {
        width_ = height_ = 0;
        throw ccArchiveDefs::BadContent(__FILE__, __LINE__);
    }
}

void ccDisposeRep(const cc_PelRoot* root) {
    auto* r = const_cast<cc_PelRoot*>(root);
    // A pooled root is handed back for reuse, not destroyed.
    if (ccPelRootPool* pool = r->pool()) pool->returnRoot(r);
    else delete r;
}

// --- ccPelRoot<T> ------------------------------------------------------------------

namespace {

// The primitive each pel type is archived as.
template <class T>
struct ArchivedAs {
    using type = T;
};
// Packed pels are archived through an integer type so archiveArray gets a primitive element type.
template <>
struct ArchivedAs<ccPackedRGB16Pel> {
    using type = uint16_t;
};
template <>
struct ArchivedAs<ccPackedRGB32Pel> {
    using type = uint32_t;
};
template <>
struct ArchivedAs<signed char> {
    using type = int8_t;
};

} // namespace

template <class T>
void ccPelRoot<T>::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccPelRoot<T>));
    if (!level) return;
    archiveHeader(ar);
    int32_t flags = 0;
    // Saving always writes a flag word of 0; only loading may see other bits.
    ar.archive(flags);
    using P = typename ArchivedAs<T>::type;
    if (ar.isLoading()) {
        // Values announced by the flag word are read and ignored.
        for (int32_t bit : {2, 4}) {
            if (flags & bit) {
                P ignored{};
                ar.archive(ignored);
            }
        }
        const int32_t w = width(), h = height(), a = alignment();
        // The header has refused negative sides, so this product of the stored sides is the pel
        // data the archive must still hold before any storage is made.
        ar.requireAvailable(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * sizeof(P));
        // Every stored root had its storage, so one whose alignment asks for
        // a block no root can have (or padding out of all proportion to its
        // pels) is corrupt, not an allocation failure.
        if (!storedRootFits(w, h, sizeof(T), a)) throw ccArchiveDefs::BadContent(__FILE__, __LINE__);
        // The old storage goes first; allocate() would otherwise overwrite owned_ without giving
        // the block back.
        resetBeforeLoad();
        // The new root keeps the stored sides and alignment.
        allocate(w, h, a, zeroFill);
    }
    for (int32_t y = 0; y < height(); ++y) {
        // Only width() pels per row are archived; the padding up to the pitch is neither written
        // nor read.
        T* row = pelAddress() + static_cast<ptrdiff_t>(y) * pitch();
        // Byte pels go as one raw block per row; other types go element by element.
        if constexpr (std::is_same_v<T, unsigned char>) ar.archiveBlock(row, static_cast<size_t>(width()));
        else ar.archiveArray(reinterpret_cast<P*>(row), static_cast<size_t>(width()));
    }
}

// These instantiations give archive() a body for each pel type the registrations below name.
template class ccPelRoot<unsigned char>;
template class ccPelRoot<signed char>;
template class ccPelRoot<unsigned short>;
template class ccPelRoot<short>;
template class ccPelRoot<uint32_t>;
template class ccPelRoot<int32_t>;
template class ccPelRoot<double>;
template class ccPelRoot<ccPackedRGB16Pel>;
template class ccPelRoot<ccPackedRGB32Pel>;

// --- ccPelRoot<cc3PlanePel> -----------------------------------------------------------

ccPelRoot<cc3PlanePel>::ccPelRoot(int32_t width, int32_t height, int32_t alignment) : cc_PelRoot(1) {
    // Each plane is a separate 8-bit root of the same sides and alignment.
    for (Plane& p : planes_) p = new ccPelRoot<unsigned char>(width, height, alignment);
    adoptPlanes();
}

ccPelRoot<cc3PlanePel>::ccPelRoot(Plane red, Plane green, Plane blue) : cc_PelRoot(1) {
    planes_[0] = std::move(red);
    planes_[1] = std::move(green);
    planes_[2] = std::move(blue);
    adoptPlanes();
}

void ccPelRoot<cc3PlanePel>::adoptPlanes() {
    for (const Plane& p : planes_)
        if (!p) throw ccInvariantFailure();
    const auto& first = *planes_[0];
    for (const Plane& p : planes_)
        if (p->width() != first.width() || p->height() != first.height() || p->pitch() != first.pitch())
            throw ccInvariantFailure();
    for (int i = 0; i < 3; ++i) addresses_[i] = planes_[i]->pelAddress();
    // The root's own pels are plane 0's; the other planes are reached only through addresses_.
    attachExternal(first.width(), first.height(), first.pitch(), addresses_[0], first.alignment());
}

void ccPelRoot<cc3PlanePel>::validate() const {
    cc_PelRoot::validate();
    if (!isEmpty())
        for (unsigned char* a : addresses_)
            if (a == nullptr) throw ccInvariantFailure();
}

void ccPelRoot<cc3PlanePel>::resetBeforeLoad() {
    cc_PelRoot::resetBeforeLoad();
    for (int i = 0; i < 3; ++i) {
        // Dropping the plane handles lets each plane be read again from the archive.
        planes_[i] = nullptr;
        addresses_[i] = nullptr;
    }
}

void ccPelRoot<cc3PlanePel>::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccPelRoot<cc3PlanePel>));
    if (!level) return;
    archiveHeader(ar);
    // Each plane is archived as its own persistent root, before the planes are checked on loading.
    for (Plane& p : planes_) ar.archiveHandle(p);
    if (ar.isLoading()) {
        // Stored planes that are missing or of different sizes are bad
        // content, not a fault of this program.
        for (const Plane& p : planes_)
            if (!p || p->width() != planes_[0]->width() || p->height() != planes_[0]->height() ||
                p->pitch() != planes_[0]->pitch())
                throw ccArchiveDefs::BadContent(__FILE__, __LINE__);
        // Reached only with three matching planes, so its invariant checks cannot fail on stored
        // data.
        adoptPlanes();
    }
}

CC_REGISTER_PERSISTENT(cc_PelRoot, "cc_PelRoot");
CC_REGISTER_PERSISTENT(ccPelRoot<unsigned char>, "ccPelRoot<unsigned char>");
CC_REGISTER_PERSISTENT(ccPelRoot<signed char>, "ccPelRoot<signed char>");
CC_REGISTER_PERSISTENT(ccPelRoot<unsigned short>, "ccPelRoot<unsigned short>");
CC_REGISTER_PERSISTENT(ccPelRoot<short>, "ccPelRoot<short>");
// Each root type is registered under the name string given here, not one derived from the type.
CC_REGISTER_PERSISTENT(ccPelRoot<uint32_t>, "ccPelRoot<unsigned long>");
CC_REGISTER_PERSISTENT(ccPelRoot<int32_t>, "ccPelRoot<long>");
CC_REGISTER_PERSISTENT(ccPelRoot<double>, "ccPelRoot<double>");
CC_REGISTER_PERSISTENT(ccPelRoot<ccPackedRGB16Pel>, "ccPelRoot<ccPackedRGB16Pel>");
CC_REGISTER_PERSISTENT(ccPelRoot<ccPackedRGB32Pel>, "ccPelRoot<ccPackedRGB32Pel>");
CC_REGISTER_PERSISTENT(ccPelRoot<cc3PlanePel>, "ccPelRoot<cc3PlanePel>");
