#pragma once
// Failures of camera configuration files (facility 0x5A).
#include "std/except/stored_code_error.h"

// Common base of the value-parsing failures of camera configuration files.
class cc_ccfException {
public:
    virtual ~cc_ccfException() = default;
};

class cc_ccfReaderDefs {
public:
    CC_DECLARE_STORED_CODE_ERROR(GeneralError, ccExceptionWithString, 0x10005A31);
};

class cc_AcqStringHelperDefs {
public:
    // A value that does not parse: "Invalid value. Expected <kind>; read: "<text>"".
    class BadVal : public ccExceptionWithString, public cc_ccfException {
    public:
        static constexpr int32_t kInteger = 0x10005A04;
        static constexpr int32_t kQuotedString = 0x10005A06;
        static constexpr int32_t kBoolean = 0x10005A07;
        static constexpr int32_t kDouble = 0x10005A09;

        BadVal() = default;
        // kind is "integer", "quoted string", "boolean" or "double".
        BadVal(std::u16string_view kind, std::u16string_view read);
        int32_t errorCode() const override { return code_; }
        void setErrorCode(int32_t code) { code_ = code; }
        // Archive form: a version byte 0, the ccExceptionWithString part, the code.
        void archive(ccArchive& ar) override;
        [[noreturn]] void raise() override {
            BadVal copy(*this);
            delete this;
            throw copy;
        }

    private:
        int32_t code_ = kInteger;
    };

    class EqualsNotFound : public ccExceptionWithString, public cc_ccfException {
    public:
        EqualsNotFound() : ccExceptionWithString(u"Equals not found") {}
        static constexpr int32_t kCode = 0x10005A0A;
        int32_t errorCode() const override { return kCode; }
        [[noreturn]] void raise() override {
            EqualsNotFound copy(*this);
            delete this;
            throw copy;
        }
    };
};

class cc_CCFParameterMapDefs {
public:
    CC_DECLARE_ERROR(BadIndex, ccException, 0x10005A20);
};

class cc_camCfgEntryDefs {
public:
    CC_DECLARE_ERROR(BadType, ccException, 0x10005A50);
};

// A parse failure (code -1).
CC_DECLARE_STORED_CODE_ERROR(cc_ParseError, ccExceptionWithString, -1);
