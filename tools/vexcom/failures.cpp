/*
 * Turns result codes into one line of user-facing text. failureText prefers the thread's error
 * object, using its source and description, and otherwise uses a fixed phrase per known code from
 * genericText. hexCode supplies the code suffix that failureText and other callers append.
 */
#include "tools/vexcom/failures.h"

#include <cstdio>

#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/text/utf.h"

namespace vexcom {

using namespace plat::com;

namespace {

// Gives a fixed phrase for codes met while loading, creating and querying servers. Any other code
// gives "failed", so only the hex suffix tells those apart.
const char* genericText(HRESULT hr) {
    switch (hr) {
    case REGDB_E_CLASSNOTREG: return "the class is not registered";
    case CO_E_CLASSSTRING: return "no class has that identifier";
    case CO_E_DLLNOTFOUND: return "the server module cannot be loaded";
    case CO_E_ERRORINDLL: return "the file is not an automation server (its exports are missing)";
    case CLASS_E_CLASSNOTAVAILABLE: return "the server does not offer that class";
    case CLASS_E_NOAGGREGATION: return "the class cannot be aggregated";
    case E_NOINTERFACE: return "the object does not answer that interface";
    case E_ACCESSDENIED: return "access denied";
    case E_OUTOFMEMORY: return "out of memory";
    case E_INVALIDARG: return "invalid argument";
    case E_POINTER: return "null pointer";
    case E_NOTIMPL: return "not implemented";
    case E_UNEXPECTED: return "unexpected failure";
    case TYPE_E_REGISTRYACCESS: return "the type library's entries in the registry store cannot be reached (is the server registered?)";
    case TYPE_E_CANTLOADLIBRARY: return "the type library cannot be loaded";
    default: return "failed";
    }
}

} // namespace

std::string hexCode(HRESULT hr) {
    char buf[16];
    // The cast prints a failure code's bit pattern rather than a negative number, so
    // REGDB_E_CLASSNOTREG comes out as "0x80040154". The 16-byte buffer holds those 10 characters
    // and the terminator.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string failureText(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    std::string text;
    // S_FALSE (no error object) and a null pointer both leave text empty.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        ComBstr source, description;
        info->GetSource(source.put());
        info->GetDescription(description.put());
        // A source alone is not used: without a description the generic phrase is shown instead.
        if (!description.view().empty()) {
            if (!source.view().empty()) text = plat::utf16ToUtf8(source.view()) + ": ";
            text += plat::utf16ToUtf8(description.view());
        }
    }
    if (text.empty()) text = genericText(hr);
    // Turning line breaks into spaces keeps the whole message on one line of error output.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text + " (" + hexCode(hr) + ")";
}

} // namespace vexcom
