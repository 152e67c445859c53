/*
 * Implements the acquisition property members and their set, ccAcqProps. Each member keeps its
 * setting values and, when bound to a cc_AcqFifo, forwards each change to it. Setters check the
 * value, send it to the bound implementation (through sendThenKeep or a member's push), and only
 * then store it, so a call that throws leaves the kept value unchanged. Each member's
 * archiveFields runs one sequence of archive calls on local copies: saving writes them, while
 * loading overwrites them and replays them through the setters, so loaded values are checked and
 * reach the implementation. The set binds every member to one implementation and archives its
 * members in a fixed order, gated by the set's version.
 */
#include "acq/hyper/prop/acq_props.h"

#include <algorithm>
#include <type_traits>

#include "acq/fifo/acq_fifo_impl.h"
#include "acq/hyper/prop/acq_property_query.h"
#include "std/persist/archive.h"

namespace {

// The information record the implementation publishes for a code, if any.
bool publishedInfo(cc_AcqFifo* impl, int32_t code, cc_SettingInfo& out) {
    // The implementation fills the whole list on every call, and the first record with a matching
    // code is taken. With no implementation bound, or no matching record, the result is false, and
    // callers fall back to their own limits.
    if (impl == nullptr) return false;
    std::vector<cc_SettingInfo> list;
    impl->fillSettingInfo(list);
    for (const cc_SettingInfo& rec : list) {
        if (rec.code == code) {
            out = rec;
            return true;
        }
    }
    return false;
}

// Archives store flags as one byte, 1 or 0.
uint8_t byteOf(bool v) { return v ? 1 : 0; }

// Sends a value to the bound implementation through its member, then keeps
// it: a value the implementation refuses leaves the member as it was.
template <class Field, class V>
void sendThenKeep(cc_AcqFifo* impl, void (cc_AcqFifo::*send)(V), std::type_identity_t<V> value,
                  Field& field) {
    // V comes only from the member pointer, because type_identity_t makes the value argument
    // non-deduced, so an argument of another arithmetic type converts instead of conflicting. The
    // static_cast lets a field of a different type, such as a byte kept for a bool, hold the
    // value.
    if (impl) (impl->*send)(value);
    field = static_cast<Field>(value);
}

// The same for two values the implementation takes together.
template <class A, class B>
void sendThenKeep(cc_AcqFifo* impl, void (cc_AcqFifo::*send)(A, B), std::type_identity_t<A> a,
                  std::type_identity_t<B> b, A& keptA, B& keptB) {
    // Both kept values are written only after the implementation call returns, so a throw leaves
    // both unchanged.
    if (impl) (impl->*send)(a, b);
    keptA = a;
    keptB = b;
}

// A value's check: false throws the member's BadParams (a member without
// errors of its own takes every value).
template <class Member>
void requireValid(bool ok) {
    // The requires-expression is checked at compile time. For a member with no BadParams type the
    // whole test drops out and ok is ignored, which is why a Check of true or any other expression
    // still compiles.
    if constexpr (requires { typename Member::BadParams; })
        if (!ok) throw typename Member::BadParams();
}

// A member's one field: written as a T, or read and put through set.
template <class T, class Set> void archiveValue(ccArchive& ar, T value, Set&& set) {
    // The value is a copy. Saving writes it and never calls set. Loading overwrites the copy with
    // the stored value and passes it to set, so the member changes only through its setter's
    // checks.
    ar.archive(value);
    if (ar.isLoading()) set(value);
}

// A member's version byte and fields as the set archives them: no
// ccPersistent part (the set has the only one).
template <class Member>
void archiveInSet(Member& member, ccArchive& ar) {
    // The version starts at the current one, so saving writes that. Loading replaces it with the
    // stored byte. A stored version above the current one throws UnknownVersion with the canonical
    // type name. An older version reaches archiveFields so the member can read its older layout.
    uint8_t version = Member::kArchiveVersion;
    ar.archive(version);
    if (version > Member::kArchiveVersion)
        throw ccArchive::UnknownVersion(cfCanonicalTypeName(typeid(Member)).c_str(), 0);
    member.archiveFields(ar, version);
}

} // namespace

// The member alone: its level, the ccPersistent part, then the fields.
#define VEX_PROP_ARCHIVE_ALONE(Class)                                            \
    void Class::archive(ccArchive& ar) {                                         \
        ccArchiveLevel level(ar, *this, typeid(Class), kArchiveVersion);          \
        if (!level) return;                                                      \
        ccPersistent::archive(ar);                                               \
        archiveFields(ar, level.version());                                      \
    }                                                                            \
    CC_REGISTER_PERSISTENT(Class, #Class)

// A one-value member (VEX_ONE_VALUE_PROP) whose value goes to the
// implementation's member of the setter's name: the setter (Check on
// `value`, else BadParams) and the archive of the one field.
#define VEX_ONE_VALUE_BODY(Class, Type, Set, Check)                                               \
    void Class::Set(Type value) {                                                                  \
        requireValid<Class>(Check);                                                                \
        sendThenKeep(impl_, &cc_AcqFifo::Set, value, value_);                                      \
    }                                                                                              \
    void Class::archiveFields(ccArchive& ar, uint8_t) {                                            \
        archiveValue<Type>(ar, value_, [this](Type v) { Set(v); });                                \
    }                                                                                              \
    VEX_PROP_ARCHIVE_ALONE(Class)

// ------------------------------------------------------------------ exposure

void ccExposureProp::bind(cc_AcqFifo* impl) {
    // On a non-null implementation the kept exposure is refreshed from it. Binding to null keeps
    // the last value.
    impl_ = impl;
    if (impl_) exposure_ = impl_->exposure();
}

void ccExposureProp::setExposure(double seconds) {
    // Written as a negated >= test so that NaN, which compares false, is refused along with
    // negatives.
    if (!(seconds >= 0)) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setExposure, seconds, exposure_);
}

void ccExposureProp::archiveFields(ccArchive& ar, uint8_t) {
    // On loading, the stored value goes through setExposure, so a stored negative or NaN throws
    // BadParams.
    archiveValue<double>(ar, exposure_, [this](auto v) { setExposure(v); });
}
VEX_PROP_ARCHIVE_ALONE(ccExposureProp);

// A Check of true accepts every value, including negatives and NaN.
VEX_ONE_VALUE_BODY(ccSettlingTimeProp, double, setSettlingTime, true);

// Negatives and NaN fail the check and throw BadParams.
VEX_ONE_VALUE_BODY(ccTimeoutProp, double, setTimeout, value >= 0);

// ------------------------------------------------------------------ strobe

void ccStrobeProp::setStrobeEnabled(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setStrobeEnabled, on, enabled_);
}

void ccStrobeProp::setStrobePulseDuration(double seconds) {
    if (!(seconds >= 0)) throw BadParams();
    cc_SettingInfo info;
    // The only upper limit is the implementation's published maximum. When unbound or unpublished,
    // any non-negative duration passes. With a maximum of 0.01, a value of 0.02 throws.
    if (publishedInfo(impl_, vexmod::kSetStrobePulseDuration, info) && seconds > info.maximum) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setStrobePulseDuration, seconds, duration_);
}

void ccStrobeProp::setStrobePolarity(int32_t high) {
    // The implementation sees only whether the value is nonzero, but the int is kept as given: 5
    // is kept as 5 and sent as true.
    if (impl_) impl_->setStrobePulsePolarityHigh(high != 0);
    polarity_ = high;
}

void ccStrobeProp::archiveFields(ccArchive& ar, uint8_t) {
    // Stored order: enabled byte, duration as double, polarity as int32.
    uint8_t on = byteOf(enabled_);
    double duration = duration_;
    int32_t polarity = polarity_;
    ar.archive(on).archive(duration).archive(polarity);
    if (!ar.isLoading()) return;
    // Replaying through the setters means a stored duration above the published maximum throws
    // after the enabled flag has already been applied.
    setStrobeEnabled(on != 0);
    setStrobePulseDuration(duration);
    setStrobePolarity(polarity);
}
VEX_PROP_ARCHIVE_ALONE(ccStrobeProp);

void ccStrobeDelayProp::setStrobeDelay(double seconds) {
    // NaN is refused here because the range test below runs only when a record is published.
    // Without one, any other value passes, including negatives.
    if (std::isnan(seconds)) throw BadParams();
    cc_SettingInfo info;
    if (publishedInfo(impl_, vexmod::kSetStrobeDelay, info) && (seconds < info.minimum || seconds > info.maximum))
        throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setStrobeDelay, seconds, value_);
}

void ccStrobeDelayProp::archiveFields(ccArchive& ar, uint8_t version) {
    // Version 0 stored the delay as an unsigned 32-bit count of microseconds: 1500 loads as 0.0015
    // seconds. Saving always writes the double form.
    if (ar.isLoading() && version == 0) {
        uint32_t micro = 0;
        ar.archive(micro);
        setStrobeDelay(static_cast<double>(micro) * 1e-6);
        return;
    }
    double v = value_;
    ar.archive(v);
    if (ar.isLoading()) setStrobeDelay(v);
}
VEX_PROP_ARCHIVE_ALONE(ccStrobeDelayProp);

// ------------------------------------------------------------------ trigger filter

const double ccTriggerFilterProp::kMinWidthLow = 2.999 * 1e-6;
// Like kMinWidthLow, these limits are seconds written as microseconds times 1e-6, and the setters
// test against them inclusively.
const double ccTriggerFilterProp::kMinWidthHigh = 258.001 * 1e-6;
const double ccTriggerFilterProp::kMinPeriodHigh = 65537.001 * 1e-6;
const double ccTriggerFilterProp::kDelayHigh = 65535.001 * 1e-6;

// The implementation takes all four filter values in one call, so each setter passes the kept
// values for the other three. The fields change only after that call returns.
void ccTriggerFilterProp::push(double width, double period, double delay, bool ignore) {
    if (impl_) impl_->setTriggerFilter(width, period, delay, ignore);
    width_ = width;
    period_ = period;
    delay_ = delay;
    ignoreMissed_ = ignore;
}

void ccTriggerFilterProp::setMinTriggerWidth(double seconds) {
    // The range is inclusive, and NaN fails it.
    if (!(seconds >= kMinWidthLow && seconds <= kMinWidthHigh)) throw BadParams();
    push(seconds, period_, delay_, ignoreMissed_);
}

void ccTriggerFilterProp::setMinTriggerPeriod(double seconds) {
    if (!(seconds >= 0 && seconds <= kMinPeriodHigh)) throw BadParams();
    push(width_, seconds, delay_, ignoreMissed_);
}

void ccTriggerFilterProp::setTriggerDelay(double seconds) {
    double high = kDelayHigh;
    cc_SettingInfo info;
    // A published maximum replaces the built-in upper limit, whether larger or smaller. The lower
    // limit stays 0.
    if (publishedInfo(impl_, vexmod::kSetTriggerDelay, info)) high = info.maximum;
    if (!(seconds >= 0 && seconds <= high)) throw BadParams();
    push(width_, period_, seconds, ignoreMissed_);
}

void ccTriggerFilterProp::setIgnoreMissedTrigger(bool on) { push(width_, period_, delay_, on); }

void ccTriggerFilterProp::archiveFields(ccArchive& ar, uint8_t version) {
    uint8_t ignore = byteOf(ignoreMissed_);
    double width = width_, period = period_, delay = delay_;
    // Version 0 had no ignore byte and loads as ignore on.
    if (version >= 1) ar.archive(ignore);
    else ignore = 1;
    ar.archive(width).archive(period).archive(delay);
    if (!ar.isLoading()) return;
    // Each setter pushes the whole filter, so loading sends it four times, with older values for
    // the fields not yet replayed. A stored width out of range throws after the ignore flag was
    // already applied.
    setIgnoreMissedTrigger(ignore != 0);
    setMinTriggerWidth(width);
    setMinTriggerPeriod(period);
    setTriggerDelay(delay);
}
VEX_PROP_ARCHIVE_ALONE(ccTriggerFilterProp);

// ------------------------------------------------------------------ bandwidth, digital control

VEX_ONE_VALUE_BODY(ccCameraBandwidthProp, double, setCameraBandwidth, value >= 0 && value <= 1);

void ccDigitalCameraControlProp::setHighGainMode(int32_t mode) {
    // Only nonzero-ness is sent, while the int is kept as given.
    if (impl_) impl_->setDigitalHighGainSelected(mode != 0);
    mode_ = mode;
}

void ccDigitalCameraControlProp::setMasterClockFrequency(double value) {
    // Inclusive range from 5 to 40. NaN fails.
    if (!(value >= 5 && value <= 40)) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setMasterClockFrequency, value, clock_);
}

void ccDigitalCameraControlProp::archiveFields(ccArchive& ar, uint8_t) {
    int32_t mode = mode_;
    double clock = clock_;
    ar.archive(mode).archive(clock);
    if (!ar.isLoading()) return;
    setHighGainMode(mode);
    setMasterClockFrequency(clock);
}
VEX_PROP_ARCHIVE_ALONE(ccDigitalCameraControlProp);

// ------------------------------------------------------------------ region of interest

void ccRoiProp::setRoi(const ccPelRect& rect) {
    // Refuses inverted rectangles and negative left or top. An empty rectangle (right equal to
    // left) passes. No upper limit is tested here.
    if (rect.right() < rect.left() || rect.bottom() < rect.top() || rect.left() < 0 || rect.top() < 0)
        throw BadParams();
    if (impl_) impl_->setROI(rect);
    roi_ = rect;
}

void ccRoiProp::setRoiMode(int32_t mode) {
    // Unbound, only mode 0 is accepted. Bound, the implementation's support test decides.
    if (impl_ ? !impl_->isROIModeSupported(mode) : mode != 0) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setROIMode, mode, mode_);
}

void ccRoiProp::bind(cc_AcqFifo* impl) noexcept {
    impl_ = impl;
    // The full image window is taken only when the kept region has no area, so a region set or
    // loaded before binding survives. Only ccException is caught; since bind is noexcept, any
    // other exception leaving it calls std::terminate.
    if (impl_ == nullptr || (roi_.width() > 0 && roi_.height() > 0)) return;
    try {
        roi_ = impl_->fullImageWindow();
    } catch (const ccException&) {
        // The module cannot say: the region stays as it was.
    }
}

// Asks the implementation through bound(); the kept region is not consulted.
ccPelRect ccRoiProp::fullImageWindow() const { return bound().fullImageWindow(); }

void ccRoiProp::archiveFields(ccArchive& ar, uint8_t version) {
    // The rectangle in its own archive form (version byte, then the corners).
    ccPelRect rect = roi_;
    int32_t mode = mode_;
    // The rectangle uses its own archive form. Version 0 stored no mode, so on loading only the
    // region is replayed.
    rect.archive(ar);
    if (version >= 1) ar.archive(mode);
    if (!ar.isLoading()) return;
    setRoi(rect);
    if (version >= 1) setRoiMode(mode);
}
VEX_PROP_ARCHIVE_ALONE(ccRoiProp);

void ccFirstPelOffsetProp::setFirstPelOffset(int32_t flags) {
    // Only bit 0x80 is refused; every other bit goes to the implementation.
    if (flags & 0x80) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setFirstPelOffset, flags, value_);
}

void ccFirstPelOffsetProp::archiveFields(ccArchive& ar, uint8_t) {
    // Only the low eight bits are written: a kept 0x105 saves as 0x05.
    uint8_t v = static_cast<uint8_t>(value_);
    ar.archive(v);
    if (ar.isLoading()) setFirstPelOffset(v);
}
VEX_PROP_ARCHIVE_ALONE(ccFirstPelOffsetProp);

// ------------------------------------------------------------------ encoder

void ccEncoderControlProp::setResetCounterOnHardwareTrigger(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setResetCounterOnHardwareTrigger, on, reset_);
}

void ccEncoderControlProp::archiveFields(ccArchive& ar, uint8_t) {
    uint8_t v = reset_;
    ar.archive(v);
    // Any nonzero stored byte loads as true.
    if (ar.isLoading()) setResetCounterOnHardwareTrigger(v != 0);
}
VEX_PROP_ARCHIVE_ALONE(ccEncoderControlProp);

void ccEncoderProp::setTestEncoderEnabled(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setTestEncoderEnabled, on, testEnabled_);
}

void ccEncoderProp::setTestEncoderDirectionPositive(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setTestEncoderDirectionPositive, on, testPositive_);
}

void ccEncoderProp::setTriggerFromEncoder(uint8_t a, uint8_t b) {
    // Both bytes go to the implementation unchecked and are kept as given.
    if (impl_) impl_->triggerFromEncoder(a, b);
    triggerA_ = a;
    triggerB_ = b;
}

void ccEncoderProp::setStepsPerLine(int32_t steps, int32_t sixteenths) {
    // Steps must be 1 to 4095 and sixteenths 0 to 15, both checked before anything is sent. For
    // example, 100 and 8 pass, while 4096 throws.
    if (steps < 1 || steps > 4095 || sixteenths < 0 || sixteenths > 15) throw BadParams();
    if (impl_) impl_->setStepsPerLine(steps, sixteenths);
    steps_ = steps;
    sixteenths_ = sixteenths;
}

void ccEncoderProp::setEncoderPort(int32_t port) {
    if (port < 0) throw BadParams();
    if (impl_) {
        const int32_t ports = impl_->numEncoderPorts();
        // A port count of 0 from the implementation turns off the upper limit, so any non-negative
        // port is sent.
        if (ports != 0 && port >= ports) throw BadParams();
        impl_->setEncoderPort(port);
    }
    port_ = port;
}

void ccEncoderProp::setEncoderOffset(int32_t offset) {
    sendThenKeep(impl_, &cc_AcqFifo::setEncoderOffset, offset, offset_);
}

void ccEncoderProp::setAcquireDirectionPositive(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setAcquireDirectionPositive, on, acquirePositive_);
}

void ccEncoderProp::setUseSingleChannel(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setUseSingleChannel, on, singleChannel_);
}

void ccEncoderProp::setEncoderResolution(int32_t value) {
    sendThenKeep(impl_, &cc_AcqFifo::setEncoderResolution, value, resolution_);
}

void ccEncoderProp::setStartAcqOnEncoderCount(int32_t count) {
    // Casting to unsigned folds the negative test into one compare: -1 becomes 0xFFFFFFFF and
    // throws, so the accepted range is 0 to 65535.
    if (static_cast<uint32_t>(count) > 0xFFFFu) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setStartAcqOnEncoderCount, count, startCount_);
}

void ccEncoderProp::setIgnoreBackwardsMotionBetweenAcquires(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setIgnoreBackwardsMotionBetweenAcquires, on, ignoreBackwards_);
}

void ccEncoderProp::setIgnoreTooFastEncoder(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setIgnoreTooFastEncoder, on, ignoreTooFast_);
}

// These queries go straight to the implementation through bound() and touch no kept field.
int32_t ccEncoderProp::numEncoderPorts() const { return bound().numEncoderPorts(); }

int32_t ccEncoderProp::encoderCount() const { return bound().encoderCount(); }

void ccEncoderProp::resetEncoderCount() { bound().resetEncoderCount(); }

void ccEncoderProp::archiveFields(ccArchive& ar, uint8_t version) {
    // either records whether encoder triggering is on. Version 0 stored only this byte, and on
    // loading it becomes trigger A with B as 0.
    uint8_t testOn = testEnabled_, testPositive = testPositive_, either = byteOf(triggerFromEncoder());
    uint8_t a = triggerA_, b = triggerB_;
    int32_t steps = steps_, sixteenths = sixteenths_, port = port_, offset = offset_;
    uint8_t acquirePositive = acquirePositive_, single = singleChannel_;
    int32_t resolution = resolution_, startCount = startCount_;
    uint8_t backwards = ignoreBackwards_, tooFast = ignoreTooFast_;

    ar.archive(testOn).archive(testPositive).archive(either);
    if (version >= 1) ar.archive(a).archive(b);
    else if (ar.isLoading()) a = either, b = 0;
    ar.archive(steps);
    // Stored layout by version: 1 adds the two trigger bytes, 2 the sixteenths, 3 the
    // single-channel flag, 4 resolution, start count and backwards flag, and 5 the too-fast flag.
    // Versions before 2 load sixteenths as 0.
    if (version >= 2) ar.archive(sixteenths);
    else if (ar.isLoading()) sixteenths = 0;
    ar.archive(port).archive(offset).archive(acquirePositive);
    if (version >= 3) ar.archive(single);
    if (version >= 4) ar.archive(resolution).archive(startCount).archive(backwards);
    if (version >= 5) ar.archive(tooFast);
    if (!ar.isLoading()) return;

    // Fields that the stored version lacks are not replayed, so their kept values stay as they
    // were.
    setTestEncoderEnabled(testOn != 0);
    setTestEncoderDirectionPositive(testPositive != 0);
    setTriggerFromEncoder(a, b);
    setStepsPerLine(steps, sixteenths);
    setEncoderPort(port);
    setEncoderOffset(offset);
    setAcquireDirectionPositive(acquirePositive != 0);
    if (version >= 3) setUseSingleChannel(single != 0);
    if (version >= 4) {
        resolution_ = resolution; // kept, not sent
        setStartAcqOnEncoderCount(startCount);
        setIgnoreBackwardsMotionBetweenAcquires(backwards != 0);
    }
    if (version >= 5) setIgnoreTooFastEncoder(tooFast != 0);
}
VEX_PROP_ARCHIVE_ALONE(ccEncoderProp);

// ------------------------------------------------------------------ sampling, readout

void ccSampleProp::push(int32_t x, int32_t y) { sendThenKeep(impl_, &cc_AcqFifo::setSample, x, y, x_, y_); }
void ccSampleProp::setSampleX(int32_t x) { push(x, y_); }
void ccSampleProp::setSampleY(int32_t y) { push(x_, y); }

void ccSampleProp::archiveFields(ccArchive& ar, uint8_t) {
    int32_t x = x_, y = y_;
    ar.archive(x).archive(y);
    if (ar.isLoading()) push(x, y);
}
VEX_PROP_ARCHIVE_ALONE(ccSampleProp);

void ccReadoutDirectionProp::push(bool horizontal, bool vertical) {
    // Both flags travel in one implementation call, so each single setter resends the other's kept
    // value.
    sendThenKeep(impl_, &cc_AcqFifo::setReadoutDirection, horizontal, vertical, horizontal_, vertical_);
}
void ccReadoutDirectionProp::setHorizontalReadoutReversed(bool on) { push(on, vertical_); }
void ccReadoutDirectionProp::setVerticalReadoutReversed(bool on) { push(horizontal_, on); }

void ccReadoutDirectionProp::archiveFields(ccArchive& ar, uint8_t) {
    uint8_t h = byteOf(horizontal_), v = byteOf(vertical_);
    ar.archive(h).archive(v);
    // Any nonzero stored byte loads as true.
    if (ar.isLoading()) push(h != 0, v != 0);
}
VEX_PROP_ARCHIVE_ALONE(ccReadoutDirectionProp);

// ------------------------------------------------------------------ camera port, location

void ccCameraPortProp::setCameraPort(int32_t port) {
    if (port < 0) throw BadParams();
    if (impl_) {
        // The test is port >= count, so an implementation reporting 0 ports refuses every port.
        // The encoder port treats 0 as no limit instead.
        if (port >= impl_->numCameraPorts()) throw BadParams();
        impl_->setCameraPort(port);
    }
    port_ = port;
}

int32_t ccCameraPortProp::numCameraPorts() const { return bound().numCameraPorts(); }

void ccCameraPortProp::archiveFields(ccArchive& ar, uint8_t) {
    archiveValue<int32_t>(ar, port_, [this](auto v) { setCameraPort(v); });
}
VEX_PROP_ARCHIVE_ALONE(ccCameraPortProp);

void ccCameraLocationProp::setCameraLocation(ccCameraPort* location) {
    // A null location skips the implementation's check and call but is still kept, so the kept
    // location can be cleared without telling the implementation.
    if (impl_ && location != nullptr) {
        if (!impl_->cameraLocationOk(location)) throw BadParams();
        impl_->setCameraLocation(location);
    }
    location_ = location;
}

// ------------------------------------------------------------------ contrast and brightness

ccContrastBrightnessProp::ccContrastBrightnessProp() : contrast_(1, 0.5), brightness_(1, 0.5) {}

void ccContrastBrightnessProp::bind(cc_AcqFifo* impl) {
    impl_ = impl;
    if (!impl_) return;
    // Binding resets every channel to the implementation's single contrast and brightness, with a
    // channel count of at least 1, and discards earlier per-channel values.
    const int32_t count = std::max<int32_t>(1, impl_->numChannels());
    const double c = impl_->contrast(), b = impl_->brightness();
    contrast_.assign(static_cast<size_t>(count), c);
    brightness_.assign(static_cast<size_t>(count), b);
}

void ccContrastBrightnessProp::setNumContrastChannels(int32_t count) {
    // Both vectors keep at least one entry, since zero is refused here and the constructor and
    // bind never make them empty. Resizing keeps existing channels, new ones start at 0.5, and
    // nothing is sent.
    if (count <= 0) throw BadParams();
    contrast_.resize(static_cast<size_t>(count), 0.5);
    brightness_.resize(static_cast<size_t>(count), 0.5);
}

void ccContrastBrightnessProp::checkChannel(int32_t channel) const {
    // -1 stands for every channel; anything below -1, or at or above the count, throws.
    if (channel < -1 || channel >= numContrastChannels()) throw BadParams();
}

void ccContrastBrightnessProp::setChannels(std::vector<double>& kept, void (cc_AcqFifo::*send)(double, int32_t),
                                           double value, int32_t channel) {
    checkChannel(channel);
    // A single channel is sent first and kept after, so a throw leaves it unchanged. For -1,
    // channels 0 to count-1 are sent in order before any kept value changes.
    if (channel >= 0) {
        if (impl_) (impl_->*send)(value, channel);
        kept[static_cast<size_t>(channel)] = value;
        return;
    }
    // Every channel, each with its own record; a failure keeps the old values.
    if (impl_)
        for (int32_t i = 0; i < numContrastChannels(); ++i) (impl_->*send)(value, i);
    std::fill(kept.begin(), kept.end(), value);
}

void ccContrastBrightnessProp::setContrast(double value, int32_t channel) {
    setChannels(contrast_, &cc_AcqFifo::setContrast, value, channel);
}

void ccContrastBrightnessProp::setBrightness(double value, int32_t channel) {
    setChannels(brightness_, &cc_AcqFifo::setBrightness, value, channel);
}

double ccContrastBrightnessProp::channelValue(const std::vector<double>& kept, int32_t channel) const {
    // Readers take one channel only; -1 throws here.
    if (channel < 0 || channel >= numContrastChannels()) throw BadParams();
    return kept[static_cast<size_t>(channel)];
}

double ccContrastBrightnessProp::contrast(int32_t channel) const { return channelValue(contrast_, channel); }
double ccContrastBrightnessProp::brightness(int32_t channel) const { return channelValue(brightness_, channel); }

// Version 2: the channel count, then contrast and brightness per channel.
// Versions 0 and 1 held one contrast and one brightness for all channels.
void ccContrastBrightnessProp::archiveFields(ccArchive& ar, uint8_t version) {
    if (version < 2) {
        // Index 0 always exists because neither vector is ever empty.
        double c = contrast_[0], b = brightness_[0];
        ar.archive(c).archive(b);
        if (!ar.isLoading()) return;
        setContrast(c, -1);
        setBrightness(b, -1);
        return;
    }
    int32_t count = numContrastChannels();
    ar.archive(count);
    if (!ar.isLoading()) {
        // Saved layout: the count, then a contrast and brightness double pair for each channel.
        for (int32_t i = 0; i < count; ++i) ar.archive(contrast_[static_cast<size_t>(i)]).archive(brightness_[static_cast<size_t>(i)]);
        return;
    }
    if (count <= 0) throw BadParams();
    // Two 8-byte doubles per channel: a count of 3 asks the archive for 48 bytes before anything
    // is allocated.
    ar.requireAvailable(static_cast<uint64_t>(count) * 16u);
    std::vector<double> c(static_cast<size_t>(count)), b(static_cast<size_t>(count));
    // Values are read into locals first, so a failed read leaves the kept channels untouched.
    for (size_t i = 0; i < c.size(); ++i) ar.archive(c[i]).archive(b[i]);
    // The count is applied before the per-channel setters so that every index passes checkChannel.
    setNumContrastChannels(count);
    for (int32_t i = 0; i < count; ++i) {
        setContrast(c[static_cast<size_t>(i)], i);
        setBrightness(b[static_cast<size_t>(i)], i);
    }
}
VEX_PROP_ARCHIVE_ALONE(ccContrastBrightnessProp);

// ------------------------------------------------------------------ lookup tables

namespace {
std::vector<uint8_t> ramp(int32_t entries) {
    std::vector<uint8_t> t(static_cast<size_t>(entries));
    // Entry i is i*256/size, truncated. 256 entries give the identity table; with 512 entries each
    // value appears twice (i=1 gives 0, i=2 gives 1). A size of 0 gives an empty table.
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 256 / t.size());
    return t;
}
} // namespace

// Starts with one 256-entry identity table.
cc8BitInputLutProp::cc8BitInputLutProp() : luts_(1, ramp(256)) {}

void cc8BitInputLutProp::bind(cc_AcqFifo* impl) {
    impl_ = impl;
    if (!impl_) return;
    const int32_t entries = impl_->lookupTableLength();
    // Lengths below 256 count as 0, meaning no tables. resetTables then replaces every kept table
    // with a ramp and sends nothing.
    entries_ = entries >= 256 ? entries : 0;
    tables_ = std::max<int32_t>(1, impl_->numChannels());
    resetTables();
}

void cc8BitInputLutProp::resetTables() {
    // Tables of no entries hold nothing: none are kept, whatever their count.
    luts_.assign(entries_ == 0 ? 0 : static_cast<size_t>(tables_), ramp(entries_));
}

void cc8BitInputLutProp::setLutSize(int32_t entries, int32_t tables) {
    // Entries must be 0 or at least 256, and tables at least 1. When bound, both must equal what
    // bind derives from the implementation, so with an implementation this only confirms the
    // current size and resets the tables to ramps.
    if ((entries != 0 && entries < 256) || tables < 1) throw BadParams();
    if (impl_) {
        const int32_t have = impl_->lookupTableLength();
        if (entries != (have >= 256 ? have : 0) || tables != std::max<int32_t>(1, impl_->numChannels()))
            throw BadParams();
    }
    entries_ = entries;
    tables_ = tables;
    resetTables();
}

void cc8BitInputLutProp::checkIndex(int32_t index) const {
    if (index < -1 || index >= tables_) throw BadParams();
}

void cc8BitInputLutProp::push(const std::vector<uint8_t>& table, int32_t index) {
    // Empty tables and the unbound case send nothing.
    if (impl_ && !table.empty()) impl_->setLookupTable(table.data(), static_cast<int32_t>(table.size()), index);
}

void cc8BitInputLutProp::setLut(const std::vector<uint8_t>& source, int32_t index) {
    checkIndex(index);
    // With entries_ at 0, every source is refused.
    if (source.empty() || source.size() > static_cast<size_t>(entries_)) throw BadParams();
    std::vector<uint8_t> table(static_cast<size_t>(entries_), source.back());
    const size_t repeat = table.size() / source.size();
    // Each source entry fills table.size()/source.size() slots, and the remainder keeps
    // source.back(). With 256 entries and a 100-entry source, the repeat is 2: slots 0 to 199 come
    // from the source, and slots 200 to 255 take source[99].
    for (size_t i = 0; i < source.size(); ++i) std::fill_n(table.begin() + static_cast<ptrdiff_t>(i * repeat), repeat, source[i]);
    if (index >= 0) {
        push(table, index);
        luts_[static_cast<size_t>(index)] = std::move(table);
        return;
    }
    // For -1, every table index is sent the same table, then every kept table is replaced.
    for (int32_t i = 0; i < tables_; ++i) push(table, i);
    for (auto& t : luts_) t = table;
}

const std::vector<uint8_t>& cc8BitInputLutProp::lut(int32_t index) const {
    // -1 is refused here. When entries_ is 0 no tables are kept, so a shared empty vector is
    // returned.
    if (index < 0 || index >= tables_) throw BadParams();
    static const std::vector<uint8_t> noEntries;
    return entries_ == 0 ? noEntries : luts_[static_cast<size_t>(index)];
}

void cc8BitInputLutProp::archiveFields(ccArchive& ar, uint8_t version) {
    if (!ar.isLoading()) {
        int32_t entries = entries_, tables = tables_;
        // Saved layout: entries, tables, then each kept table as a raw block. With 0 entries no
        // blocks follow.
        ar.archive(entries).archive(tables);
        for (auto& t : luts_) ar.archiveBlock(t.data(), t.size());
        return;
    }
    // Version 0 stored one 256-byte table for all channels. Version 1 stored two, where the comma
    // expression reads the second block only for version 1. Equal tables load as one table for
    // all; otherwise the count is raised to 2, which setLutSize refuses when the bound
    // implementation reports another count.
    if (version < 2) {
        std::vector<uint8_t> first(256), second(256);
        ar.archiveBlock(first.data(), first.size());
        if (version == 0 || (ar.archiveBlock(second.data(), second.size()), first == second)) {
            setLut(first, -1);
            return;
        }
        if (tables_ < 2) setLutSize(entries_, 2);
        setLut(first, 0);
        setLut(second, 1);
        return;
    }
    int32_t entries = 0, tables = 0;
    ar.archive(entries).archive(tables);
    // Same size rules as setLutSize. The archive is asked for entries*tables bytes before anything
    // is allocated.
    if ((entries != 0 && entries < 256) || tables < 1) throw BadParams();
    ar.requireAvailable(static_cast<uint64_t>(entries) * static_cast<uint64_t>(tables));
    std::vector<std::vector<uint8_t>> stored(entries == 0 ? 0 : static_cast<size_t>(tables),
                                             std::vector<uint8_t>(static_cast<size_t>(entries)));
    for (auto& t : stored) ar.archiveBlock(t.data(), t.size());
    // The size is changed only when it differs, since setLutSize resets every table and, when
    // bound, must match the implementation.
    if (entries != entries_ || tables != tables_) setLutSize(entries, tables);
    // A zero-entry archive holds no tables, so there is nothing to replay.
    if (entries == 0) return;
    for (int32_t i = 0; i < tables; ++i) setLut(stored[static_cast<size_t>(i)], i);
}
VEX_PROP_ARCHIVE_ALONE(cc8BitInputLutProp);

// ------------------------------------------------------------------ CTI, horizontal adjustment

VEX_ONE_VALUE_BODY(ccCtiProp, double, setChargeTransferInterval, value >= 0);
// Read live from the implementation, not the kept value.
double ccCtiProp::cameraChargeTransferInterval() const { return bound().cameraChargeTransferInterval(); }

VEX_ONE_VALUE_BODY(ccHorizAdjustProp, double, setHorizontalAdjustment, value >= 0);
// Read live from the implementation, not the kept value.
double ccHorizAdjustProp::cameraHorizontalAdjustment() const { return bound().cameraHorizontalAdjustment(); }

// ------------------------------------------------------------------ sync

namespace {
// Built-in sync model descriptors. byArchiveCode falls back to the first entry.
const ccSyncModelDesc kSyncModels[ccSyncProp::kBuiltInCount] = {
    {0x96, u"Default", 1},
    {0x97, u"Internal composite", 2},
    {0x98, u"Internal drive", 3},
    {0x99, u"Internal with HLock", 4},
    {0x9A, u"Internal with HLock and VLock", 5},
    {0x9B, u"Internal 2200", 6},
    {0x9C, u"External PLL composite", 7},
    {0x9D, u"External PLL sync", 8},
    {0x9E, u"External PLL drive", 9},
    {0x9F, u"External pixel sync", 10},
    {0xA0, u"External pixel drive", 11},
    {0xA1, u"Slave External pixel drive VTGO", 12},
    {0xA2, u"Slave External pixel drive VTG1", 13},
    {0xA3, u"Display External pixel drive", 14},
};
} // namespace

// An index past the table gives null.
const ccSyncModelDesc* ccSyncProp::builtIn(size_t i) { return i < kBuiltInCount ? &kSyncModels[i] : nullptr; }

const ccSyncModelDesc* ccSyncProp::byArchiveCode(uint32_t code) {
    for (const auto& d : kSyncModels)
        if (d.archiveCode == code) return &d;
    // An unknown code maps to the first entry rather than null, so a loaded unknown code still
    // yields a descriptor.
    return &kSyncModels[0];
}

uint32_t ccSyncProp::archiveCodeOf(const ccSyncModelDesc* desc) {
    // Matched by id rather than by pointer. A null descriptor or an unknown id gives code 1.
    if (desc == nullptr) return 1;
    for (const auto& d : kSyncModels)
        if (d.id == desc->id) return d.archiveCode;
    return 1;
}

// The module knows a model by its archive code; "Default" goes as the
// module's own default.
void ccSyncProp::setSyncModel(const ccSyncModelDesc* desc) {
    if (desc == nullptr) desc = defaultModel();
    if (impl_) {
        const uint32_t code = archiveCodeOf(desc);
        // Code 1 is replaced by the implementation's own default model; any other code is sent as
        // is.
        impl_->setSyncModel(code == 1 ? impl_->defaultSyncModel() : static_cast<int32_t>(code));
    }
    model_ = desc;
}

const ccSyncModelDesc* ccSyncProp::currentSyncModel() const {
    // Unbound, this throws NoFrameGrabber. Otherwise the live model is mapped back through
    // byArchiveCode.
    if (!impl_) throw NoFrameGrabber();
    return byArchiveCode(static_cast<uint32_t>(impl_->syncModelQuery()));
}

void ccSyncProp::archiveFields(ccArchive& ar, uint8_t version) {
    // Version 0 stored an int32 that is read, discarded, and replaced by the default model.
    if (ar.isLoading() && version == 0) {
        int32_t ignored = 0;
        ar.archive(ignored);
        setSyncModel(defaultModel());
        return;
    }
    uint32_t code = archiveCodeOf(model_);
    ar.archive(code);
    if (ar.isLoading()) setSyncModel(byArchiveCode(code));
}
VEX_PROP_ARCHIVE_ALONE(ccSyncProp);

// ------------------------------------------------------------------ offset clamp, clipping, alpha

VEX_ONE_VALUE_BODY(ccOffsetClampProp, int32_t, setOffsetClampMode, true);

void ccClippingProp::setClippingEnabled(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setClippingEnabled, on, enabled_);
}

void ccClippingProp::setLowClip(uint8_t level) {
    sendThenKeep(impl_, &cc_AcqFifo::setLowClip, level, low_);
}

void ccClippingProp::setHighClip(uint8_t level) {
    sendThenKeep(impl_, &cc_AcqFifo::setHighClip, level, high_);
}

void ccClippingProp::archiveFields(ccArchive& ar, uint8_t) {
    uint8_t on = enabled_, low = low_, high = high_;
    ar.archive(on).archive(low).archive(high);
    if (!ar.isLoading()) return;
    // Limits are replayed before the enable flag, so clipping is switched on only after its levels
    // are set.
    setLowClip(low);
    setHighClip(high);
    setClippingEnabled(on != 0);
}
VEX_PROP_ARCHIVE_ALONE(ccClippingProp);

void ccAlphaColorProp::setAlphaEnabled(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setAlphaEnabled, on, enabled_);
}

void ccAlphaColorProp::setAlphaValue(int32_t value) {
    sendThenKeep(impl_, &cc_AcqFifo::setAlphaValue, value, value_);
}

void ccAlphaColorProp::setAlphaSecondSwitch(bool on) {
    sendThenKeep(impl_, &cc_AcqFifo::setAlphaSecondSwitch, on, second_);
}

void ccAlphaColorProp::archiveFields(ccArchive& ar, uint8_t version) {
    uint8_t on = enabled_, second = second_;
    int32_t value = value_;
    // Version 0 stored no enable byte and loads as disabled.
    if (version >= 1) ar.archive(on);
    else on = 0;
    ar.archive(value).archive(second);
    if (!ar.isLoading()) return;
    setAlphaEnabled(on != 0);
    setAlphaValue(value);
    setAlphaSecondSwitch(second != 0);
}
VEX_PROP_ARCHIVE_ALONE(ccAlphaColorProp);

// ------------------------------------------------------------------ camera test, calibration

void ccCameraTestProp::push(uint8_t on, int32_t pattern, uint8_t second) {
    // All three values go to the implementation in one call, so each setter resends the other two
    // kept values.
    if (impl_) impl_->setCameraTest(on != 0, pattern, second != 0);
    on_ = on;
    pattern_ = pattern;
    second_ = second;
}
void ccCameraTestProp::setCameraTestEnabled(bool on) { push(byteOf(on), pattern_, second_); }
void ccCameraTestProp::setCameraTestPattern(int32_t pattern) { push(on_, pattern, second_); }
void ccCameraTestProp::setCameraTestSecondSwitch(bool on) { push(on_, pattern_, byteOf(on)); }

void ccCameraTestProp::archiveFields(ccArchive& ar, uint8_t) {
    uint8_t on = on_, second = second_;
    int32_t pattern = pattern_;
    ar.archive(on).archive(pattern).archive(second);
    // Flags load normalized to 0 or 1; the pattern loads as stored.
    if (ar.isLoading()) push(on ? 1 : 0, pattern, second ? 1 : 0);
}
VEX_PROP_ARCHIVE_ALONE(ccCameraTestProp);

void ccCdcCameraCalibrationProp::bind(cc_AcqFifo* impl) {
    impl_ = impl;
    // Binding sets only the outlier flag, from whether the implementation reports calibration
    // available. The other fields keep their values.
    if (impl_) outlier_ = byteOf(impl_->cameraCalibrationAvailable());
}

void ccCdcCameraCalibrationProp::push(uint8_t outlier, uint8_t p1, uint8_t p2, uint8_t rowColumn) {
    // All four bytes go to the implementation together and unchecked.
    if (impl_) impl_->setCameraCalibration(outlier, p1, p2, rowColumn);
    outlier_ = outlier;
    parameter1_ = p1;
    parameter2_ = p2;
    rowColumn_ = rowColumn;
}

void ccCdcCameraCalibrationProp::setOutlierPixelCorrectionEnabled(bool on) {
    push(byteOf(on), parameter1_, parameter2_, rowColumn_);
}

void ccCdcCameraCalibrationProp::setRowColumnCalibrationEnabled(bool on) {
    push(outlier_, parameter1_, parameter2_, byteOf(on));
}

void ccCdcCameraCalibrationProp::archiveFields(ccArchive& ar, uint8_t) {
    uint8_t o = outlier_, p1 = parameter1_, p2 = parameter2_, rc = rowColumn_;
    ar.archive(o).archive(p1).archive(p2).archive(rc);
    if (ar.isLoading()) push(o, p1, p2, rc);
}
VEX_PROP_ARCHIVE_ALONE(ccCdcCameraCalibrationProp);

// ------------------------------------------------------------------ light

namespace {
// Inclusive range from 0 to 1; NaN fails.
bool isFraction(double v) { return v >= 0 && v <= 1; }
} // namespace

void ccLightProp::setLightEnabled(int32_t on) {
    // Only nonzero-ness is sent, while the int is kept as given.
    if (impl_) impl_->setLightEnabled(on != 0);
    enabled_ = on;
}

void ccLightProp::setLightBrightFieldPowerRatio(double v) {
    if (!isFraction(v)) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setLightBrightFieldPowerRatio, v, ratio_);
}

void ccLightProp::setLightPower(double v) {
    if (!isFraction(v)) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setLightPower, v, power_);
}

void ccLightProp::setLightDelay(double seconds) {
    if (!(seconds >= 0)) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setLightDelay, seconds, delay_);
}

void ccLightProp::setAuxLightPort(int32_t port) {
    sendThenKeep(impl_, &cc_AcqFifo::setAuxLightPort, port, auxPort_);
}

void ccLightProp::setAuxLightBrightFieldPowerRatio(double v) {
    if (!isFraction(v)) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setAuxLightBrightFieldPowerRatio, v, auxRatio_);
}

void ccLightProp::setAuxLightPower(double v) {
    if (!isFraction(v)) throw BadParams();
    sendThenKeep(impl_, &cc_AcqFifo::setAuxLightPower, v, auxPower_);
}

void ccLightProp::archiveFields(ccArchive& ar, uint8_t) {
    double ratio = ratio_, power = power_, delay = delay_, auxRatio = auxRatio_, auxPower = auxPower_;
    int32_t auxPort = auxPort_;
    // The enabled flag is not among the stored fields. Loading replays the other six values in
    // their stored order.
    ar.archive(ratio).archive(power).archive(delay).archive(auxPort).archive(auxRatio).archive(auxPower);
    if (!ar.isLoading()) return;
    setLightBrightFieldPowerRatio(ratio);
    setLightPower(power);
    setLightDelay(delay);
    setAuxLightPort(auxPort);
    setAuxLightBrightFieldPowerRatio(auxRatio);
    setAuxLightPower(auxPower);
}
VEX_PROP_ARCHIVE_ALONE(ccLightProp);

// ------------------------------------------------------------------ callbacks, pool

#define VEX_CALLBACK_PROP_BODY(Class, Setter)                 \
    void Class::Setter(const ccAcqInfoCallbackPtrh& cb) {     \
        if (impl_) impl_->Setter(cb);                         \
        cb_ = cb;                                             \
    }                                                         \
    void Class::archiveFields(ccArchive&, uint8_t) {}         \
    VEX_PROP_ARCHIVE_ALONE(Class)
// Callback members archive no fields, but within the set each still writes its version byte
// through archiveInSet.
VEX_CALLBACK_PROP_BODY(ccCompleteCallbackProp, setCompleteCallback);
VEX_CALLBACK_PROP_BODY(ccOverrunCallbackProp, setOverrunCallback);
VEX_CALLBACK_PROP_BODY(ccMovePartCallbackProp, setMovePartCallback);
#undef VEX_CALLBACK_PROP_BODY

void ccPelRootPoolProp::bind(cc_AcqFifo* impl) {
    impl_ = impl;
    // The kept pool is refreshed from the implementation at bind.
    if (impl_) pool_ = impl_->pelRootPool();
}

void ccPelRootPoolProp::setPelRootPool(const ccPtrHandle<ccPelRootPool>& pool) {
    // A null pool is refused. A ccException from the implementation becomes BadParams, and the
    // pool is kept only when the call succeeds.
    if (!pool) throw BadParams();
    if (impl_) {
        try {
            impl_->setPelRootPool(pool);
        } catch (const ccException&) {
            throw BadParams();
        }
    }
    pool_ = pool;
}

// ------------------------------------------------------------------ custom properties

std::u16string ccCustomPropertyBag::entryText(const Entry& e) {
    std::u16string s;
    // A command entry becomes "Command", tab, the name, newline. A write entry becomes "Write",
    // tab, the name, tab, the value, newline.
    if (e.command) {
        s.append(u"Command\t").append(e.name).append(u"\n");
    } else {
        s.append(u"Write\t").append(e.name).append(u"\t").append(e.value).append(u"\n");
    }
    return s;
}

std::u16string ccCustomPropertyBag::text() const {
    std::u16string s;
    for (const Entry& e : entries_) s.append(entryText(e));
    // A single "\r" after the last entry ends the list.
    s.append(u"\r");
    return s;
}

void ccCustomProp::setCustomProperties(const std::u16string& text) {
    bag_.parse(text, [this](const ccCustomPropertyBag::Entry& e) {
        // The entry given to the callback is sent alone, as its line text closed by the same "\r"
        // end mark that text() puts after a whole list.
        if (impl_) impl_->setCustomProperties(ccCustomPropertyBag::entryText(e).append(u"\r"));
    });
}

void ccCustomProp::archiveFields(ccArchive& ar, uint8_t) {
    std::u16string text = bag_.text();
    ar.archive(text);
    // On loading, the stored text is parsed again, and its entries go to the implementation.
    if (ar.isLoading()) setCustomProperties(text);
}
VEX_PROP_ARCHIVE_ALONE(ccCustomProp);

// ------------------------------------------------------------------ the set

ccAcqProps::ccAcqProps() = default;
ccAcqProps::~ccAcqProps() = default;

void ccAcqProps::bind(cc_AcqFifo* impl) {
    // Every member gets the same implementation, and binding to null unbinds them all. The custom
    // member also gets the implementation's property query, or null.
    impl_ = impl;
    ccTriggerProp::bind(impl);
    ccStrobeProp::bind(impl);
    ccStrobeDelayProp::bind(impl);
    ccCameraBandwidthProp::bind(impl);
    ccExposureProp::bind(impl);
    ccTimeoutProp::bind(impl);
    ccCameraPortProp::bind(impl);
    ccCameraLocationProp::bind(impl);
    ccMovePartCallbackProp::bind(impl);
    ccCompleteCallbackProp::bind(impl);
    ccPelRootPoolProp::bind(impl);
    ccCtiProp::bind(impl);
    ccHorizAdjustProp::bind(impl);
    ccRoiProp::bind(impl);
    ccSyncProp::bind(impl);
    ccLightProp::bind(impl);
    cc8BitInputLutProp::bind(impl);
    ccContrastBrightnessProp::bind(impl);
    ccFirstPelOffsetProp::bind(impl);
    ccEncoderControlProp::bind(impl);
    ccEncoderProp::bind(impl);
    ccClippingProp::bind(impl);
    ccOffsetClampProp::bind(impl);
    ccAlphaColorProp::bind(impl);
    ccDigitalCameraControlProp::bind(impl);
    ccSettlingTimeProp::bind(impl);
    ccOverrunCallbackProp::bind(impl);
    ccTriggerFilterProp::bind(impl);
    ccCameraTestProp::bind(impl);
    ccSampleProp::bind(impl);
    ccReadoutDirectionProp::bind(impl);
    ccCdcCameraCalibrationProp::bind(impl);
    ccCustomProp::bind(impl, impl ? impl->propertyQuery() : nullptr);
}

void ccAcqProps::archiveMembers(ccArchive& ar, uint8_t version) {
    // This order and the version gates define the stored layout, so reordering would misread
    // existing archives. Version 0 holds these twelve members; 1 adds the analog group, settling
    // time, overrun callback and strobe delay; 2 adds five more; 3 adds calibration; and 4 adds
    // bandwidth. Camera location and the pel root pool are bound but never archived.
    archiveInSet<ccTriggerProp>(*this, ar);
    archiveInSet<ccStrobeProp>(*this, ar);
    archiveInSet<ccExposureProp>(*this, ar);
    archiveInSet<ccTimeoutProp>(*this, ar);
    archiveInSet<ccCameraPortProp>(*this, ar);
    archiveInSet<ccMovePartCallbackProp>(*this, ar);
    archiveInSet<ccCompleteCallbackProp>(*this, ar);
    archiveInSet<ccCtiProp>(*this, ar);
    archiveInSet<ccHorizAdjustProp>(*this, ar);
    archiveInSet<ccRoiProp>(*this, ar);
    archiveInSet<ccSyncProp>(*this, ar);
    archiveInSet<ccLightProp>(*this, ar);
    if (version < 1) return;
    archiveAnalogMembers(ar);
    archiveInSet<ccSettlingTimeProp>(*this, ar);
    archiveInSet<ccOverrunCallbackProp>(*this, ar);
    archiveInSet<ccStrobeDelayProp>(*this, ar);
    if (version < 2) return;
    archiveInSet<ccOffsetClampProp>(*this, ar);
    archiveInSet<ccTriggerFilterProp>(*this, ar);
    archiveInSet<ccCameraTestProp>(*this, ar);
    archiveInSet<ccSampleProp>(*this, ar);
    archiveInSet<ccReadoutDirectionProp>(*this, ar);
    if (version < 3) return;
    archiveInSet<ccCdcCameraCalibrationProp>(*this, ar);
    if (version < 4) return;
    archiveInSet<ccCameraBandwidthProp>(*this, ar);
}

void ccAcqProps::archiveAnalogMembers(ccArchive& ar) {
    // The analog group, in its stored order. It is also read a second time by ccAnalogAcqProps for
    // its version 0 layout.
    archiveInSet<cc8BitInputLutProp>(*this, ar);
    archiveInSet<ccContrastBrightnessProp>(*this, ar);
    archiveInSet<ccFirstPelOffsetProp>(*this, ar);
    archiveInSet<ccEncoderControlProp>(*this, ar);
    archiveInSet<ccEncoderProp>(*this, ar);
    archiveInSet<ccClippingProp>(*this, ar);
    archiveInSet<ccAlphaColorProp>(*this, ar);
    archiveInSet<ccDigitalCameraControlProp>(*this, ar);
}

void ccAcqProps::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccAcqProps), kVersion);
    if (!level) return;
    ccPersistent::archive(ar);
    archiveMembers(ar, level.version());
}
CC_REGISTER_PERSISTENT(ccAcqProps, "ccAcqProps");

void ccAnalogAcqProps::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccAnalogAcqProps), kVersion);
    if (!level) return;
    ccAcqProps::archive(ar);
    // The set's own level and members come first. Only when loading a version 0 archive does the
    // analog group follow again, read a second time and applied last; saving never writes it
    // twice.
    if (!ar.isLoading() || level.version() != 0) return;
    // The older layout kept these members once more after the set.
    archiveAnalogMembers(ar);
}
CC_REGISTER_PERSISTENT(ccAnalogAcqProps, "ccAnalogAcqProps");
