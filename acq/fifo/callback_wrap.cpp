#include "acq/fifo/callback_wrap.h"

#include "acq/module/mod_ref.h"

using namespace vexmod;

namespace {

Status answerSelf(void* self, void** out, int32_t id, int32_t own) {
    if (out == nullptr) return kModStatusFailed;
    if (id == kIdUnknown || (own != kIdUnknown && id == own)) {
        *out = self;
        return kModOk;
    }
    *out = nullptr;
    return kModStatusFailed;
}

} // namespace

void cfReadAcquireInfo(ccIUnknown* infoObject, ccAcquireInfo& info) {
    auto acq = cfModQuery<ccIModAcqInfo>(infoObject, kIdAcqInfo);
    if (!acq) return;
    int32_t a = 0, b = 0, v = 0;
    if (const Status st = acq->status(&a, &b); st == kModOk) {
        info.status = a;
        info.statusDetail = b;
    } else {
        // A frame whose status cannot be read is a failed frame, never a good
        // one: its status is the failed read's (nonzero) status.
        info.status = st;
        info.statusDetail = 0;
    }
    if (acq->ticket(&v) == kModOk) info.ticket = v;
    v = 0;
    if (acq->triggerNumber(&v) == kModOk) info.triggerNumber = v;

    info.statusText.clear();
    if (auto text = cfModQuery<ccIModAcqStatusText>(infoObject, kIdAcqStatusText)) {
        char16_t buffer[257] = {};
        int32_t length = 256;
        // The status that decides is the text call's own: a failed
        // acquisition keeps the module's text for its failure.
        if (text->text(&length, buffer) == kModOk && length != 0) {
            if (length < 0) length = 0;
            if (length > 255) length = 255;
            std::u16string s(buffer, static_cast<size_t>(length));
            if (auto nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
            info.statusText = std::move(s);
        }
    }
    info.extraValue = 0;
    if (auto extra = cfModQuery<ccIModAcqExtra>(infoObject, kIdAcqExtra)) {
        int64_t x = 0;
        if (extra->extra(&x) == kModOk) info.extraValue = x;
    }
}

Status ccCallbackWrap::query(void** out, int32_t id) { return answerSelf(static_cast<ccCallbackWrapObj*>(this), out, id, kIdUnknown); }

// Both calls run on the module's threads: a client callback's exception is
// not thrown back into them; the module is told the call failed.
Status ccCallbackWrap::call() {
    try {
        ccCallbackPtrh cb = slot_.get();
        if (cb) (*cb)();
        return kModOk;
    } catch (...) {
        return kModStatusFailed;
    }
}

Status ccCallbackInfoWrap::query(void** out, int32_t id) {
    return answerSelf(static_cast<ccCallbackInfoWrapObj*>(this), out, id, kIdUnknown);
}

Status ccCallbackInfoWrap::call(ccIUnknown* infoObject) {
    try {
        ccAcqInfoCallbackPtrh cb = slot_.get();
        if (!cb) return kModOk;
        ccAcquireInfo info;
        cfReadAcquireInfo(infoObject, info);
        (*cb)(info);
        return kModOk;
    } catch (...) {
        return kModStatusFailed;
    }
}

Status ccCompleteArgs_obj::query(void** out, int32_t id) {
    return answerSelf(static_cast<ccICompleteArgs*>(this), out, id, kIdCompleteArgs);
}
Status ccCompleteArgs_obj::localCopy(int32_t* out) {
    if (out) *out = args_.localCopy ? 1 : 0;
    return kModOk;
}
Status ccCompleteArgs_obj::secondFlag(int32_t* out) {
    if (out) *out = args_.secondFlag ? 1 : 0;
    return kModOk;
}
Status ccCompleteArgs_obj::timeout(double* seconds) {
    if (seconds) *seconds = args_.timeout;
    return kModOk;
}
Status ccCompleteArgs_obj::setCompleted(int32_t word) {
    completed_ = word;
    return kModOk;
}
Status ccCompleteArgs_obj::setInfo(ccIUnknown* info) {
    cfReadAcquireInfo(info, info_);
    return kModOk;
}
