// From an acquired image to an image object of the core library: the pixel
// memory describes the buffer's window over the module's own memory (no
// copy) and holds the pel root through a disposable, so that disposing of
// the image gives the root back to the pool at once.
#include "automation/fifo/acq_fifo.h"
#include "automation/fifo/disposable_root.h"
#include "platform/com/activation/activation.h"
#include "vexcore/ids.h"

namespace vexauto {

namespace {

constexpr int32_t kAnyKind = 0xFFFE;

bool isColourCode(int32_t code) {
    switch (code) {
    case 1: case 2: case 13: case 14: case 16: case 17: case 18: case 19: return false;
    default: return true;
    }
}
int32_t bitDepthOf(int32_t code) {
    switch (code) {
    case 2: case 16: return 16;
    case 13: case 18: return 10;
    case 14: case 19: return 12;
    case 17: return 14;
    default: return 8;
    }
}
int32_t depthCodeOf(int32_t bits) {
    switch (bits) {
    case 10: return 1;
    case 12: return 2;
    case 14: return 3;
    case 16: return 4;
    default: return 5;
    }
}

// The class objects of the core library's image classes, looked up once:
// no class-table lookup per image. Kept for the life of the process.
IClassFactory* factoryOf(const CLSID& clsid) {
    ComPtr<IClassFactory> f;
    HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, f.putVoid());
    if (failed(hr)) throw ccCOMError(hr);
    return f.detach();
}
struct ImageFactories {
    IClassFactory* memory = factoryOf(vexcore::CLSID_VexPixelMemory);
    IClassFactory* grey8 = factoryOf(vexcore::CLSID_VexImage8);
    IClassFactory* grey16 = factoryOf(vexcore::CLSID_VexImage16);
    IClassFactory* planar = factoryOf(vexcore::CLSID_VexImagePlanar);
    IClassFactory* of(const CLSID& clsid) const {
        if (clsid == vexcore::CLSID_VexPixelMemory) return memory;
        if (clsid == vexcore::CLSID_VexImage8) return grey8;
        if (clsid == vexcore::CLSID_VexImage16) return grey16;
        return planar;
    }
};
const ImageFactories& factories() {
    static const ImageFactories* made = new ImageFactories; // a failure is retried at the next image
    return *made;
}

template <class I>
ComPtr<I> create(const CLSID& clsid) {
    ComPtr<I> p;
    HRESULT hr = factories().of(clsid)->CreateInstance(nullptr, I::iid, p.putVoid());
    if (failed(hr)) throw ccCOMError(hr);
    return p;
}

ComPtr<IDispatch> disposableFor(const cc_PelBuffer& buffer) {
    ComObject<ccDisposablePelRoot>* d = nullptr;
    HRESULT hr = ComObject<ccDisposablePelRoot>::create(&d);
    if (failed(hr)) throw ccCOMError(hr);
    auto owned = ComPtr<IDispatch>::adopt(static_cast<IDispatch*>(static_cast<DispatchImpl<IVexDisposable>*>(d)));
    d->hold(buffer.rootHandle());
    return owned;
}

struct Plane {
    const void* address = nullptr;
    int32_t pitchBytes = 0;
};

// The image of a kind over the buffer's window.
ComPtr<IDispatch> imageOver(const CLSID& imageClass, const cc_PelBuffer& buffer, int32_t elementBytes,
                            std::initializer_list<Plane> planes) {
    ComPtr<IVexPixelMemoryInit> init = create<IVexPixelMemoryInit>(vexcore::CLSID_VexPixelMemory);
    Plane p[3];
    size_t n = 0;
    for (const Plane& x : planes) p[n++] = x;
    ComPtr<IDispatch> holder = disposableFor(buffer);
    HRESULT hr = init->Init(buffer.width(), buffer.height(), elementBytes, static_cast<int32_t>(n),
                            reinterpret_cast<uint64_t>(p[0].address), p[0].pitchBytes,
                            reinterpret_cast<uint64_t>(p[1].address), p[1].pitchBytes,
                            reinterpret_cast<uint64_t>(p[2].address), p[2].pitchBytes, holder.get());
    if (failed(hr)) throw ccCOMError(hr);
    ComPtr<IVexImage> image = create<IVexImage>(imageClass);
    ComPtr<IVexPixelMemory> memory = init.as<IVexPixelMemory>();
    if (!memory) throw ccCOMError(E_NOINTERFACE);
    if (failed(hr = image->putref_PixelMemory(memory.get()))) throw ccCOMError(hr);
    image->put_OffsetX(buffer.offsetX());
    image->put_OffsetY(buffer.offsetY());
    // The buffer's client transform, for coordinates counted from the window.
    const cc2XformCache& xf = buffer.clientTransform();
    if (!xf.isIdentity()) {
        const cc2XformLinear& l = xf.linear();
        const cc2Matrix& m = l.matrix();
        const double ox = buffer.offsetX(), oy = buffer.offsetY();
        image->SetClientTransform(m.a, m.b, m.c, m.d, l.translation().x + m.a * ox + m.b * oy,
                                  l.translation().y + m.c * ox + m.d * oy);
    }
    return image.as<IDispatch>();
}

ComPtr<IDispatch> grey8(const ccPelBuffer<unsigned char>& b) {
    return imageOver(vexcore::CLSID_VexImage8, b, 1, {{b.firstPel(), b.pitch()}});
}

} // namespace

ComPtr<IDispatch> makeImageObject(const ccAcqImage& a, int32_t p) {
    const int32_t code = a.acquiredFormat();
    if (p == kAnyKind) p = isColourCode(code) ? 12 : bitDepthOf(code) > 8 ? 2 : 1;
    if (p == 12 && !a.canConvertTo(12)) {
        // Only a Bayer mosaic falls back to its raw image; any other image
        // that cannot be made colour is an error, not a missing image.
        if (code != 5)
            throw ccCOMError(E_FAIL, rc::MsgCannotDeliverPixelFormat, plat::toU16(12), plat::toU16(code));
        p = 5;
    }
    switch (p) {
    case 1: return grey8(a.asGrey8());
    case 2: {
        ccPelBuffer<unsigned short> b = a.asGrey16();
        ComPtr<IDispatch> image = imageOver(vexcore::CLSID_VexImage16, b, 2,
                                            {{b.firstPel(), static_cast<int32_t>(b.pitch() * 2)}});
        ComPtr<IVexImage16> deep = image.as<IVexImage16>();
        if (deep) deep->put_DepthCode(depthCodeOf(bitDepthOf(code)));
        return image;
    }
    case 12: {
        cc3PlanePelBuffer b = a.asPlanar();
        // The library's three-plane buffers are RGB planes: colour space 1.
        const int32_t space = 1;
        ComPtr<IDispatch> image = imageOver(vexcore::CLSID_VexImagePlanar, b, 1,
                                            {{b.rowPointer(0, b.offsetY()), b.planeRoot().pitch()},
                                             {b.rowPointer(1, b.offsetY()), b.planeRoot().pitch()},
                                             {b.rowPointer(2, b.offsetY()), b.planeRoot().pitch()}});
        ComPtr<IVexImagePlanar> planar = image.as<IVexImagePlanar>();
        if (planar) planar->put_ColorSpace(space);
        return image;
    }
    case 5: {
        if (code != 5) return nullptr;
        const auto* raw = dynamic_cast<const ccPelBuffer<unsigned char>*>(a.rawBuffer());
        if (!raw) return nullptr;
        return grey8(*raw);
    }
    default: throw ccCOMError(E_INVALIDARG);
    }
}

} // namespace vexauto
