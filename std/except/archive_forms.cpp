// Archive forms of the exception classes that carry a payload. Every other
// class inherits the form of its nearest payload-carrying base, so an
// exception written to an archive is re-created with its class and payload.
#include <typeinfo>

#include "std/except/errors.h"
#include "std/persist/archive.h"

void ccException::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccException));
    if (!level) return;
    ccPersistent::archive(ar);
}

void ccExceptionWithString::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccExceptionWithString));
    if (!level) return;
    ccException::archive(ar);
    ar.archive(text_);
}

void ccArchiveDefs::Errors::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccArchiveDefs::Errors));
    if (!level) return;
    ccException::archive(ar);
    ar.archive(file_).archive(line_);
}

void ccArchiveDefs::UnknownType::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccArchiveDefs::UnknownType));
    if (!level) return;
    Errors::archive(ar);
    ar.archive(typeName_);
}

void ccPelDefs::BadCoord::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccPelDefs::BadCoord));
    if (!level) return;
    Errors::archive(ar);
    ar.archive(x_).archive(y_);
}

void cc_BoardErrorBase::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(cc_BoardErrorBase));
    if (!level) return;
    ccException::archive(ar);
    ar.archive(text_).archive(lastError_);
}

void cc_AcqStringHelperDefs::BadVal::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(cc_AcqStringHelperDefs::BadVal));
    if (!level) return;
    ccExceptionWithString::archive(ar);
    ar.archive(code_);
}
