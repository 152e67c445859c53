#pragma once
// ccException: the root of every failure the library reports. Exceptions are
// thrown by value and caught by reference, by exact class, by group class
// (X::Errors) or as ccException. Every concrete class has a fixed 32-bit
// error code 0x1000FFNN (FF facility, NN number), a class name that is part
// of its message, and an optional payload. Exceptions are persistent, so an
// archive can carry one (this is how the acquisition module reports failures).
#include <cstdint>
#include <string>

#include "platform/text/number.h"
#include "std/persist/persistent.h"

class ccException : public ccPersistent {
public:
    ccException() = default;
    ~ccException() override = default;

    // Archive form: a version byte 0, then the ccPersistent part.
    void archive(ccArchive& ar) override;

    // The class's error code.
    virtual int32_t errorCode() const = 0;
    // Throws a copy of this exception with its dynamic type and deletes this
    // object, which must have been allocated with new.
    [[noreturn]] virtual void raise() = 0;
    // Writes the details text; "no further information provided" by default.
    virtual void describe(plat::U16Builder& out) const;

    // With the class name: the canonical class name, ": ", then the details.
    std::u16string message(bool withClassName = true) const;
    // The message as UTF-8, for logs and the console.
    std::string what() const;

    static constexpr const char16_t* kNoInformation = u"no further information provided";
};

// An exception that carries a message text.
class ccExceptionWithString : public ccException {
public:
    ccExceptionWithString() = default;
    explicit ccExceptionWithString(std::u16string text) : text_(std::move(text)) {}
    // A null pointer gives an empty text.
    explicit ccExceptionWithString(const char16_t* text) : text_(text ? text : u"") {}

    const std::u16string& text() const noexcept { return text_; }
    void setText(std::u16string text) { text_ = std::move(text); }
    void describe(plat::U16Builder& out) const override;
    // Archive form: a version byte 0, the ccException part, the text (wide).
    void archive(ccArchive& ar) override;

private:
    std::u16string text_;
};

// Declares a concrete exception class Name derived from Base with a fixed code.
#define CC_DECLARE_ERROR(Name, Base, Code)                                      \
    class Name : public Base {                                                  \
        using BaseType = Base;                                                  \
                                                                                \
    public:                                                                     \
        using BaseType::BaseType;                                               \
        Name() = default;                                                       \
        static constexpr int32_t kCode = static_cast<int32_t>(Code);            \
        int32_t errorCode() const override { return kCode; }                    \
        [[noreturn]] void raise() override {                                    \
            Name copy(*this);                                                   \
            delete this;                                                        \
            throw copy;                                                         \
        }                                                                       \
    }

// Declares an abstract group class (Errors) derived from Base.
#define CC_DECLARE_ERROR_GROUP(Base)                                            \
    class Errors : public Base {                                                \
    public:                                                                     \
        using Base::Base;                                                       \
        Errors() = default;                                                     \
    }
