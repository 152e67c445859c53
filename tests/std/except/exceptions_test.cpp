/*
 * Checks the exception catalogue: the error code of each class, the text message() builds with and
 * without the class name, which group types catch which members, that raise() rethrows the dynamic
 * type, that classes can be remade from their canonical names through the persistent factory
 * registry, and how cfCheckStatus turns status values into exceptions. Most tests are tables of
 * rows checked in one loop, with the row index or the status in hex streamed into the failure
 * message so a failing row can be found.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "platform/text/utf.h"
#include "std/except/errors.h"
#include "std/except/status.h"

namespace {

// Converts the UTF-16 message to UTF-8 so it can be compared with plain string literals; withName
// selects the form prefixed by "Class::Name: ".
std::string msg(const ccException& e, bool withName) { return plat::utf16ToUtf8(e.message(withName)); }

// Default-constructs E, so every type passed here needs a default constructor; the code read is
// the one that object reports at run time.
template <class E>
int32_t codeOf() {
    return E().errorCode();
}

} // namespace

TEST(Exceptions, CodesOfTheCatalogue) {
    // Pairs the code a class reports with the code expected; a few rows expect 0, 5 or -1 instead
    // of the 0x1000xxxx form, and the table holds them to exactly those values.
    struct Case {
        int32_t code;
        int32_t want;
    } cases[] = {
        {codeOf<ccInvariantFailure>(), 0x10000001},
        {codeOf<ccUnknownError>(), 0x10000004},
        {codeOf<ccBadPointer>(), 0x10000008},
        {codeOf<ccDictionary::BadParams>(), 0x1000000C},
        {codeOf<ccArchiveDefs::Eof>(), 0x10000100},
        {codeOf<ccArchiveDefs::UnknownType>(), 0x10000106},
        {codeOf<ccArchiveDefs::NotSeekable>(), 0x1000010C},
        {codeOf<ccPel::BadCoord>(), 0x10000405},
        {codeOf<ccRectErrors::NegativeSize>(), 0x10000408},
        {codeOf<ccPelFunc::BadParams>(), 0x10000502},
        {codeOf<ccVideoFormatDefs::NotFound>(), 0x100009A8},
        {codeOf<ccAcqFifoDefs::BadParams>(), 0x100009C5},
        {codeOf<ccAcqImageDefs::NotSupported>(), 0x100009D0},
        {codeOf<ccExposurePropDefs::BadParams>(), 0x10000985},
        {codeOf<ccRoiPropDefs::NoFrameGrabber>(), 0x10000994},
        {codeOf<ccMathError::Singular>(), 0x10000F00},
        {codeOf<cc2XformPolyDefs::IllDefined>(), 0x10000F39},
        {codeOf<ccTimeoutDefs::Cancel>(), 0x10001502},
        {codeOf<cc_ResourceDefs::BrokenLock>(), 0},
        {codeOf<ccThreadIDDefs::CouldNotRegister>(), 0x10002101},
        {codeOf<ccBoardDefs::MultiProcessAccessFailed>(), 0x10002C0D},
        {codeOf<ccUnknownFGDefs::MissingFunctionality>(), 0x10002C0E},
        {codeOf<ccCameraPortDefs::BadParams>(), 5},
        {codeOf<ccParallelIODefs::NotEnabled>(), 0x10003A03},
        {codeOf<cc2DLinearMapDefs::notValidFit>(), 0x10005820},
        {codeOf<cc_AcqStringHelperDefs::EqualsNotFound>(), 0x10005A0A},
        {codeOf<cc_ccfReaderDefs::GeneralError>(), 0x10005A31},
        {codeOf<cc_ParseError>(), -1},
    };
    // The row index names the failing entry, e.g. row 0 is ccInvariantFailure and row 27 is
    // cc_ParseError.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].code, cases[i].want) << "row " << i;
    // A class built with an explicit code reports that code (0x1234 here), while BadVal, built
    // from two texts, still reports its class code 0x10005A09.
    EXPECT_EQ(ccRPCDefs::RuntimeError(u"x", 0x1234).errorCode(), 0x1234);
    EXPECT_EQ(cc_AcqStringHelperDefs::BadVal(u"double", u"1.5x").errorCode(), 0x10005A09);
}

TEST(Exceptions, MessagesWithAndWithoutClassName) {
    struct Case {
        // Each row owns its exception through a unique_ptr to the base class, so exceptions of
        // different types fit in one array.
        std::unique_ptr<ccException> e;
        std::string withName;
        std::string withoutName;
    };
    Case cases[] = {
        {std::make_unique<ccTimeoutDefs::Expired>(), "ccTimeout::Expired: no further information provided",
         "no further information provided"},
        {std::make_unique<ccArchiveDefs::Eof>("archive", 0), "ccArchive::Eof: archive", "archive"},
        {std::make_unique<ccArchiveDefs::Eof>("archive", 60), "ccArchive::Eof: thrown from file: archive, line: 60",
         "thrown from file: archive, line: 60"},
        {std::make_unique<ccArchiveDefs::BadType>(nullptr, 12), "ccArchive::BadType: no further information provided",
         "no further information provided"},
        {std::make_unique<ccArchiveDefs::UnknownType>("ccFoo", "a.cpp", 3),
         "ccArchive::UnknownType: ccFoo; thrown from file: a.cpp, line: 3", "ccFoo; thrown from file: a.cpp, line: 3"},
        {std::make_unique<ccArchiveDefs::UnknownType>("ccFoo", nullptr, 0), "ccArchive::UnknownType: ccFoo", "ccFoo"},
        {std::make_unique<ccPel::BadCoord>(-3, 17), "ccPel::BadCoord: x=-3, y=17", "x=-3, y=17"},
        {std::make_unique<ccBoardDefs::Timeout>(u"no frame", 1460), "ccBoard::Timeout: no frame : LastError = 1460",
         "no frame : LastError = 1460"},
        {std::make_unique<ccBoardDefs::BadParams>(u"index", 0), "ccBoard::BadParams: index", "index"},
        {std::make_unique<ccAcceleratorDefs::BootFailure>(), "ccAccelerator::BootFailure: no further information provided",
         "no further information provided"},
        {std::make_unique<ccUnknownError>(0), "ccUnknownError: no further information provided",
         "no further information provided"},
        {std::make_unique<ccUnknownError>(static_cast<int32_t>(0x80000501)),
         "ccUnknownError: Internal error code: 0x80000501", "Internal error code: 0x80000501"},
        {std::make_unique<cc2DMapDefs::notValid>(), "cc2DMap::notValid: Operation attempted using invalid map",
         "Operation attempted using invalid map"},
        {std::make_unique<cc_AcqStringHelperDefs::BadVal>(u"boolean", u"non 0/1 value"),
         "cc_AcqStringHelper::BadVal: Invalid value. Expected boolean; read: \"non 0/1 value\"",
         "Invalid value. Expected boolean; read: \"non 0/1 value\""},
        {std::make_unique<ccAcqImageDefs::NotSupported>(u"Invalid Image Width"),
         "ccAcqImage::NotSupported: Invalid Image Width", "Invalid Image Width"},
    };
    // In every row the with-name form is the class name, with "Defs" dropped from the group name,
    // then ": " and the without-name form, e.g. ccTimeoutDefs::Expired gives "ccTimeout::Expired:
    // ...".
    for (const auto& c : cases) {
        EXPECT_EQ(msg(*c.e, true), c.withName);
        EXPECT_EQ(msg(*c.e, false), c.withoutName);
    }
}

// Each exception thrown on the left must be caught by the group type on the right: Cancel and
// InternalExpired are kinds of Expired, and a GigE camera NetworkError is a board error.
TEST(Exceptions, GroupsCatchTheirMembers) {
    EXPECT_THROW(throw ccTimeoutDefs::Cancel(), ccTimeoutDefs::Expired);
    EXPECT_THROW(throw ccTimeoutDefs::InternalExpired(), ccTimeoutDefs::Expired);
    EXPECT_THROW(throw ccArchiveDefs::UnknownVersion("x", 1), ccArchiveDefs::Errors);
    EXPECT_THROW(throw ccGigEVisionCameraDefs::NetworkError(), ccBoardDefs::Errors);
    EXPECT_THROW(throw ccParallelIODefs::CannotEnable(), ccParallelIODefs::Errors);
    EXPECT_THROW(throw ccRPCHandlerDefs::DuplicateHandler(), ccRPCDefs::Errors);
    EXPECT_THROW(throw cc_AcqStringHelperDefs::EqualsNotFound(), cc_ccfException);
    EXPECT_THROW(throw ccExposurePropDefs::BadParams(), ccException);
}

// raise is called through a ccException pointer, yet the ccPel::BadCoord handler catches it with x
// 4 and y 5, so raise throws the most derived type with its payload.
TEST(Exceptions, RaiseThrowsTheDynamicTypeWithPayload) {
    ccException* e = new ccPel::BadCoord(4, 5);
    try {
        e->raise();
        FAIL() << "raise returned";
    } catch (const ccPel::BadCoord& caught) {
        EXPECT_EQ(caught.x(), 4);
        EXPECT_EQ(caught.y(), 5);
    }
}

// For each canonical name the registry must give a factory whose object reports that same name
// back through typeid, so name-to-factory and type-to-name agree; an unregistered name gives a
// null factory.
TEST(Exceptions, EveryClassIsRecreatableByCanonicalName) {
    for (const char* name : {"ccArchive::Eof", "ccPel::BadCoord", "ccTimeout::Cancel", "ccBoard::Timeout",
                             "ccAcqFifo::BadParams", "cc_AcqStringHelper::EqualsNotFound", "cc2DMap::notValid",
                             "ccUnknownFG::MissingFunctionality", "cc_Resource::BrokenLock"}) {
        ccPersistentFactory f = cfFindPersistentFactory(name);
        ASSERT_NE(f, nullptr) << name;
        std::unique_ptr<ccPersistent> obj(f());
        const ccPersistent& made = *obj; // typeid of a plain reference: no side effect to warn about
        EXPECT_EQ(cfCanonicalTypeName(typeid(made)), name);
    }
    EXPECT_EQ(cfFindPersistentFactory("ccNoSuchClass"), nullptr);
}

TEST(Exceptions, CanonicalNamesOfUnregisteredTypes) {
    struct Local {};
    // A type never registered still gets a name, and that name contains the type's own name
    // "Local".
    EXPECT_NE(cfCanonicalTypeName(typeid(Local)).find("Local"), std::string::npos);
}

TEST(StatusCodes, NonNegativeStatusesReturn) {
    // Zero and positive statuses return without throwing, whatever their value.
    EXPECT_NO_THROW(cfCheckStatus(0));
    EXPECT_NO_THROW(cfCheckStatus(12345));
}

TEST(StatusCodes, KnownStatusesBecomeTheirExceptions) {
    // Maps the outcome to one number: the thrown exception's code, -2 for std::bad_alloc, -3 when
    // nothing was thrown.
    auto code = [](uint32_t status) -> int32_t {
        try {
            cfCheckStatus(static_cast<int32_t>(status));
        } catch (const ccException& e) {
            return e.errorCode();
        } catch (const std::bad_alloc&) {
            return -2;
        }
        return -3;
    };
    struct Case {
        uint32_t status;
        int32_t code;
    } cases[] = {
        {0x80000023, -2},
        {0x80000061, ccTimeoutDefs::Expired::kCode},
        {0x80000062, ccTimeoutDefs::Cancel::kCode},
        {0x80000064, ccTimeoutDefs::InternalExpired::kCode},
        {0x80000063, ccUnknownError::kCode}, // key 3, but not a timeout status
        {0x800003C3, ccPelDefs::UnboundWindow::kCode},
        {0x800003CA, ccPelDefs::NonlinearXform::kCode},
        {0x80000582, ccMathError::Singular::kCode},
        {0x80000583, ccMathError::Singular::kCode},
        {0x80000585, ccPelDefs::NonlinearXform::kCode},
        {0x80000586, cc2XformDefs::NotImplemented::kCode},
        {0x80000587, cc2XformDeformDefs::BadParams::kCode},
        {0x8000058C, cc2XformCalib2Defs::BadParams::kCode},
        {0x800006A1, ccPelFuncDefs::Overlap::kCode},
        {0x800006A2, ccPelFuncDefs::BadParams::kCode},
        {0x800006A5, ccPelFuncDefs::BadParams::kCode},
        {0x800006A6, ccUnknownError::kCode},
        {0x80000501, ccUnknownError::kCode}, // key 40 has no handler
    };
    // On failure the status is printed in hex so it can be matched against the table.
    for (const auto& c : cases) EXPECT_EQ(code(c.status), c.code) << std::hex << c.status;
}

// An unmapped status carries its own value in hex as text; a mapped one can carry a fixed text,
// here 0x80000588 gives cc2XformDeformDefs::BadParams with "Bad Params: Less than 3 points".
TEST(StatusCodes, UnknownStatusTextAndHandlerTexts) {
    try {
        cfCheckStatus(static_cast<int32_t>(0x80000501));
        FAIL();
    } catch (const ccUnknownError& e) {
        EXPECT_EQ(msg(e, false), "Internal error code: 0x80000501");
    }
    try {
        cfCheckStatus(static_cast<int32_t>(0x80000588));
        FAIL();
    } catch (const cc2XformDeformDefs::BadParams& e) {
        EXPECT_EQ(msg(e, false), "Bad Params: Less than 3 points");
    }
}
