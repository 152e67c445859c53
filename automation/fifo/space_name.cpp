#include "automation/fifo/acq_fifo.h"

namespace vexauto {

// Segments separated by '\' or '/', one trailing separator allowed; no empty
// segment, a first segment other than ".", ".." and "...", no segment
// beginning or ending with a blank, only printable characters.
uint32_t spaceNameProblem(std::u16string_view name) {
    if (name.empty()) return rc::MsgSpaceNameEmpty;
    auto isSeparator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (isSeparator(name.back())) name.remove_suffix(1);
    size_t start = 0;
    bool first = true;
    for (;;) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::u16string_view seg = name.substr(start, end - start);
        if (seg.empty()) return first ? rc::MsgSpaceNameBadStart : rc::MsgSpaceNameEmptySegment;
        if (first && (seg == u"." || seg == u".." || seg == u"...")) return rc::MsgSpaceNameNoParent;
        if (seg.front() == u' ' || seg.back() == u' ') return rc::MsgSpaceNameBadCharacter;
        for (char16_t c : seg)
            if (c < 0x20 || c == 0x7F) return rc::MsgSpaceNameUnprintable;
        if (end == name.size()) return 0;
        start = end + 1;
        first = false;
    }
}

} // namespace vexauto
