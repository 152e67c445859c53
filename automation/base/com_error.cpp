/*
 * Turns failures into COM result codes plus a thread error object. Message text and help file come
 * from a message dictionary that is created afresh for each lookup and initialised with this
 * module's path; setErrorObject then builds the error object. reportCurrentException rethrows the
 * exception in flight and routes it by type: ccCOMError goes to reportError, library exceptions go
 * through mapException (class map first, then kCommonMap, else E_FAIL with the exception's own
 * message and class name), and standard exceptions are handled directly.
 */
#include "automation/base/com_error.h"

#include "platform/com/activation/activation.h"
#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/fs/paths.h"
#include "platform/text/utf.h"
#include "std/except/exception.h"
#include "std/except/general_errors.h"
#include "std/except/pel_errors.h"
#include "std/except/thread_errors.h"
#include "vexcore/ids.h"
#include "vexcore/services.h"

namespace vexauto {

using namespace plat::com;

namespace {

const ccExceptionMapRow kCommonMap[] = {
    // Matches no class of the library: every BadParams keeps its own code
    // and falls through to the last row (E_FAIL).
    {0x10000009, E_INVALIDARG, kRuleOwnWithClass},
    {ccBadPointer::kCode, E_POINTER, kRuleResultMessage},
    {ccPelDefs::UnboundWindow::kCode, rc::hr(rc::UnboundWindow), kRuleResultMessage},
    {ccPelDefs::BadWindow::kCode, rc::hr(rc::BadWindow), kRuleResultMessage},
    {ccPelDefs::BadCoord::kCode, rc::hr(rc::BadCoord), kRuleResultMessage | kRuleOwnWithClass},
    {ccPelDefs::NonlinearXform::kCode, rc::hr(rc::NonlinearTransform), kRuleOwnWithClass},
    {ccTimeoutDefs::Expired::kCode, rc::hr(rc::TimedOut), kRuleResultMessage},
};

// found is false when the dictionary could not be made, could not be initialised or could not
// format; helpFile may still be set.
struct DictionaryAnswer {
    std::u16string text;
    std::u16string helpFile;
    bool found = false;
};

// Lowercase hex without leading zeros: 0x2A yields the digit a, then 2, each inserted at the
// front, giving "2a"; the do-while makes id 0 give "0".
std::u16string unableToLoad(uint32_t id) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string hex;
    do {
        hex.insert(hex.begin(), digits[id & 0xF]);
        id >>= 4;
    } while (id);
    return u" - Unable to load error message 0x" + hex;
}

// One dictionary per lookup, initialised with this server's module.
DictionaryAnswer askDictionary(uint32_t id, const std::u16string& a1, const std::u16string& a2,
                               const std::u16string& a3) {
    DictionaryAnswer a;
    ComPtr<vexcore::IVexMessageDictionary> d;
    // Any failure to create or initialise the dictionary returns an empty, unfound answer, so
    // callers fall back to the unableToLoad text with no help file.
    if (failed(CoCreateInstance(vexcore::CLSID_VexMessageDictionary, nullptr, CLSCTX_INPROC_SERVER,
                                vexcore::IVexMessageDictionary::iid, d.putVoid())) ||
        !d)
        return a;
    ComBstr path(serverModulePath());
    if (failed(d->Initialize(path.get()))) return a;
    ComBstr b1(a1), b2(a2), b3(a3), out;
    if (succeeded(d->Format(static_cast<int32_t>(id), b1.get(), b2.get(), b3.get(), out.put()))) {
        a.text = std::u16string(out.view());
        a.found = true;
    }
    ComBstr help;
    // The help file is asked for even when formatting failed.
    if (succeeded(d->GetHelpFile(static_cast<int32_t>(id), help.put()))) a.helpFile = std::u16string(help.view());
    return a;
}

HRESULT setErrorObject(const ccErrorContext& ctx, HRESULT result, uint32_t id, std::u16string description,
                       std::u16string helpFile, bool chain) {
    // Chaining appends the thread's current error description after CRLF; GetErrorInfo also clears
    // that error, and the new object set below replaces it.
    if (chain) {
        ComPtr<IErrorInfo> prior;
        if (GetErrorInfo(0, prior.put()) == S_OK && prior) {
            ComBstr d;
            if (succeeded(prior->GetDescription(d.put())) && !d.isNull()) {
                description += u"\r\n";
                description += d.view();
            }
        }
        // When chaining, a help file is kept only for identifiers inside
        // kMessagesFirst..kFacilityLast.
        if (id < rc::kMessagesFirst || id > rc::kFacilityLast) helpFile.clear();
    }
    ComPtr<ICreateErrorInfo> cei;
    // Without an error-info object the result is still returned, just with no error object set.
    if (failed(CreateErrorInfo(cei.put())) || !cei) return result;
    cei->SetSource(ctx.method);
    cei->SetGUID(ctx.iid ? *ctx.iid : GUID_NULL);
    cei->SetDescription(description.c_str());
    // The help context is the message identifier, which is 0 when there is none.
    cei->SetHelpContext(id);
    cei->SetHelpFile(helpFile.empty() ? nullptr : helpFile.c_str());
    ComPtr<IErrorInfo> ei;
    if (succeeded(cei->QueryInterface(IErrorInfo::iid, ei.putVoid()))) SetErrorInfo(0, ei.get());
    return result;
}

const ccExceptionMapRow* findRow(ccExceptionMap map, int32_t code) {
    for (const auto& r : map)
        if (r.errorCode == code) return &r;
    return nullptr;
}

} // namespace

ccExceptionMap commonExceptionMap() { return kCommonMap; }

// Facility codes are their own message identifiers; a few standard codes map to fixed messages,
// for example E_FAIL to rc::MsgFail; anything else gives 0, meaning no text.
uint32_t messageIdOf(HRESULT h) {
    const auto u = static_cast<uint32_t>(h);
    if (u >= rc::kFacilityFirst && u <= rc::kFacilityLast) return u;
    switch (u) {
    case 0x00000000u: return rc::MsgSuccess;
    case 0x80004002u: return rc::MsgNoInterface;     // E_NOINTERFACE
    case 0x80004003u: return rc::MsgPointer;         // E_POINTER
    case 0x80004005u: return rc::MsgFail;            // E_FAIL
    case 0x8000FFFFu: return rc::MsgUnexpected;      // E_UNEXPECTED
    case 0x80020003u: return rc::MsgMemberNotFound;  // DISP_E_MEMBERNOTFOUND
    case 0x80020005u: return rc::MsgTypeMismatch;    // DISP_E_TYPEMISMATCH
    case 0x80020006u: return rc::MsgUnknownName;     // DISP_E_UNKNOWNNAME
    case 0x8002000Au: return rc::MsgOverflow;        // DISP_E_OVERFLOW
    case 0x8002000Bu: return rc::MsgBadIndex;        // DISP_E_BADINDEX
    case 0x8002000Eu: return rc::MsgBadParamCount;   // DISP_E_BADPARAMCOUNT
    case 0x8002000Fu: return rc::MsgParamNotOptional; // DISP_E_PARAMNOTOPTIONAL
    case 0x8007000Eu: return rc::MsgOutOfMemory;     // E_OUTOFMEMORY
    case 0x80070057u: return rc::MsgInvalidArg;      // E_INVALIDARG
    case 0x80080004u: return rc::MsgBadPath;         // CO_E_BAD_PATH
    default: return 0;
    }
}

std::u16string messageText(uint32_t id, const std::u16string& a1, const std::u16string& a2, const std::u16string& a3) {
    DictionaryAnswer a = askDictionary(id, a1, a2, a3);
    return a.found ? a.text : unableToLoad(id);
}

HRESULT reportError(const ccErrorContext& ctx, HRESULT result, uint32_t messageId, const std::u16string& a1,
                    const std::u16string& a2, const std::u16string& a3, bool chain) {
    // An explicit messageId wins; with id 0 the error object is still set, with an empty
    // description and no help file.
    const uint32_t id = messageId ? messageId : messageIdOf(result);
    std::u16string text, help;
    if (id) {
        DictionaryAnswer a = askDictionary(id, a1, a2, a3);
        text = a.found ? a.text : unableToLoad(id);
        help = a.helpFile;
    }
    return setErrorObject(ctx, result, id, std::move(text), std::move(help), chain);
}

// Rule bits compose the text in order: the result-code message, then CRLF, then the exception's
// own message. Either kRuleOwnMessage or kRuleWithClassName adds the own message, and the
// class-name bit makes it include the class name. A code found in neither map gives E_FAIL with
// the own message and class name.
ccMappedError mapException(const ccException& e, ccExceptionMap classMap) {
    const int32_t code = e.errorCode();
    const ccExceptionMapRow* row = findRow(classMap, code);
    if (!row) row = findRow(kCommonMap, code);
    const HRESULT result = row ? row->result : E_FAIL;
    const uint32_t rule = row ? row->rule : kRuleOwnWithClass;
    ccMappedError m{result, messageIdOf(result), {}};
    if (rule & kRuleResultMessage) m.text = messageText(m.messageId);
    if (rule & (kRuleOwnMessage | kRuleWithClassName)) {
        std::u16string own = e.message((rule & kRuleWithClassName) != 0);
        if (!m.text.empty()) m.text += u"\r\n";
        m.text += own;
    }
    return m;
}

// The text is already complete from mapException; a second dictionary is made only to fetch the
// help file, and the earlier thread error is never chained.
HRESULT reportException(const ccErrorContext& ctx, const ccException& e, ccExceptionMap classMap) {
    ccMappedError m = mapException(e, classMap);
    std::u16string help;
    if (m.messageId) {
        ComPtr<vexcore::IVexMessageDictionary> d;
        if (succeeded(CoCreateInstance(vexcore::CLSID_VexMessageDictionary, nullptr, CLSCTX_INPROC_SERVER,
                                       vexcore::IVexMessageDictionary::iid, d.putVoid())) &&
            d) {
            ComBstr path(serverModulePath()), h;
            if (succeeded(d->Initialize(path.get())) && succeeded(d->GetHelpFile(static_cast<int32_t>(m.messageId), h.put())))
                help = std::u16string(h.view());
        }
    }
    return setErrorObject(ctx, m.result, m.messageId, std::move(m.text), std::move(help), false);
}

// Must run inside a catch handler, since the bare throw rethrows the current exception; bad_alloc
// is caught before std::exception, its base class. The outer handler covers failures while
// reporting.
HRESULT reportCurrentException(const ccErrorContext& ctx, ccExceptionMap classMap) noexcept {
    try {
        try {
            throw;
        } catch (const ccCOMError& e) {
            return reportError(ctx, e.result(), e.messageId(), e.args()[0], e.args()[1], e.args()[2], e.chain());
        } catch (const ccException& e) {
            return reportException(ctx, e, classMap);
        } catch (const std::bad_alloc&) {
            return reportError(ctx, E_OUTOFMEMORY);
        } catch (const std::exception& e) {
            // The what() text is taken as UTF-8; there is no dictionary lookup, so there is no
            // help file.
            return setErrorObject(ctx, E_FAIL, messageIdOf(E_FAIL), plat::utf8ToUtf16(e.what()), {}, false);
        } catch (...) {
            return reportError(ctx, E_UNEXPECTED);
        }
    } catch (...) {
        // Making the error object itself failed (out of memory): the bare code.
        return E_OUTOFMEMORY;
    }
}

// Computed once from the address of this function, which locates the module that contains this
// code.
const std::u16string& serverModulePath() {
    static const std::u16string path = plat::modulePathOf(reinterpret_cast<const void*>(&serverModulePath));
    return path;
}

} // namespace vexauto
