#pragma once
// Where acquisition modules are found.
#include <string>
#include <vector>

// The module files for base name N ("vexnv2400d"): along the module search
// path, every file of the first folder that holds names ending in N + "_.so"
// (the ending compared in any case), in the folder's stable order; failing
// that, the first existing N + "r.so" along the path, else the bare name
// N + "r.so" for the loader's own search.
std::vector<std::u16string> cfFindModuleFiles(std::u16string_view baseName);

// The path named by the registry value "moduleName" under HKEY_LOCAL_MACHINE
// "SOFTWARE\Vexora\QVL\utconfig\FGSim", when the key opens with full access
// and the value is a string; empty otherwise.
std::u16string cfSimulatorModulePath();
