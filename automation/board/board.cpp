/*
 * Implements the automation frame grabber object for one cc2400d board, which bind ties to a board
 * and a position before use. Most members run inside ccGuard with kBoardMap. Work is done lazily
 * under the object lock: setUp applies the INI I/O configuration once, formatList gathers the link
 * cameras' video formats once, and makeLineCollections builds the input and output line
 * collections once. FIFOs, link camera objects and camera collections are new objects on each
 * call.
 */
#include "automation/board/board.h"

#include "automation/board/string_list.h"
#include "automation/fifo/acq_fifo.h"
#include "automation/lines/line_cache.h"
#include "automation/link/link_camera.h"
#include "automation/link/link_cameras.h"
#include "automation/base/acquisition_pool.h"

#include <algorithm>

#include "acq/board/board_classes.h"
#include "acq/io/io_config.h"
#include "acq/vidfmt/video_format.h"
#include "platform/com/activation/activation.h"
#include "platform/text/number.h"
#include "automation/base/ini_settings.h"
#include "std/except/board_errors.h"
#include "vexcore/ids.h"

namespace vexauto {

namespace {


// The single mapping row: a library exception with HardwareInUse's code is reported as the
// server's rc::HardwareInUse, using kRuleResultMessage for its text.
const ccExceptionMapRow kBoardMap[] = {
    {ccBoardDefs::HardwareInUse::kCode, rc::hr(rc::HardwareInUse), kRuleResultMessage},
};

ccErrorContext ctx(const IID& iid, const char16_t* method) { return {&iid, method}; }

// A failed allocation throws instead of returning S_OK with a null string.
HRESULT copyText(const std::u16string& s, BSTR* out) {
    *out = allocBstr(s);
    if (!*out) throw std::bad_alloc();
    return S_OK;
}

// A missing camera-information field counts as an empty text.
std::u16string_view field(const char16_t* f) { return f ? std::u16string_view(f) : std::u16string_view(); }

} // namespace

ccExceptionMap boardExceptionMap() { return kBoardMap; }

// Clearing setUp_ makes the next guarded call apply the I/O configuration to this board, even if
// an earlier board was already set up.
void CVexFrameGrabber2400d::bind(cc2400d* board, int32_t position) {
    board_ = board;
    position_ = position;
    setUp_ = false;
}

cc2400d& CVexFrameGrabber2400d::board() const {
    // Any call that reaches the board before bind fails with E_UNEXPECTED.
    if (!board_) throw ccCOMError(E_UNEXPECTED);
    return *board_;
}

void CVexFrameGrabber2400d::setUp() {
    ccLockGuard g(lock_);
    // setUp_ is set only after the configuration is applied. A bad IOConfig value throws from
    // readIOConfig and leaves it false, so every later call re-reads the INI file.
    if (setUp_) return;
    cc2400d& b = board();
    const ceIOConfig which = readIOConfig(position_);
    const bool onePort = b.numCameraPorts() == 1;
    // Two choices give four cases: External on a board with two camera ports picks
    // ccIOMultiChannelExternal2400d, and Standard with one port picks ccIOSingleChannel2400d.
    if (which == ceIOConfig::Standard) {
        if (onePort)
            b.setConfig(ccIOSingleChannel2400d());
        else
            b.setConfig(ccIOMultiChannel2400d());
    } else {
        if (onePort)
            b.setConfig(ccIOSingleChannelExternal2400d());
        else
            b.setConfig(ccIOMultiChannelExternal2400d());
    }
    setUp_ = true;
}

const std::vector<ccStdVideoFormat*>& CVexFrameGrabber2400d::formatList() {
    ccLockGuard g(lock_);
    // The list is built only while it is empty; if no channel holds a link camera with formats,
    // the walk repeats on each call.
    if (formats_.empty()) {
        cc2400d& b = board();
        const int32_t channels = b.numChannels();
        for (int32_t i = 0; i < channels; ++i) {
            // Channels that are not link cameras contribute nothing.
            auto* camera = dynamic_cast<ccVexLinkCamera*>(b.channel(i));
            if (!camera) continue;
            // Formats shared by several cameras appear once, deduplicated by pointer, in the order
            // first met channel by channel.
            for (ccStdVideoFormat* f : camera->videoFormats())
                if (std::find(formats_.begin(), formats_.end(), f) == formats_.end()) formats_.push_back(f);
        }
    }
    return formats_;
}

ccStdVideoFormat* CVexFrameGrabber2400d::findFormat(std::u16string_view name) {
    // Returns the first format with exactly this name, or null; the comparison is case-sensitive.
    for (ccStdVideoFormat* f : formatList())
        if (f->name() == name) return f;
    return nullptr;
}

HRESULT CVexFrameGrabber2400d::get_Name(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    return ccGuard(ctx(IVexFrameGrabber::iid, u"get_Name"), kBoardMap,
                   [&] { return copyText(board().ccBoard::name(), name); });
}

HRESULT CVexFrameGrabber2400d::get_SerialNumber(BSTR* serial) {
    if (!serial) return E_POINTER;
    *serial = nullptr;
    return ccGuard(ctx(IVexFrameGrabber::iid, u"get_SerialNumber"), kBoardMap,
                   [&] { return copyText(board().serialNumber(), serial); });
}

HRESULT CVexFrameGrabber2400d::get_BoardIndex(int32_t* index) {
    if (!index) return E_POINTER;
    *index = position_;
    return S_OK;
}

HRESULT CVexFrameGrabber2400d::get_AvailableVideoFormats(IVexStringCollection** formats) {
    if (!formats) return E_POINTER;
    *formats = nullptr;
    return ccGuard(ctx(IVexFrameGrabber::iid, u"get_AvailableVideoFormats"), kBoardMap, [&] {
        // setUp runs first, so the board has its I/O configuration before any format is read.
        setUp();
        ComPtr<IVexStringCollection> c = newStringCollection();
        for (ccStdVideoFormat* f : formatList()) addText(c.get(), f->name(), u"");
        *formats = c.detach();
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400d::GetAvailableVideoFormatOptions(int32_t fields, BSTR manufacturer, BSTR model,
                                                              BSTR resolution, BSTR driveType, BSTR options,
                                                              IVexStringCollection** texts) {
    if (!texts) return E_POINTER;
    *texts = nullptr;
    return ccGuard(ctx(IVexFrameGrabber::iid, u"GetAvailableVideoFormatOptions"), kBoardMap, [&] {
        setUp();
        ComPtr<IVexStringCollection> c = newStringCollection();
        // A null filter BSTR matches anything; a non-null one, even an empty one, must equal the
        // format's field exactly.
        const BSTR filters[5] = {manufacturer, model, resolution, driveType, options};
        struct Kept {
            std::u16string text;
            int32_t position;
        };
        std::vector<Kept> kept;
        const auto& list = formatList();
        for (size_t p = 0; p < list.size(); ++p) {
            const ccStdVideoFormat* f = list[p];
            // The fields follow the bit order of fields: bit 0 manufacturer, 1 model, 2
            // resolution, 3 drive type, 4 options.
            const std::u16string_view values[5] = {field(f->cameraManufacturer()), field(f->cameraModel()),
                                                   field(f->formatResolution()), field(f->formatDriveType()),
                                                   field(f->formatOptions())};
            bool match = true;
            for (int i = 0; i < 5 && match; ++i)
                if (filters[i] && bstrView(filters[i]) != values[i]) match = false;
            if (!match) continue;
            std::u16string text;
            // The selected non-empty fields are joined by single spaces, so fields = 5 (bits 0 and
            // 2) gives "maker resolution". A fields value with none of the five bits set gives an
            // empty text, which is kept once like any other.
            for (int i = 0; i < 5; ++i) {
                if (!(fields & (1 << i)) || values[i].empty()) continue;
                if (!text.empty()) text += u' ';
                text += values[i];
            }
            // For duplicate texts only the first is kept, so each entry carries the lowest list
            // position that produced it.
            if (std::none_of(kept.begin(), kept.end(), [&](const Kept& k) { return k.text == text; }))
                kept.push_back({std::move(text), static_cast<int32_t>(p)});
        }
        // Ascending by UTF-16 code units (std::u16string compares that way).
        std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.text < b.text; });
        // Each entry's second text is its position in formatList as a decimal, for example "3".
        for (const Kept& k : kept) addText(c.get(), k.text, plat::toU16(k.position));
        *texts = c.detach();
        return S_OK;
    });
}

// count is written only on success; a name matching no format gives rc::FormatNotAvailable.
HRESULT CVexFrameGrabber2400d::get_NumCameraPorts(BSTR videoFormat, int32_t* count) {
    if (!count) return E_POINTER;
    return ccGuard(ctx(IVexFrameGrabber::iid, u"get_NumCameraPorts"), kBoardMap, [&] {
        setUp();
        ccStdVideoFormat* f = findFormat(bstrView(videoFormat));
        if (!f) throw ccCOMError(rc::hr(rc::FormatNotAvailable));
        *count = board().numCameraPorts(*f);
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400d::get_NumBoardCameraPorts(int32_t* count) {
    if (!count) return E_POINTER;
    return ccGuard(ctx(IVexFrameGrabber::iid, u"get_NumBoardCameraPorts"), kBoardMap, [&] {
        *count = board().numCameraPorts();
        return S_OK;
    });
}

// Reports VARIANT_TRUE whatever pixel format is asked; a null out pointer is reported as an error
// rather than returned bare.
HRESULT CVexFrameGrabber2400d::get_SupportsPixelFormat(int32_t, VARIANT_BOOL* supported) {
    if (!supported) return reportError(ctx(IVexFrameGrabber::iid, u"get_SupportsPixelFormat"), E_POINTER);
    *supported = VARIANT_TRUE;
    return S_OK;
}

HRESULT CVexFrameGrabber2400d::CreateAcqFifo(BSTR videoFormat, int32_t, int32_t cameraPort, VARIANT_BOOL autoPrepare,
                                             IVexAcqFifo** fifo) {
    if (!fifo) return E_POINTER;
    *fifo = nullptr;
    return ccGuard(ctx(IVexFrameGrabber::iid, u"CreateAcqFifo"), kBoardMap, [&]() -> HRESULT {
        setUp();
        cc2400d& b = board();
        const int32_t channels = b.numChannels();
        // Ports run from 0 to numChannels() - 1. With 4 channels, port 4 is rejected with
        // rc::MsgCountRange given CameraPort, "0" and "4".
        if (cameraPort < 0 || cameraPort >= channels)
            throw ccCOMError(E_INVALIDARG, rc::MsgCountRange, u"CameraPort", u"0", plat::toU16(channels));
        auto* camera = dynamic_cast<ccVexLinkCamera*>(b.channel(cameraPort));
        // A channel without a link camera cannot supply formats, so it is reported as
        // rc::NotPrepared.
        if (!camera) throw ccCOMError(rc::hr(rc::NotPrepared));
        const auto& accepted = camera->videoFormats();
        const std::u16string_view name = bstrView(videoFormat);
        if (std::none_of(accepted.begin(), accepted.end(), [&](ccStdVideoFormat* f) { return f->name() == name; }))
            throw ccCOMError(rc::hr(rc::FormatNotAvailable));
        // The none_of check above guarantees a match, so this iterator is never end().
        ccStdVideoFormat* format = *std::find_if(accepted.begin(), accepted.end(),
                                                 [&](ccStdVideoFormat* f) { return f->name() == name; });
        // The library FIFO for the format on that camera, with the process pool.
        ensureAcquisitionPool();
        ccAcqFifoPtrh lib = format->newAcqFifo(b, -1);
        if (cameraPort != 0) lib->props().setCameraPort(cameraPort);
        // The new object is adopted at once, so any later throw, including a failed prepare,
        // releases it and leaves *fifo null.
        ComObject<CVexAcqFifo2400d>* made = nullptr;
        HRESULT hr = ComObject<CVexAcqFifo2400d>::create(&made);
        if (failed(hr)) throw ccCOMError(hr);
        auto owned = ComPtr<IVexAcqFifo>::adopt(static_cast<IVexAcqFifo*>(made));
        // Creation values are stored before bind; the port count and the starting pixel format
        // come from the library FIFO.
        made->setCreationValues(cameraPort, lib->props().numCameraPorts(), autoPrepare != 0,
                                CVexAcqFifo2400d::initialPixelFormat(lib->pixelFormat()));
        made->bind(lib, dispatchPart(), format->name(), position_);
        useAcquisitionPool(*lib);
        if (autoPrepare) {
            std::u16string why;
            if (!lib->prepare(&why, 0.0)) {
                // An empty reason or the text "no result" gives a bare rc::NotPrepared; any other
                // reason is carried in the error message.
                if (why.empty() || why == u"no result") throw ccCOMError(rc::hr(rc::NotPrepared));
                throw ccCOMError(rc::hr(rc::NotPrepared), rc::NotPrepared, why);
            }
        }
        *fifo = owned.detach();
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400d::SameHardware(IVexFrameGrabber* other, VARIANT_BOOL* same) {
    const ccErrorContext c = ctx(IVexFrameGrabber::iid, u"SameHardware");
    if (!same) return reportError(c, E_POINTER);
    *same = VARIANT_FALSE;
    if (!other) return reportError(c, E_INVALIDARG);
    // Checks the computer name, then the board name, then the board index. A failing call or any
    // mismatch ends with S_OK and VARIANT_FALSE, not an error; only an object that does not answer
    // IVexObject is an error.
    return ccGuard(c, kBoardMap, [&]() -> HRESULT {
        ComPtr<IVexObject> otherObject;
        if (failed(other->QueryInterface(IVexObject::iid, otherObject.putVoid())) || !otherObject)
            throw ccCOMError(E_NOINTERFACE);
        ComBstr myComputer, theirComputer, theirName;
        if (failed(GetLocalComputerName(myComputer.put())) ||
            failed(otherObject->GetLocalComputerName(theirComputer.put())) ||
            myComputer.view() != theirComputer.view())
            return S_OK;
        if (failed(other->get_Name(theirName.put())) || theirName.view() != board().ccBoard::name()) return S_OK;
        int32_t theirIndex = -1;
        if (failed(other->get_BoardIndex(&theirIndex)) || theirIndex != position_) return S_OK;
        *same = VARIANT_TRUE;
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400d::Disconnect(VARIANT_BOOL disconnect) {
    return ccGuard(ctx(IVexFrameGrabber::iid, u"Disconnect"), kBoardMap, [&] {
        // Any nonzero flag is passed on as true.
        board().disconnect(disconnect != 0);
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400d::get_UniqueID(BSTR* id) {
    if (!id) return E_POINTER;
    *id = nullptr;
    return ccGuard(ctx(IVexFrameGrabber::iid, u"get_UniqueID"), kBoardMap,
                   [&] { return copyText(board().uniqueId(), id); });
}

void CVexFrameGrabber2400d::makeLineCollections() {
    // setUp runs before the lock is taken here; it takes the same lock on its own.
    setUp();
    ccLockGuard g(lock_);
    // Both collections are stored only after both are made and filled. A failure at any step
    // leaves both unset, and the next call starts over.
    if (inputLines_ && outputLines_) return;
    cc2400d& b = board();
    // make creates an object of clsid, stores its collection interface in into and returns its
    // IVexLineCollectionAdd; a failure at any step throws that step's HRESULT.
    auto make = [](const CLSID& clsid, auto& into) {
        ComPtr<IUnknown> unk;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.putVoid());
        if (succeeded(hr)) hr = unk.as(into);
        ComPtr<IVexLineCollectionAdd> add;
        if (succeeded(hr)) hr = unk.as(add);
        if (failed(hr)) throw ccCOMError(hr);
        return add;
    };
    ComPtr<IVexInputLines> inputs;
    ComPtr<IVexOutputLines> outputs;
    ComPtr<IVexLineCollectionAdd> addInput = make(vexcore::CLSID_VexInputLines, inputs);
    ComPtr<IVexLineCollectionAdd> addOutput = make(vexcore::CLSID_VexOutputLines, outputs);
    fillLineCollections(b, position_, addInput.get(), addOutput.get());
    inputLines_ = std::move(inputs);
    outputLines_ = std::move(outputs);
}

HRESULT CVexFrameGrabber2400d::get_InputLines(IVexInputLines** lines) {
    if (!lines) return E_POINTER;
    *lines = nullptr;
    return ccGuard(ctx(IVexDiscreteIO::iid, u"get_InputLines"), kBoardMap, [&]() -> HRESULT {
        makeLineCollections();
        // The copy is read under the lock because makeLineCollections stores the pair under it.
        ccLockGuard g(lock_);
        return inputLines_.copyTo(lines);
    });
}

HRESULT CVexFrameGrabber2400d::get_OutputLines(IVexOutputLines** lines) {
    if (!lines) return E_POINTER;
    *lines = nullptr;
    return ccGuard(ctx(IVexDiscreteIO::iid, u"get_OutputLines"), kBoardMap, [&]() -> HRESULT {
        makeLineCollections();
        ccLockGuard g(lock_);
        return outputLines_.copyTo(lines);
    });
}

// The cast selects the link-device base's name(); get_DeviceName reads ccBoard's name() instead.
HRESULT CVexFrameGrabber2400d::get_Address(BSTR* address) {
    if (!address) return E_POINTER;
    *address = nullptr;
    // The name the board carries in the link device tree.
    return ccGuard(ctx(IVexLinkDevice::iid, u"get_Address"), kBoardMap,
                   [&] { return copyText(static_cast<ccVexLinkFrameGrabber&>(board()).name(), address); });
}

HRESULT CVexFrameGrabber2400d::get_DeviceName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    return ccGuard(ctx(IVexLinkDevice::iid, u"get_DeviceName"), kBoardMap,
                   [&] { return copyText(board().ccBoard::name(), name); });
}

HRESULT CVexFrameGrabber2400d::get_NumVexLinkChannels(int32_t* count) {
    if (!count) return E_POINTER;
    return ccGuard(ctx(IVexLinkChannels::iid, u"get_NumVexLinkChannels"), kBoardMap, [&] {
        *count = board().numChannels();
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400d::get_VexLinkDevice(int32_t channel, IVexLinkDevice** device) {
    if (!device) return E_POINTER;
    *device = nullptr;
    return ccGuard(ctx(IVexLinkChannels::iid, u"get_VexLinkDevice"), kBoardMap, [&]() -> HRESULT {
        cc2400d& b = board();
        // A channel out of range gives E_INVALIDARG. A channel in range with no link camera, such
        // as a hub, gives S_OK and null.
        if (channel < 0 || channel >= b.numChannels()) throw ccCOMError(E_INVALIDARG);
        auto* camera = dynamic_cast<ccVexLinkCamera*>(b.channel(channel));
        if (!camera) return S_OK; // no device there: null
        *device = newLinkCamera(*camera).detach(); // IVexLinkCamera derives from IVexLinkDevice
        return S_OK;
    });
}

// Each call makes a new wrapper bound to the library camera, this board's dispatch interface and
// its position, so two calls for one camera give two distinct objects.
ComPtr<IVexLinkCamera> CVexFrameGrabber2400d::newLinkCamera(ccVexLinkCamera& camera) {
    ComObject<CVexLinkCamera2400d>* made = nullptr;
    const HRESULT hr = ComObject<CVexLinkCamera2400d>::create(&made);
    if (failed(hr)) throw ccCOMError(hr);
    auto owned = ComPtr<IVexLinkCamera>::adopt(static_cast<IVexLinkCamera*>(made));
    made->bind(&camera, dispatchPart(), position_);
    return owned;
}

namespace {
// Appends the link cameras below a channel set, channel by channel; a hub
// (a device with channels of its own) is walked the same way, depth first.
template <class Add>
void walkChannels(ccVexLinkChanSet& set, Add& add) {
    // Cameras are added in channel order, with a hub's cameras at the place of the hub; a device
    // that is neither a camera nor a hub is skipped.
    const int32_t n = set.numChannels();
    for (int32_t i = 0; i < n; ++i) {
        ccVexLinkDevice* device = set.channel(i);
        if (auto* camera = dynamic_cast<ccVexLinkCamera*>(device)) add(*camera);
        else if (auto* hub = dynamic_cast<ccVexLinkChanSet*>(device)) walkChannels(*hub, add);
    }
}
} // namespace

HRESULT CVexFrameGrabber2400d::get_VexLinkCameras(VARIANT_BOOL, IVexLinkCameras** cameras) {
    if (!cameras) return E_POINTER;
    *cameras = nullptr;
    // The walk always enters hubs; the argument is not consulted.
    return ccGuard(ctx(IVexLinkChannels::iid, u"get_VexLinkCameras"), kBoardMap, [&]() -> HRESULT {
        cc2400d& b = board();
        ComObject<CVexLinkCamera2400ds>* made = nullptr;
        const HRESULT hr = ComObject<CVexLinkCamera2400ds>::create(&made);
        if (failed(hr)) throw ccCOMError(hr);
        // The collection is adopted before the walk, so a failure in newLinkCamera releases it
        // together with any cameras already added.
        auto owned = ComPtr<IVexLinkCameras>::adopt(static_cast<IVexLinkCameras*>(made));
        auto add = [&](ccVexLinkCamera& camera) { made->add(newLinkCamera(camera)); };
        walkChannels(static_cast<ccVexLinkChanSet&>(b), add);
        *cameras = owned.detach();
        return S_OK;
    });
}

} // namespace vexauto
