#pragma once
// Exceptions whose code is stored in the object when it is thrown.
#include <typeinfo>

#include "std/except/exception.h"

// Declares Name, derived from Base, whose error code is given at the throw
// (Default when none is given).
#define CC_DECLARE_STORED_CODE_ERROR(Name, Base, Default)                        \
    class Name : public Base {                                                   \
    public:                                                                      \
        Name() = default;                                                        \
        explicit Name(std::u16string text, int32_t code = Default)              \
            : Base(std::move(text)), code_(code) {}                              \
        int32_t errorCode() const override { return code_; }                     \
        void setErrorCode(int32_t code) { code_ = code; }                        \
        /* Archive form: a version byte 0, the base part, the code. */           \
        void archive(ccArchive& ar) override {                                   \
            ccArchiveLevel level(ar, *this, typeid(Name));                       \
            if (!level) return;                                                  \
            Base::archive(ar);                                                   \
            cfArchiveInt32(ar, code_);                                           \
        }                                                                        \
        [[noreturn]] void raise() override {                                     \
            Name copy(*this);                                                    \
            delete this;                                                         \
            throw copy;                                                          \
        }                                                                        \
                                                                                 \
    private:                                                                     \
        int32_t code_ = Default;                                                 \
    }
