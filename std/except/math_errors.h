/*
 * Declares the error classes of mathematics, two-dimensional transforms and maps. Each family is
 * nested in a Defs class, so callers catch one concrete class or the family's Errors group. Most
 * classes come from the macros. The two map families write their group by hand so that a
 * default-constructed error already carries an explanatory text.
 */
#pragma once
// Failures of mathematics and transforms (facilities 0x0F, 0x39, 0x3E) and
// of two-dimensional maps (facility 0x58).
#include "std/except/exception.h"

class ccMathError {
public:
    CC_DECLARE_ERROR_GROUP(ccException);
    CC_DECLARE_ERROR(Singular, Errors, 0x10000F00);
    CC_DECLARE_ERROR(NullVector, Errors, 0x10000F01);
    CC_DECLARE_ERROR(DivisionByZero, Errors, 0x10000F02);
};

class cc2XformDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccException);
    CC_DECLARE_ERROR(NotImplemented, Errors, 0x10000F30);
};

class cc2XformPolyDefs {
public:
    // These derive from cc2XformDefs::Errors, so a handler for that group also catches
    // polynomial-transform errors.
    CC_DECLARE_ERROR(BadParams, cc2XformDefs::Errors, 0x10000F38);
    CC_DECLARE_ERROR(IllDefined, cc2XformDefs::Errors, 0x10000F39);
};

class cc2XformCalib2Defs {
public:
    CC_DECLARE_ERROR_GROUP(ccExceptionWithString);
    CC_DECLARE_ERROR(BadParams, Errors, 0x10003930);
    CC_DECLARE_ERROR(MapsToInfinity, Errors, 0x10003931);
    CC_DECLARE_ERROR(NumericalError, Errors, 0x10003932);
    CC_DECLARE_ERROR(InsufficientPoints, Errors, 0x10003933);
    CC_DECLARE_ERROR(NotImplemented, Errors, 0x10003934);
};

class cc2XformPerspectiveDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccExceptionWithString);
    // These reuse the codes 0x10003930 and 0x10003932 of cc2XformCalib2Defs, so errorCode alone
    // does not tell the two families apart; the class does.
    CC_DECLARE_ERROR(BadParams, Errors, 0x10003930);
    CC_DECLARE_ERROR(NumericalError, Errors, 0x10003932);
};

class cc2XformDeformDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccExceptionWithString);
    CC_DECLARE_ERROR(BadParams, Errors, 0x10003E00);
};

class cc2DMapDefs {
public:
    class Errors : public ccExceptionWithString {
    public:
        Errors() : ccExceptionWithString(u"Operation attempted using invalid map") {}
        using ccExceptionWithString::ccExceptionWithString;
    };
    // The macro's defaulted constructor calls Errors(), so a default-constructed notValid carries
    // the text "Operation attempted using invalid map".
    CC_DECLARE_ERROR(notValid, Errors, 0x10005810);
};

class cc2DLinearMapDefs {
public:
    class Errors : public ccExceptionWithString {
    public:
        Errors() : ccExceptionWithString(u"A fit could not be computed with the given data.") {}
        using ccExceptionWithString::ccExceptionWithString;
    };
    CC_DECLARE_ERROR(notValidFit, Errors, 0x10005820);
};
