#pragma once
// ccLanguageSync: keeps the library's message language in step with the
// message dictionary's. Built when the server loads: it registers the two
// language-change window messages, sets the library's language to the
// user's interface language, forms the locale name of the user's default
// locale (without installing it: a library must not change the host's
// global locale), and listens for changes both through a hidden message
// window (threads that pump) and through the dictionary's in-process
// listener (threads that never pump, such as a script's main thread).
#include <cstdint>
#include <string>

#include "platform/msg/message.h"

namespace vexauto {

class ccLanguageSync {
public:
    ccLanguageSync();
    ~ccLanguageSync();
    ccLanguageSync(const ccLanguageSync&) = delete;
    ccLanguageSync& operator=(const ccLanguageSync&) = delete;

    uint32_t changeMessage() const { return change_; }
    uint32_t completeMessage() const { return complete_; }
    // The locale name formed at load ("English_USA.1252"), empty when none.
    const std::u16string& localeName() const { return localeName_; }

    // Sets the library's message language to the dictionary's (English when
    // the dictionary cannot say); a refused language is ignored.
    static void followDictionary();
    static void setLibraryLanguage(uint16_t langId);

private:
    static std::intptr_t windowProc(plat::Hwnd hwnd, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    uint32_t change_ = 0;
    uint32_t complete_ = 0;
    plat::Hwnd window_ = 0;
    int listener_ = 0;
    std::u16string localeName_;
};

ccLanguageSync& languageSync();

} // namespace vexauto
