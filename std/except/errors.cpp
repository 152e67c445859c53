// Payload descriptions of the exception classes, and their registration as
// persistent types under their canonical names, so that an archive can
// re-create any of them by name.
#include "std/except/errors.h"

#include "platform/text/utf.h"

// A status of 0 leaves the text unset. Otherwise the code is written as an unsigned 32-bit value
// through hex with width 8, so -1 reads as all F digits rather than with a minus sign.
ccUnknownError::ccUnknownError(int32_t statusCode) {
    if (statusCode == 0) return;
    plat::U16Builder text;
    text << u"Internal error code: 0x";
    text.hex(static_cast<uint32_t>(statusCode), 8);
    setText(std::move(text).str());
}

// With no file the name stays empty, and describe then prints kNoInformation whatever the line is.
ccArchiveDefs::Errors::Errors(const char* file, int32_t line)
    : file_(file ? plat::widenBytes(file) : std::u16string()), line_(line) {}

void ccArchiveDefs::Errors::describeSource(plat::U16Builder& out) const {
    if (line_ == 0) out << file_;
    else out << u"thrown from file: " << file_ << u", line: " << line_;
}

// An empty file is the one case with no source text, so the no-information text stands in.
void ccArchiveDefs::Errors::describe(plat::U16Builder& out) const {
    if (file_.empty()) out << kNoInformation;
    else describeSource(out);
}

// The type name always leads, and the source follows only when a file was set, e.g. "Foo; thrown
// from file: a.cpp, line: 12". With no file, an empty type name gives empty text, not
// kNoInformation.
void ccArchiveDefs::UnknownType::describe(plat::U16Builder& out) const {
    out << plat::widenBytes(typeName_);
    if (!file().empty()) {
        out << u"; ";
        describeSource(out);
    }
}

// kNoInformation is printed only when the text is empty and the last error is 0. An empty text
// with last error 5 prints just " : LastError = 5".
void cc_BoardErrorBase::describe(plat::U16Builder& out) const {
    if (text_.empty() && lastError_ == 0) {
        out << kNoInformation;
        return;
    }
    out << text_;
    if (lastError_ != 0) out << u" : LastError = " << lastError_;
}

// The code follows the kind by exact, case-sensitive comparison, and any unlisted kind falls back
// to kInteger. For example, kind "double" with read "1.2x" gives the text Invalid value. Expected
// double; read: "1.2x" and the code kDouble.
cc_AcqStringHelperDefs::BadVal::BadVal(std::u16string_view kind, std::u16string_view read) {
    plat::U16Builder text;
    text << u"Invalid value. Expected " << kind << u"; read: \"" << read << u"\"";
    setText(std::move(text).str());
    if (kind == u"quoted string") code_ = kQuotedString;
    else if (kind == u"boolean") code_ = kBoolean;
    else if (kind == u"double") code_ = kDouble;
    else code_ = kInteger;
}

// Registration: the canonical name of each class, as archives carry it.
CC_REGISTER_PERSISTENT(ccInvariantFailure, "ccInvariantFailure");
// Each string is the name written for the class and looked up on reading, so it must stay the same
// across builds; changing one stops archives already written from re-creating that class.
CC_REGISTER_PERSISTENT(ccBadPointer, "ccBadPointer");
CC_REGISTER_PERSISTENT(ccUnsupportedHW, "ccUnsupportedHW");
CC_REGISTER_PERSISTENT(ccUnknownError, "ccUnknownError");
// Most names drop the owner's Defs suffix, e.g. ccAcqImageDefs::NotSupported becomes
// "ccAcqImage::NotSupported"; a new name must follow the form already used for its owner.
CC_REGISTER_PERSISTENT(ccAcqImageDefs::NotSupported, "ccAcqImage::NotSupported");
// The parallel I/O failures are built on a group over plain ccException, so only the ccException
// part is archived for them.
CC_REGISTER_PERSISTENT(ccParallelIODefs::CannotEnable, "ccParallelIO::CannotEnable");
CC_REGISTER_PERSISTENT(ccParallelIODefs::NotEnabled, "ccParallelIO::NotEnabled");
CC_REGISTER_PERSISTENT(ccParallelIODefs::BadParams, "ccParallelIO::BadParams");
CC_REGISTER_PERSISTENT(ccParallelIODefs::NotImplemented, "ccParallelIO::NotImplemented");
CC_REGISTER_PERSISTENT(ccParallelIODefs::Unspecified, "ccParallelIO::Unspecified");
// Board failures derive from cc_BoardErrorBase, whose archive form adds the text and last error,
// so both survive re-creation.
CC_REGISTER_PERSISTENT(ccBoardDefs::BadParams, "ccBoard::BadParams");
CC_REGISTER_PERSISTENT(ccBoardDefs::StaticInitDisorder, "ccBoard::StaticInitDisorder");
CC_REGISTER_PERSISTENT(ccBoardDefs::NotSupported, "ccBoard::NotSupported");
CC_REGISTER_PERSISTENT(ccBoardDefs::HardwareNotResponding, "ccBoard::HardwareNotResponding");
CC_REGISTER_PERSISTENT(ccBoardDefs::HardwareNotInitialized, "ccBoard::HardwareNotInitialized");
CC_REGISTER_PERSISTENT(ccBoardDefs::HardwareInUse, "ccBoard::HardwareInUse");
CC_REGISTER_PERSISTENT(ccBoardDefs::Timeout, "ccBoard::Timeout");
CC_REGISTER_PERSISTENT(ccBoardDefs::FpgaLoadFailure, "ccBoard::FpgaLoadFailure");
CC_REGISTER_PERSISTENT(ccBoardDefs::BadEERAMContents, "ccBoard::BadEERAMContents");
CC_REGISTER_PERSISTENT(ccBoardDefs::MultiProcessAccessFailed, "ccBoard::MultiProcessAccessFailed");
// Accelerator failures share that base and so carry the same text and last error payload.
CC_REGISTER_PERSISTENT(ccAcceleratorDefs::BadFile, "ccAccelerator::BadFile");
CC_REGISTER_PERSISTENT(ccAcceleratorDefs::BootFailure, "ccAccelerator::BootFailure");
CC_REGISTER_PERSISTENT(ccAcceleratorDefs::ConnectionBroken, "ccAccelerator::ConnectionBroken");
CC_REGISTER_PERSISTENT(ccBadUnicodeChar, "ccBadUnicodeChar");
CC_REGISTER_PERSISTENT(ccStringLiteral::BadParams, "ccStringLiteral::BadParams");
CC_REGISTER_PERSISTENT(ccDictionaryDefs::BadParams, "ccDictionary::BadParams");
CC_REGISTER_PERSISTENT(ccPelDefs::UnboundWindow, "ccPel::UnboundWindow");
CC_REGISTER_PERSISTENT(ccPelDefs::BadWindow, "ccPel::BadWindow");
CC_REGISTER_PERSISTENT(ccPelDefs::DisjointWindows, "ccPel::DisjointWindows");
// BadCoord has its own archive form, which adds x and y after the Errors part.
CC_REGISTER_PERSISTENT(ccPelDefs::BadCoord, "ccPel::BadCoord");
CC_REGISTER_PERSISTENT(ccPelDefs::Unknown, "ccPel::Unknown");
CC_REGISTER_PERSISTENT(ccPelDefs::NonlinearXform, "ccPel::NonlinearXform");
// A few names keep the Defs suffix, as here and for ccColorSpaceDefs and the cc2Xform Deform,
// Calib2 and Perspective groups. Keep them exactly as written rather than bringing them into line
// with the others.
CC_REGISTER_PERSISTENT(cc2XformDefs::NotImplemented, "cc2XformDefs::NotImplemented");
CC_REGISTER_PERSISTENT(ccColorSpaceDefs::BadColorSpace, "ccColorSpaceDefs::BadColorSpace");
// Archive failures carry file and line through the archive form of ccArchiveDefs::Errors;
// CC_ARCHIVE_THROW fills both at the throw site.
CC_REGISTER_PERSISTENT(ccArchiveDefs::Eof, "ccArchive::Eof");
CC_REGISTER_PERSISTENT(ccArchiveDefs::BadBuffer, "ccArchive::BadBuffer");
CC_REGISTER_PERSISTENT(ccArchiveDefs::BadFile, "ccArchive::BadFile");
CC_REGISTER_PERSISTENT(ccArchiveDefs::BadType, "ccArchive::BadType");
CC_REGISTER_PERSISTENT(ccArchiveDefs::BadContent, "ccArchive::BadContent");
CC_REGISTER_PERSISTENT(ccArchiveDefs::NotFound, "ccArchive::NotFound");
CC_REGISTER_PERSISTENT(ccArchiveDefs::Duplicate, "ccArchive::Duplicate");
// The archive form of UnknownType adds the type name after the Errors part, so a re-created one
// still reports which type was not registered.
CC_REGISTER_PERSISTENT(ccArchiveDefs::UnknownType, "ccArchive::UnknownType");
CC_REGISTER_PERSISTENT(ccArchiveDefs::UnknownVersion, "ccArchive::UnknownVersion");
CC_REGISTER_PERSISTENT(ccArchiveDefs::NotSeekable, "ccArchive::NotSeekable");
CC_REGISTER_PERSISTENT(ccArchiveDefs::UnknownArchiveVersion, "ccArchive::UnknownArchiveVersion");
CC_REGISTER_PERSISTENT(ccArchiveDefs::CannotWriteToOldArchive, "ccArchive::CannotWriteToOldArchive");
// cc_ParseError is a top-level class with no owner, so its name has no scope part.
CC_REGISTER_PERSISTENT(cc_ParseError, "cc_ParseError");
CC_REGISTER_PERSISTENT(cc_ResourceDefs::Timeout, "cc_Resource::Timeout");
CC_REGISTER_PERSISTENT(cc_ResourceDefs::NamedObjectExists, "cc_Resource::NamedObjectExists");
CC_REGISTER_PERSISTENT(cc_ResourceDefs::BrokenLock, "cc_Resource::BrokenLock");
CC_REGISTER_PERSISTENT(cc_ResourceDefs::NameConflict, "cc_Resource::NameConflict");
CC_REGISTER_PERSISTENT(cc_ResourceDefs::CreateFailed, "cc_Resource::CreateFailed");
CC_REGISTER_PERSISTENT(ccThreadIDDefs::CouldNotRegister, "ccThreadID::CouldNotRegister");
CC_REGISTER_PERSISTENT(ccThreadIDDefs::CreateFailed, "ccThreadID::CreateFailed");
CC_REGISTER_PERSISTENT(ccRectErrors::NoOverlap, "ccRectErrors::NoOverlap");
CC_REGISTER_PERSISTENT(ccRectErrors::NegativeSize, "ccRectErrors::NegativeSize");
CC_REGISTER_PERSISTENT(ccRemoteObjectDefs::ObjectMismatch, "ccRemoteObject::ObjectMismatch");
CC_REGISTER_PERSISTENT(ccRPCDefs::ObjectMismatch, "ccRPC::ObjectMismatch");
CC_REGISTER_PERSISTENT(ccRPCDefs::UnknownCommunicator, "ccRPC::UnknownCommunicator");
CC_REGISTER_PERSISTENT(ccRPCDefs::UnsupportedFunction, "ccRPC::UnsupportedFunction");
CC_REGISTER_PERSISTENT(ccRPCDefs::CouldNotStartService, "ccRPC::CouldNotStartService");
CC_REGISTER_PERSISTENT(ccRPCDefs::NestedRPC, "ccRPC::NestedRPC");
CC_REGISTER_PERSISTENT(ccRPCHandlerDefs::DuplicateHandler, "ccRPCHandler::DuplicateHandler");
CC_REGISTER_PERSISTENT(ccRPCDefs::RuntimeError, "ccRPC::RuntimeError");
CC_REGISTER_PERSISTENT(ccMathError::Singular, "ccMathError::Singular");
CC_REGISTER_PERSISTENT(ccMathError::NullVector, "ccMathError::NullVector");
CC_REGISTER_PERSISTENT(ccMathError::DivisionByZero, "ccMathError::DivisionByZero");
CC_REGISTER_PERSISTENT(cc2XformPolyDefs::BadParams, "cc2XformPoly::BadParams");
CC_REGISTER_PERSISTENT(cc2XformPolyDefs::IllDefined, "cc2XformPoly::IllDefined");
CC_REGISTER_PERSISTENT(ccPelRootPoolDefs::NotSupported, "ccPelRootPool::NotSupported");
CC_REGISTER_PERSISTENT(ccPelRootPoolDefs::Outstanding, "ccPelRootPool::Outstanding");
CC_REGISTER_PERSISTENT(ccPelFuncDefs::Range, "ccPelFunc::Range");
CC_REGISTER_PERSISTENT(ccPelFuncDefs::Overlap, "ccPelFunc::Overlap");
CC_REGISTER_PERSISTENT(ccPelFuncDefs::BadParams, "ccPelFunc::BadParams");
CC_REGISTER_PERSISTENT(cc2XformDeformDefs::BadParams, "cc2XformDeformDefs::BadParams");
CC_REGISTER_PERSISTENT(cc2XformCalib2Defs::BadParams, "cc2XformCalib2Defs::BadParams");
CC_REGISTER_PERSISTENT(cc2XformCalib2Defs::MapsToInfinity, "cc2XformCalib2Defs::MapsToInfinity");
CC_REGISTER_PERSISTENT(cc2XformCalib2Defs::NumericalError, "cc2XformCalib2Defs::NumericalError");
CC_REGISTER_PERSISTENT(cc2XformCalib2Defs::InsufficientPoints, "cc2XformCalib2Defs::InsufficientPoints");
CC_REGISTER_PERSISTENT(cc2XformCalib2Defs::NotImplemented, "cc2XformCalib2Defs::NotImplemented");
CC_REGISTER_PERSISTENT(ccTimeoutDefs::Expired, "ccTimeout::Expired");
CC_REGISTER_PERSISTENT(ccTimeoutDefs::InternalExpired, "ccTimeout::InternalExpired");
CC_REGISTER_PERSISTENT(ccTimeoutDefs::Cancel, "ccTimeout::Cancel");
CC_REGISTER_PERSISTENT(cc2XformPerspectiveDefs::BadParams, "cc2XformPerspectiveDefs::BadParams");
CC_REGISTER_PERSISTENT(cc2XformPerspectiveDefs::NumericalError, "cc2XformPerspectiveDefs::NumericalError");
CC_REGISTER_PERSISTENT(cc2DMapDefs::notValid, "cc2DMap::notValid");
CC_REGISTER_PERSISTENT(cc2DLinearMapDefs::notValidFit, "cc2DLinearMap::notValidFit");
// ccCameraPort::BadParams and ccVexLinkFrameGrabber::BadParams share code 5, so only the
// registered name tells them apart when re-created.
CC_REGISTER_PERSISTENT(ccCameraPortDefs::BadParams, "ccCameraPort::BadParams");
CC_REGISTER_PERSISTENT(ccVexLinkFrameGrabberDefs::BadParams, "ccVexLinkFrameGrabber::BadParams");
CC_REGISTER_PERSISTENT(ccUnknownFGDefs::MissingFunctionality, "ccUnknownFG::MissingFunctionality");
// These derive from ccBoardDefs::Errors and so archive the text and last error like the board
// failures.
CC_REGISTER_PERSISTENT(ccImagingDeviceDefs::FeatureError, "ccImagingDevice::FeatureError");
CC_REGISTER_PERSISTENT(ccGigEVisionCameraDefs::NetworkError, "ccGigEVisionCamera::NetworkError");
CC_REGISTER_PERSISTENT(ccGigEVisionCameraDefs::CameraError, "ccGigEVisionCamera::CameraError");
CC_REGISTER_PERSISTENT(ccGigEVisionCameraDefs::FeatureError, "ccGigEVisionCamera::FeatureError");
// Holders made by CC_PROP_ERRORS_1 and CC_PROP_ERRORS_2 keep the Prop part and drop only Defs,
// e.g. cc8BitInputLutPropDefs::BadParams is registered as "cc8BitInputLutProp::BadParams".
CC_REGISTER_PERSISTENT(cc8BitInputLutPropDefs::BadParams, "cc8BitInputLutProp::BadParams");
CC_REGISTER_PERSISTENT(ccVideoFormatDefs::NotSupported, "ccVideoFormat::NotSupported");
CC_REGISTER_PERSISTENT(ccVideoFormatDefs::NotFound, "ccVideoFormat::NotFound");
CC_REGISTER_PERSISTENT(ccAcqFifoDefs::StartNotAllowed, "ccAcqFifo::StartNotAllowed");
CC_REGISTER_PERSISTENT(ccAcqFifoDefs::InvalidMaster, "ccAcqFifo::InvalidMaster");
CC_REGISTER_PERSISTENT(ccAcqFifoDefs::CouldNotCreate, "ccAcqFifo::CouldNotCreate");
CC_REGISTER_PERSISTENT(ccAcqFifoDefs::BadParams, "ccAcqFifo::BadParams");
CC_REGISTER_PERSISTENT(ccFirstPelOffsetPropDefs::BadParams, "ccFirstPelOffsetProp::BadParams");
CC_REGISTER_PERSISTENT(ccEncoderPropDefs::BadParams, "ccEncoderProp::BadParams");
CC_REGISTER_PERSISTENT(ccEncoderPropDefs::NoFrameGrabber, "ccEncoderProp::NoFrameGrabber");
CC_REGISTER_PERSISTENT(ccRoiPropDefs::BadParams, "ccRoiProp::BadParams");
CC_REGISTER_PERSISTENT(ccRoiPropDefs::NoFrameGrabber, "ccRoiProp::NoFrameGrabber");
CC_REGISTER_PERSISTENT(ccCustomPropertyBagDefs::BadParams, "ccCustomPropertyBag::BadParams");
CC_REGISTER_PERSISTENT(ccCtiPropDefs::BadParams, "ccCtiProp::BadParams");
CC_REGISTER_PERSISTENT(ccCtiPropDefs::NoFrameGrabber, "ccCtiProp::NoFrameGrabber");
CC_REGISTER_PERSISTENT(ccHorizAdjustPropDefs::BadParams, "ccHorizAdjustProp::BadParams");
CC_REGISTER_PERSISTENT(ccHorizAdjustPropDefs::NoFrameGrabber, "ccHorizAdjustProp::NoFrameGrabber");
// ccSyncProp registers only NoFrameGrabber, the one failure its holder declares.
CC_REGISTER_PERSISTENT(ccSyncPropDefs::NoFrameGrabber, "ccSyncProp::NoFrameGrabber");
CC_REGISTER_PERSISTENT(ccContrastBrightnessPropDefs::BadParams, "ccContrastBrightnessProp::BadParams");
CC_REGISTER_PERSISTENT(ccTriggerPropDefs::BadParams, "ccTriggerProp::BadParams");
CC_REGISTER_PERSISTENT(ccTriggerModelDefs::BadParams, "ccTriggerModel::BadParams");
CC_REGISTER_PERSISTENT(ccCameraPortPropDefs::BadParams, "ccCameraPortProp::BadParams");
CC_REGISTER_PERSISTENT(ccCameraPortPropDefs::NoFrameGrabber, "ccCameraPortProp::NoFrameGrabber");
CC_REGISTER_PERSISTENT(ccCameraLocationPropDefs::BadParams, "ccCameraLocationProp::BadParams");
CC_REGISTER_PERSISTENT(ccLightPropDefs::BadParams, "ccLightProp::BadParams");
CC_REGISTER_PERSISTENT(ccLightPropDefs::NotSupported, "ccLightProp::NotSupported");
CC_REGISTER_PERSISTENT(ccExposurePropDefs::BadParams, "ccExposureProp::BadParams");
CC_REGISTER_PERSISTENT(ccCameraBandwidthPropDefs::BadParams, "ccCameraBandwidthProp::BadParams");
CC_REGISTER_PERSISTENT(ccStrobePropDefs::BadParams, "ccStrobeProp::BadParams");
CC_REGISTER_PERSISTENT(ccStrobeDelayPropDefs::BadParams, "ccStrobeDelayProp::BadParams");
CC_REGISTER_PERSISTENT(ccDigitalCameraControlPropDefs::BadParams, "ccDigitalCameraControlProp::BadParams");
CC_REGISTER_PERSISTENT(ccTriggerFilterPropDefs::BadParams, "ccTriggerFilterProp::BadParams");
CC_REGISTER_PERSISTENT(ccCdcCameraCalibrationPropDefs::BadParams, "ccCdcCameraCalibrationProp::BadParams");
CC_REGISTER_PERSISTENT(ccPelRootPoolPropDefs::BadParams, "ccPelRootPoolProp::BadParams");
// cc_camCfgEntry::BadType is built straight on ccException, so it archives no payload of its own.
CC_REGISTER_PERSISTENT(cc_camCfgEntryDefs::BadType, "cc_camCfgEntry::BadType");
CC_REGISTER_PERSISTENT(ccTimeoutPropDefs::BadParams, "ccTimeoutProp::BadParams");
// EqualsNotFound has no archive override, so it uses the form of ccExceptionWithString, which
// carries its fixed text.
CC_REGISTER_PERSISTENT(cc_AcqStringHelperDefs::EqualsNotFound, "cc_AcqStringHelper::EqualsNotFound");
CC_REGISTER_PERSISTENT(cc_CCFParameterMapDefs::BadIndex, "cc_CCFParameterMap::BadIndex");
// Not in the module's failure list, but re-creatable by name all the same.
CC_REGISTER_PERSISTENT(cc_ccfReaderDefs::GeneralError, "cc_ccfReader::GeneralError");
// The archive form of BadVal writes its code after the text, so a re-created BadVal keeps
// kQuotedString, kBoolean or kDouble instead of the member default kInteger.
CC_REGISTER_PERSISTENT(cc_AcqStringHelperDefs::BadVal, "cc_AcqStringHelper::BadVal");
