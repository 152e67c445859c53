/*
 * Finds the module files to load along the module search path, and reads the simulator module's
 * path from the platform registry.
 */
#include "acq/module/module_search.h"

#include "platform/fs/paths.h"
#include "platform/registry/registry.h"
#include "std/module/search_path.h"

// For base name N the pattern is "*N_.so" and the fallback "Nr.so"; empty path entries are
// skipped, and each entry is joined to a name as it stands, with no separator added.
std::vector<std::u16string> cfFindModuleFiles(std::u16string_view baseName) {
    std::u16string pattern = u"*";
    pattern.append(baseName).append(u"_.so");
    const std::vector<std::u16string> path = cfModuleSearchPath();
    for (const std::u16string& dir : path) {
        if (dir.empty()) continue;
        std::vector<std::u16string> hits = plat::listMatching(dir, pattern);
        if (hits.empty()) continue;
        for (std::u16string& name : hits) name.insert(0, dir);
        // The first folder with any match ends the search, and later folders are not looked at.
        return hits;
    }
    std::u16string fallback(baseName);
    fallback.append(u"r.so");
    for (const std::u16string& dir : path) {
        if (dir.empty()) continue;
        std::u16string candidate = dir + fallback;
        if (plat::fileExists(candidate)) return {candidate};
    }
    return {fallback};
}

std::u16string cfSimulatorModulePath() {
    plat::HKEY key = nullptr;
    if (plat::openKey(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vexora\\QVL\\utconfig\\FGSim", plat::KEY_ALL_ACCESS,
                      &key) != plat::ERROR_SUCCESS)
        return {};
    plat::RegValue value;
    const bool ok = plat::queryValue(key, u"moduleName", &value) == plat::ERROR_SUCCESS && value.type == plat::REG_SZ;
    // The key is closed before returning, whether or not the query succeeded.
    plat::closeKey(key);
    return ok ? value.text : std::u16string();
}
