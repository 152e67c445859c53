/*
 * Path helpers over strings: separator normalising, splitting at the last separator, mapping
 * ".dll" to ".so" and the UTF-8 native form used for every C library call. modulePathOf asks the
 * dynamic loader which binary holds an address and resolves that path with realpath. listMatching
 * reads a folder, filters the names with wildcardMatch and a stat for regular files, then sorts
 * them. File reads and checks go through nativePath too, so backslashes are accepted everywhere.
 */
#include "platform/fs/paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/text/utf.h"

namespace plat {

std::u16string normalizeSeparators(std::u16string_view path) {
    std::u16string out(path);
    std::replace(out.begin(), out.end(), u'\\', u'/');
    return out;
}

std::u16string withTrailingSeparator(std::u16string_view dir) {
    std::u16string out = normalizeSeparators(dir);
    // An empty path stays empty rather than becoming "/".
    if (!out.empty() && out.back() != u'/') out.push_back(u'/');
    return out;
}

std::u16string directoryOf(std::u16string_view path) {
    size_t p = path.find_last_of(u"/\\");
    // For example, "a/b\\c.so" gives "a/b".
    return p == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, p));
}

std::u16string fileNameOf(std::u16string_view path) {
    size_t p = path.find_last_of(u"/\\");
    return std::u16string(p == std::u16string_view::npos ? path : path.substr(p + 1));
}

std::u16string mapLibraryName(std::u16string_view name) {
    if (endsWithNoCase(name, u".dll")) {
        // Four characters are dropped whatever their case, so "X.DLL" gives "X.so".
        return std::u16string(name.substr(0, name.size() - 4)) + u".so";
    }
    return std::u16string(name);
}

std::string nativePath(std::u16string_view path) { return utf16ToUtf8(normalizeSeparators(path)); }

std::u16string modulePathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    // realpath resolves links and relative names; when it fails, the loader's name is returned
    // unchanged.
    if (::realpath(info.dli_fname, resolved) != nullptr) return utf8ToUtf16(resolved);
    return utf8ToUtf16(info.dli_fname);
}

bool wildcardMatch(std::u16string_view pattern, std::u16string_view name) {
    // Iterative matcher with single-star backtracking.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    // For example, pattern "a*c" against "abbc": 'a' matches, the star records its position, and
    // each mismatch on 'c' lets the star take one more name character until 'c' lines up.
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            // On a mismatch after a star, the star absorbs one more name character and matching
            // resumes just after the star.
            p = starP + 1;
            n = ++starN;
        } else {
            // A mismatch with no earlier star cannot be recovered.
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Once the name is used up, only stars may remain, so "ab*" matches "ab".
    return p == pattern.size();
}

std::vector<std::u16string> listMatching(std::u16string_view dir, std::u16string_view pattern) {
    std::vector<std::u16string> names;
    std::string native = nativePath(dir);
    // An empty folder means the current folder.
    if (native.empty()) native.push_back('.');
    DIR* d = ::opendir(native.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        std::u16string name = utf8ToUtf16(e->d_name);
        if (name == u"." || name == u"..") continue;
        if (!wildcardMatch(pattern, name)) continue;
        struct stat st{};
        std::string full = native;
        full.push_back('/');
        full.append(e->d_name);
        // stat follows links, so a link to a regular file is listed; entries that vanished or
        // cannot be examined are dropped.
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        // Names equal apart from case are then ordered by exact comparison, so the order does not
        // depend on the order readdir returns.
        int c = compareNoCase(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

std::FILE* openBinary(std::u16string_view path) { return std::fopen(nativePath(path).c_str(), "rb"); }

std::optional<std::string> readWholeFile(std::u16string_view path) {
    std::FILE* f = openBinary(path);
    if (f == nullptr) return std::nullopt;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    // fread returns 0 both at end of file and on error; ferror separates the two, so a failed read
    // gives nullopt rather than a partial result.
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return std::nullopt;
    return data;
}

bool fileExists(std::u16string_view path) {
    struct stat st{};
    // stat follows links, and a folder or device gives false.
    return ::stat(nativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace plat
