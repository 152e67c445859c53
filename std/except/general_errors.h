#pragma once
// General failures (facility 0x00) and the status-code exception.
#include "std/except/exception.h"

CC_DECLARE_ERROR(ccInvariantFailure, ccException, 0x10000001);
CC_DECLARE_ERROR(ccBadPointer, ccException, 0x10000008);
CC_DECLARE_ERROR(ccUnsupportedHW, ccException, 0x1000000A);
CC_DECLARE_ERROR(ccBadUnicodeChar, ccException, 0x1000000B);

// A negative status code that no handler recognised. The text is
// "Internal error code: 0x" and eight upper-case hexadecimal digits; empty for 0.
class ccUnknownError : public ccExceptionWithString {
public:
    ccUnknownError() = default;
    explicit ccUnknownError(int32_t statusCode);
    static constexpr int32_t kCode = 0x10000004;
    int32_t errorCode() const override { return kCode; }
    [[noreturn]] void raise() override {
        ccUnknownError copy(*this);
        delete this;
        throw copy;
    }
};

// The message dictionary (language and catalogues).
class ccDictionaryDefs {
public:
    CC_DECLARE_ERROR_GROUP(ccException);
    CC_DECLARE_ERROR(BadParams, Errors, 0x1000000C);
};
using ccDictionary = ccDictionaryDefs;

class ccStringLiteral {
public:
    CC_DECLARE_ERROR(BadParams, ccExceptionWithString, 0x1000000D);
};
