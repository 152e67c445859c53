/*
 * Holds the process's dictionary language in one state object, created on first use and guarded by
 * a mutex. The first getter or setter fills it from the user's interface language, and keeps the
 * defaults when that language has no abbreviation. setDictionaryLanguage then changes the
 * language, broadcasts two registered messages and calls each registered listener.
 */
#include "core/dictionary/language.h"

#include <map>
#include <mutex>

#include "platform/locale/locale_table.h"
#include "platform/locale/user_locale.h"
#include "platform/msg/message.h"
#include "platform/msg/queue.h"
#include "platform/msg/registered.h"
#include "vexcore/services.h"

namespace vexcore {
namespace {

struct LanguageState {
    std::mutex m;
    bool initialised = false;
    uint16_t langId = 0x0409;
    std::u16string abbrev = u"ENU";
    int nextListener = 1;
    std::map<int, LanguageListener> listeners;
};

LanguageState& state() {
    static LanguageState* s = new LanguageState; // outlives every static user
    return *s;
}

void initialiseLocked(LanguageState& s) {
    if (s.initialised) return;
    s.initialised = true;
    const uint16_t id = plat::userDefaultUILangId();
    if (auto a = plat::abbrevOf(id)) {
        s.langId = id;
        s.abbrev = *a;
    }
}

} // namespace

uint16_t dictionaryLanguage() {
    LanguageState& s = state();
    std::lock_guard g(s.m);
    initialiseLocked(s);
    return s.langId;
}

std::u16string dictionaryLanguageAbbrev() {
    LanguageState& s = state();
    std::lock_guard g(s.m);
    initialiseLocked(s);
    return s.abbrev;
}

bool setDictionaryLanguage(uint16_t langId) {
    auto abbrev = plat::abbrevOf(langId);
    if (!abbrev) return false;
    std::vector<LanguageListener> toTell;
    LanguageState& s = state();
    {
        std::lock_guard g(s.m);
        // Marking the state initialised here stops a later getter from replacing the chosen
        // language with the user's default.
        initialiseLocked(s);
        s.langId = langId;
        s.abbrev = *abbrev;
        // Listeners are copied here and called after the lock is released. A listener may
        // therefore read the language or add and remove listeners without deadlocking. A listener
        // removed in the meantime may still be called once.
        for (auto& [id, l] : s.listeners) toTell.push_back(l);
    }
    // Windows that pump messages learn of it by the two registered messages;
    // in-process listeners are told directly, because a thread that loaded a
    // server need not pump at all.
    static const uint32_t change = plat::registerWindowMessage(u"VexDictionaryLangChange");
    static const uint32_t complete = plat::registerWindowMessage(u"VexDictionaryLangChangeComplete");
    // The change message is posted before the listeners run, and the complete message after they
    // have all run.
    plat::postMessage(plat::hwndBroadcast, change, langId, 0);
    for (auto& l : toTell) l(langId);
    plat::postMessage(plat::hwndBroadcast, complete, langId, 0);
    return true;
}

int addLanguageListener(LanguageListener listener) {
    LanguageState& s = state();
    std::lock_guard g(s.m);
    // Ids start at 1 and are never reused. Removing an unknown id does nothing.
    const int id = s.nextListener++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

void removeLanguageListener(int id) {
    LanguageState& s = state();
    std::lock_guard g(s.m);
    s.listeners.erase(id);
}

} // namespace vexcore
