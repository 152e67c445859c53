#pragma once
// Writes one exception as the bytes of a seekable archive, as the library's
// archive reader expects them: the header, the root index and type records,
// the root tag and its completion word, then the exception's tag, its type
// record (scrambled class name) and its body. The module links none of the
// project's libraries, so this is a small writer of its own for this one
// shape of archive.
#include <cstdint>
#include <string>
#include <vector>

namespace vexsim {

// How an exception class lays out its body.
enum class ExceptionForm {
    Plain,      // no payload (ccTimeout::Expired, ccAcqFifo::StartNotAllowed, ...)
    WithString, // a message text
    Board,      // a message text and a system error number (board failures)
};

// The body form of a class, by its canonical name; unknown names are Plain.
ExceptionForm exceptionForm(const std::string& className);

// The archive bytes of exception `className` with its text (UTF-8) and the
// system error number (used by the board form only).
std::vector<uint8_t> archiveException(const std::string& className, const std::string& text, int32_t systemError);

} // namespace vexsim
