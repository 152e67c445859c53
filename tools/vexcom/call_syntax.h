#pragma once
// The words of `vexcom call PROGID ...` as a chain of steps. Syntax:
//
//   STEP [. STEP]...         a lone "." separates the steps
//   STEP := MEMBER [ARG]...  call MEMBER (a method, or a property read with
//                            index arguments) on the current object
//         | MEMBER=VALUE     put the property MEMBER
//
// The call starts on the object made from PROGID; a step whose result is an
// object makes that object the current one for the next step, while a put
// or a member that gives nothing leaves the current object as it was.
//
// An argument word is typed by its form: an integer (decimal or 0x hex) is
// a 32-bit integer when it fits (else 64-bit; beyond 64 bits a double), a
// decimal number with a point or exponent a double, true/false a Boolean, and every other word text. The
// prefix "s:" makes the rest of the word text whatever it looks like
// ("s:5", "s:.", "s:true", "s:" for the empty text).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexcom {

// A bad command line found after parsing (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Value {
    enum Kind { Int32, Int64, Double, Bool, Text } kind = Text;
    int64_t integer = 0; // Int32, Int64
    double number = 0;   // Double
    bool boolean = false;
    std::string text;    // Text (UTF-8)
};

struct Step {
    std::string member;
    bool put = false;
    std::vector<Value> args; // a put: exactly the value
    std::string typed;       // the step's words as typed, for messages
};

// One argument word as a value (never fails: an unrecognised word is text).
Value parseValue(const std::string& word);

// The steps of the words after PROGID (none: the object itself). Throws
// UsageError for a word that cannot start a step (not a member name), an
// empty step, or words after a put's value.
std::vector<Step> parseSteps(const std::vector<std::string>& words);

// True for a member name: a letter or '_', then letters, digits or '_'.
bool isMemberName(const std::string& word);

} // namespace vexcom
