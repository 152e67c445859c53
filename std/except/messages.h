#pragma once
// The message language and the per-language message catalogues.
//
// A catalogue is a data-only file named B + language abbreviation + ".dll"
// (".so" here), for example "vexqvlENU.so": UTF-8 text whose first line is
// "VEXCAT 1" and whose other lines are "<decimal id>\t<text>" (the id 1 to 10
// digits, at most 4294967295; the first line of an id wins; other lines are
// skipped; lines may end in "\r\n"). Catalogues
// are loaded from the folder of the library they belong to, else through the
// module search path, with English as the fallback. All state here is
// process-wide and guarded by one mutex.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dl/library.h"

// The current message language: a Windows-style language id and its
// three-letter abbreviation ("ENU"). Initialised on first use from the
// user's default language.
uint16_t cfMessageLanguage();
std::u16string cfMessageLanguageAbbrev();

// Changes the language and reloads every catalogue. Throws
// ccDictionary::BadParams for an id the system does not know (the language
// is then unchanged); nothing happens when the id is the current one. If a
// reload throws, the previous language is restored and the exception propagates.
void cfSetMessageLanguage(uint16_t langId);

// Registers the catalogue of a library with base name B, covering message
// ids first..last. The library's folder is that of the loaded library named
// B + "8u" (none when it is not loaded). An empty name throws
// ccDictionary::BadParams. The catalogue is loaded at once.
void cfRegisterMessageCatalogue(std::u16string_view baseName, uint32_t first = 0, uint32_t last = 0xFFFFFFFFu);

// The catalogue covering the id, reloaded when its language is out of date.
// Throws ccStringLiteral::BadParams "Unable to load resource dll for current
// language (" + B + abbreviation + ".dll)" when it has none.
std::shared_ptr<const plat::DataLibrary> cfMessageCatalogueFor(uint32_t messageId);

// The text of a message id in the current language; empty when the catalogue
// has no such id.
std::u16string cfLoadMessage(uint32_t messageId);

// Forgets every registered catalogue and the language (tests only).
void cfResetMessageCataloguesForTest();
