#pragma once
// Pel roots: the rectangular blocks of pels that pel buffers look at. A root
// owns its storage (allocated), refers to a caller's memory (external) or
// wraps the memory of a package (acquisition module memory); it is a counted
// rep shared by pel buffers, pools and images, and persistent. A root that
// came from a pool goes back to it when its last handle goes; any other is
// deleted. All roots here are local (pels in this process).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

#include "std/handle/ptr_handle.h"
#include "std/pelbuf/frame_blocks.h"
#include "std/persist/persistent.h"
#include "std/pelbuf/pel_types.h"

class ccArchive;
class ccPelRootPool;

// The provider of a root's storage when the root wraps memory it does not
// allocate itself (module memory). Owned by the root; deleted with it.
// Packages and roots made during a FIFO's completion come from its frame
// blocks (see frame_blocks.h).
class cc_PelPackage : public ccFrameAllocated {
public:
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual int32_t alignment() const { return 1; }
    virtual int32_t pitch() const = 0;
    virtual void* address() const = 0;
    virtual bool contiguous() const { return pitch() == width(); }
    virtual ~cc_PelPackage() = default;
};

// A package over memory that lives as long as the package: plain memory
// (nothing to release) or memory kept alive by a handle-like holder.
class cc_RawPelPackage : public cc_PelPackage {
public:
    cc_RawPelPackage(int32_t width, int32_t height, int32_t pitch, void* address)
        : width_(width), height_(height), pitch_(pitch), address_(address) {}
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    int32_t pitch() const override { return pitch_; }
    void* address() const override { return address_; }

private:
    int32_t width_, height_, pitch_;
    void* address_;
};

class cc_PelRoot : public ccRepBase, public ccPersistent, public ccFrameAllocated {
public:
    // An empty root of no pel type (counted in bytes): what an archive
    // re-creates from the name "cc_PelRoot".
    cc_PelRoot() : cc_PelRoot(1) {}
    ~cc_PelRoot() override;
    // Throws ccInvariantFailure unless the root is empty (width, height and
    // pitch 0) or has width > 0, height > 0, pitch >= width, alignment >= 1.
    virtual void validate() const;
    void resetBeforeLoad() override;
    // The cc_PelRoot level alone (see archiveHeader). A root of no pel type
    // has no pels, so on reading only the empty form is its own: stored
    // sides throw ccArchive::BadContent.
    void archive(ccArchive& ar) override;

    int32_t width() const noexcept { return width_; }
    int32_t height() const noexcept { return height_; }
    int32_t pitch() const noexcept { return pitch_; }
    int32_t alignment() const noexcept { return alignment_; }
    size_t pelSize() const noexcept { return pelSize_; }
    bool isEmpty() const noexcept { return width_ == 0 && height_ == 0 && pitch_ == 0; }
    // The first pel's address (untyped); null for an empty root.
    void* rawAddress() const noexcept { return pels_; }
    bool ownsStorage() const noexcept { return owned_ != nullptr; }
    bool hasPackage() const noexcept { return package_ != nullptr; }

    // The pool the root returns to when its last handle goes, and the
    // pool's record of the root.
    ccPelRootPool* pool() const noexcept { return pool_; }
    void* poolRecord() const noexcept { return poolRecord_; }
    void setPool(ccPelRootPool* pool, void* record = nullptr) noexcept {
        pool_ = pool;
        poolRecord_ = record;
    }

    // The pitch for width pels of pelSize bytes with rows aligned to
    // alignment bytes: the smallest pitch >= width whose byte length is a
    // multiple of the alignment.
    static int32_t alignedPitch(int32_t width, size_t pelSize, int32_t alignment);

protected:
    explicit cc_PelRoot(size_t pelSize) : pelSize_(pelSize) {}
    // Allocated storage of height rows of pitch pels, first pel aligned.
    void allocate(int32_t width, int32_t height, int32_t alignment, bool zero);
    void attachExternal(int32_t width, int32_t height, int32_t pitch, void* address, int32_t alignment);
    void attachPackage(cc_PelPackage* package);
    void releaseStorage() noexcept;
    // The cc_PelRoot level of the archive form: version 0, the persistent
    // part, width, height and alignment.
    void archiveHeader(ccArchive& ar);

private:
    size_t pelSize_;
    uint8_t* owned_ = nullptr; // from ccPelBlockCache
    size_t ownedBytes_ = 0;
    void* pels_ = nullptr;
    int32_t width_ = 0, pitch_ = 0, height_ = 0, alignment_ = 1;
    ccPelRootPool* pool_ = nullptr;
    void* poolRecord_ = nullptr;
    std::unique_ptr<cc_PelPackage> package_;
};

// Disposal of a root whose last handle went: back to its pool when it has
// one, else deleted.
void ccDisposeRep(const cc_PelRoot* root);

template <class T>
class ccPelRoot : public cc_PelRoot {
public:
    ccPelRoot() : cc_PelRoot(sizeof(T)) {}
    // Allocated storage.
    ccPelRoot(int32_t width, int32_t height, int32_t alignment = 1) : cc_PelRoot(sizeof(T)) {
        allocate(width, height, alignment, zeroFill);
    }
    // External storage, pitch computed from width and alignment.
    ccPelRoot(int32_t width, int32_t height, T* address, int32_t alignment) : cc_PelRoot(sizeof(T)) {
        attachExternal(width, height, alignedPitch(width, sizeof(T), alignment), address, alignment);
    }
    // External storage with an explicit pitch.
    ccPelRoot(int32_t width, int32_t height, int32_t pitch, T* address, int32_t alignment) : cc_PelRoot(sizeof(T)) {
        attachExternal(width, height, pitch, address, alignment);
    }
    // Storage of a package, which the root owns from now on.
    explicit ccPelRoot(cc_PelPackage* package) : cc_PelRoot(sizeof(T)) { attachPackage(package); }

    T* pelAddress() const noexcept { return static_cast<T*>(rawAddress()); }

    // Version 0 of this level, the cc_PelRoot level, a flag word (0), then
    // the pels of every row (width pels per row).
    void archive(ccArchive& ar) override;

private:
    static constexpr bool zeroFill =
        std::is_same_v<T, ccPackedRGB16Pel> || std::is_same_v<T, ccPackedRGB32Pel>;
};

// Three 8-bit planes of equal size.
template <>
class ccPelRoot<cc3PlanePel> : public cc_PelRoot {
public:
    using Plane = ccPtrHandle<ccPelRoot<unsigned char>>;
    ccPelRoot() : cc_PelRoot(1) {}
    // Three new planes of the size.
    ccPelRoot(int32_t width, int32_t height, int32_t alignment = 1);
    // Three existing planes of one size (ccInvariantFailure otherwise).
    ccPelRoot(Plane red, Plane green, Plane blue);

    const Plane& plane(int i) const { return planes_[i]; }
    unsigned char* planeAddress(int i) const noexcept { return addresses_[i]; }
    void validate() const override;
    void resetBeforeLoad() override;
    void archive(ccArchive& ar) override;

private:
    void adoptPlanes();
    Plane planes_[3];
    unsigned char* addresses_[3] = {nullptr, nullptr, nullptr};
};

template <class T>
using ccPelRootPtrh = ccPtrHandle<ccPelRoot<T>>;

// The pel types with roots (instantiated once, in the library).
extern template class ccPelRoot<unsigned char>;
extern template class ccPelRoot<signed char>;
extern template class ccPelRoot<unsigned short>;
extern template class ccPelRoot<short>;
extern template class ccPelRoot<uint32_t>;
extern template class ccPelRoot<int32_t>;
extern template class ccPelRoot<double>;
extern template class ccPelRoot<ccPackedRGB16Pel>;
extern template class ccPelRoot<ccPackedRGB32Pel>;
