#pragma once
// The event log: one record per call with a source name ("Vexora"), a type
// and a text. Records go to the file named by $VEXPLAT_EVENTLOG when it is set
// (one line "TYPE\tsource\ttext\n", appended), else to syslog under the
// source name. Writing never fails visibly: a record that cannot be written
// is dropped.
#include <string_view>

namespace plat {

enum class EventType { Error, Warning, Information };

void reportEvent(EventType type, std::u16string_view source, std::u16string_view text) noexcept;

inline void reportError(std::u16string_view source, std::u16string_view text) noexcept {
    reportEvent(EventType::Error, source, text);
}

// "ERROR", "WARNING" or "INFORMATION": the first field of a file record.
const char* eventTypeName(EventType type) noexcept;

} // namespace plat
