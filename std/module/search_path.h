#pragma once
// The module search path: where acquisition modules, camera configuration
// files and message catalogues are looked for.
#include <string>
#include <vector>

#include "platform/dl/library.h"

// VEXORA_SYSTEM_PATH if set, else the folder of this library; then, if
// VEXORA_PATH is set, ";" and its value.
std::u16string cfModuleSearchPathText();

// The same split at ";" into folders, each with separators normalised and a
// trailing '/' (empty elements are kept as empty strings).
std::vector<std::u16string> cfModuleSearchPath();

// The folder of this library (without a trailing separator).
std::u16string cfLibraryDirectory();

// Loads a data-only file through the search path: with VEXORA_PATH set, each
// element of the search path + name until one loads; else the bare name.
// Returns nullptr when nothing loads; lastTried receives the last path tried.
std::shared_ptr<const plat::DataLibrary> cfLoadDataThroughSearchPath(std::u16string_view name,
                                                                      std::u16string* lastTried = nullptr);
