/*
 * Builds the parse-error records of a configuration store and counts its errors across all
 * sections.
 */
#include "acq/vidfmt/ccf/cam_cfg_store.h"

#include "platform/text/number.h"

void cc_camCfgStore::addParseError(const std::u16string& section, const std::u16string& name, int32_t line,
                                   std::u16string_view reason) {
    std::u16string message = u": Parse error";
    if (line != -1) message.append(u" on Line [").append(plat::toU16(line)).append(u"]");
    message.append(u": ").append(reason);
    addError(section, Error{name, std::move(message), line});
}

size_t cc_camCfgStore::errorCount() const {
    size_t n = 0;
    for (const auto& [section, list] : errors_) n += list.size();
    return n;
}
