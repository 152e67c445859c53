/*
 * Keeps the process-wide message language and the registered catalogues, and looks message texts
 * up in them. Each public function takes the one recursive mutex, and initialiseLocked then fixes
 * the language on first use. Registration loads a catalogue at once. A later lookup reloads any
 * catalogue whose loadedFor no longer matches the language, then scans that catalogue's lines for
 * the id.
 */
#include "std/except/messages.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/fs/paths.h"
#include "platform/locale/locale_table.h"
#include "platform/locale/user_locale.h"
#include "platform/text/utf.h"
#include "std/except/errors.h"
#include "std/module/search_path.h"

namespace {

struct Catalogue {
    std::u16string directory; // may be empty
    std::u16string baseName;
    std::shared_ptr<const plat::DataLibrary> module;
    uint32_t first = 0;
    uint32_t last = 0xFFFFFFFFu;
    // The language id of the last load attempt, whether it succeeded or failed.
    uint16_t loadedFor = 0;
};

struct State {
    std::recursive_mutex mutex;
    bool initialised = false;
    uint16_t langId = 0;
    std::u16string abbrev;
    std::vector<Catalogue> catalogues;
};

State& state() {
    // Allocated and never deleted, so calls made during static destruction still find the state.
    static auto* s = new State(); // lives for the whole process
    return *s;
}

void initialiseLocked(State& s) {
    if (s.initialised) return;
    uint16_t id = plat::userDefaultLangId();
    auto abbrev = plat::abbrevOf(id);
    if (!abbrev) {
        id = plat::kLangEnglishUS;
        abbrev = plat::abbrevOf(id);
    }
    s.langId = id;
    s.abbrev = *abbrev;
    s.initialised = true;
}

// Tries "B<abbrev>.dll", then "B" "ENU" ".dll"; from the entry's folder,
// else through the search path. Keeps the old module when both fail and
// writes an event-log record naming the last path tried.
void loadLocked(State& s, Catalogue& c) {
    std::u16string lastTried;
    std::shared_ptr<const plat::DataLibrary> loaded;
    // Tries the current language first, then ENU. In each round the entry's folder, if it has one,
    // comes before the search path.
    for (const std::u16string& abbrev : {s.abbrev, std::u16string(u"ENU")}) {
        const std::u16string name = c.baseName + abbrev + u".dll";
        if (!c.directory.empty()) {
            lastTried = c.directory + u"\\" + name;
            loaded = plat::loadDataLibrary(lastTried);
        }
        if (!loaded) loaded = cfLoadDataThroughSearchPath(name, &lastTried);
        if (loaded) break;
    }
    // Set even when every attempt fails, so a failed catalogue is retried only after the language
    // changes, not on every lookup.
    c.loadedFor = s.langId;
    if (loaded) {
        c.module = std::move(loaded);
        return;
    }
    // The previous module stays in place, so a catalogue that once loaded keeps serving texts in
    // its earlier language.
    plat::reportError(u"Vexora", u"Can't load string resources: " + lastTried);
}

// A catalogue line without its "\r" of a "\r\n" ending.
std::string_view withoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The id field of a catalogue line: 1 to 10 decimal digits, at most
// 4294967295; anything else (signs, blanks, larger numbers) names no message.
std::optional<uint32_t> catalogueId(std::string_view field) {
    // Ten digits fit in 64 bits, so the sum cannot overflow; "4294967296" passes this check but
    // fails the limit below, while "00042" gives 42.
    if (field.empty() || field.size() > 10) return std::nullopt;
    uint64_t id = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + static_cast<uint64_t>(c - '0');
    }
    if (id > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<uint32_t>(id);
}

} // namespace

uint16_t cfMessageLanguage() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    initialiseLocked(s);
    return s.langId;
}

std::u16string cfMessageLanguageAbbrev() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    initialiseLocked(s);
    return s.abbrev;
}

void cfSetMessageLanguage(uint16_t langId) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    initialiseLocked(s);
    if (langId == s.langId) return;
    auto abbrev = plat::abbrevOf(langId);
    if (!abbrev) throw ccDictionaryDefs::BadParams();
    const uint16_t oldId = s.langId;
    const std::u16string oldAbbrev = s.abbrev;
    s.langId = langId;
    s.abbrev = *abbrev;
    // If a reload throws, the language is restored. Catalogues already reloaded then hold the new
    // id in loadedFor, which no longer matches, so the next lookup reloads them.
    try {
        for (Catalogue& c : s.catalogues) loadLocked(s, c);
    } catch (...) {
        s.langId = oldId;
        s.abbrev = oldAbbrev;
        throw;
    }
}

void cfRegisterMessageCatalogue(std::u16string_view baseName, uint32_t first, uint32_t last) {
    // Registering the same name twice adds a second entry, which lookups reach only for ids the
    // first entry does not cover.
    if (baseName.empty()) throw ccDictionaryDefs::BadParams();
    Catalogue c;
    c.baseName = std::u16string(baseName);
    c.first = first;
    c.last = last;
    if (plat::LibraryHandle lib = plat::findLoadedLibrary(c.baseName + u"8u")) {
        // The folder of the library the catalogue belongs to.
        c.directory = plat::directoryOf(plat::libraryPath(lib));
        plat::freeLibrary(lib);
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    initialiseLocked(s);
    loadLocked(s, c);
    s.catalogues.push_back(std::move(c));
}

std::shared_ptr<const plat::DataLibrary> cfMessageCatalogueFor(uint32_t messageId) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    initialiseLocked(s);
    // Searched in registration order; the first catalogue whose inclusive range holds the id is
    // used, and an id no catalogue covers gives nullptr.
    for (Catalogue& c : s.catalogues) {
        if (messageId < c.first || messageId > c.last) continue;
        if (c.loadedFor != s.langId) loadLocked(s, c);
        // Reached only when no load of this catalogue has ever succeeded, since a failed reload
        // keeps the old module.
        if (!c.module) {
            throw ccStringLiteral::BadParams(u"Unable to load resource dll for current language (" + c.baseName +
                                             s.abbrev + u".dll)");
        }
        return c.module;
    }
    return nullptr;
}

std::u16string cfLoadMessage(uint32_t messageId) {
    auto module = cfMessageCatalogueFor(messageId);
    if (!module) return {};
    const std::string_view bytes = module->bytes;
    size_t end = bytes.find('\n');
    // A first line other than "VEXCAT 1" (after any "\r" is removed) yields no texts, and so does
    // a file with no newline at all.
    if (withoutCr(bytes.substr(0, end)) != "VEXCAT 1") return {};
    while (end != std::string_view::npos) {
        const size_t start = end + 1;
        end = bytes.find('\n', start);
        const std::string_view line =
            withoutCr(bytes.substr(start, end == std::string_view::npos ? end : end - start));
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        // For example the line "42\tReady" gives u"Ready" for id 42; a trailing empty line has no
        // tab and is skipped.
        if (const auto id = catalogueId(line.substr(0, tab)); id && *id == messageId)
            return plat::utf8ToUtf16(line.substr(tab + 1));
    }
    return {};
}

// With initialised cleared, the next call reads the user's default language again; modules handed
// out earlier stay alive through their shared pointers.
void cfResetMessageCataloguesForTest() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.catalogues.clear();
    s.initialised = false;
}
