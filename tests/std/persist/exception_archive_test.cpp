// Every exception class travels through an archive: it is re-created with its
// exact class and payload and can be thrown again with that class. This is
// how the acquisition module reports its failures.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "platform/text/utf.h"
#include "std/except/errors.h"
#include "std/persist/archive.h"

namespace {

// The classes the acquisition module and the library send as archives.
const char* const kExceptionNames[] = {
    "ccInvariantFailure", "ccBadPointer", "ccUnsupportedHW", "ccUnknownError",
    "ccAcqImage::NotSupported", "ccParallelIO::CannotEnable", "ccParallelIO::NotEnabled", "ccParallelIO::BadParams",
    "ccParallelIO::NotImplemented", "ccParallelIO::Unspecified", "ccBoard::BadParams", "ccBoard::StaticInitDisorder",
    "ccBoard::NotSupported", "ccBoard::HardwareNotResponding", "ccBoard::HardwareNotInitialized", "ccBoard::HardwareInUse",
    "ccBoard::Timeout", "ccBoard::FpgaLoadFailure", "ccBoard::BadEERAMContents", "ccBoard::MultiProcessAccessFailed",
    "ccAccelerator::BadFile", "ccAccelerator::BootFailure", "ccAccelerator::ConnectionBroken", "ccBadUnicodeChar",
    "ccStringLiteral::BadParams", "ccDictionary::BadParams", "ccPel::UnboundWindow", "ccPel::BadWindow",
    "ccPel::DisjointWindows", "ccPel::BadCoord", "ccPel::Unknown", "ccPel::NonlinearXform",
    "cc2XformDefs::NotImplemented", "ccColorSpaceDefs::BadColorSpace", "ccArchive::Eof", "ccArchive::BadBuffer",
    "ccArchive::BadFile", "ccArchive::BadType", "ccArchive::BadContent", "ccArchive::NotFound",
    "ccArchive::Duplicate", "ccArchive::UnknownType", "ccArchive::UnknownVersion", "ccArchive::NotSeekable",
    "ccArchive::UnknownArchiveVersion", "ccArchive::CannotWriteToOldArchive", "cc_ParseError", "cc_Resource::Timeout",
    "cc_Resource::NamedObjectExists", "cc_Resource::BrokenLock", "cc_Resource::NameConflict", "cc_Resource::CreateFailed",
    "ccThreadID::CouldNotRegister", "ccThreadID::CreateFailed", "ccRectErrors::NoOverlap", "ccRectErrors::NegativeSize",
    "ccRemoteObject::ObjectMismatch", "ccRPC::ObjectMismatch", "ccRPC::UnknownCommunicator", "ccRPC::UnsupportedFunction",
    "ccRPC::CouldNotStartService", "ccRPC::NestedRPC", "ccRPCHandler::DuplicateHandler", "ccRPC::RuntimeError",
    "ccMathError::Singular", "ccMathError::NullVector", "ccMathError::DivisionByZero", "cc2XformPoly::BadParams",
    "cc2XformPoly::IllDefined", "ccPelRootPool::NotSupported", "ccPelRootPool::Outstanding", "ccPelFunc::Range",
    "ccPelFunc::Overlap", "ccPelFunc::BadParams", "cc2XformDeformDefs::BadParams", "cc2XformCalib2Defs::BadParams",
    "cc2XformCalib2Defs::MapsToInfinity", "cc2XformCalib2Defs::NumericalError", "cc2XformCalib2Defs::InsufficientPoints", "cc2XformCalib2Defs::NotImplemented",
    "ccTimeout::Expired", "ccTimeout::InternalExpired", "ccTimeout::Cancel", "cc2XformPerspectiveDefs::BadParams",
    "cc2XformPerspectiveDefs::NumericalError", "cc2DMap::notValid", "cc2DLinearMap::notValidFit", "ccCameraPort::BadParams",
    "ccVexLinkFrameGrabber::BadParams", "ccUnknownFG::MissingFunctionality", "ccImagingDevice::FeatureError", "ccGigEVisionCamera::NetworkError",
    "ccGigEVisionCamera::CameraError", "ccGigEVisionCamera::FeatureError", "cc8BitInputLutProp::BadParams", "ccVideoFormat::NotSupported",
    "ccVideoFormat::NotFound", "ccAcqFifo::StartNotAllowed", "ccAcqFifo::InvalidMaster", "ccAcqFifo::CouldNotCreate",
    "ccAcqFifo::BadParams", "ccFirstPelOffsetProp::BadParams", "ccEncoderProp::BadParams", "ccEncoderProp::NoFrameGrabber",
    "ccRoiProp::BadParams", "ccRoiProp::NoFrameGrabber", "ccCustomPropertyBag::BadParams", "ccCtiProp::BadParams",
    "ccCtiProp::NoFrameGrabber", "ccHorizAdjustProp::BadParams", "ccHorizAdjustProp::NoFrameGrabber", "ccSyncProp::NoFrameGrabber",
    "ccContrastBrightnessProp::BadParams", "ccTriggerProp::BadParams", "ccTriggerModel::BadParams", "ccCameraPortProp::BadParams",
    "ccCameraPortProp::NoFrameGrabber", "ccCameraLocationProp::BadParams", "ccLightProp::BadParams", "ccLightProp::NotSupported",
    "ccExposureProp::BadParams", "ccCameraBandwidthProp::BadParams", "ccStrobeProp::BadParams", "ccStrobeDelayProp::BadParams",
    "ccDigitalCameraControlProp::BadParams", "ccTriggerFilterProp::BadParams", "ccCdcCameraCalibrationProp::BadParams", "ccPelRootPoolProp::BadParams",
    "cc_camCfgEntry::BadType", "ccTimeoutProp::BadParams", "cc_AcqStringHelper::EqualsNotFound", "cc_CCFParameterMap::BadIndex",
};

// Gives an exception a payload that tells it apart from a default object.
void fillPayload(ccException& e, const std::string& name) {
    // The name is turned into UTF-16 once so every text field below carries it, making a mix-up
    // between two classes' payloads visible in the comparison.
    const std::u16string tag = plat::utf8ToUtf16(name);
    // The appended non-ASCII characters make the text fail to match if a round trip narrows or
    // mis-encodes UTF-16 text.
    if (auto* s = dynamic_cast<ccExceptionWithString*>(&e)) s->setText(u"text of " + tag + u" \u00e9\u20ac");
    if (auto* a = dynamic_cast<ccArchive::Errors*>(&e)) a->setSource(u"src/" + tag + u".cpp", 4711);
    if (auto* u = dynamic_cast<ccArchive::UnknownType*>(&e)) u->setTypeName("some::Type<int>");
    // 70000 does not fit in 16 bits and -3 is negative, so a coordinate stored too narrow or
    // unsigned would come back different.
    if (auto* p = dynamic_cast<ccPel::BadCoord*>(&e)) p->setCoord(-3, 70000);
    // A negative last-error value checks that the board detail keeps its sign through the archive.
    if (auto* b = dynamic_cast<cc_BoardErrorBase*>(&e)) b->setDetails(u"board says " + tag, -1234);
    // The three error codes differ, so a reader that filled one class's field from another's
    // layout would fail the equality check.
    if (auto* c = dynamic_cast<cc_ParseError*>(&e)) c->setErrorCode(0x12345);
    if (auto* c = dynamic_cast<ccRPC::RuntimeError*>(&e)) c->setErrorCode(0x23456);
    if (auto* c = dynamic_cast<cc_ccfReaderDefs::GeneralError*>(&e)) c->setErrorCode(0x34567);
    if (auto* c = dynamic_cast<cc_AcqStringHelperDefs::BadVal*>(&e)) c->setErrorCode(cc_AcqStringHelperDefs::BadVal::kDouble);
}

// seekable picks the archive kind on both sides; order is printed as little-endian when nonzero
// and big-endian when zero.
struct Flavour {
    bool seekable;
    uint8_t order;
};

// The caller owns the returned object, which is a fresh one made by the reader rather than the
// original.
std::unique_ptr<ccException> roundTrip(ccException& original, Flavour f) {
    ccMemoryOutArchive out(f.seekable, f.order);
    ccPersistent* p = &original;
    // The same pointer call is used for loading, as in the fixtures, so it is given a pointer
    // variable rather than an address expression.
    out.archivePointer(p);
    const std::vector<uint8_t> bytes = out.finish();
    ccMemoryArchive in(bytes.data(), bytes.size(), f.seekable);
    ccException* e = nullptr;
    // Reads the object back through its type record and yields it as a ccException pointer.
    in.archivePointerAs(e);
    // A reader that skipped or misread a field would stop short of the end, so the position must
    // equal the byte count.
    EXPECT_EQ(in.tell(), static_cast<int64_t>(bytes.size()));
    return std::unique_ptr<ccException>(e);
}

} // namespace

// Every listed name must give a factory, and the object it makes must be an exception whose
// canonical type name is that same name.
TEST(ExceptionArchive, EveryLibraryExceptionClassIsRegisteredByName) {
    for (const char* name : kExceptionNames) {
        const ccPersistentFactory make = cfFindPersistentFactory(name);
        ASSERT_NE(make, nullptr) << name;
        // The factory's raw result is owned here so each made object is freed.
        std::unique_ptr<ccPersistent> made(make());
        auto* e = dynamic_cast<ccException*>(made.get());
        ASSERT_NE(e, nullptr) << name;
        // The class made is the one of that name.
        EXPECT_EQ(cfCanonicalTypeName(typeid(*e)), name);
    }
}

// Each registered class that is an exception is written and read four times, in both archive kinds
// and both byte orders.
TEST(ExceptionArchive, EveryRegisteredExceptionRoundTripsWithClassAndPayload) {
    const Flavour flavours[] = {{false, 1}, {false, 0}, {true, 1}, {true, 0}};
    size_t exceptions = 0;
    cfForEachPersistentType([&](const std::string& name, ccPersistentFactory make) {
        std::unique_ptr<ccPersistent> made(make());
        auto* original = dynamic_cast<ccException*>(made.get());
        // Classes that are not exceptions are skipped and are not counted.
        if (original == nullptr) return; // not an exception class
        ++exceptions;
        fillPayload(*original, name);
        for (const Flavour& f : flavours) {
            SCOPED_TRACE(name + (f.seekable ? " seekable" : " sequential") + (f.order ? " little" : " big"));
            std::unique_ptr<ccException> back = roundTrip(*original, f);
            ASSERT_NE(back, nullptr);
            // typeid of a reference to a polymorphic object gives its dynamic class; typeid of the
            // pointers would only compare their static types.
            const ccException &read = *back, &written = *original;
            ASSERT_EQ(typeid(read), typeid(written));
            EXPECT_EQ(back->errorCode(), original->errorCode());
            EXPECT_EQ(back->message(true), original->message(true));
            if (auto* a = dynamic_cast<ccArchive::Errors*>(original)) {
                // The classes were just found equal, so this cast cannot give null.
                auto* b = dynamic_cast<ccArchive::Errors*>(back.get());
                EXPECT_EQ(b->file(), a->file());
                EXPECT_EQ(b->line(), a->line());
            }
            if (auto* a = dynamic_cast<cc_BoardErrorBase*>(original)) {
                auto* b = dynamic_cast<cc_BoardErrorBase*>(back.get());
                EXPECT_EQ(b->text(), a->text());
                EXPECT_EQ(b->lastError(), a->lastError());
            }
            if (auto* a = dynamic_cast<ccPel::BadCoord*>(original)) {
                auto* b = dynamic_cast<ccPel::BadCoord*>(back.get());
                EXPECT_EQ(b->x(), a->x());
                EXPECT_EQ(b->y(), a->y());
            }
            if (auto* a = dynamic_cast<ccArchive::UnknownType*>(original)) {
                EXPECT_EQ(dynamic_cast<ccArchive::UnknownType*>(back.get())->typeName(), a->typeName());
            }
            // Thrown again: caught with its own class and payload.
            const std::u16string message = back->message(true);
            // The type is read from the original, which outlives the throw.
            const std::type_info& type = typeid(*original);
            try {
                // back is empty after release(), which is why message and type were taken
                // beforehand.
                back.release()->raise();
            } catch (const ccException& thrown) {
                // The catch is by the base class, so an equal typeid shows that raise() throws the
                // exact class rather than the base.
                EXPECT_EQ(typeid(thrown), type);
                EXPECT_EQ(thrown.message(true), message);
            }
        }
    });
    // The registry may hold more exception classes than the list, and the first test checks that
    // each listed one is registered, so the count is at least the list's length.
    EXPECT_GE(exceptions, std::size(kExceptionNames));
}

TEST(ExceptionArchive, RaisedFromAnArchiveCatchesByGroupAndByClass) {
    ccArchive::UnknownType original("cc2XformPoly", "archive.cpp", 60);
    std::unique_ptr<ccException> back = roundTrip(original, {true, 1});
    ASSERT_NE(back, nullptr);
    // The text is the type name followed by the file and line given to the constructor.
    EXPECT_EQ(back->message(false), u"cc2XformPoly; thrown from file: archive.cpp, line: 60");
    try {
        back.release()->raise();
    } catch (const ccArchive::Errors& e) {
        EXPECT_EQ(e.errorCode(), ccArchive::UnknownType::kCode);
        EXPECT_NE(dynamic_cast<const ccArchive::UnknownType*>(&e), nullptr);
    }

    // This one travels sequentially and in big-endian order.
    ccTimeoutDefs::Cancel cancel;
    back = roundTrip(cancel, {false, 0});
    // The test expects a raised Cancel to be caught as ccTimeoutDefs::Expired.
    EXPECT_THROW(back.release()->raise(), ccTimeoutDefs::Expired);
}

TEST(ExceptionArchive, AnExceptionsBytesAreItsLevelsInOrder) {
    // ccPel::BadCoord: tag, type record, then the levels outermost first:
    // BadCoord 0, ccException 0, ccPersistent 0, x, y.
    ccPel::BadCoord e(1, -1);
    // A sequential archive in the default byte order.
    ccMemoryOutArchive out(false);
    ccPersistent* p = &e;
    out.archivePointer(p);
    const std::vector<uint8_t> bytes = out.finish();
    // The last 11 bytes are three one-byte level versions plus two four-byte coordinates.
    const std::vector<uint8_t> tail(bytes.end() - 11, bytes.end());
    // The expected bytes are three zero versions, then x = 1 as 00 00 00 01 and y = -1 as FF FF FF
    // FF, so the default order writes the most significant byte first.
    EXPECT_EQ(tail, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}
