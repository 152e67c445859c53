#pragma once
// Failures of the archive stream (facility 0x01). Each carries the source
// file and line of the throw site (or the class a version check names).
#include "std/except/exception.h"

class ccArchiveDefs {
public:
    class Errors : public ccException {
    public:
        Errors() = default;
        // A null file gives an empty name; the narrow name is widened byte by byte.
        Errors(const char* file, int32_t line);
        const std::u16string& file() const noexcept { return file_; }
        int32_t line() const noexcept { return line_; }
        void setSource(std::u16string file, int32_t line) { file_ = std::move(file); line_ = line; }
        void describe(plat::U16Builder& out) const override;
        // Archive form: a version byte 0, the ccException part, the file
        // (wide) and the line (int32).
        void archive(ccArchive& ar) override;

    protected:
        void describeSource(plat::U16Builder& out) const;

    private:
        std::u16string file_;
        int32_t line_ = 0;
    };
    CC_DECLARE_ERROR(Eof, Errors, 0x10000100);
    CC_DECLARE_ERROR(BadBuffer, Errors, 0x10000101);
    CC_DECLARE_ERROR(BadType, Errors, 0x10000102);
    CC_DECLARE_ERROR(BadContent, Errors, 0x10000103);
    CC_DECLARE_ERROR(NotFound, Errors, 0x10000104);
    CC_DECLARE_ERROR(Duplicate, Errors, 0x10000105);
    CC_DECLARE_ERROR(UnknownVersion, Errors, 0x10000107);
    CC_DECLARE_ERROR(BadFile, Errors, 0x10000109);
    CC_DECLARE_ERROR(UnknownArchiveVersion, Errors, 0x1000010A);
    CC_DECLARE_ERROR(CannotWriteToOldArchive, Errors, 0x1000010B);
    CC_DECLARE_ERROR(NotSeekable, Errors, 0x1000010C);

    // A type that is not registered; carries the type name.
    class UnknownType : public Errors {
    public:
        UnknownType() = default;
        UnknownType(std::string typeName, const char* file, int32_t line)
            : Errors(file, line), typeName_(std::move(typeName)) {}
        static constexpr int32_t kCode = 0x10000106;
        int32_t errorCode() const override { return kCode; }
        [[noreturn]] void raise() override {
            UnknownType copy(*this);
            delete this;
            throw copy;
        }
        const std::string& typeName() const noexcept { return typeName_; }
        void setTypeName(std::string name) { typeName_ = std::move(name); }
        void describe(plat::U16Builder& out) const override;
        // Archive form: a version byte 0, the Errors part, the type name (narrow).
        void archive(ccArchive& ar) override;

    private:
        std::string typeName_;
    };
};

// Throw-site helper: CC_ARCHIVE_THROW(Eof) throws ccArchiveDefs::Eof(__FILE__, __LINE__).
#define CC_ARCHIVE_THROW(Name) throw ccArchiveDefs::Name(__FILE__, __LINE__)
