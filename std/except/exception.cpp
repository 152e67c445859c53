/*
 * Builds an exception's text as its dynamic class name, ": ", then whatever the virtual describe
 * writes, and converts that text to UTF-8 for what.
 */
#include "std/except/exception.h"

#include <typeinfo>

#include "platform/text/utf.h"

void ccException::describe(plat::U16Builder& out) const { out << kNoInformation; }

std::u16string ccException::message(bool withClassName) const {
    plat::U16Builder out;
    // typeid of *this names the most derived class, so each exception shows its own class.
    if (withClassName) out << cfCanonicalTypeName(typeid(*this)) << u": ";
    describe(out);
    return std::move(out).str();
}

std::string ccException::what() const { return plat::utf16ToUtf8(message(true)); }

void ccExceptionWithString::describe(plat::U16Builder& out) const {
    if (text_.empty()) out << kNoInformation;
    else out << text_;
}
