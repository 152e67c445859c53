// The pixel memory as the FIFO fills it (a window of a pel buffer and the
// disposable holding the buffer) and as zero-copy clients read it: views
// are the buffer's own addresses, Dispose reaches the disposable exactly
// once, and never while a view is out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/com/activation/activation.h"
#include "platform/com/client/dispatch_call.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/dispatch_impl.h"
#include "vexcore/ids.h"
#include "vexcore/pixel_access.h"

namespace {

using namespace plat::com;
using namespace vexcore;

// A disposable that counts its Dispose calls and runs an optional hook.
class CountingDisposable : public ObjectRoot, public DispatchImpl<IVexDisposable> {
public:
    // QueryInterface answers IVexDisposable, and answers IDispatch through the IVexDisposable
    // dispatch base.
    VEXCOM_INTERFACES(qiEntry<CountingDisposable, IVexDisposable>(),
                      qiEntry<CountingDisposable, IDispatch, IVexDisposable>())
    HRESULT Dispose() override {
        // The count is atomic because the memory may call Dispose on whichever thread ends the
        // last view, as the concurrency tests do.
        ++count;
        if (onDispose) onDispose();
        // Returning result lets a test make the disposal fail and check how the memory reports it.
        return result;
    }
    std::atomic<int> count{0};
    std::function<void()> onDispose;
    HRESULT result = S_OK;
};

ComPtr<CountingDisposable> makeDisposable() {
    ComObject<CountingDisposable>* d = nullptr;
    EXPECT_EQ(ComObject<CountingDisposable>::create(&d), S_OK);
    return ComPtr<CountingDisposable>::adopt(d);
}

// Creates an uninitialised pixel memory through activation, the same way clients get one.
ComPtr<IVexPixelMemory> makeMemory() {
    ComPtr<IVexPixelMemory> m;
    EXPECT_EQ(CoCreateInstance(CLSID_VexPixelMemory, nullptr, CLSCTX_INPROC_SERVER, IVexPixelMemory::iid,
                               m.putVoid()),
              S_OK);
    return m;
}

// Init takes addresses as 64-bit integers, so pointers are passed through uintptr_t.
uint64_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Describes one plane of 1-byte pels. The second and third plane arguments stay 0, because Init
// refuses a plane address beyond the plane count.
HRESULT initGrey(IVexPixelMemory* m, const uint8_t* first, int32_t w, int32_t h, int32_t pitch, IDispatch* disp) {
    ComPtr<IVexPixelMemoryInit> init;
    HRESULT hr = m->QueryInterface(IVexPixelMemoryInit::iid, init.putVoid());
    if (failed(hr)) return hr;
    return init->Init(w, h, 1, 1, addr(first), pitch, 0, 0, 0, 0, disp);
}

// Returns the description of the error object that the last failing call left, or an empty string
// when there is none.
std::u16string errorText() {
    ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.put()) != S_OK || !e) return u"";
    ComBstr d;
    e->GetDescription(d.put());
    return std::u16string(d.view());
}

int32_t exportsOf(IVexPixelMemory* m) {
    // Starts at -1 so that a call which failed to write the count is not mistaken for "no views".
    int32_t n = -1;
    EXPECT_EQ(ComPtr<IVexPixelMemory>(m).as<IVexPixelAccess>()->GetExportCount(&n), S_OK);
    return n;
}

// A root of 100 x 50 pels with a pitch of 128 bytes, each pel holding its
// own (x + y) & 0xFF; the window starts at (10, 5).
struct Root {
    // The window used by most tests is 30 x 20 at (10, 5), well inside the 100 x 50 pels that are
    // written.
    static constexpr int32_t kPitch = 128, kWidth = 100, kHeight = 50, kLeft = 10, kTop = 5;
    std::vector<uint8_t> pels = std::vector<uint8_t>(kPitch * kHeight);
    Root() {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pels[y * kPitch + x] = static_cast<uint8_t>(x + y);
    }
    // The offset kTop * kPitch + kLeft is 5 * 128 + 10 = 650 bytes into the buffer.
    const uint8_t* window() const { return pels.data() + kTop * kPitch + kLeft; }
};

TEST(PixelMemory, IsMadeByClassAndProgrammaticIdentifierAndAnswersItsInterfaces) {
    CLSID clsid{};
    // The programmatic identifier must map to the same class id that makeMemory activates.
    ASSERT_EQ(CLSIDFromProgID(ProgID_VexPixelMemory, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VexPixelMemory);
    auto m = makeMemory();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.as<IVexDisposable>());
    EXPECT_TRUE(m.as<IVexPixelMemoryInit>());
    EXPECT_TRUE(m.as<IVexPixelAccess>());
    EXPECT_TRUE(m.as<IDispatch>());
    int32_t w = -1;
    ASSERT_EQ(m->get_Width(&w), S_OK);
    EXPECT_EQ(w, 0); // nothing described yet
}

TEST(PixelMemory, AViewIsTheWindowOfTheBufferItselfWithoutACopy) {
    Root root;
    auto d = makeDisposable();
    auto m = makeMemory();
    // The Init arguments are width, height, bytes per pel and plane count, then an address and a
    // pitch for each of up to three planes, then the disposable.
    ASSERT_EQ(m.as<IVexPixelMemoryInit>()->Init(30, 20, 1, 1, addr(root.window()), Root::kPitch, 0, 0, 0, 0, d.get()),
              S_OK);
    VexPixelView v;
    auto access = m.as<IVexPixelAccess>();
    ASSERT_EQ(access->AcquireView(0, &v), S_OK);
    // The view's address equals the window pointer itself, which is what shows that no copy was
    // made.
    EXPECT_EQ(v.address, root.window());
    EXPECT_EQ(v.width, 30);
    EXPECT_EQ(v.height, 20);
    EXPECT_EQ(v.pitch, Root::kPitch);
    EXPECT_EQ(v.elementBytes, 1);
    // The pel at (3, 4) of the window is the root's (13, 9); a write to the
    // buffer is seen through the view at once.
    EXPECT_EQ(v.address[4 * v.pitch + 3], 13 + 9);
    root.pels[9 * Root::kPitch + 13] = 0xEE;
    EXPECT_EQ(v.address[4 * v.pitch + 3], 0xEE);
    // Each acquired view adds one to the export count until ReleaseView takes it back.
    EXPECT_EQ(exportsOf(m.get()), 1);
    EXPECT_EQ(access->ReleaseView(), S_OK);
    EXPECT_EQ(exportsOf(m.get()), 0);
}

TEST(PixelMemory, APlanarViewGivesEachPlaneItsOwnAddressAndPitch) {
    std::vector<uint8_t> r(64 * 8), g(80 * 8), b(96 * 8);
    auto m = makeMemory();
    // Each plane starts at a different offset and has its own pitch, so a view that mixed the
    // planes up would fail.
    ASSERT_EQ(m.as<IVexPixelMemoryInit>()->Init(40, 8, 1, 3, addr(r.data() + 2), 64, addr(g.data() + 3), 80,
                                                 addr(b.data() + 4), 96, nullptr),
              S_OK);
    struct Expect {
        const uint8_t* address;
        int32_t pitch;
    } planes[] = {{r.data() + 2, 64}, {g.data() + 3, 80}, {b.data() + 4, 96}};
    auto access = m.as<IVexPixelAccess>();
    // Each view is released before the next plane is asked for, so at most one view is out at a
    // time.
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        VexPixelView v;
        ASSERT_EQ(access->AcquireView(p, &v), S_OK);
        EXPECT_EQ(v.address, planes[p].address);
        EXPECT_EQ(v.pitch, planes[p].pitch);
        EXPECT_EQ(v.width, 40);
        EXPECT_EQ(access->ReleaseView(), S_OK);
    }
    int32_t n = 0;
    ASSERT_EQ(m->get_PlaneCount(&n), S_OK);
    EXPECT_EQ(n, 3);
}

TEST(PixelMemory, InitRefusesWindowsItCannotDescribeAndKeepsNothing) {
    uint8_t pels[256] = {};
    const uint64_t a = addr(pels);
    // With a pitch of 16, the 16 x 16 window spans 15 * 16 + 16 = 256 bytes, more than the 100
    // bytes left below the top of the address space, so its end would wrap.
    const uint64_t top = UINTPTR_MAX - 100;
    // In the pitch case, 16 pels of 2 bytes need a 32-byte row, one byte more than the pitch of
    // 31. A null address gives E_POINTER; every other refusal gives E_INVALIDARG.
    struct Case {
        const char* what;
        int32_t w, h, bytes, planes;
        uint64_t p0;
        int32_t pitch0;
        uint64_t p1;
        int32_t pitch1;
        HRESULT expected;
    } cases[] = {
        {"negative width", -1, 4, 1, 1, a, 16, 0, 0, E_INVALIDARG},
        {"negative height", 4, -1, 1, 1, a, 16, 0, 0, E_INVALIDARG},
        {"3-byte pels", 4, 4, 3, 1, a, 16, 0, 0, E_INVALIDARG},
        {"no plane", 4, 4, 1, 0, a, 16, 0, 0, E_INVALIDARG},
        {"four planes", 4, 4, 1, 4, a, 16, 0, 0, E_INVALIDARG},
        {"null first pel", 4, 4, 1, 1, 0, 16, 0, 0, E_POINTER},
        {"pitch shorter than a row", 16, 4, 2, 1, a, 31, 0, 0, E_INVALIDARG},
        {"negative pitch", 4, 4, 1, 1, a, -16, 0, 0, E_INVALIDARG},
        {"unused plane given", 4, 4, 1, 1, a, 16, a, 16, E_INVALIDARG},
        {"second plane null", 4, 4, 1, 2, a, 16, 0, 16, E_POINTER},
        {"window past the address space", 16, 16, 1, 1, top, 16, 0, 0, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made outside the inner scope so that its count can still be read after the memory's last
        // release at the closing brace.
        auto d = makeDisposable();
        {
            auto m = makeMemory();
            EXPECT_EQ(m.as<IVexPixelMemoryInit>()->Init(c.w, c.h, c.bytes, c.planes, c.p0, c.pitch0, c.p1, c.pitch1,
                                                         0, 0, d.get()),
                      c.expected);
            // Every refusal also leaves an error description for the caller.
            EXPECT_NE(errorText(), u"");
            int32_t w = -1;
            // A width that is still 0 shows that the refused arguments were not kept.
            m->get_Width(&w);
            EXPECT_EQ(w, 0);
            // A refused window gives no views.
            VexPixelView v;
            EXPECT_EQ(m.as<IVexPixelAccess>()->AcquireView(0, &v), E_UNEXPECTED);
        }
        // The refused disposable stays the caller's: the memory never tells it.
        EXPECT_EQ(d->count.load(), 0);
    }
}

TEST(PixelMemory, InitDescribesOneWindowForTheMemorysWholeLife) {
    uint8_t pels[64] = {};
    auto m = makeMemory();
    auto init = m.as<IVexPixelMemoryInit>();
    ASSERT_EQ(init->Init(8, 8, 1, 1, addr(pels), 8, 0, 0, 0, 0, nullptr), S_OK);
    // A second Init is refused with E_UNEXPECTED and an error, and the first window stays at width
    // 8.
    EXPECT_EQ(init->Init(4, 4, 1, 1, addr(pels), 8, 0, 0, 0, 0, nullptr), E_UNEXPECTED);
    EXPECT_NE(errorText(), u"");
    int32_t w = 0;
    m->get_Width(&w);
    EXPECT_EQ(w, 8);
}

TEST(PixelMemory, AnEmptyWindowIsAValidWindow) {
    uint8_t pels[16] = {};
    auto m = makeMemory();
    // Width 0 is accepted with 2-byte pels and a pitch of 8, and the view reports the sizes as
    // given.
    ASSERT_EQ(m.as<IVexPixelMemoryInit>()->Init(0, 5, 2, 1, addr(pels), 8, 0, 0, 0, 0, nullptr), S_OK);
    VexPixelView v;
    ASSERT_EQ(m.as<IVexPixelAccess>()->AcquireView(0, &v), S_OK);
    EXPECT_EQ(v.width, 0);
    EXPECT_EQ(v.height, 5);
    m.as<IVexPixelAccess>()->ReleaseView();
}

TEST(PixelMemory, DisposeReachesTheDisposableExactlyOnce) {
    Root root;
    auto d = makeDisposable();
    {
        auto m = makeMemory();
        ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, d.get()), S_OK);
        // Preset to the opposite value so that the call must write it.
        VARIANT_BOOL disposed = VARIANT_TRUE;
        ASSERT_EQ(m->get_Disposed(&disposed), S_OK);
        EXPECT_EQ(disposed, VARIANT_FALSE);
        EXPECT_EQ(m->Dispose(), S_OK);
        EXPECT_EQ(d->count.load(), 1);
        ASSERT_EQ(m->get_Disposed(&disposed), S_OK);
        EXPECT_EQ(disposed, VARIANT_TRUE);
        EXPECT_EQ(m->Dispose(), S_OK); // again: nothing more
        // The same object reached through IVexDisposable shares the disposed state, so the holder
        // is not told a second time.
        EXPECT_EQ(m.as<IVexDisposable>()->Dispose(), S_OK);
        EXPECT_EQ(d->count.load(), 1);
        // The window's size stays readable.
        int32_t w = 0;
        m->get_Width(&w);
        EXPECT_EQ(w, 30);
    }
    EXPECT_EQ(d->count.load(), 1); // the last release does not tell it again
}

TEST(PixelMemory, TheLastReleaseDisposesOfMemoryNobodyDisposedOf) {
    Root root;
    auto d = makeDisposable();
    auto m = makeMemory();
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, d.get()), S_OK);
    // A second reference shows that disposal waits for the last release, not the first.
    ComPtr<IVexPixelMemory> second = m;
    m.reset();
    EXPECT_EQ(d->count.load(), 0);
    second.reset();
    EXPECT_EQ(d->count.load(), 1);
}

TEST(PixelMemory, PixelAccessAfterDisposeFailsWithAClearError) {
    Root root;
    auto m = makeMemory();
    // A null disposable is accepted; disposal then has nothing to tell.
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, nullptr), S_OK);
    ASSERT_EQ(m->Dispose(), S_OK);
    VexPixelView v;
    v.address = reinterpret_cast<uint8_t*>(1);
    // After Dispose, new views fail with kObjectDisposed, and the refusal is not counted as an
    // export.
    EXPECT_EQ(m.as<IVexPixelAccess>()->AcquireView(0, &v), kObjectDisposed);
    EXPECT_NE(errorText().find(u"disposed"), std::u16string::npos);
    EXPECT_EQ(exportsOf(m.get()), 0);
}

TEST(PixelMemory, DisposeWhileViewsAreOutWaitsForTheLastViewToEnd) {
    Root root;
    auto d = makeDisposable();
    auto m = makeMemory();
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, d.get()), S_OK);
    auto access = m.as<IVexPixelAccess>();
    VexPixelView v1, v2;
    ASSERT_EQ(access->AcquireView(0, &v1), S_OK);
    ASSERT_EQ(access->AcquireView(0, &v2), S_OK);
    // With views out, Dispose returns S_OK at once and marks the memory disposed, but telling the
    // disposable waits until the export count falls to 0.
    EXPECT_EQ(m->Dispose(), S_OK);
    EXPECT_EQ(d->count.load(), 0); // two views out: the buffer stays
    VARIANT_BOOL disposed = VARIANT_FALSE;
    m->get_Disposed(&disposed);
    EXPECT_EQ(disposed, VARIANT_TRUE);
    VexPixelView v3;
    EXPECT_EQ(access->AcquireView(0, &v3), kObjectDisposed); // no new views
    EXPECT_EQ(v1.address[0], root.window()[0]);             // the old ones still read
    EXPECT_EQ(access->ReleaseView(), S_OK);
    EXPECT_EQ(d->count.load(), 0);
    // This release takes the count from 1 to 0, so it is the one that tells the disposable.
    EXPECT_EQ(access->ReleaseView(), S_OK);
    EXPECT_EQ(d->count.load(), 1);
    // Dropping both references afterwards does not tell the disposable a second time.
    m.reset();
    access.reset();
    EXPECT_EQ(d->count.load(), 1);
}

TEST(PixelMemory, AViewKeepsTheMemoryAliveAfterItsLastOtherReference) {
    Root root;
    auto d = makeDisposable();
    auto m = makeMemory();
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, d.get()), S_OK);
    // The temporary ComPtr from as() is gone after this line. The raw pointer stays usable only
    // while the view is out and must not be used after ReleaseView.
    IVexPixelAccess* access = m.as<IVexPixelAccess>().get(); // kept alive by the view below
    VexPixelView v;
    ASSERT_EQ(access->AcquireView(0, &v), S_OK);
    m.reset();
    EXPECT_EQ(d->count.load(), 0);
    // The buffer can still be read through the view after the test's own reference is gone.
    EXPECT_EQ(v.address[1], root.window()[1]);
    EXPECT_EQ(access->ReleaseView(), S_OK); // the view's end is the memory's last release
    EXPECT_EQ(d->count.load(), 1);
}

TEST(PixelMemory, BadViewCallsFailWithAnErrorAndLeaveTheCountAlone) {
    Root root;
    auto uninitialised = makeMemory();
    VexPixelView v;
    // An uninitialised memory refuses views with E_UNEXPECTED and an error description.
    EXPECT_EQ(uninitialised.as<IVexPixelAccess>()->AcquireView(0, &v), E_UNEXPECTED);
    EXPECT_NE(errorText(), u"");

    auto m = makeMemory();
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, nullptr), S_OK);
    auto access = m.as<IVexPixelAccess>();
    // The lambdas capture access and v by reference. Each case must leave the export count at 0.
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    } cases[] = {
        {"plane 1 of one", [&] { return access->AcquireView(1, &v); }, E_INVALIDARG},
        {"plane -1", [&] { return access->AcquireView(-1, &v); }, E_INVALIDARG},
        {"null view", [&] { return access->AcquireView(0, nullptr); }, E_POINTER},
        {"release without a view", [&] { return access->ReleaseView(); }, E_UNEXPECTED},
        {"null count", [&] { return access->GetExportCount(nullptr); }, E_POINTER},
    };
    // Plane indices outside the range from 0 up to the plane count, null out-pointers and a
    // release with nothing out are all refused before the count changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(exportsOf(m.get()), 0);
    }
    // The refused release did not push the count below 0: one view, one release.
    ASSERT_EQ(access->AcquireView(0, &v), S_OK);
    EXPECT_EQ(access->ReleaseView(), S_OK);
    EXPECT_EQ(access->ReleaseView(), E_UNEXPECTED);
}

TEST(PixelMemory, ADisposableThatFailsIsReportedAndNotToldAgain) {
    Root root;
    auto d = makeDisposable();
    d->result = E_FAIL;
    auto m = makeMemory();
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, d.get()), S_OK);
    // Dispose passes on the disposable's failure, yet the memory counts as disposed and does not
    // retry: the second Dispose and the last release leave the count at 1.
    EXPECT_EQ(m->Dispose(), E_FAIL);
    VARIANT_BOOL disposed = VARIANT_FALSE;
    m->get_Disposed(&disposed);
    EXPECT_EQ(disposed, VARIANT_TRUE);
    EXPECT_EQ(m->Dispose(), S_OK);
    m.reset();
    EXPECT_EQ(d->count.load(), 1);
}

TEST(PixelMemory, TheDisposableIsToldOutsideTheMemorysLock) {
    // A disposable that reads the memory while it is told (a holder that
    // logs, say) must not deadlock.
    Root root;
    auto d = makeDisposable();
    auto m = makeMemory();
    // A raw pointer is captured so that the hook holds no reference of its own to the memory.
    IVexPixelMemory* raw = m.get();
    VARIANT_BOOL seen = VARIANT_FALSE;
    int32_t exportsSeen = -1;
    d->onDispose = [&] {
        raw->get_Disposed(&seen);
        ComPtr<IVexPixelMemory>(raw).as<IVexPixelAccess>()->GetExportCount(&exportsSeen);
    };
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, d.get()), S_OK);
    VexPixelView v;
    auto access = m.as<IVexPixelAccess>();
    // The view is out when Dispose runs, so the disposable is told inside ReleaseView. Seen being
    // true and exportsSeen being 0 show that the disposed flag and a count of 0 are already in
    // place when it runs.
    ASSERT_EQ(access->AcquireView(0, &v), S_OK);
    ASSERT_EQ(m->Dispose(), S_OK);
    ASSERT_EQ(access->ReleaseView(), S_OK);
    EXPECT_EQ(d->count.load(), 1);
    EXPECT_EQ(seen, VARIANT_TRUE);
    EXPECT_EQ(exportsSeen, 0);
}

TEST(PixelMemory, LateBoundCallersReadTheSizeAndDispose) {
    Root root;
    auto d = makeDisposable();
    auto m = makeMemory();
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, d.get()), S_OK);
    Dispatch disp(static_cast<IUnknown*>(m.get()));
    // Width, Height, ElementBytes and Disposed are read as properties, and Dispose is called as a
    // method, all by name.
    EXPECT_EQ(toInt32(disp.get(u"Width")), 30);
    EXPECT_EQ(toInt32(disp.get(u"Height")), 20);
    EXPECT_EQ(toInt32(disp.get(u"ElementBytes")), 1);
    disp.call(u"Dispose");
    EXPECT_TRUE(toBool(disp.get(u"Disposed")));
    EXPECT_EQ(d->count.load(), 1);
}

TEST(PixelMemory, AViewLockEndsItsViewAndFindsTheMemoryOfAnImage) {
    Root root;
    auto d = makeDisposable();
    auto m = makeMemory();
    ASSERT_EQ(initGrey(m.get(), root.window(), 30, 20, Root::kPitch, d.get()), S_OK);
    {
        // Leaving this scope ends the lock's view, and that release is what tells the disposable
        // that Dispose marked at the call below.
        PixelViewLock lock;
        ASSERT_EQ(lock.acquire(m.get(), 0), S_OK);
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(lock.view().address, root.window());
        EXPECT_EQ(exportsOf(m.get()), 1);
        m->Dispose();
        EXPECT_EQ(d->count.load(), 0);
    }
    EXPECT_EQ(d->count.load(), 1);
    EXPECT_EQ(exportsOf(m.get()), 0);
    PixelViewLock late;
    // A lock whose acquire fails holds nothing.
    EXPECT_EQ(late.acquire(m.get(), 0), kObjectDisposed);
    EXPECT_FALSE(late.held());
}

// ---- two threads ------------------------------------------------------------------------------

// The module refills a buffer as soon as its holder is told: a reader that
// holds a view must never see the refill.
TEST(PixelMemoryConcurrency, AReaderWithAViewNeverSeesTheBufferReusedByADisposeOnAnotherThread) {
    // Many rounds give the two threads many interleavings; a single round proves little.
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        // Every pel starts as 0x5A and the hook overwrites all of them with 0xFF, so any other
        // value read inside a view means the holder was told too early.
        std::vector<uint8_t> pels(64 * 16, 0x5A);
        auto d = makeDisposable();
        // Atomic because the reader sets it and the hook may run on either thread.
        std::atomic<bool> inView{false};
        std::atomic<int> toldDuringView{0};
        d->onDispose = [&] {
            if (inView.load()) ++toldDuringView;
            std::memset(pels.data(), 0xFF, pels.size()); // the pool reuses the buffer
        };
        auto m = makeMemory();
        ASSERT_EQ(initGrey(m.get(), pels.data(), 64, 16, 64, d.get()), S_OK);
        auto access = m.as<IVexPixelAccess>();
        std::atomic<bool> start{false};
        // A plain int: only the reader writes it, and join orders those writes before the check.
        int badReads = 0;
        std::thread reader([&] {
            while (!start.load()) std::this_thread::yield();
            VexPixelView v;
            // The loop ends only when AcquireView fails, which happens once Dispose has marked the
            // memory disposed, so the join below returns.
            while (access->AcquireView(0, &v) == S_OK) {
                inView.store(true);
                for (int y = 0; y < v.height; ++y)
                    for (int x = 0; x < v.width; ++x)
                        if (v.address[y * v.pitch + x] != 0x5A) ++badReads;
                inView.store(false);
                access->ReleaseView();
            }
        });
        start.store(true);
        std::this_thread::yield();
        // May run while the reader holds a view; in that case the holder is told by the reader's
        // ReleaseView.
        EXPECT_EQ(m->Dispose(), S_OK);
        reader.join();
        EXPECT_EQ(badReads, 0);
        EXPECT_EQ(toldDuringView.load(), 0);
        EXPECT_EQ(d->count.load(), 1);
        EXPECT_EQ(exportsOf(m.get()), 0);
        m.reset();
        access.reset();
        EXPECT_EQ(d->count.load(), 1);
    }
}

TEST(PixelMemoryConcurrency, DisposeFromManyThreadsTellsTheDisposableOnce) {
    // Three threads race Dispose against one that ends the only view; whichever order wins, the
    // disposable must be called once.
    for (int round = 0; round < 100; ++round) {
        uint8_t pels[64] = {};
        auto d = makeDisposable();
        auto m = makeMemory();
        ASSERT_EQ(initGrey(m.get(), pels, 8, 8, 8, d.get()), S_OK);
        auto access = m.as<IVexPixelAccess>();
        VexPixelView v;
        // Because this view is out at the start, the telling can fall to either a Dispose or the
        // ReleaseView.
        ASSERT_EQ(access->AcquireView(0, &v), S_OK);
        std::atomic<bool> start{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                while (!start.load()) std::this_thread::yield();
                m->Dispose();
            });
        threads.emplace_back([&] {
            while (!start.load()) std::this_thread::yield();
            access->ReleaseView();
        });
        start.store(true);
        for (auto& t : threads) t.join();
        EXPECT_EQ(d->count.load(), 1);
        m.reset();
        access.reset();
        EXPECT_EQ(d->count.load(), 1);
    }
}

TEST(PixelMemoryConcurrency, TheThreadThatEndsTheLastViewTellsTheDisposable) {
    uint8_t pels[64] = {};
    auto d = makeDisposable();
    std::thread::id toldOn;
    d->onDispose = [&] { toldOn = std::this_thread::get_id(); };
    auto m = makeMemory();
    ASSERT_EQ(initGrey(m.get(), pels, 8, 8, 8, d.get()), S_OK);
    auto access = m.as<IVexPixelAccess>();
    VexPixelView v;
    ASSERT_EQ(access->AcquireView(0, &v), S_OK);
    // Dispose happens while the view is still out, so it returns without telling the disposable.
    std::thread disposer([&] { EXPECT_EQ(m->Dispose(), S_OK); });
    disposer.join();
    EXPECT_EQ(d->count.load(), 0);
    std::thread viewer([&] { EXPECT_EQ(access->ReleaseView(), S_OK); });
    // The id is taken before join, because a joined std::thread reports a default id.
    std::thread::id viewerId = viewer.get_id();
    viewer.join();
    EXPECT_EQ(d->count.load(), 1);
    // join orders the hook's write of toldOn before this read.
    EXPECT_EQ(toldOn, viewerId);
}

} // namespace
