// libFuzzer target: arbitrary bytes as a camera configuration file. The
// reader, the parser, the entries' text forms and the signing must neither
// crash nor break their invariants; every failure must be one of the typed
// value errors.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "acq/vidfmt/ccf/ccf_reader.h"
#include "acq/vidfmt/ccf/checksum.h"
#include "tools/ccftool/ccf_tool.h"

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

void checkLines(const cc_ccfFileInfo& info) {
    require(info.lines.size() == info.lineNumbers.size());
    int32_t previous = 0;
    for (size_t i = 0; i < info.lines.size(); ++i) {
        require(info.lineNumbers[i] > previous);
        previous = info.lineNumbers[i];
        require(!info.lines[i].empty());
        require(info.lines[i].find(u'\r') == std::u16string::npos);
    }
}

// Every scalar entry's written text reads back to the same text.
void checkEntries(const cc_camCfgStore& store) {
    const cc_ccfKeyTable& table = cc_ccfKeyTable::instance();
    for (const auto& row : table.rows()) {
        const cc_camCfgEntryPH e = store.entry(row.id);
        if (!e || e->pointCount() > 0) continue;
        std::u16string text;
        require(e->text(text, true));
        std::u16string rest = text;
        cc_camCfgEntryPH again = row.factory();
        require(again->text(rest, false));
        std::u16string text2;
        again->text(text2, true);
        require(text2 == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const cc_ccfFileInfoPH info = cc_ccfReader::readBytes(bytes, u"fuzz.ccf", size % 2 == 1);
    checkLines(*info);
    (void)cc_ccfReader::checksumHolds(*info);
    bool parses = true;
    try {
        const cc_camCfgStorePH store = cc_ccfReader::parse(*info);
        checkEntries(*store);
    } catch (const cc_AcqStringHelperDefs::BadVal&) {
        parses = false;
    } catch (const cc_AcqStringHelperDefs::EqualsNotFound&) {
        parses = false;
    }
    try {
        const std::string out = vexccf::signedBytes(bytes, u"fuzz.ccf");
        require(parses && info->overlongLine == -1);
        const cc_ccfFileInfoPH again = cc_ccfReader::readBytes(out, u"fuzz.ccf");
        require(cc_ccfReader::checksumHolds(*again));
        require(again->lines == info->lines);
    } catch (const vexccf::SignError& e) {
        // Refused only for what the reader could not take whole, or when the
        // last checksum line cannot change and nothing can follow it.
        require(!parses || info->overlongLine != -1 || (info->checksumLine != -1 && info->endedInBlockComment));
    }
    return 0;
}
