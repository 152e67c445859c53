#pragma once
// Automation errors: every public member names its error context (its
// interface and its own method name) and runs its body under ccGuard, which
// turns whatever the body throws into a result code and an error object with
// the suite's message text. Nothing crosses an interface:
//  - ccCOMError (raised by automation code): its result code, message and
//    arguments;
//  - a library exception: looked up by error code in the class's own map,
//    then in the common map; the row's rule composes the text;
//  - std::bad_alloc: E_OUTOFMEMORY; any other std::exception: E_FAIL with
//    its text; anything else: E_UNEXPECTED.
#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>

#include "platform/com/base/guid.h"
#include "platform/com/base/types.h"
#include "vexcore/result_codes.h"

class ccException;

namespace vexauto {

// The server's result codes and message identifiers by name (rc::Unbound ...).
namespace rc = vexcore::rc;

using plat::com::HRESULT;
using plat::com::IID;

struct ccErrorContext {
    const IID* iid;
    const char16_t* method;
};

// An error raised by automation code. messageId 0: the message of the result
// code. chain: the thread's earlier error object is appended to this one.
class ccCOMError {
public:
    explicit ccCOMError(HRESULT hr, uint32_t messageId = 0, std::u16string a1 = {}, std::u16string a2 = {},
                        std::u16string a3 = {}, bool chain = false)
        : hr_(hr), messageId_(messageId), args_{std::move(a1), std::move(a2), std::move(a3)}, chain_(chain) {}
    HRESULT result() const { return hr_; }
    uint32_t messageId() const { return messageId_; }
    const std::array<std::u16string, 3>& args() const { return args_; }
    bool chain() const { return chain_; }

private:
    HRESULT hr_;
    uint32_t messageId_;
    std::array<std::u16string, 3> args_;
    bool chain_;
};

// How a mapped exception's text is made (bits may be combined).
enum ccMessageRule : uint32_t {
    kRuleResultMessage = 2, // the message of the result code
    kRuleOwnMessage = 4,    // the exception's own message (after "\r\n" when something precedes it)
    kRuleWithClassName = 8, // ... with its class name
    kRuleOwnWithClass = kRuleOwnMessage | kRuleWithClassName,
};

struct ccExceptionMapRow {
    int32_t errorCode;
    HRESULT result;
    uint32_t rule;
};
using ccExceptionMap = std::span<const ccExceptionMapRow>;

// The common map of every object (after the class's own).
ccExceptionMap commonExceptionMap();

// The message identifier of a result code when none is given (0: none).
uint32_t messageIdOf(HRESULT hr);

// The text of a message identifier with its arguments, from the message
// dictionary for this server's catalogue; when the dictionary cannot give
// it, " - Unable to load error message 0x<id>".
std::u16string messageText(uint32_t messageId, const std::u16string& a1 = {}, const std::u16string& a2 = {},
                           const std::u16string& a3 = {});

// Makes the error object (source = method, GUID = interface, description,
// help context = message identifier, help file) and sets it as the thread's
// error. Returns hr.
HRESULT reportError(const ccErrorContext& ctx, HRESULT hr, uint32_t messageId = 0, const std::u16string& a1 = {},
                    const std::u16string& a2 = {}, const std::u16string& a3 = {}, bool chain = false);
// A library exception through the class map, then the common map.
HRESULT reportException(const ccErrorContext& ctx, const ccException& e, ccExceptionMap classMap = {});
// The result code and text a library exception maps to (for tests and logs).
struct ccMappedError {
    HRESULT result;
    uint32_t messageId;
    std::u16string text;
};
ccMappedError mapException(const ccException& e, ccExceptionMap classMap = {});

// The guard every public member runs its body under.
HRESULT reportCurrentException(const ccErrorContext& ctx, ccExceptionMap classMap) noexcept;

template <class F>
HRESULT ccGuard(const ccErrorContext& ctx, ccExceptionMap classMap, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return reportCurrentException(ctx, classMap);
    }
}
template <class F>
HRESULT ccGuard(const ccErrorContext& ctx, F&& body) noexcept {
    return ccGuard(ctx, {}, std::forward<F>(body));
}

// The full path of this server's module (the dictionary's catalogue is
// found beside it).
const std::u16string& serverModulePath();

} // namespace vexauto
