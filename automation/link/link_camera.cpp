/*
 * Implements the link camera's members on top of the library camera bound by bind. Each member
 * first nulls its output, then runs inside ccGuard with a context naming the interface and method,
 * so a thrown ccCOMError becomes the returned HRESULT. CreateAcqFifo checks the format and
 * arguments, builds a library FIFO on the shared acquisition pool, wraps it in a FIFO object bound
 * to the board object, then sets its port and creation values.
 */
#include "automation/link/link_camera.h"

#include <algorithm>

#include "acq/board/frame_grabber.h"
#include "acq/board/link_device.h"
#include "acq/vidfmt/video_format.h"
#include "automation/board/string_list.h"
#include "automation/fifo/acq_fifo.h"
#include "automation/base/acquisition_pool.h"

namespace vexauto {

namespace {


ccErrorContext linkCtx(const IID& iid, const char16_t* method) { return {&iid, method}; }

// A failed allocation is thrown rather than returned, leaving the surrounding guard to turn it
// into an error result.
HRESULT copyText(const std::u16string& s, BSTR* out) {
    *out = allocBstr(s);
    if (!*out) throw std::bad_alloc();
    return S_OK;
}

} // namespace

void CVexLinkCamera2400d::bind(ccVexLinkCamera* camera, IDispatch* board, int32_t boardPosition) {
    camera_ = camera;
    board_ = ComPtr<IDispatch>(board);
    position_ = boardPosition;
}

ccVexLinkCamera& CVexLinkCamera2400d::camera() const {
    // An unbound object (made through its class object) has no camera, so every member that calls
    // this answers E_UNEXPECTED.
    if (!camera_) throw ccCOMError(E_UNEXPECTED);
    return *camera_;
}

int32_t CVexLinkCamera2400d::portOfAddress(std::u16string_view address) {
    // Digits accumulate in 64 bits until the first non-digit: "12abc" gives 12, "abc" or an empty
    // address gives 0.
    int64_t port = 0;
    for (char16_t c : address) {
        if (c < u'0' || c > u'9') break;
        port = port * 10 + (c - u'0');
        if (port > 0x7FFFFFFF) return 0x7FFFFFFF; // no port has such a number; the FIFO refuses it
    }
    return static_cast<int32_t>(port);
}

int32_t CVexLinkCamera2400d::initialPixelFormat(int32_t c) {
    switch (c) {
    // The codes listed and -1 give 1; any other code gives 12, e.g. 5 gives 12 and 13 gives 1.
    case 1: case 2: case 13: case 14: case 16: case 17: case 18: case 19: return 1; // grey codes
    case -1: return 1;                                                               // any: not a colour code
    default: return 12;
    }
}

HRESULT CVexLinkCamera2400d::get_Address(BSTR* address) {
    if (!address) return E_POINTER;
    *address = nullptr;
    return ccGuard(linkCtx(IVexLinkDevice::iid, u"get_Address"),
                   [&] { return copyText(camera().ccVexDevice::name(), address); });
}

HRESULT CVexLinkCamera2400d::get_DeviceName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    return ccGuard(linkCtx(IVexLinkDevice::iid, u"get_DeviceName"), [&] { return copyText(camera().boardName(), name); });
}

HRESULT CVexLinkCamera2400d::get_AvailableVideoFormats(IVexStringCollection** formats) {
    if (!formats) return E_POINTER;
    *formats = nullptr;
    return ccGuard(linkCtx(IVexLinkCamera::iid, u"get_AvailableVideoFormats"), [&] {
        ComPtr<IVexStringCollection> c = newStringCollection();
        // One entry per video format the camera accepts, named by the format's name, in the
        // library's order.
        for (ccStdVideoFormat* f : camera().videoFormats()) addText(c.get(), f->name(), u"");
        *formats = c.detach();
        return S_OK;
    });
}

HRESULT CVexLinkCamera2400d::CreateAcqFifo(BSTR videoFormat, int32_t second, VARIANT_BOOL autoPrepare,
                                           IVexAcqFifo** fifo) {
    if (!fifo) return E_POINTER;
    *fifo = nullptr;
    return ccGuard(linkCtx(IVexLinkCamera::iid, u"CreateAcqFifo"), [&]() -> HRESULT {
        ccVexLinkCamera& cam = camera();
        const std::u16string_view name = bstrView(videoFormat);
        const auto& accepted = cam.videoFormats();
        // The requested name must match an accepted format's name exactly; a miss is reported as
        // FormatNotAvailable.
        auto found = std::find_if(accepted.begin(), accepted.end(), [&](ccStdVideoFormat* f) { return f->name() == name; });
        if (found == accepted.end()) throw ccCOMError(rc::hr(rc::FormatNotAvailable));
        // Only 1 is accepted for the second argument; any other value is an invalid argument.
        if (second != 1) throw ccCOMError(E_INVALIDARG);
        // The library FIFO needs the camera's owner as a frame grabber; any other owner gives
        // E_UNEXPECTED.
        auto* grabber = dynamic_cast<ccFrameGrabber*>(&cam.owner());
        if (!grabber) throw ccCOMError(E_UNEXPECTED);

        // The pool is ensured before the library FIFO exists, and the FIFO is attached to it right
        // after creation.
        ensureAcquisitionPool();
        ccAcqFifoPtrh lib = (*found)->newAcqFifo(*grabber, -1);
        useAcquisitionPool(*lib);
        ComObject<CVexAcqFifo2400d>* made = nullptr;
        HRESULT hr = ComObject<CVexAcqFifo2400d>::create(&made);
        if (failed(hr)) throw ccCOMError(hr);
        // From here owned holds the only reference, so any throw below releases the new object
        // instead of leaking it.
        auto owned = ComPtr<IVexAcqFifo>::adopt(static_cast<IVexAcqFifo*>(made));
        made->bind(lib, board_.get(), (*found)->name(), position_);

        // After binding: the port of this camera, the number of ports, the
        // auto-prepare flag and the pixel format.
        const int32_t port = portOfAddress(cam.ccVexDevice::name());
        // The port is written only when it differs from the library FIFO's current camera port.
        if (port != lib->props().cameraPort()) lib->props().setCameraPort(port);
        made->setCreationValues(port, lib->props().numCameraPorts(), autoPrepare != 0,
                                initialPixelFormat(lib->pixelFormat()));
        if (autoPrepare && !lib->prepare(0.0)) throw ccCOMError(rc::hr(rc::NotPrepared)); // the FIFO object goes
        *fifo = owned.detach();
        return S_OK;
    });
}

} // namespace vexauto
