#pragma once
// Services of the core library: the message dictionary that gives every
// automation error its text.
#include <functional>

#include "vexcore/object.h"

namespace vexcore {

// The message dictionary: texts of message identifiers per language, read
// from the catalogue beside the module that asks (Initialize with the
// module's path: "<folder>/<base><ABBR>.so", e.g. "vexx2400dENU.so", with
// English as the fallback). Identifiers are 32-bit (0x8004xxxx).
#define IVEXMESSAGEDICTIONARY_MEMBERS(M)                                                                        \
    M(METHOD, Initialize, dispid::DictInitialize, "Selects the catalogue of the module at that path.",          \
      (BSTR modulePath))                                                                                        \
    M(METHOD, GetText, dispid::DictGetText, "The text of a message identifier in the current language.",        \
      (int32_t messageId, BSTR * text), ::plat::com::retvalParam())                                             \
    M(METHOD, Format, dispid::DictFormat,                                                                       \
      "The text of a message identifier with its placeholders %1 to %3 replaced by the arguments.",            \
      (int32_t messageId, BSTR arg1, BSTR arg2, BSTR arg3, BSTR* text), ::plat::com::optionalParam(1, u""),     \
      ::plat::com::optionalParam(2, u""), ::plat::com::optionalParam(3, u""), ::plat::com::retvalParam())       \
    M(METHOD, GetHelpFile, dispid::DictGetHelpFile, "The help file that documents a message identifier.",       \
      (int32_t messageId, BSTR * helpFile), ::plat::com::retvalParam())                                         \
    M(PROPGET, Language, dispid::DictLanguage, "The current dictionary language (a language identifier).",      \
      (int32_t * langId))                                                                                       \
    M(METHOD, SetLanguage, dispid::DictSetLanguage,                                                            \
      "Changes the dictionary language for the process and tells every listener.", (int32_t langId))
VEXCOM_DUAL_INTERFACE(IVexMessageDictionary, ::plat::com::IDispatch, "C0DE2407-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Message texts per language.", IVEXMESSAGEDICTIONARY_MEMBERS)

// In-process listeners of language changes (the server keeps the library's
// message language in step through one). The listener runs on the thread
// that changed the language, after the change. Returns a number for
// removeLanguageListener.
using LanguageListener = std::function<void(uint16_t langId)>;
int addLanguageListener(LanguageListener listener);
void removeLanguageListener(int id);

namespace testing {
// The dictionary's next GetText / Language fails (E_FAIL), so callers'
// fallbacks can be tested.
void failNextGetText();
void failNextGetLanguage();
} // namespace testing

} // namespace vexcore
