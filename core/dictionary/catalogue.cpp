/*
 * Reads message catalogues and keeps them for the life of the process. parseCatalogue turns a
 * file's bytes into a map from id to UTF-16 text. catalogueFor builds the file name from the
 * module path and language abbreviation, reads and parses that file once, and caches the result,
 * null included, in a map guarded by a mutex. catalogueText asks for the requested language first
 * and then English, and fillPlaceholders puts up to three arguments into the text it finds.
 */
#include "core/dictionary/catalogue.h"

#include <map>
#include <mutex>

#include "platform/fs/paths.h"
#include "platform/text/utf.h"

namespace vexcore {

std::shared_ptr<const Catalogue> parseCatalogue(std::string_view bytes) {
    constexpr std::string_view header = "VEXCAT 1";
    size_t pos = bytes.find('\n');
    // The whole first line is the header ("VEXCAT 10" is another format).
    std::string_view first = bytes.substr(0, pos);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (first != header) return nullptr;
    auto cat = std::make_shared<Catalogue>();
    while (pos != std::string_view::npos && pos < bytes.size()) {
        ++pos;
        size_t end = bytes.find('\n', pos);
        std::string_view line = bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end;
        size_t tab = line.find('\t');
        // An id may have at most ten digits. 9999999999 still fits in uint64_t, so the loop below
        // cannot overflow before the range check.
        if (tab == 0 || tab == std::string_view::npos || tab > 10) continue;
        uint64_t id = 0;
        bool digits = true;
        for (char c : line.substr(0, tab)) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            id = id * 10 + static_cast<uint64_t>(c - '0');
        }
        if (!digits || id > 0xFFFFFFFFu) continue;
        std::u16string text = plat::utf8ToUtf16(line.substr(tab + 1));
        // "\r\n" written out in the file stands for a line break.
        for (size_t at = 0; (at = text.find(u"\\r\\n", at)) != std::u16string::npos;) {
            text.replace(at, 4, u"\r\n");
            at += 2;
        }
        cat->texts.emplace(static_cast<uint32_t>(id), std::move(text));
    }
    return cat;
}

namespace {

struct Cache {
    std::mutex m;
    std::map<std::u16string, std::shared_ptr<const Catalogue>> byFile; // null: no such file
};

Cache& cache() {
    static Cache* c = new Cache; // outlives every static user
    return *c;
}

// Example: module "/x/mod.dll" with "ENU" gives "/x/modENU.so". The dot > 0 test keeps a name such
// as ".cfg", whose only dot is its first character, whole.
std::u16string catalogueFile(std::u16string_view modulePath, std::u16string_view abbrev) {
    std::u16string name = plat::fileNameOf(modulePath);
    if (size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0) name.resize(dot);
    return plat::withTrailingSeparator(plat::directoryOf(modulePath)) + name + std::u16string(abbrev) + u".so";
}

} // namespace

std::shared_ptr<const Catalogue> catalogueFor(std::u16string_view modulePath, std::u16string_view abbrev) {
    const std::u16string file = catalogueFile(modulePath, abbrev);
    Cache& c = cache();
    {
        std::lock_guard g(c.m);
        if (auto it = c.byFile.find(file); it != c.byFile.end()) return it->second;
    }
    // The lock is released while the file is read and parsed, so two threads may both read the
    // same file. emplace then keeps the entry that went in first and returns it to both threads.
    std::shared_ptr<const Catalogue> cat;
    // A file that cannot be read, or whose header is wrong, is cached as null and is not tried
    // again.
    if (auto bytes = plat::readWholeFile(file)) cat = parseCatalogue(*bytes);
    std::lock_guard g(c.m);
    return c.byFile.emplace(file, std::move(cat)).first->second;
}

std::optional<std::u16string> catalogueText(std::u16string_view modulePath, std::u16string_view abbrev, uint32_t id) {
    for (std::u16string_view a : {abbrev, std::u16string_view(u"ENU")}) {
        if (auto cat = catalogueFor(modulePath, a)) {
            if (auto it = cat->texts.find(id); it != cat->texts.end()) return it->second;
        }
        if (a == u"ENU") break;
    }
    return std::nullopt;
}

std::u16string fillPlaceholders(std::u16string_view text, std::u16string_view a1, std::u16string_view a2,
                                std::u16string_view a3) {
    std::u16string out;
    out.reserve(text.size() + a1.size() + a2.size() + a3.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A trailing '%', or one followed by anything other than 1, 2, 3 or %, is copied as it is.
        // Example: "%1 of %2 (100%%)" with "3" and "7" gives "3 of 7 (100%)". Arguments are not
        // rescanned.
        if (text[i] == u'%' && i + 1 < text.size()) {
            char16_t n = text[i + 1];
            if (n == u'1' || n == u'2' || n == u'3') {
                out += n == u'1' ? a1 : n == u'2' ? a2 : a3;
                ++i;
                continue;
            }
            if (n == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace vexcore
