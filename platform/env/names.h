#pragma once
// Every environment variable the system reads, named once.

namespace plat::envname {

// Platform layer (tests point all of these at a temporary folder).
inline constexpr const char* registry = "VEXPLAT_REGISTRY";          // registry store file
inline constexpr const char* registryReadOnly = "VEXPLAT_REGISTRY_READONLY"; // "1": writes refused
inline constexpr const char* windir = "VEXPLAT_WINDIR";              // folder of INI files
inline constexpr const char* eventLog = "VEXPLAT_EVENTLOG";          // file receiving event-log records
inline constexpr const char* langId = "VEXPLAT_LANGID";              // user default language id
inline constexpr const char* uiLangId = "VEXPLAT_UILANGID";          // user interface language id
inline constexpr const char* lcid = "VEXPLAT_LCID";                  // user default locale id
inline constexpr const char* computerName = "VEXPLAT_COMPUTERNAME";  // computer name override
inline constexpr const char* osMajor = "VEXPLAT_OSMAJOR";            // reported OS major version
inline constexpr const char* noCoWait = "VEXPLAT_NO_COWAIT";         // hide the named wait function

// The system's own search and behaviour switches.
inline constexpr const char* systemPath = "VEXORA_SYSTEM_PATH";      // modules and .ccf files
inline constexpr const char* userPath = "VEXORA_PATH";               // further search folders
inline constexpr const char* disallowCcf = "VEXORA_DISALLOW_CCF_READING";

// The simulating module's configuration: a file, or its text.
inline constexpr const char* simConfig = "VEXSIM_CONFIG";
inline constexpr const char* simConfigText = "VEXSIM_CONFIG_TEXT";

} // namespace plat::envname
