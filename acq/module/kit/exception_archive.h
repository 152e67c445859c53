#pragma once
// Writes one exception as the bytes of a seekable archive, as the library's
// archive reader expects them: the header, the root index and type records,
// the root tag and its completion word, then the exception's tag, its type
// record (scrambled class name) and its body. Modules link none of the
// project's libraries, so each compiles this small writer for this one shape
// of archive into itself (the simulating and the GenICam module).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexmodkit {

// How an exception class lays out its body.
enum class ExceptionForm {
    Plain,      // no payload (ccTimeout::Expired, ccAcqFifo::StartNotAllowed, ...)
    WithString, // a message text
    Board,      // a message text and a system error number (board failures)
};

// The body form of a class, by its canonical name; unknown names are Plain.
ExceptionForm exceptionForm(const std::string& className);

// The archive bytes of exception `className` with its text and the system
// error number (used by the board form only).
std::vector<uint8_t> archiveException(const std::string& className, std::u16string_view text, int32_t systemError);

} // namespace vexmodkit
