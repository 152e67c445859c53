#pragma once
// The work of the vexccf tool: checking camera configuration files exactly
// as the library reads them, and signing a file (its checksum line
// rewritten in place, atomically).
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexccf {

// A file the tool refuses to sign, and why.
class SignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Processes each file as the library's loading does (without registering a
// format), going on past a line that would stop the loading so that every
// problem is found, and writes one line "<file>:<line>: <reason>" per
// problem in line order (the ":<line>" left out when it concerns the whole
// file), or "<file>: OK"; with json one document listing each file's
// problems. Answers the number of files with problems.
int checkFiles(const std::vector<std::string>& files, std::ostream& out, bool json = false);

// The bytes of a file with its checksum line set to the checksum of its
// content: the value of the last checksum line replaced, or a checksum line
// added at the end (at the start when the file ends inside a block comment).
// SignError when the file cannot be read whole (a line over the limit) or
// does not parse. notes receives warnings (recorded errors that do not stop
// the loading).
std::string signedBytes(std::string_view bytes, const std::u16string& path, std::vector<std::string>* notes = nullptr);

// Signs a file in place: the new content goes to a temporary file in the
// same folder, which then replaces the file; on any failure the original is
// left as it was. Answers 0 on success; problems are written to out.
int signFile(const std::string& file, std::ostream& out);

// The command line: "check FILE..." or "sign FILE". Answers the exit code.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

} // namespace vexccf
