/*
 * Provides the root device, link cameras that ask the module's camera object about names and
 * formats, and path lookup through a 2400d board's channel tree. A link camera passes each status
 * to the board's module check. Its list of accepted formats is built once, under the global lock.
 * findDevice walks dot-separated channel numbers down through the channel sets.
 */
#include "acq/board/link_device.h"

#include "acq/module/module_text.h"
#include "acq/vidfmt/video_format.h"
#include "std/thread/global_lock.h"

using namespace vexmod;

ccVexDeviceRoot& ccVexDeviceRoot::instance() {
    // Allocated and never deleted, so it outlives every device that points at it.
    static ccVexDeviceRoot* root = new ccVexDeviceRoot; // lives as long as any device may point at it
    return *root;
}

ccVexLinkCamera::ccVexLinkCamera(int32_t port, ccModRef<ccIModLinkCamera> camera, ccVexLinkFrameGrabber& owner,
                                 ccAcqModulePtrh module)
    : ccVexLinkDevice(std::u16string(1, static_cast<char16_t>(u'0' + port)), &owner),
      port_(port),
      camera_(std::move(camera)),
      owner_(owner),
      module_(std::move(module)) {}

std::u16string ccVexLinkCamera::boardName() {
    int32_t status = kModOk;
    std::u16string text = cfReadFixedText([&](int32_t* n, char16_t* b) { return camera_->name(n, b); }, &status);
    module_->check(status);
    return text;
}

bool ccVexLinkCamera::acceptsFormat(std::u16string_view formatName) {
    // The camera reads the format's name from the record it receives.
    const std::u16string name(formatName);
    // Only the name is filled in; every other field is zero and the pixel kind is none.
    cc_VidFmtBasics basics{name.c_str(), 0, 0, 0, 0, 0, 0, 0};
    const cc_VidFmtRecord record{&basics, nullptr, nullptr, nullptr, nullptr, kPixelKindNone};
    int32_t out = 0;
    module_->check(camera_->accepts(&record, &out));
    return out != 0;
}

const std::vector<ccStdVideoFormat*>& ccVexLinkCamera::videoFormats() {
    std::lock_guard lock(cfGlobalLock());
    // formatsRead_ is set only after a full scan, so a throw from acceptsFormat leaves the cache
    // empty and the next call scans again.
    if (!formatsRead_) {
        std::vector<ccStdVideoFormat*> accepted;
        for (ccStdVideoFormat* f : cfAllVideoFormats())
            if (acceptsFormat(f->name())) accepted.push_back(f);
        formats_ = std::move(accepted);
        formatsRead_ = true;
    }
    return formats_;
}

// Example: "1.0" takes channel 1 here and then channel 0 of that device. If channel 1 is not a
// channel set, set becomes null and the lookup returns null. An empty part, as in "1..2", also
// returns null.
ccVexLinkDevice* ccVexLinkFrameGrabber::findDevice(std::u16string_view path) {
    if (path.empty()) return nullptr;
    ccVexLinkChanSet* set = this;
    ccVexLinkDevice* found = nullptr;
    size_t pos = 0;
    while (true) {
        if (set == nullptr) return nullptr;
        size_t end = path.find(u'.', pos);
        std::u16string_view part = path.substr(pos, end == std::u16string_view::npos ? std::u16string_view::npos : end - pos);
        // At most 9 digits, so number stays below 1,000,000,000 and fits in int32.
        if (part.empty() || part.size() > 9) return nullptr;
        int32_t number = 0;
        for (char16_t c : part) {
            if (c < u'0' || c > u'9') return nullptr;
            number = number * 10 + (c - u'0');
        }
        found = set->channel(number);
        if (found == nullptr) return nullptr;
        if (end == std::u16string_view::npos) return found;
        set = dynamic_cast<ccVexLinkChanSet*>(found);
        pos = end + 1;
    }
}

ccVexLinkCamera* ccVexLinkFrameGrabber::findCamera(std::u16string_view path) {
    auto* camera = dynamic_cast<ccVexLinkCamera*>(findDevice(path));
    if (camera == nullptr) {
        std::u16string text = u"no link camera at \"";
        text.append(path).append(u"\"");
        // The message quotes the path that was asked for.
        throw ccVexLinkFrameGrabberDefs::BadParams(text);
    }
    return camera;
}
