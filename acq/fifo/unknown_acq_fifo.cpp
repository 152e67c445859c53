/*
 * Wraps one FIFO object of the acquisition module behind the cc_AcqFifo operations. The
 * constructor creates the object through the frame grabber, asks it once for each optional
 * interface and registers the callback wrappers; later calls go through whichever interface was
 * found. Every module status other than kModOk is turned into an exception by check. Most
 * operations whose optional interface is absent answer a fixed fallback or do nothing, while the
 * pass-through calls, unchecked settings and attaching a master throw instead. Completed
 * acquisitions are wrapped as pixel buffers whose bookkeeping objects come from the FIFO's frame
 * block free list.
 */
#include "acq/fifo/unknown_acq_fifo.h"

#include <cmath>

#include "acq/board/link_device.h"
#include "acq/board/unknown_frame_grabber.h"
#include "acq/fifo/module_image.h"
#include "acq/module/module_error.h"
#include "acq/vidfmt/pixel_kinds.h"
#include "std/except/board_errors.h"
#include "acq/fifo/pool_bridge.h"

using namespace vexmod;

namespace {

// Lists a module hands out one item at a time end at the first null (or 0);
// a module that never ends one is cut off here.
constexpr int32_t kMaxListItems = 65536;

// An empty reference means the object does not offer the interface; callers test for it wherever
// the interface is optional.
template <class T>
ccModRef<T> ask(ccIUnknown* object, int32_t id) {
    return cfModQuery<T>(object, id);
}

} // namespace

cc_UnknownAcqFifo::cc_UnknownAcqFifo(cc_UnknownFrameGrabber& grabber, const cc_VidFmtRecord& format,
                                     int32_t pixelKind)
    : module_(grabber.module()) {
    ccIModFrameGrabber* fg = grabber.frameGrabberInterface();
    ccModRef<ccIUnknown> object;
    if (auto factory = ask<ccIModFifoFactory>(fg, kIdFifoFactory)) {
        const Status st = factory->newFifo(object.out(), &format, pixelKind);
        if (st != kModOk) {
            // The out-reference is dropped before check throws, so whatever a failing call left in
            // it is not kept.
            object.reset();
            check(st);
        }
    } else {
        // The older creation call takes no pixel kind, so only kind 0 can be honoured; any other
        // kind is refused before a FIFO object is made.
        if (pixelKind != 0) throw ccVideoFormatDefs::NotSupported();
        const Status st = fg->newFifo(object.out(), &format);
        if (st != kModOk) {
            object.reset();
            check(st);
        }
    }
    main_ = ask<ccIModFifo>(object.get(), kIdFifo);
    // From here on the FIFO object is reached only through main_ and the interfaces asked of it.
    object.reset();
    if (!main_) throw ccUnknownFGDefs::MissingFunctionality();

    // All six wrappers are made even when the module offers neither callback interface, because
    // the setCallback operations use them without a test.
    for (int i = 0; i < 3; ++i) {
        plain_[i] = std::make_unique<ccCallbackWrap>();
        info_[i] = std::make_unique<ccCallbackInfoWrap>();
    }
    try {
        if (auto cb = ask<ccIModCallbacks>(main_.get(), kIdCallbacks)) {
            check(cb->setComplete(plain_[0].get()));
            check(cb->setMovePart(plain_[1].get()));
            check(cb->setOverrun(plain_[2].get()));
        }
        if (auto cb = ask<ccIModInfoCallbacks>(main_.get(), kIdInfoCallbacks)) {
            check(cb->setComplete(info_[0].get()));
            check(cb->setMovePart(info_[1].get()));
            check(cb->setOverrun(info_[2].get()));
        }
        // Each of these may come back empty; the operations below test the member and fall back or
        // refuse.
        settings_ = ask<ccIModSettings>(main_.get(), kIdSettings);
        exchange_ = ask<ccIModExchangeRecord>(main_.get(), kIdExchangeRecord);
        geometry_ = ask<ccIModGeometry>(main_.get(), kIdGeometry);
        encoder_ = ask<ccIModEncoder>(main_.get(), kIdEncoder);
        groups_ = ask<ccIModPropertyQuery>(main_.get(), kIdPropertyQuery);
        roiModes_ = ask<ccIModROIModes>(main_.get(), kIdROIModes);
        pass_ = ask<ccIModPassThrough>(main_.get(), kIdPassThrough);
        pass3_ = ask<ccIModPassThrough3>(main_.get(), kIdPassThrough3);
        pool_ = ask<ccIModPoolControl>(main_.get(), kIdPoolControl);
        // Only a module with pool control is given the library's default pool.
        if (pool_) setPelRootPool(cfDefaultPelRootPool());

        if (auto samples = ask<ccIModSampleValues>(main_.get(), kIdSampleValues)) {
            // Index i is asked until the module answers 0: answers 2, 4, 0 give {2, 4}; a module
            // answering 0 at once, or lacking the interface, leaves the list empty until it
            // becomes {1} below.
            for (int32_t i = 0; i < kMaxListItems; ++i) {
                int32_t v = 0;
                check(samples->value(&v, i));
                if (v == 0) break;
                sampleValues_.push_back(v);
            }
        }
        if (sampleValues_.empty()) sampleValues_.push_back(1);
    } catch (...) {
        // The module may hold the wrappers: stop its deliveries before they go.
        main_->setTriggerEnabled(0);
        throw;
    }
}

cc_UnknownAcqFifo::~cc_UnknownAcqFifo() {
    // Triggers off: after this returns the module calls no wrapper again.
    main_->setTriggerEnabled(0);
    for (int i = 0; i < 3; ++i) {
        plain_[i].reset();
        info_[i].reset();
    }
    settings_.reset();
    exchange_.reset();
    geometry_.reset();
    groups_.reset();
    pass_.reset();
    pass3_.reset();
    pool_.reset();
    encoder_.reset();
    roiModes_.reset();
    main_.reset();
}

// Any status other than kModOk throws through cfThrowModuleFailure, with a null root when no
// module is held.
void cc_UnknownAcqFifo::check(Status status) const {
    if (status != kModOk) cfThrowModuleFailure(module_ ? module_->root() : nullptr, status);
}

// Any nonzero value written by the main interface counts as true; a failing status throws before
// the value is looked at.
bool cc_UnknownAcqFifo::mainBool(Status (ccIModFifo::*op)(int32_t*)) { return mainInt(op) != 0; }

int32_t cc_UnknownAcqFifo::mainInt(Status (ccIModFifo::*op)(int32_t*)) {
    int32_t v = 0;
    check((main_.get()->*op)(&v));
    return v;
}

// The fallback is answered only when the geometry interface is absent; when present, a failing
// status throws rather than falling back.
int32_t cc_UnknownAcqFifo::geometryInt(Status (ccIModGeometry::*op)(int32_t*), int32_t fallback) {
    if (!geometry_) return fallback;
    int32_t v = 0;
    check((geometry_.get()->*op)(&v));
    return v;
}

// Answers 0 without the encoder interface; a failing status throws.
int32_t cc_UnknownAcqFifo::encoderInt(Status (ccIModEncoder::*op)(int32_t*)) {
    if (!encoder_) return 0;
    int32_t v = 0;
    check((encoder_.get()->*op)(&v));
    return v;
}

// The ticket goes to the module unchanged; the answer is the module's started flag, while a
// failing status throws.
bool cc_UnknownAcqFifo::start(int32_t ticket) {
    int32_t started = 0;
    check(main_->start(ticket, &started));
    return started != 0;
}

bool cc_UnknownAcqFifo::readyToPrepare(const void* portSpec) {
    auto ready = ask<ccIModReadyToPrepare>(main_.get(), kIdReadyToPrepare);
    // Without the interface the FIFO is reported not ready rather than failing.
    if (!ready) return false;
    int32_t v = 0;
    check(ready->readyToPrepare(portSpec, &v));
    return v != 0;
}

bool cc_UnknownAcqFifo::prepare(std::u16string* message, ccTimeout& timeout) {
    int32_t ok = 0;
    if (auto p = ask<ccIModPrepare>(main_.get(), kIdPrepare)) {
        char16_t text[257] = {};
        check(p->prepare(timeout.remaining(), &ok, text));
        // Writing zero at index 256 ends the text at 256 characters at most, whatever the module
        // wrote into the buffer.
        text[256] = 0;
        if (message) *message = text;
        return ok != 0;
    }
    // The older interface takes no text buffer, yet a caller that passed a message still gets one.
    if (auto p = ask<ccIModPrepareOld>(main_.get(), kIdPrepareOld)) {
        check(p->prepare(timeout.remaining(), &ok));
        if (message) *message = u"no result";
        return ok != 0;
    }
    // With neither interface the answer is not prepared and the message is left as it was.
    return false;
}

void cc_UnknownAcqFifo::flush() { check(main_->flush()); }

ccModRef<ccIUnknown> cc_UnknownAcqFifo::complete(CompleteArgs& args, ccCompleteArgs_obj& obj) {
    ccModRef<ccIUnknown> result;
    const Status st = main_->complete(&obj, result.out());
    // The caller's outputs are filled from obj before the status is checked, so they are set even
    // when the completion then throws.
    finishArgs(args, obj);
    if (st != kModOk) {
        result.reset();
        check(st);
    }
    return result;
}

void cc_UnknownAcqFifo::finishArgs(CompleteArgs& args, const ccCompleteArgs_obj& obj) {
    if (args.infoOut) *args.infoOut = obj.info();
    // Incomplete is the inverse of the module's completed flag: completed 0 gives 1, any other
    // value gives 0.
    if (args.incompleteOut) *args.incompleteOut = obj.completed() == 0 ? 1 : 0;
}

ccAcqImagePtrh cc_UnknownAcqFifo::completeAcq(CompleteArgs& args) {
    ccCompleteArgs_obj obj(args);
    ccModRef<ccIUnknown> result = complete(args, obj);
    const ccFrameBlocksScope frame(frameBlocks_.get()); // package, root and image from the FIFO's free list

    auto storage = ask<ccIModImageStorage>(result.get(), kIdImageStorage);
    // A result without storage information is refused before its pixel kind is read.
    if (!storage) throw BadParams();
    int32_t storageKind = 0, kind = -1;
    check(storage->storageKind(&storageKind));
    check(storage->pixelKind(&kind));
    // Kinds 10 and 11 are forced to -1, so they, like any kind whose code is below 1, end in
    // BadParams.
    const int32_t code = (kind == 10 || kind == 11) ? -1 : cfCodeOfPixelKind(kind);
    if (code < 1) throw BadParams();

    auto data = ask<ccIModImageData>(result.get(), kIdImageData);
    // A result without image data gives an empty image, not an error.
    if (!data) return ccAcqImagePtrh(new ccAcqImage());

    // Planar storage: all three plane addresses are read and wrapped together; an unbound wrap
    // also gives an empty image.
    if (storageKind == kStoragePlanes) {
        void* planes[3] = {};
        for (int32_t i = 0; i < 3; ++i) check(storage->planeAddress(i, &planes[i]));
        cc3PlanePelBuffer buffer = cfWrapModPlanes(data.get(), planes);
        if (!buffer.isBound()) return ccAcqImagePtrh(new ccAcqImage());
        return ccAcqImagePtrh(new ccAcqImage(buffer));
    }
    if (storageKind == kStorageData) {
        void* plane0 = nullptr;
        check(storage->planeAddress(0, &plane0));
        // Whole-buffer storage: kind 8 wraps as ccPackedRGB16Pel, kind 1 as ccPackedRGB32Pel, any
        // other kind as 8-bit pixels tagged with its code.
        if (kind == 8) {
            auto buffer = cfWrapModImage<ccPackedRGB16Pel>(data.get(), plane0);
            return ccAcqImagePtrh(buffer.isBound() ? new ccAcqImage(buffer) : new ccAcqImage());
        }
        if (kind == 1) {
            auto buffer = cfWrapModImage<ccPackedRGB32Pel>(data.get(), plane0);
            return ccAcqImagePtrh(buffer.isBound() ? new ccAcqImage(buffer) : new ccAcqImage());
        }
        auto buffer = cfWrapModImage<unsigned char>(data.get(), plane0);
        return ccAcqImagePtrh(buffer.isBound() ? new ccAcqImage(buffer, code) : new ccAcqImage());
    }
    // Any other storage kind is read from the local image interface rather than from the plane
    // addresses.
    auto local = ask<ccIModImageData>(result.get(), kIdLocalImage);
    auto buffer = cfWrapModImage<unsigned char>(local.get());
    return ccAcqImagePtrh(buffer.isBound() ? new ccAcqImage(buffer, code) : new ccAcqImage());
}

ccPelBuffer<unsigned char> cc_UnknownAcqFifo::completeGrey8(CompleteArgs& args) {
    ccCompleteArgs_obj obj(args);
    ccModRef<ccIUnknown> result = complete(args, obj);
    const ccFrameBlocksScope frame(frameBlocks_.get());
    auto data = ask<ccIModImageData>(result.get(), kIdImageData);
    // No image data gives an empty buffer rather than an error.
    if (!data) return {};
    int32_t remote = 0;
    check(data->remote(&remote));
    // Images held by a remote object are not delivered by this system.
    if (remote != 0) throw BadParams();
    auto local = ask<ccIModImageData>(result.get(), kIdLocalImage);
    return cfWrapModImage<unsigned char>(local.get());
}

// The five pass-throughs split over two interfaces: 1 and 2 use the first, 3 to 5 the third, with
// 4 and 5 reaching its pass2 and pass1; each throws MissingFunctionality when its interface is
// absent.
void cc_UnknownAcqFifo::passThrough1(int32_t code, void* data) {
    if (!pass_) throw ccUnknownFGDefs::MissingFunctionality();
    check(pass_->pass1(code, data));
}
void cc_UnknownAcqFifo::passThrough2(int32_t code, void* data) {
    if (!pass_) throw ccUnknownFGDefs::MissingFunctionality();
    check(pass_->pass2(code, data));
}
void cc_UnknownAcqFifo::passThrough3(int32_t code, void* data) {
    if (!pass3_) throw ccUnknownFGDefs::MissingFunctionality();
    check(pass3_->pass3(code, data));
}
void cc_UnknownAcqFifo::passThrough4(int32_t code, void* data) {
    if (!pass3_) throw ccUnknownFGDefs::MissingFunctionality();
    check(pass3_->pass2(code, data));
}
void cc_UnknownAcqFifo::passThrough5(int32_t code, void* data) {
    if (!pass3_) throw ccUnknownFGDefs::MissingFunctionality();
    check(pass3_->pass1(code, data));
}

void cc_UnknownAcqFifo::setRaw(cc_SettingRecord& record) {
    // Without the settings interface the record is dropped silently and left unchanged.
    if (settings_) check(settings_->setSetting(&record));
}

void cc_UnknownAcqFifo::exchangeRecord(cc_SettingRecord& record) {
    if (!exchange_) {
        // Marked invalid so the caller can tell that nothing was exchanged.
        record.valid = 0;
        return;
    }
    check(exchange_->exchange(&record));
}

bool cc_UnknownAcqFifo::triggerEnabled() {
    int32_t v = 0;
    check(main_->triggerEnabled(&v));
    return v != 0;
}

void cc_UnknownAcqFifo::setTriggerEnabled(bool on) { check(main_->setTriggerEnabled(on ? 1 : 0)); }

void cc_UnknownAcqFifo::setTriggerModel(const ccTriggerModel& model) {
    // Automatic, semi-automatic and slave go as codes 1 to 3; free-run sends the whole descriptor
    // through a reader object; any other id goes as code 0.
    switch (model.id()) {
    case ccTriggerModel::kAutomatic: check(main_->setTriggerCode(1)); break;
    case ccTriggerModel::kSemiAutomatic: check(main_->setTriggerCode(2)); break;
    case ccTriggerModel::kSlave: check(main_->setTriggerCode(3)); break;
    case ccTriggerModel::kFreeRun: {
        ccTriggerModel_obj reader(model.descriptor());
        check(main_->setTriggerModel(&reader));
        break;
    }
    default: check(main_->setTriggerCode(0)); break;
    }
}

void cc_UnknownAcqFifo::setMaster(cc_AcqFifo* master) {
    auto* other = dynamic_cast<cc_UnknownAcqFifo*>(master);
    // Only another module FIFO can be a master; a foreign implementation is refused before the
    // module is asked.
    if (master != nullptr && other == nullptr) throw InvalidMaster();
    auto m = ask<ccIModMaster>(main_.get(), kIdMaster);
    if (!m) {
        // Detaching needs no interface and succeeds quietly; attaching without one is refused.
        if (master == nullptr) return;
        throw InvalidMaster();
    }
    check(m->setMaster(other ? other->mainInterface() : nullptr));
}

bool cc_UnknownAcqFifo::canBeSlaveOf(cc_AcqFifo* otherFifo) {
    auto* other = dynamic_cast<cc_UnknownAcqFifo*>(otherFifo);
    // Answers false, without asking the module, for a foreign implementation or when the master
    // interface is absent.
    if (other == nullptr) return false;
    auto m = ask<ccIModMaster>(main_.get(), kIdMaster);
    if (!m) return false;
    int32_t v = 0;
    check(m->canBeSlaveOf(other->mainInterface(), &v));
    return v != 0;
}

void cc_UnknownAcqFifo::setPelRootPool(const ccPtrHandle<ccPelRootPool>& pool) {
    if (!pool_) return;
    if (!pool) {
        check(pool_->setPool(nullptr));
        return;
    }
    // The module keeps its own reference to the bridge; ours goes after the call.
    auto* bridge = new ccNVTypPelPool(pool);
    bridge->addRef();
    const Status st = pool_->setPool(static_cast<ccIPelPool*>(bridge));
    bridge->release();
    // Checked only after the release, so a failing call does not leave this side's reference held.
    check(st);
}

ccPtrHandle<ccPelRootPool> cc_UnknownAcqFifo::pelRootPool() {
    if (!pool_) return {};
    return cfDefaultPelRootPool();
}

bool cc_UnknownAcqFifo::poolState(cs_PoolStateRecord& record) {
    // Flags are cleared first, so a false answer leaves them zero. Example: state 1 and a first
    // count of 5 set bit 0x10 and words[4] to 3 and answer true; state 1 with a first count of 0
    // answers true with no flags set.
    record.flags = 0;
    if (!pool_) return false;
    int32_t state = 0;
    check(pool_->poolState(&state));
    if (state != 0) {
        int32_t a = 0, b = 0;
        check(pool_->poolCounts(&a, &b));
        if (a != 0) {
            record.flags |= 0x10;
            record.words[4] = 3;
        }
    }
    return state != 0;
}

bool cc_UnknownAcqFifo::releaseBlock(void* block) {
    ::operator delete(block);
    return true;
}

void cc_UnknownAcqFifo::setCameraLocation(ccCameraPort* port) {
    auto* camera = dynamic_cast<ccVexLinkCamera*>(port);
    // Only link cameras carry a module camera object; other ports are ignored here and answer
    // false in cameraLocationOk.
    if (camera == nullptr) return;
    auto location = ask<ccIModCameraLocation>(main_.get(), kIdCameraLocation);
    if (!location) return;
    check(location->setLocation(camera->cameraObject()));
}

bool cc_UnknownAcqFifo::cameraLocationOk(ccCameraPort* port) {
    auto* camera = dynamic_cast<ccVexLinkCamera*>(port);
    if (camera == nullptr) return false;
    auto location = ask<ccIModCameraLocation>(main_.get(), kIdCameraLocation);
    if (!location) return false;
    int32_t v = 0;
    check(location->locationOk(camera->cameraObject(), &v));
    return v != 0;
}

void cc_UnknownAcqFifo::setLookupTable(const uint8_t* table, int32_t length, int32_t channel) {
    // Ignored without the geometry interface, as setROI below is.
    if (geometry_) check(geometry_->setLookupTable(table, length, channel));
}

void cc_UnknownAcqFifo::setROI(const ccPelRect& rect) {
    if (geometry_) check(geometry_->setROI(rect.left(), rect.top(), rect.width(), rect.height()));
}

bool cc_UnknownAcqFifo::isROIModeSupported(int32_t mode) {
    // Without the interface only mode 0 counts as supported.
    if (!roiModes_) return mode == 0;
    int32_t v = 0;
    check(roiModes_->supported(mode, &v));
    return v != 0;
}

double cc_UnknownAcqFifo::cameraChargeTransferInterval() {
    if (!geometry_) return 0;
    double v = 0;
    check(geometry_->chargeTransferInterval(&v));
    return v;
}

double cc_UnknownAcqFifo::cameraHorizontalAdjustment() {
    if (!geometry_) return 0;
    double v = 0;
    check(geometry_->horizontalAdjustment(&v));
    return v;
}

ccPelRect cc_UnknownAcqFifo::fullImageWindow() {
    // Without the geometry interface the window is 1 by 1 at the origin.
    if (!geometry_) return ccPelRect::fromOriginSize(0, 0, 1, 1);
    int32_t x = 0, y = 0, w = 0, h = 0;
    check(geometry_->fullWindow(&x, &y, &w, &h));
    return ccPelRect::fromOriginSize(x, y, w, h);
}

void cc_UnknownAcqFifo::triggerFromEncoder(int32_t a, int32_t b) {
    // This and the other encoder operations do nothing without the encoder interface.
    if (encoder_) check(encoder_->triggerFromEncoder(a, b));
}

void cc_UnknownAcqFifo::setStepsPerLine(int32_t steps, int32_t sixteenths) {
    if (encoder_) check(encoder_->setStepsPerLine(steps, sixteenths));
}

void cc_UnknownAcqFifo::resetEncoderCount() {
    if (encoder_) check(encoder_->resetEncoderCount());
}

void cc_UnknownAcqFifo::setCustomProperties(const std::u16string& text) {
    auto custom = ask<ccIModCustomProperties>(main_.get(), kIdCustomProperties);
    // The text goes as a zero-terminated UTF-16 string; a module without the interface ignores it.
    if (custom) check(custom->set(text.c_str()));
}

void cc_UnknownAcqFifo::fillSettingInfo(std::vector<cc_SettingInfo>& list) {
    auto items = ask<ccIModSettingInfoList>(main_.get(), kIdSettingInfoList);
    if (!items) return;
    // Appends without clearing list; stops at the first null item or after kMaxListItems; an item
    // lacking setting info is skipped without ending the list.
    for (int32_t i = 0; i < kMaxListItems; ++i) {
        ccModRef<ccIUnknown> item;
        const Status st = items->item(item.out(), i);
        if (st != kModOk) {
            item.reset();
            check(st);
        }
        if (!item) break;
        auto info = ask<ccIModSettingInfo>(item.get(), kIdSettingInfo);
        if (!info) continue;
        cc_SettingInfo rec;
        check(info->code(&rec.code));
        check(info->kind(&rec.kind));
        check(info->minimum(&rec.minimum));
        check(info->maximum(&rec.maximum));
        check(info->defaultValue(&rec.defaultValue));
        list.push_back(rec);
    }
}

bool cc_UnknownAcqFifo::offersGroup(int32_t group) {
    if (!groups_) return false;
    int32_t present = 0;
    check(groups_->hasGroup(group, &present));
    return present != 0;
}

void cc_UnknownAcqFifo::sendSetting(int32_t code, int32_t index, double value, bool checked) {
    if (!settings_) {
        // A checked setting is skipped silently without the interface; an unchecked one throws.
        if (checked) return;
        // Contrast and brightness need the settings interface: saying
        // nothing would report a setting that never reached the camera.
        throw ccUnknownFGDefs::MissingFunctionality();
    }
    cc_SettingRecord record{code, index, value, 0, 0};
    check(settings_->setSetting(&record));
}

double cc_UnknownAcqFifo::readSetting(int32_t code, double fallback) {
    if (!settings_) return fallback;
    // Index -1 marks a read; the module's valid flag decides between its value and the fallback,
    // while a failing status still throws.
    cc_SettingRecord record{code, -1, 0.0, 0, 0};
    check(settings_->getSetting(&record));
    return record.valid != 0 ? record.value : fallback;
}
