/*
 * Implements the message dictionary COM class on top of the catalogue cache and the process-wide
 * language. Initialize stores the module path. GetText and Format look an id up through
 * catalogueText in the current language, with the English fallback, and Format then fills in %1 to
 * %3. GetHelpFile derives a help file name from the same path. Each test hook forces the next
 * matching call to fail.
 */
#include "core/dictionary/message_dictionary.h"

#include <atomic>

#include "core/dictionary/catalogue.h"
#include "core/dictionary/language.h"
#include "platform/com/error/error_info.h"
#include "platform/fs/paths.h"

namespace vexcore {
namespace {
// The readers use exchange(false), so each forced failure applies to exactly one call.
std::atomic<bool> failText{false};
std::atomic<bool> failLanguage{false};
} // namespace

namespace testing {
void failNextGetText() { failText = true; }
void failNextGetLanguage() { failLanguage = true; }
} // namespace testing

const CoclassDesc& messageDictionaryClassDesc() {
    static const CoclassDesc d{CLSID_VexMessageDictionary,
                               u"VexMessageDictionary",
                               u"Message texts per language.",
                               TYPEFLAG_FCANCREATE,
                               {{&IVexMessageDictionary::typeDesc, IMPLTYPEFLAG_FDEFAULT}}};
    return d;
}

HRESULT CVexMessageDictionary::Initialize(BSTR modulePath) {
    if (!modulePath || SysStringLen(modulePath) == 0)
        return reportError(E_INVALIDARG, IVexMessageDictionary::iid, u"Initialize", u"No module path was given.");
    std::lock_guard g(m_);
    module_ = std::u16string(bstrView(modulePath));
    return S_OK;
}

HRESULT CVexMessageDictionary::text(int32_t messageId, std::u16string* out) {
    if (failText.exchange(false)) return E_FAIL;
    std::u16string module;
    {
        std::lock_guard g(m_);
        module = module_;
    }
    // Before Initialize, module_ is empty and every lookup returns E_UNEXPECTED.
    if (module.empty()) return E_UNEXPECTED;
    // The language is read again on each lookup, so a SetLanguage made through any object applies
    // to the next call.
    auto t = catalogueText(module, dictionaryLanguageAbbrev(), static_cast<uint32_t>(messageId));
    if (!t) return E_FAIL;
    *out = std::move(*t);
    return S_OK;
}

HRESULT CVexMessageDictionary::GetText(int32_t messageId, BSTR* out) {
    // *out is set to null before the lookup, so every failure after this check leaves it null.
    if (!out) return E_POINTER;
    *out = nullptr;
    std::u16string t;
    HRESULT hr = text(messageId, &t);
    if (failed(hr)) return hr;
    *out = allocBstr(t);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexMessageDictionary::Format(int32_t messageId, BSTR a1, BSTR a2, BSTR a3, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::u16string t;
    HRESULT hr = text(messageId, &t);
    if (failed(hr)) return hr;
    *out = allocBstr(fillPlaceholders(t, bstrView(a1), bstrView(a2), bstrView(a3)));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexMessageDictionary::GetHelpFile(int32_t, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::u16string module;
    {
        std::lock_guard g(m_);
        module = module_;
    }
    if (module.empty()) return E_UNEXPECTED;
    // Every message of a module is documented in the module's own help file.
    std::u16string name = plat::fileNameOf(module);
    // Example: "/x/mod.dll" gives "mod.chm", without the directory. The message id plays no part
    // in the name.
    if (size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0) name.resize(dot);
    *out = allocBstr(name + u".chm");
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexMessageDictionary::get_Language(int32_t* langId) {
    if (!langId) return E_POINTER;
    if (failLanguage.exchange(false)) return E_FAIL;
    *langId = dictionaryLanguage();
    return S_OK;
}

HRESULT CVexMessageDictionary::SetLanguage(int32_t langId) {
    // The range check comes before the narrowing cast, so 0x10000 is refused instead of being
    // taken as 0.
    if (langId < 0 || langId > 0xFFFF || !setDictionaryLanguage(static_cast<uint16_t>(langId)))
        return reportError(E_INVALIDARG, IVexMessageDictionary::iid, u"SetLanguage",
                           u"The language is not known to the system.");
    return S_OK;
}

} // namespace vexcore
