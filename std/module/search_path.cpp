/*
 * Builds the module search path from two environment variables and the folder of this library,
 * then splits it at semicolons into folder strings. It also loads data files either by trying each
 * folder in turn or by passing the bare name to the platform loader.
 */
#include "std/module/search_path.h"

#include "platform/env/env.h"
#include "platform/env/names.h"
#include "platform/fs/paths.h"

std::u16string cfLibraryDirectory() {
    // The address of this very function identifies the module that contains this code.
    return plat::directoryOf(plat::modulePathOf(reinterpret_cast<const void*>(&cfLibraryDirectory)));
}

std::u16string cfModuleSearchPathText() {
    std::u16string text;
    // The system path replaces the library folder entirely; the user path is only appended after
    // it.
    if (auto sys = plat::getEnv(plat::envname::systemPath)) text = *sys;
    else text = cfLibraryDirectory();
    if (auto user = plat::getEnv(plat::envname::userPath)) text += u";" + *user;
    return text;
}

std::vector<std::u16string> cfModuleSearchPath() {
    std::vector<std::u16string> out;
    const std::u16string text = cfModuleSearchPathText();
    size_t start = 0;
    // "a;;b" yields three elements with an empty middle one; a text without ';' yields one
    // element, and a trailing ';' yields an empty last one.
    while (true) {
        size_t end = text.find(u';', start);
        std::u16string_view element(text.data() + start, (end == std::u16string::npos ? text.size() : end) - start);
        out.push_back(plat::withTrailingSeparator(element));
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return out;
}

std::shared_ptr<const plat::DataLibrary> cfLoadDataThroughSearchPath(std::u16string_view name,
                                                                      std::u16string* lastTried) {
    // The search path is only walked when the user path variable is set; otherwise the name goes
    // to the loader unchanged.
    if (plat::envIsSet(plat::envname::userPath)) {
        for (const std::u16string& dir : cfModuleSearchPath()) {
            std::u16string path = dir + std::u16string(name);
            if (lastTried) *lastTried = path;
            if (auto lib = plat::loadDataLibrary(path)) return lib;
        }
        // Here lastTried holds the path built from the last folder.
        return nullptr;
    }
    if (lastTried) *lastTried = std::u16string(name);
    return plat::loadDataLibrary(name);
}
