// The image classes as the FIFO makes them (by class identifier, given a
// pixel memory over a window of a pel buffer and the buffer's offset,
// transform, space name and tree) and as clients read them: GetPixel and
// Pixels read the buffer's own pels, Dispose hands the buffer back.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "platform/com/activation/activation.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/holders.h"
#include "vexcore/ids.h"
#include "vexcore/pixel_access.h"

namespace {

using namespace plat::com;
using namespace vexcore;

// A disposable that stands in for the module that owns a pel buffer. count records how often
// Dispose was called, and onDispose can act at that moment.
class CountingDisposable : public ObjectRoot, public DispatchImpl<IVexDisposable> {
public:
    VEXCOM_INTERFACES(qiEntry<CountingDisposable, IVexDisposable>(),
                      qiEntry<CountingDisposable, IDispatch, IVexDisposable>())
    HRESULT Dispose() override {
        // count is atomic because Dispose may run on the thread that disposes the image while the
        // test reads count on another.
        ++count;
        // The hook runs inside Dispose, before it returns. The concurrency test overwrites the
        // buffer here.
        if (onDispose) onDispose();
        return S_OK;
    }
    std::atomic<int> count{0};
    // Empty by default, so Dispose then only counts.
    std::function<void()> onDispose;
};

ComPtr<CountingDisposable> makeDisposable() {
    ComObject<CountingDisposable>* d = nullptr;
    EXPECT_EQ(ComObject<CountingDisposable>::create(&d), S_OK);
    return ComPtr<CountingDisposable>::adopt(d);
}

// Creates a class by identifier and asks for interface I, IVexImage unless another is given, as in
// the depth code test.
template <class I = IVexImage>
ComPtr<I> create(const CLSID& clsid) {
    ComPtr<I> p;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid, p.putVoid()), S_OK);
    return p;
}

// Init takes plane addresses as 64-bit integers.
uint64_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Returns the description of this thread's last error info, or an empty string when none is set.
// GetErrorInfo also clears the error info, so each check consumes it.
std::u16string errorText() {
    ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.put()) != S_OK || !e) return u"";
    ComBstr d;
    e->GetDescription(d.put());
    return std::u16string(d.view());
}

// A pel buffer: a root of planes (each with its own pitch) and a window in
// it, filled with a pattern that tells every pel apart.
struct Buffer {
    // pitch is the row length in bytes of every plane, and rootHeight is the row count of the
    // whole root. left, top, width and height place the window inside it in pels.
    int32_t bytes, planes, pitch, rootHeight;
    int32_t left, top, width, height;
    std::vector<std::vector<uint8_t>> roots;

    // Each row gets 3 spare pels right of the window and the root 2 spare rows below it, so a
    // reader that ignored the pitch or the window would read wrong values. For example, Buffer(1,
    // 1, 3, 2, 16, 9) has pitch (3 + 16 + 3) * 1 = 22 bytes and 2 + 9 + 2 = 13 rows.
    Buffer(int32_t bytes_, int32_t planes_, int32_t left_, int32_t top_, int32_t width_, int32_t height_)
        : bytes(bytes_), planes(planes_), pitch((left_ + width_ + 3) * bytes_), rootHeight(top_ + height_ + 2),
          left(left_), top(top_), width(width_), height(height_) {
        for (int p = 0; p < planes; ++p) {
            // One byte vector of pitch * rootHeight bytes per plane, filled over the whole root,
            // spare pels included.
            roots.emplace_back(static_cast<size_t>(pitch * rootHeight));
            for (int y = 0; y < rootHeight; ++y)
                for (int x = 0; x < pitch / bytes; ++x) set(p, x, y, pattern(p, x, y));
        }
    }
    // 8-bit values mix x, y and the plane modulo 256. 16-bit values start at 0x8000, so most have
    // the top bit set and show whether a reader treats them as unsigned. For example, 8-bit plane
    // 0 at root (3, 2) is 3 * 7 + 2 * 13 = 47.
    int32_t pattern(int p, int x, int y) const {
        return bytes == 1 ? (x * 7 + y * 13 + p * 50) & 0xFF : (0x8000 + x * 301 + y * 17 + p) & 0xFFFF;
    }
    // Writes pel x of row y in plane p. A 16-bit value goes in through memcpy in the machine's
    // byte order, the order a uint16_t read takes it back in.
    void set(int p, int x, int y, int32_t v) {
        uint8_t* at = roots[p].data() + y * pitch + x * bytes;
        if (bytes == 1)
            *at = static_cast<uint8_t>(v);
        else {
            uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(at, &w, 2);
        }
    }
    // The value of pel (x, y) of the window.
    int32_t at(int p, int x, int y) const { return pattern(p, left + x, top + y); }
    // The address of the window's top-left pel in plane p, which is what the image must report as
    // a view's address.
    const uint8_t* first(int p) const { return roots[p].data() + top * pitch + left * bytes; }

    // Makes a pixel memory over the window, with the buffer's pitch for each plane. Planes the
    // buffer lacks keep address 0 and pitch 0. The memory points into roots, so the Buffer must
    // outlive every image that holds it.
    ComPtr<IVexPixelMemory> memory(IDispatch* disposable) const {
        ComPtr<IVexPixelMemory> m;
        EXPECT_EQ(CoCreateInstance(CLSID_VexPixelMemory, nullptr, CLSCTX_INPROC_SERVER, IVexPixelMemory::iid,
                                   m.putVoid()),
                  S_OK);
        // Init always takes three address and pitch pairs, whatever the plane count.
        uint64_t a[3] = {};
        int32_t ps[3] = {};
        for (int p = 0; p < planes; ++p) {
            a[p] = addr(first(p));
            ps[p] = pitch;
        }
        // The disposable, possibly null, is handed to the memory with the window. The disposable
        // tests show Dispose reaching it when the memory is disposed or released.
        EXPECT_EQ(m.as<IVexPixelMemoryInit>()->Init(width, height, bytes, planes, a[0], ps[0], a[1], ps[1], a[2],
                                                     ps[2], disposable),
                  S_OK);
        return m;
    }
};

// One row per image class: the Kind value get_Kind must report, the pel size and plane count of
// the memory it takes, and the interface only it answers.
struct Kind {
    const char* name;
    const CLSID* clsid;
    int32_t kind, bytes, planes;
    const IID* own;
};
// 8-bit and 16-bit grey have one plane of 1- or 2-byte pels. Planar colour has three planes of
// 1-byte pels.
const Kind kKinds[] = {
    {"8-bit grey", &CLSID_VexImage8, 1, 1, 1, &IVexImage::iid},
    {"16-bit grey", &CLSID_VexImage16, 2, 2, 1, &IVexImage16::iid},
    {"planar colour", &CLSID_VexImagePlanar, 12, 1, 3, &IVexImagePlanar::iid},
};

// The ProgIDs must resolve to the class identifiers, and each class must answer its own interface,
// IVexObject and IDispatch. IVexImage16 is answered only by the 16-bit class, and IVexImagePlanar
// only by the planar one.
TEST(CoreImage, EachKindIsMadeByClassIdentifierAndAnswersItsInterfaces) {
    const std::pair<const char16_t*, const CLSID*> progIds[] = {
        {ProgID_VexImage8, &CLSID_VexImage8},
        {ProgID_VexImage16, &CLSID_VexImage16},
        {ProgID_VexImagePlanar, &CLSID_VexImagePlanar},
    };
    for (auto [progId, clsid] : progIds) {
        CLSID found{};
        ASSERT_EQ(CLSIDFromProgID(progId, &found), S_OK);
        EXPECT_EQ(found, *clsid);
    }
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto image = create(*k.clsid);
        ASSERT_TRUE(image);
        int32_t kind = 0;
        ASSERT_EQ(image->get_Kind(&kind), S_OK);
        EXPECT_EQ(kind, k.kind);
        ComPtr<IUnknown> own;
        EXPECT_EQ(image->QueryInterface(*k.own, own.putVoid()), S_OK);
        EXPECT_TRUE(image.as<IVexObject>());
        EXPECT_TRUE(image.as<IDispatch>());
        EXPECT_EQ(image.as<IVexImage16>().get() != nullptr, k.kind == 2);
        EXPECT_EQ(image.as<IVexImagePlanar>().get() != nullptr, k.kind == 12);
        // Without pixel memory: no size, no pels.
        int32_t w = -1;
        // A new image has no pixel memory, so its width is 0, not the -1 put in before.
        ASSERT_EQ(image->get_Width(&w), S_OK);
        EXPECT_EQ(w, 0);
        int32_t v = 0;
        // Pel access without memory fails with E_UNEXPECTED rather than E_INVALIDARG, and leaves
        // error info.
        EXPECT_EQ(image->GetPixel(0, 0, 0, &v), E_UNEXPECTED);
        EXPECT_NE(errorText(), u"");
        ComSafeArray pels;
        EXPECT_EQ(image->get_Pixels(pels.put()), E_UNEXPECTED);
        // Dispose of an image that has no memory still succeeds.
        EXPECT_EQ(image->Dispose(), S_OK);
    }
}

// Everything the FIFO sets is read back as given. Width and height come from the memory's window,
// 16 by 9, and the tree and memory come back as the same pointers.
TEST(CoreImage, CarriesWhatTheFifoGivesIt) {
    Buffer buffer(1, 1, 3, 2, 16, 9);
    auto memory = buffer.memory(nullptr);
    auto image = create(CLSID_VexImage8);
    ASSERT_EQ(image->putref_PixelMemory(memory.get()), S_OK);
    ASSERT_EQ(image->put_OffsetX(-40), S_OK);
    ASSERT_EQ(image->put_OffsetY(70), S_OK);
    ASSERT_EQ(image->SetClientTransform(2, 0.5, -0.25, 3, 10, 20), S_OK);
    // The backslash is a C++ escape, so the name holds a single backslash, and the same text must
    // come back.
    ComBstr name(u"@\\calibrated");
    ASSERT_EQ(image->put_SelectedSpaceName(name.get()), S_OK);
    ComPtr<IVexCoordSpaceTree> tree;
    ASSERT_EQ(CoCreateInstance(CLSID_VexCoordSpaceTree, nullptr, CLSCTX_INPROC_SERVER, IVexCoordSpaceTree::iid,
                               tree.putVoid()),
              S_OK);
    ASSERT_EQ(image->putref_CoordinateSpaceTree(tree.get()), S_OK);

    int32_t w = 0, h = 0, x = 0, y = 0;
    image->get_Width(&w);
    image->get_Height(&h);
    image->get_OffsetX(&x);
    image->get_OffsetY(&y);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(x, -40);
    EXPECT_EQ(y, 70);
    double t[6] = {};
    ASSERT_EQ(image->GetClientTransform(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5]), S_OK);
    EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{2, 0.5, -0.25, 3, 10, 20}));
    ComBstr got;
    ASSERT_EQ(image->get_SelectedSpaceName(got.put()), S_OK);
    EXPECT_EQ(got.view(), u"@\\calibrated");
    ComPtr<IVexCoordSpaceTree> gotTree;
    ASSERT_EQ(image->get_CoordinateSpaceTree(gotTree.put()), S_OK);
    EXPECT_EQ(gotTree.get(), tree.get());
    ComPtr<IVexPixelMemory> gotMemory;
    ASSERT_EQ(image->get_PixelMemory(gotMemory.put()), S_OK);
    EXPECT_EQ(gotMemory.get(), memory.get());
}

// A new image reports the identity transform, "@" as its space name and no tree at all.
TEST(CoreImage, ANewImageHasTheIdentityTransformAndTheRootSpaceName) {
    auto image = create(CLSID_VexImage16);
    double t[6] = {};
    ASSERT_EQ(image->GetClientTransform(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5]), S_OK);
    EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));
    ComBstr name;
    ASSERT_EQ(image->get_SelectedSpaceName(name.put()), S_OK);
    EXPECT_EQ(name.view(), u"@");
    ComPtr<IVexCoordSpaceTree> tree;
    ASSERT_EQ(image->get_CoordinateSpaceTree(tree.put()), S_OK);
    EXPECT_FALSE(tree);
}

// Each bad value must fail with E_INVALIDARG and error info. Afterwards the image still reports
// the identity transform and "@", so nothing was half set.
TEST(CoreImage, RefusesBadValuesWithAnErrorAndKeepsTheOldOnes) {
    auto image = create(CLSID_VexImage8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ComBstr empty(u""), none;
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
    } cases[] = {
        {"NaN in the transform", [&] { return image->SetClientTransform(1, 0, 0, 1, nan, 0); }},
        {"infinite scale", [&] { return image->SetClientTransform(inf, 0, 0, 1, 0, 0); }},
        {"empty space name", [&] { return image->put_SelectedSpaceName(empty.get()); }},
        {"null space name", [&] { return image->put_SelectedSpaceName(none.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), E_INVALIDARG);
        EXPECT_NE(errorText(), u"");
    }
    double t[6] = {};
    image->GetClientTransform(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
    EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));
    ComBstr name;
    image->get_SelectedSpaceName(name.put());
    EXPECT_EQ(name.view(), u"@");
    // A null output pointer, here the first, fails with E_POINTER.
    EXPECT_EQ(image->GetClientTransform(nullptr, &t[1], &t[2], &t[3], &t[4], &t[5]), E_POINTER);
}

// Every class is offered memory of every buffer shape. Only memory whose pel size and plane count
// match the class is taken, and a refused memory leaves the image with width 0.
TEST(CoreImage, TakesOnlyPixelMemoryOfItsOwnShape) {
    Buffer grey8(1, 1, 0, 0, 4, 4), grey16(2, 1, 0, 0, 4, 4), planar(1, 3, 0, 0, 4, 4);
    ComPtr<IVexPixelMemory> uninitialised;
    ASSERT_EQ(CoCreateInstance(CLSID_VexPixelMemory, nullptr, CLSCTX_INPROC_SERVER, IVexPixelMemory::iid,
                               uninitialised.putVoid()),
              S_OK);
    const Buffer* buffers[] = {&grey8, &grey16, &planar};
    for (const Kind& k : kKinds) {
        for (const Buffer* b : buffers) {
            SCOPED_TRACE(std::string(k.name) + " with " + std::to_string(b->bytes) + "-byte pels in " +
                         std::to_string(b->planes) + " planes");
            auto image = create(*k.clsid);
            // Matches the Kind row's bytes and planes, for example the 16-bit class takes the
            // 2-byte single-plane buffer only.
            const bool fits = b->bytes == k.bytes && b->planes == k.planes;
            // The temporary memory is released at the end of this statement, so only an image that
            // took it keeps it alive.
            EXPECT_EQ(image->putref_PixelMemory(b->memory(nullptr).get()), fits ? S_OK : E_INVALIDARG);
            if (!fits) {
                EXPECT_NE(errorText(), u"");
            }
            int32_t w = -1;
            image->get_Width(&w);
            EXPECT_EQ(w, fits ? 4 : 0);
        }
        auto image = create(*k.clsid);
        // A pixel memory never given Init is refused too, and its error text names Init.
        EXPECT_EQ(image->putref_PixelMemory(uninitialised.get()), E_INVALIDARG);
        EXPECT_NE(errorText().find(u"Init"), std::u16string::npos);
    }
}

// A pixel memory of another maker: it gives no views, so no image takes it.
class ForeignMemory : public ObjectRoot, public DispatchImpl<IVexPixelMemory> {
public:
    // Only IVexPixelMemory and its IDispatch are answered, so an image asking for IVexPixelAccess
    // gets nothing. That holds even though the reported shape, 4 by 4 single-plane 1-byte pels,
    // fits the 8-bit class.
    VEXCOM_INTERFACES(qiEntry<ForeignMemory, IVexPixelMemory>(), qiEntry<ForeignMemory, IDispatch, IVexPixelMemory>())
    HRESULT get_Width(int32_t* v) override { return *v = 4, S_OK; }
    HRESULT get_Height(int32_t* v) override { return *v = 4, S_OK; }
    HRESULT get_ElementBytes(int32_t* v) override { return *v = 1, S_OK; }
    HRESULT get_PlaneCount(int32_t* v) override { return *v = 1, S_OK; }
    HRESULT get_Disposed(VARIANT_BOOL* v) override { return *v = VARIANT_FALSE, S_OK; }
    HRESULT Dispose() override { return S_OK; }
};

TEST(CoreImage, RefusesPixelMemoryThatGivesNoViews) {
    ComObject<ForeignMemory>* foreign = nullptr;
    ASSERT_EQ(ComObject<ForeignMemory>::create(&foreign), S_OK);
    auto holder = ComPtr<IVexPixelMemory>::adopt(foreign);
    auto image = create(CLSID_VexImage8);
    // Refused although its shape fits the 8-bit image, because no view can be had through it.
    EXPECT_EQ(image->putref_PixelMemory(holder.get()), E_INVALIDARG);
    EXPECT_NE(errorText(), u"");
}

// Each class reads the four corners and one inner pel of a 12 by 7 window at (5, 3) in every
// plane. The checks compare against buffer.at, so any mistake of pitch, window origin or plane
// shows.
TEST(CoreImage, GetPixelReadsThePelsOfTheWindowAndChecksItsBounds) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Buffer buffer(k.bytes, k.planes, 5, 3, 12, 7);
        auto image = create(*k.clsid);
        ASSERT_EQ(image->putref_PixelMemory(buffer.memory(nullptr).get()), S_OK);
        struct Pel {
            int32_t x, y;
        } inside[] = {{0, 0}, {11, 0}, {0, 6}, {11, 6}, {4, 5}};
        for (int p = 0; p < k.planes; ++p)
            for (Pel pel : inside) {
                int32_t v = -1;
                ASSERT_EQ(image->GetPixel(pel.x, pel.y, p, &v), S_OK);
                EXPECT_EQ(v, buffer.at(p, pel.x, pel.y)) << pel.x << "," << pel.y << " plane " << p;
            }
        // One step past each edge of the window, plane -1, and a plane equal to the plane count,
        // each of which must fail with E_INVALIDARG and error info.
        struct Bad {
            int32_t x, y, plane;
        } outside[] = {{-1, 0, 0}, {12, 0, 0}, {0, -1, 0}, {0, 7, 0}, {0, 0, -1}, {0, 0, k.planes}};
        for (Bad b : outside) {
            int32_t v = -1;
            EXPECT_EQ(image->GetPixel(b.x, b.y, b.plane, &v), E_INVALIDARG) << b.x << "," << b.y << " plane " << b.plane;
            EXPECT_NE(errorText(), u"");
        }
        // A null output pointer must return E_POINTER.
        EXPECT_EQ(image->GetPixel(0, 0, 0, nullptr), E_POINTER);
        // Nothing is left holding a view.
        ComPtr<IVexPixelMemory> memory;
        image->get_PixelMemory(memory.put());
        int32_t exports = -1;
        // GetExportCount of 0 shows every GetPixel, failed ones included, gave back any view it
        // took.
        memory.as<IVexPixelAccess>()->GetExportCount(&exports);
        EXPECT_EQ(exports, 0);
    }
}

TEST(CoreImage, GetPixelSixteenBitValuesAreUnsigned) {
    Buffer buffer(2, 1, 0, 0, 2, 1);
    // Pel (1, 0) is set to 0xFFFE, which as a signed 16-bit value would read as -2. GetPixel must
    // give 65534.
    buffer.set(0, 1, 0, 0xFFFE);
    auto image = create(CLSID_VexImage16);
    ASSERT_EQ(image->putref_PixelMemory(buffer.memory(nullptr).get()), S_OK);
    int32_t v = 0;
    ASSERT_EQ(image->GetPixel(1, 0, 0, &v), S_OK);
    EXPECT_EQ(v, 0xFFFE);
}

// Called late bound, GetPixel without a plane reads plane 0, and with a third argument reads that
// plane.
TEST(CoreImage, LateBoundGetPixelTakesThePlaneAsAnOptionalArgument) {
    Buffer buffer(1, 3, 1, 1, 6, 4);
    auto image = create(CLSID_VexImagePlanar);
    ASSERT_EQ(image->putref_PixelMemory(buffer.memory(nullptr).get()), S_OK);
    Dispatch disp(static_cast<IUnknown*>(image.get()));
    EXPECT_EQ(toInt32(disp.call(u"GetPixel", 2, 3)), buffer.at(0, 2, 3));
    EXPECT_EQ(toInt32(disp.call(u"GetPixel", 2, 3, 2)), buffer.at(2, 2, 3));
    EXPECT_EQ(toInt32(disp.get(u"Kind")), 12);
    try {
        // x = 6 is one past the 6-pel width, so the call must throw E_INVALIDARG.
        disp.call(u"GetPixel", 6, 0);
        ADD_FAILURE() << "a pel outside the image was read";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.code(), E_INVALIDARG);
        EXPECT_NE(e.description(), u"");
    }
}

// Pixels returns a new SAFEARRAY. It is 2-D (row, column) for one plane and 3-D (plane, row,
// column) for colour, with every lower bound 0. It holds VT_UI1 or VT_UI2 elements by pel size.
TEST(CoreImage, PixelsIsACopyIndexedRowThenColumnAndPlaneFirstForColour) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Buffer buffer(k.bytes, k.planes, 2, 1, 5, 3);
        auto image = create(*k.clsid);
        ASSERT_EQ(image->putref_PixelMemory(buffer.memory(nullptr).get()), S_OK);
        ComSafeArray pels;
        ASSERT_EQ(image->get_Pixels(pels.put()), S_OK);
        // A 5 by 3 window at (2, 1) gives grey arrays of 3 rows by 5 columns, and colour arrays
        // with 3 planes in front.
        const UINT dims = k.planes == 1 ? 2 : 3;
        ASSERT_EQ(SafeArrayGetDim(pels.get()), dims);
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(pels.get(), &vt);
        EXPECT_EQ(vt, k.bytes == 1 ? VT_UI1 : VT_UI2);
        // For one plane the plane extent is skipped, so dimension 1 is the 3 rows and dimension 2
        // the 5 columns.
        const LONG extents[3] = {k.planes, 3, 5};
        const LONG* expect = k.planes == 1 ? extents + 1 : extents;
        for (UINT d = 1; d <= dims; ++d) {
            LONG lo = -1, hi = -1;
            SafeArrayGetLBound(pels.get(), d, &lo);
            SafeArrayGetUBound(pels.get(), d, &hi);
            EXPECT_EQ(lo, 0);
            EXPECT_EQ(hi, expect[d - 1] - 1) << "dimension " << d;
        }
        // The copy stays as it was when the buffer changes.
        for (int p = 0; p < k.planes; ++p) buffer.set(p, 2, 1, 0);
        // Window pel (0, 0), root (2, 1), was just zeroed in every plane. The array must still
        // hold the pattern, which pattern gives directly, so the test does not read the changed
        // buffer.
        for (int p = 0; p < k.planes; ++p)
            for (LONG y = 0; y < 3; ++y)
                for (LONG x = 0; x < 5; ++x) {
                    LONG grey[2] = {y, x};
                    LONG colour[3] = {p, y, x};
                    int32_t value = -1;
                    if (k.bytes == 1) {
                        uint8_t b = 0;
                        ASSERT_EQ(SafeArrayGetElement(pels.get(), k.planes == 1 ? grey : colour, &b), S_OK);
                        value = b;
                    } else {
                        uint16_t w = 0;
                        // The 16-bit class has one plane, so its index is always row then column.
                        ASSERT_EQ(SafeArrayGetElement(pels.get(), grey, &w), S_OK);
                        value = w;
                    }
                    EXPECT_EQ(value, buffer.pattern(p, 2 + x, 1 + y)) << "plane " << p << " (" << y << ", " << x << ")";
                }
    }
}

// A window 0 pels wide with 3 rows still gives an array, with no columns.
TEST(CoreImage, PixelsOfAnEmptyWindowIsAnEmptyArray) {
    Buffer buffer(1, 1, 0, 0, 0, 3);
    auto image = create(CLSID_VexImage8);
    ASSERT_EQ(image->putref_PixelMemory(buffer.memory(nullptr).get()), S_OK);
    ComSafeArray pels;
    ASSERT_EQ(image->get_Pixels(pels.put()), S_OK);
    LONG hi = 0;
    // Dimension 2 is the columns, so an upper bound of -1 with lower bound 0 means zero elements.
    SafeArrayGetUBound(pels.get(), 2, &hi);
    EXPECT_EQ(hi, -1);
}

// Dispose of the image reaches the buffer's disposable exactly once. Afterwards pel access fails
// with kObjectDisposed and error text containing "disposed". The size is still reported, and the
// memory reports itself disposed.
TEST(CoreImage, DisposeHandsTheBufferBackAndLaterPixelAccessFails) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Buffer buffer(k.bytes, k.planes, 0, 0, 4, 4);
        auto d = makeDisposable();
        auto image = create(*k.clsid);
        ASSERT_EQ(image->putref_PixelMemory(buffer.memory(d.get()).get()), S_OK);
        ASSERT_EQ(image->Dispose(), S_OK);
        EXPECT_EQ(d->count.load(), 1);
        int32_t v = 0;
        // After Dispose, pel access fails with this code, not with E_UNEXPECTED as for an image
        // without memory.
        EXPECT_EQ(image->GetPixel(0, 0, 0, &v), kObjectDisposed);
        EXPECT_NE(errorText().find(u"disposed"), std::u16string::npos);
        ComSafeArray pels;
        EXPECT_EQ(image->get_Pixels(pels.put()), kObjectDisposed);
        // A failed Pixels leaves its output empty.
        EXPECT_FALSE(pels);
        int32_t w = 0;
        image->get_Width(&w);
        EXPECT_EQ(w, 4); // the size is still known
        ComPtr<IVexPixelMemory> memory;
        image->get_PixelMemory(memory.put());
        VARIANT_BOOL disposed = VARIANT_FALSE;
        memory->get_Disposed(&disposed);
        EXPECT_EQ(disposed, VARIANT_TRUE);
        // A second Dispose succeeds without reaching the disposable again.
        EXPECT_EQ(image->Dispose(), S_OK);
        image.reset();
        memory.reset();
        // Releasing the image and its memory after Dispose does not dispose of the buffer a second
        // time.
        EXPECT_EQ(d->count.load(), 1);
    }
}

// Releasing the image's last reference disposes of the buffer. The temporary memory from memory()
// is released after putref, so the image holds the only reference.
TEST(CoreImage, ReleasingTheImageReleasesItsPixelMemory) {
    Buffer buffer(1, 1, 0, 0, 4, 4);
    auto d = makeDisposable();
    auto image = create(CLSID_VexImage8);
    ASSERT_EQ(image->putref_PixelMemory(buffer.memory(d.get()).get()), S_OK);
    // Holding the memory alone does not dispose of the buffer.
    EXPECT_EQ(d->count.load(), 0);
    image.reset();
    EXPECT_EQ(d->count.load(), 1);
}

TEST(CoreImage, GivingAnotherMemoryReleasesTheOldOne) {
    Buffer a(1, 1, 0, 0, 4, 4), b(1, 1, 0, 0, 6, 2);
    auto da = makeDisposable(), db = makeDisposable();
    auto image = create(CLSID_VexImage8);
    ASSERT_EQ(image->putref_PixelMemory(a.memory(da.get()).get()), S_OK);
    // Giving b releases a's memory, which disposes of buffer a. The width then follows the new
    // 6-pel window.
    ASSERT_EQ(image->putref_PixelMemory(b.memory(db.get()).get()), S_OK);
    EXPECT_EQ(da->count.load(), 1);
    EXPECT_EQ(db->count.load(), 0);
    int32_t w = 0;
    image->get_Width(&w);
    EXPECT_EQ(w, 6);
    // Taking the memory away with null releases b's memory too, and the width drops to 0.
    ASSERT_EQ(image->putref_PixelMemory(nullptr), S_OK);
    EXPECT_EQ(db->count.load(), 1);
    image->get_Width(&w);
    EXPECT_EQ(w, 0);
}

// A view held through PixelViewLock keeps the buffer from being disposed. That holds even after
// the image is disposed and released, and the buffer is disposed only when the view is released.
TEST(CoreImage, AViewOfTheImageDefersDisposeAndIsTheBuffersAddress) {
    Buffer buffer(2, 1, 3, 2, 8, 8);
    auto d = makeDisposable();
    auto image = create(CLSID_VexImage16);
    ASSERT_EQ(image->putref_PixelMemory(buffer.memory(d.get()).get()), S_OK);
    PixelViewLock lock;
    ASSERT_EQ(lock.acquire(image.get(), 0), S_OK);
    // The view's address is the window's first pel in the buffer itself, not a copy, with the
    // buffer's own pitch in bytes.
    EXPECT_EQ(lock.view().address, buffer.first(0));
    EXPECT_EQ(lock.view().pitch, buffer.pitch);
    EXPECT_EQ(lock.view().elementBytes, 2);
    ASSERT_EQ(image->Dispose(), S_OK);
    image.reset(); // the image and its last reference to the memory go
    // Dispose and the image's release have both happened, yet the disposable is not reached while
    // the view is held.
    EXPECT_EQ(d->count.load(), 0);
    uint16_t first = 0;
    // The address stays readable through the view and still holds the true first pel of the
    // window.
    std::memcpy(&first, lock.view().address, 2);
    EXPECT_EQ(first, buffer.at(0, 0, 0));
    // Releasing the last view disposes of the buffer, once.
    lock.release();
    EXPECT_EQ(d->count.load(), 1);
}

// Codes 1 to 5 stand for 10, 12, 14, 16 and 8 bits. Any other bit count or code maps to 0 both
// ways.
TEST(CoreImage, DepthCodesMapToBitsBothWays) {
    struct Case {
        int32_t code, bits;
    } cases[] = {{1, 10}, {2, 12}, {3, 14}, {4, 16}, {5, 8}};
    for (Case c : cases) {
        EXPECT_EQ(depthCodeOfBits(c.bits), c.code);
        EXPECT_EQ(bitsOfDepthCode(c.code), c.bits);
    }
    for (int32_t bits : {0, 7, 9, 11, 15, 32}) EXPECT_EQ(depthCodeOfBits(bits), 0) << bits;
    for (int32_t code : {0, 6, -1}) EXPECT_EQ(bitsOfDepthCode(code), 0) << code;

    auto image = create<IVexImage16>(CLSID_VexImage16);
    int32_t code = 0;
    ASSERT_EQ(image->get_DepthCode(&code), S_OK);
    EXPECT_EQ(code, 4); // 16 bits until told
    for (Case c : cases) {
        ASSERT_EQ(image->put_DepthCode(c.code), S_OK);
        image->get_DepthCode(&code);
        EXPECT_EQ(code, c.code);
    }
    // 16 is a bit count, not a code, so it is refused as a code. A refused put keeps the last
    // accepted code, 5 from the loop above.
    for (int32_t bad : {0, 6, -1, 16}) {
        EXPECT_EQ(image->put_DepthCode(bad), E_INVALIDARG) << bad;
        EXPECT_NE(errorText(), u"");
    }
    image->get_DepthCode(&code);
    EXPECT_EQ(code, 5);
    Dispatch disp(static_cast<IUnknown*>(image.get()));
    disp.put(u"DepthCode", 2);
    EXPECT_EQ(toInt32(disp.get(u"DepthCode")), 2);
}

// The planar class starts with colour space 1 and accepts 2. It refuses 0, 3 and -1, each with
// error info, and keeps 2 after the refusals.
TEST(CoreImage, ThePlanarImageKeepsItsColourSpace) {
    auto image = create<IVexImagePlanar>(CLSID_VexImagePlanar);
    int32_t space = 0;
    ASSERT_EQ(image->get_ColorSpace(&space), S_OK);
    EXPECT_EQ(space, 1);
    ASSERT_EQ(image->put_ColorSpace(2), S_OK);
    for (int32_t bad : {0, 3, -1}) {
        EXPECT_EQ(image->put_ColorSpace(bad), E_INVALIDARG) << bad;
        EXPECT_NE(errorText(), u"");
    }
    image->get_ColorSpace(&space);
    EXPECT_EQ(space, 2);
}

// The members every object answers through IVexObject: Tag keeps the variant's type and value, and
// the local computer name is not empty.
TEST(CoreImage, AnswersTheCommonObjectMembers) {
    auto image = create(CLSID_VexImage8);
    auto object = image.as<IVexObject>();
    ASSERT_TRUE(object);
    ComVariant tag(int32_t{42});
    ASSERT_EQ(object->put_Tag(*tag.get()), S_OK);
    ComVariant got;
    ASSERT_EQ(object->get_Tag(got.put()), S_OK);
    EXPECT_EQ(got.vt(), VT_I4);
    EXPECT_EQ(got->lVal, 42);
    ComBstr computer;
    ASSERT_EQ(object->GetLocalComputerName(computer.put()), S_OK);
    EXPECT_GT(computer.length(), 0u);
    ComPtr<IVexObject> copy;
    // An image does not support Clone. It answers E_NOINTERFACE with error info and leaves the
    // output null.
    EXPECT_EQ(object->Clone(copy.put()), E_NOINTERFACE);
    EXPECT_NE(errorText(), u"");
    EXPECT_FALSE(copy);
    ComBstr progId(ProgID_VexImage16), unknown(u"Vexora.NoSuchClass");
    ComPtr<IUnknown> made;
    ASSERT_EQ(object->CreateObject(progId.get(), made.put()), S_OK);
    EXPECT_TRUE(made.as<IVexImage16>());
    // CreateObject makes a class by ProgID. An unknown ProgID fails with error info and leaves the
    // output null.
    EXPECT_TRUE(failed(object->CreateObject(unknown.get(), made.put())));
    EXPECT_NE(errorText(), u"");
    EXPECT_FALSE(made);
}

// ---- two threads ------------------------------------------------------------------------------

// A client reads pels while another thread disposes of the image (the
// module refills the buffer the moment it is told): every read is either the
// true pel or the disposed error, never the refill.
TEST(CoreImageConcurrency, GetPixelDuringDisposeGivesTheTruePelOrTheDisposedError) {
    // 100 rounds give the reader and Dispose different interleavings. In each round a read must be
    // the true pel or kObjectDisposed, never the 0xFF refill that onDispose writes.
    for (int round = 0; round < 100; ++round) {
        Buffer buffer(1, 1, 0, 0, 16, 16);
        auto d = makeDisposable();
        // The refill fills the whole plane, spare pels included, with 0xFF the moment the
        // disposable is told. A read that raced past Dispose would see it.
        d->onDispose = [&] { std::memset(buffer.roots[0].data(), 0xFF, buffer.roots[0].size()); };
        auto image = create(CLSID_VexImage8);
        ASSERT_EQ(image->putref_PixelMemory(buffer.memory(d.get()).get()), S_OK);
        const int32_t expected = buffer.at(0, 3, 4);
        // The true pel is pattern(0, 3, 4) = 3 * 7 + 4 * 13 = 73, so a refilled read can be told
        // apart from it.
        ASSERT_NE(expected, 0xFF);
        std::atomic<bool> start{false};
        int wrong = 0;
        // The reader spins until start is set, then reads until the first kObjectDisposed. Any
        // other failure or value counts as wrong.
        std::thread reader([&] {
            while (!start.load()) std::this_thread::yield();
            for (;;) {
                int32_t v = -1;
                HRESULT hr = image->GetPixel(3, 4, 0, &v);
                // Once kObjectDisposed appears the reader stops, since every later read would fail
                // the same way.
                if (hr == kObjectDisposed) break;
                if (hr != S_OK || v != expected) ++wrong;
            }
        });
        // The yield gives the reader a chance to be reading when Dispose runs.
        start.store(true);
        std::this_thread::yield();
        EXPECT_EQ(image->Dispose(), S_OK);
        reader.join();
        EXPECT_EQ(wrong, 0);
        // Dispose reached the disposable exactly once per round.
        EXPECT_EQ(d->count.load(), 1);
    }
}

// This thread alternates the image between memories over a and b while a reader calls GetPixel and
// Pixels. Every call must succeed and give a pel of one buffer or the other.
TEST(CoreImageConcurrency, SwappingTheMemoryWhileAnotherThreadReadsIsSafe) {
    // Both buffers have the same shape and pattern, so any successful read of (7, 7) has one known
    // value.
    Buffer a(1, 1, 0, 0, 8, 8), b(1, 1, 0, 0, 8, 8);
    auto image = create(CLSID_VexImage8);
    ASSERT_EQ(image->putref_PixelMemory(a.memory(nullptr).get()), S_OK);
    std::atomic<bool> stop{false};
    int wrong = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            int32_t v = -1;
            // Pel (7, 7) is the last of the 8 by 8 window, valid in both memories.
            if (image->GetPixel(7, 7, 0, &v) != S_OK || (v != a.at(0, 7, 7) && v != b.at(0, 7, 7))) ++wrong;
            ComSafeArray pels;
            if (image->get_Pixels(pels.put()) != S_OK) ++wrong;
        }
    });
    // Each new memory is a temporary, so the image's previous memory is released at every swap
    // while the reader may be in the middle of a call.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(image->putref_PixelMemory((i % 2 ? a : b).memory(nullptr).get()), S_OK);
    stop.store(true);
    reader.join();
    // wrong is read only after join, so the reader's increments are all seen.
    EXPECT_EQ(wrong, 0);
}

} // namespace
