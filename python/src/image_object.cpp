/*
 * Gives numpy arrays over an image's pixel memory without copying. access goes from the image to
 * its pixel memory and then to IVexPixelAccess; array() takes one view per plane into a
 * ViewHolder, and a capsule owning that holder is the base of every array it returns, so the views
 * end when the last array is freed. Each holder enters a global set under a lock so
 * releaseAllViews can end all outstanding views at exit; ending views lets go of the GIL when this
 * thread holds it. pixels() pairs array() with dispose() as a context manager.
 */
#include "python/src/image_object.h"

#include <pybind11/numpy.h>

#include <array>
#include <mutex>
#include <unordered_set>

#include "platform/com/error/error_info.h"
#include "python/src/errors.h"

namespace vexpy {

using namespace plat::com;
using vexcore::IVexPixelAccess;
using vexcore::VexPixelView;

namespace {

// The views one array (or one trio of plane arrays) holds; owned by the
// capsule that is the arrays' base.
class ViewHolder {
public:
    // Registered under the lock so releaseAllViews sees every holder while it lives.
    explicit ViewHolder(ComPtr<IVexPixelAccess> access) : access_(std::move(access)) {
        std::lock_guard g(lock());
        live().insert(this);
    }
    ViewHolder(const ViewHolder&) = delete;
    ViewHolder& operator=(const ViewHolder&) = delete;
    // Leaving the set before ending the views means releaseAllViews never detaches a holder in the
    // middle of its destruction.
    ~ViewHolder() {
        {
            std::lock_guard g(lock());
            live().erase(this);
        }
        endViews();
    }

    // Takes one more view of a plane.
    HRESULT acquire(int32_t plane, VexPixelView* view) {
        const HRESULT hr = access_->AcquireView(plane, view);
        // Only successful views are counted, so end() releases exactly those taken.
        if (succeeded(hr)) ++views_;
        return hr;
    }
    // The views, taken out of the holder (for ending them elsewhere).
    struct Views {
        ComPtr<IVexPixelAccess> access;
        int count = 0;
        // Ends them (the last one may hand the pel buffer back).
        void end() {
            // One ReleaseView per counted view; with a count of zero nothing is called.
            while (count > 0) {
                --count;
                access->ReleaseView();
            }
            access.reset();
        }
    };
    // After detach the holder has no access and no views, so its destructor's endViews does
    // nothing; releaseAllViews relies on this.
    Views detach() { return Views{std::move(access_), std::exchange(views_, 0)}; }

    // Ends the views, without the GIL when it is held.
    void endViews() {
        Views v = detach();
        if (!v.access) return;
        // The GIL is let go only when this thread holds it; a capsule destructor and the exit hook
        // may each come here either way.
        if (Py_IsInitialized() && PyGILState_Check()) {
            py::gil_scoped_release unlocked;
            v.end();
        } else {
            v.end();
        }
    }

    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::unordered_set<ViewHolder*>& live() {
        // Never deleted, so the set is usable from any holder's destructor at any time.
        static auto* s = new std::unordered_set<ViewHolder*>; // outlives every holder
        return *s;
    }

private:
    ComPtr<IVexPixelAccess> access_;
    int views_ = 0;
};

// 1 byte gives uint8, 2 gives uint16; any other size raises ValueError.
py::dtype dtypeOf(const VexPixelView& v) {
    if (v.elementBytes == 1) return py::dtype("uint8");
    if (v.elementBytes == 2) return py::dtype("uint16");
    throw py::value_error("pels of " + std::to_string(v.elementBytes) + " bytes have no array type");
}

// Strides (pitch, element size): a uint16 plane 640 wide with pitch 1312 has row r at address +
// 1312·r. base keeps the capsule, and so the views, alive.
py::array planeArray(const VexPixelView& v, py::handle base) {
    return py::array(dtypeOf(v), std::vector<py::ssize_t>{v.height, v.width},
                     std::vector<py::ssize_t>{v.pitch, v.elementBytes}, v.address, base);
}

} // namespace

// A released wrapper raises E_POINTER; an object without IVexImage raises with QueryInterface's
// result.
ComPtr<vexcore::IVexImage> ImageObject::image(const char16_t* member) {
    if (released()) raiseCode(member, E_POINTER);
    ComPtr<vexcore::IVexImage> i;
    const HRESULT hr = unknown()->QueryInterface(vexcore::IVexImage::iid, i.putVoid());
    if (failed(hr)) raiseCode(member, hr);
    return i;
}

ComPtr<IVexPixelAccess> ImageObject::access(const char16_t* member) {
    ComPtr<vexcore::IVexImage> img = image(member);
    // Clears any error object left on the thread before the call, so a later failure is reported
    // with its own information.
    SetErrorInfo(0, nullptr);
    ComPtr<vexcore::IVexPixelMemory> memory;
    HRESULT hr = img->get_PixelMemory(memory.put());
    if (failed(hr)) raiseCode(member, hr);
    // A success that gives no memory is reported as E_UNEXPECTED.
    if (!memory) raiseCode(member, E_UNEXPECTED);
    ComPtr<IVexPixelAccess> a;
    hr = memory->QueryInterface(IVexPixelAccess::iid, a.putVoid());
    if (failed(hr)) raiseCode(member, hr);
    return a;
}

py::object ImageObject::array() {
    ComPtr<IVexPixelAccess> a = access(u"array");
    ComPtr<vexcore::IVexPixelMemory> memory;
    int32_t planes = 1;
    // The plane count stays 1 when the access object does not answer to IVexPixelMemory.
    if (succeeded(a->QueryInterface(vexcore::IVexPixelMemory::iid, memory.putVoid())) && memory)
        memory->get_PlaneCount(&planes);
    // The capsule owns the holder at once, so a raise in the loop deletes it and ends the views
    // taken so far.
    auto* holder = new ViewHolder(a);
    py::capsule base(holder, [](void* p) { delete static_cast<ViewHolder*>(p); });
    std::array<VexPixelView, 3> views{};
    // At most three planes are viewed.
    for (int32_t p = 0; p < planes && p < 3; ++p) {
        SetErrorInfo(0, nullptr);
        const HRESULT hr = holder->acquire(p, &views[static_cast<size_t>(p)]);
        if (failed(hr)) raiseCode(u"array", hr); // the capsule ends the views taken
    }
    if (planes == 1) return planeArray(views[0], base);
    // Colour: always the three planes, each its own view, whatever their
    // places in memory (converted images hold them in separate buffers).
    return py::make_tuple(planeArray(views[0], base), planeArray(views[1], base), planeArray(views[2], base));
}

int32_t ImageObject::exportCount() {
    ComPtr<IVexPixelAccess> a = access(u"export_count");
    int32_t n = 0;
    const HRESULT hr = a->GetExportCount(&n);
    if (failed(hr)) raiseCode(u"export_count", hr);
    return n;
}

uintptr_t ImageObject::planeAddress(int32_t plane) {
    ComPtr<IVexPixelAccess> a = access(u"plane_address");
    VexPixelView v;
    SetErrorInfo(0, nullptr);
    // One view is taken only to read the address and ended before returning, so the number is
    // where the plane lay at that moment.
    const HRESULT hr = a->AcquireView(plane, &v);
    if (failed(hr)) raiseCode(u"plane_address", hr);
    a->ReleaseView();
    return reinterpret_cast<uintptr_t>(v.address);
}

void ImageObject::dispose() {
    ComPtr<vexcore::IVexImage> img = image(u"Dispose");
    HRESULT hr;
    SetErrorInfo(0, nullptr);
    {
        py::gil_scoped_release unlocked;
        // Dispose may wait while views are out, so it runs without the GIL.
        hr = img->Dispose();
    }
    if (failed(hr)) raiseCode(u"Dispose", hr);
}

py::object PixelsContext::enter() { return image_.cast<ImageObject*>()->array(); }

// Disposes on every exit; False lets an exception from the with block go on.
bool PixelsContext::exit(py::args) {
    image_.cast<ImageObject*>()->dispose();
    return false;
}

void releaseAllViews() {
    // Taken out under the lock with the GIL held, so no array's deallocation
    // can delete a holder meanwhile; ended without the GIL.
    std::vector<ViewHolder::Views> all;
    {
        std::lock_guard g(ViewHolder::lock());
        for (ViewHolder* h : ViewHolder::live()) all.push_back(h->detach());
    }
    // Each Views holds its own reference to the access object, so ending them needs neither the
    // lock nor the GIL.
    py::gil_scoped_release unlocked;
    for (ViewHolder::Views& v : all)
        if (v.access) v.end();
}

// Holders alive, that is, arrays or plane trios not yet freed.
size_t liveViewCount() {
    std::lock_guard g(ViewHolder::lock());
    return ViewHolder::live().size();
}

void defineImage(py::module_& m) {
    py::class_<ImageObject, LateObject>(m, "Image", "An image. array() and pixels() view its pels without copying: grey, one (H, W) array; colour, a "
                                            "tuple of three (H, W) planes. interleaved(): (H, W, C) view; rgb(): (H, W, 3) copy.")
        .def("array", &ImageObject::array,
             "The pels without copying: grey, one (H, W) array; colour, a tuple of three (H, W) arrays (red, green, "
             "blue).")
        .def("pixels", [](py::object self) { return PixelsContext(std::move(self)); },
             "with img.pixels() as a: the view, and Dispose on exit.")
        .def_property_readonly("export_count", &ImageObject::exportCount)
        .def("plane_address", &ImageObject::planeAddress, py::arg("plane") = 0)
        .def("dispose", &ImageObject::dispose, "Hands the pels back now (deferred while views are out).");
    py::class_<PixelsContext>(m, "_Pixels")
        .def("__enter__", &PixelsContext::enter)
        .def("__exit__", &PixelsContext::exit);
}

} // namespace vexpy
