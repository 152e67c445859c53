/*
 * Gives the base behaviour of a FIFO implementation: a lazily created property query, empty
 * results for the typed completions, and setters that split into several single-code settings. The
 * colour and planar completions are built on completeAcq, so an implementation that overrides only
 * completeAcq serves them too.
 */
#include "acq/fifo/acq_fifo_impl.h"

#include "acq/hyper/prop/acq_property_query.h"

// Deleting null is a no-op when no query was ever made.
cc_AcqFifo::~cc_AcqFifo() { delete query_; }

ccAcqPropertyQuery* cc_AcqFifo::propertyQuery() {
    // The query keeps a reference to this FIFO.
    if (query_ == nullptr) query_ = new cc_UnknownAcqPropertyQuery(*this);
    return query_;
}

void cc_AcqFifo::setProps(ccAcqProps* props) {
    // Makes sure query_ exists first, so setProps(nullptr) from the front's destructor creates a
    // query if none existed.
    propertyQuery();
    query_->setProps(props);
}

ccPelBuffer<unsigned char> cc_AcqFifo::completeGrey8(CompleteArgs&) { return {}; }
ccPelBuffer<unsigned short> cc_AcqFifo::complete16(CompleteArgs&) { return {}; }
// Returns a new empty image rather than null, so the typed completions below can dereference the
// result.
ccAcqImagePtrh cc_AcqFifo::completeAcq(CompleteArgs&) { return ccAcqImagePtrh(new ccAcqImage()); }

ccPelBuffer<ccPackedRGB16Pel> cc_AcqFifo::completeRGB16(CompleteArgs& args) {
    ccAcqImagePtrh image = completeAcq(args);
    // Example: an image acquired as grey8 but asked for as RGB16 gives an empty buffer, although
    // completeAcq has already run.
    if (image->acquiredFormat() != ccPixelFormat::packedRGB16) return {};
    return image->asPackedRGB16();
}

ccPelBuffer<ccPackedRGB32Pel> cc_AcqFifo::completeRGB32(CompleteArgs& args) {
    ccAcqImagePtrh image = completeAcq(args);
    if (image->acquiredFormat() != ccPixelFormat::packedRGB32) return {};
    return image->asPackedRGB32();
}

cc3PlanePelBuffer cc_AcqFifo::complete3Plane(CompleteArgs& args) {
    ccAcqImagePtrh image = completeAcq(args);
    if (image->acquiredFormat() != ccPixelFormat::planar) return {};
    return image->asPlanar();
}

bool cc_AcqFifo::releaseBlock(void* block) {
    ::operator delete(block);
    return false;
}

bool cc_AcqFifo::setTriggerLowToHigh(bool lowToHigh) {
    sendByte(vexmod::kSetTriggerLowToHigh, lowToHigh);
    // Returns the requested value, not anything the module reports.
    return lowToHigh;
}

void cc_AcqFifo::setCameraCalibration(uint8_t outlier, uint8_t parameter1, uint8_t parameter2, uint8_t rowColumn) {
    // Four records in this order; earlier codes stay sent if a later one fails.
    sendByte(vexmod::kSetOutlierPixelCorrection, outlier);
    sendByte(vexmod::kSetOutlierParameterA, parameter1);
    sendByte(vexmod::kSetOutlierParameterB, parameter2);
    sendByte(vexmod::kSetRowColumnCalibration, rowColumn);
}

void cc_AcqFifo::setReadoutDirection(bool horizontalReversed, bool verticalReversed) {
    sendByte(vexmod::kSetHorizontalReadoutReversed, horizontalReversed);
    sendByte(vexmod::kSetVerticalReadoutReversed, verticalReversed);
}

void cc_AcqFifo::setSample(int32_t x, int32_t y) {
    send(vexmod::kSetSampleX, x);
    send(vexmod::kSetSampleY, y);
}

void cc_AcqFifo::setCameraTest(bool on, int32_t pattern, bool second) {
    sendByte(vexmod::kSetCameraTestSwitch, on);
    // The pattern goes as a full value, the two switches as bytes 0 or 1.
    send(vexmod::kSetCameraTestPattern, pattern);
    sendByte(vexmod::kSetCameraTestSecondSwitch, second);
}

void cc_AcqFifo::setTriggerFilter(double minWidth, double minPeriod, double delay, bool ignoreMissed) {
    // The three times go as doubles, unscaled.
    send(vexmod::kSetMinTriggerWidth, minWidth);
    send(vexmod::kSetMinTriggerPeriod, minPeriod);
    send(vexmod::kSetTriggerDelay, delay);
    sendByte(vexmod::kSetIgnoreMissedTrigger, ignoreMissed);
}
