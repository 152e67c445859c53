/*
 * Implements ccLanguageSync. The constructor registers the two dictionary language-change
 * messages, applies the user's interface language, and checks that the user's default locale name
 * can build a standard locale. It then opens a hidden message window and installs a dictionary
 * listener. Both change paths end in setLibraryLanguage, which ignores a language the library
 * refuses. The destructor removes the listener before destroying the window.
 */
#include "server/language_sync.h"

#include "automation/base/com_error.h"
#include "platform/com/activation/activation.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/eventlog/eventlog.h"
#include "platform/locale/locale_table.h"
#include "platform/locale/std_locale.h"
#include "platform/locale/user_locale.h"
#include "platform/msg/registered.h"
#include "platform/msg/window.h"
#include "std/except/exception.h"
#include "std/except/messages.h"
#include "vexcore/ids.h"
#include "vexcore/services.h"

namespace vexauto {

using namespace plat::com;

namespace {
// The fallback language for followDictionary, used when the dictionary cannot be created or cannot
// report its language.
constexpr uint16_t kEnglish = 9;
} // namespace

void ccLanguageSync::setLibraryLanguage(uint16_t langId) {
    try {
        cfSetMessageLanguage(langId);
    } catch (const ccException&) {
        // The library keeps its language.
    }
}

void ccLanguageSync::followDictionary() {
    int32_t lang = kEnglish;
    ComPtr<vexcore::IVexMessageDictionary> d;
    if (succeeded(CoCreateInstance(vexcore::CLSID_VexMessageDictionary, nullptr, CLSCTX_INPROC_SERVER,
                                   vexcore::IVexMessageDictionary::iid, d.putVoid())) &&
        d) {
        int32_t got = 0;
        // Only a successful get_Language replaces the fallback; the 32-bit value is then cut to 16
        // bits for setLibraryLanguage.
        if (succeeded(d->get_Language(&got))) lang = got;
    }
    setLibraryLanguage(static_cast<uint16_t>(lang));
}

std::intptr_t ccLanguageSync::windowProc(plat::Hwnd hwnd, uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
    // The instance pointer was handed to createMessageWindow as this; when it is null, the message
    // only reaches the default procedure.
    auto* self = static_cast<ccLanguageSync*>(plat::windowUserData(hwnd));
    // Only the change message rereads the dictionary; the complete message and all others fall
    // through unchanged.
    if (self && message == self->change_) followDictionary();
    return plat::defWindowProc(hwnd, message, wParam, lParam);
}

ccLanguageSync::ccLanguageSync() {
    change_ = plat::registerWindowMessage(u"VexDictionaryLangChange");
    complete_ = plat::registerWindowMessage(u"VexDictionaryLangChangeComplete");
    setLibraryLanguage(plat::userDefaultUILangId());
    // The locale name is formed for the record only; the process's global
    // locale is the host's business.
    const plat::LCID lcid = plat::userDefaultLcid();
    if (auto name = plat::composedLocaleName(lcid)) {
        try {
            (void)plat::makeStdLocale(*name);
            localeName_ = *name;
        } catch (const std::exception&) {
            plat::reportError(u"Vexora", messageText(rc::MsgBadLocale, *name));
        }
    }
    window_ = plat::createMessageWindow(&windowProc, this);
    listener_ = vexcore::addLanguageListener([](uint16_t langId) { setLibraryLanguage(langId); });
}

ccLanguageSync::~ccLanguageSync() {
    // The listener goes first, then the window, the reverse of the order the constructor set them
    // up.
    vexcore::removeLanguageListener(listener_);
    if (window_) plat::destroyWindow(window_);
}

} // namespace vexauto
