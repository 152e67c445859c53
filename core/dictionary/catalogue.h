#pragma once
// Message catalogues of the automation layer: data-only files beside the
// module they belong to, "<base><ABBR>.so" (e.g. "vexx2400dENU.so"). The
// text is UTF-8: the first line "VEXCAT 1", then "<decimal id>\t<text>"
// lines; "\r\n" in a text stands for a line break. Catalogues are read once
// per (module, language) and kept for the process.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vexcore {

struct Catalogue {
    std::unordered_map<uint32_t, std::u16string> texts;
};

// Parses catalogue text; null when the first line is not "VEXCAT 1". Lines
// may end in "\r\n"; lines that are not "<id>\t<text>" are skipped.
std::shared_ptr<const Catalogue> parseCatalogue(std::string_view bytes);

// The catalogue of the module at modulePath for a language abbreviation,
// from the cache or read now; null when there is no such file.
std::shared_ptr<const Catalogue> catalogueFor(std::u16string_view modulePath, std::u16string_view abbrev);

// The text of id: the catalogue of the language, else the English one.
std::optional<std::u16string> catalogueText(std::u16string_view modulePath, std::u16string_view abbrev, uint32_t id);

// Replaces %1, %2, %3 by the arguments ("%%" is one '%'; other markers stay).
std::u16string fillPlaceholders(std::u16string_view text, std::u16string_view a1, std::u16string_view a2,
                                std::u16string_view a3);

} // namespace vexcore
