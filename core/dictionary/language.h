#pragma once
// The dictionary language of the process: a language identifier with its
// abbreviation ("ENU"), initialised from the user's interface language, and
// the in-process listeners told of every change.
#include <cstdint>
#include <string>

namespace vexcore {

uint16_t dictionaryLanguage();
std::u16string dictionaryLanguageAbbrev();
// False (nothing changes) for a language the system does not know.
bool setDictionaryLanguage(uint16_t langId);

} // namespace vexcore
