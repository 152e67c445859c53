#pragma once
// The parsed values of one camera configuration file: one entry per key id,
// a header comment, and the errors recorded while parsing (by section word).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "acq/vidfmt/ccf/key_table.h"

class cc_camCfgStore : public ccRepBase {
public:
    struct Error {
        std::u16string name;    // the name word (empty for the checksum)
        std::u16string message; // ": Parse error on Line [n]: reason", or "<path>: Invalid Checksum"
        int32_t line = -1;      // the physical line, -1 when not known
    };

    cc_camCfgStore() : entries_(cc_ccfKeyTable::kRows) {}

    bool has(int32_t id) const { return entry(id) != nullptr; }
    // The entry of a key id; null when the file did not give it.
    cc_camCfgEntryPH entry(int32_t id) const {
        return (id >= 0 && static_cast<size_t>(id) < entries_.size()) ? entries_[static_cast<size_t>(id)] : nullptr;
    }
    void setEntry(int32_t id, cc_camCfgEntryPH e) { entries_.at(static_cast<size_t>(id)) = std::move(e); }

    // Typed read: true and target set when the key has an entry of the
    // target's type; otherwise false and target unchanged.
    template <class T>
    bool read(int32_t id, T& target) const {
        const cc_camCfgEntryPH e = entry(id);
        return e && e->get(target);
    }

    std::u16string headerComment;

    // Records an error under the section word. The message is ": Parse error"
    // + " on Line [line]" (left out for line -1) + ": " + reason.
    void addParseError(const std::u16string& section, const std::u16string& name, int32_t line,
                       std::u16string_view reason);
    void addError(const std::u16string& section, Error e) { errors_[section].push_back(std::move(e)); }
    const std::map<std::u16string, std::vector<Error>>& errors() const noexcept { return errors_; }
    size_t errorCount() const;

private:
    std::vector<cc_camCfgEntryPH> entries_;
    std::map<std::u16string, std::vector<Error>> errors_;
};
using cc_camCfgStorePH = ccPtrHandle<cc_camCfgStore>;
