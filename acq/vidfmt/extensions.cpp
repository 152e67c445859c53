/*
 * Keeps one vector of raw pointers for each extension kind. Constructors append the new object,
 * destructors erase it, and find scans from the front for the first exact name match. Signal,
 * timing and Camera Link extensions drop same-name entries when they are appended, while camera
 * descriptions keep them, so the earliest live description wins.
 */
#include "acq/vidfmt/extensions.h"

#include <algorithm>
#include <vector>

namespace {

// One registry per kind; never destroyed, since extensions of static objects
// remove themselves during exit.
template <class Kind>
std::vector<Kind*>& registryOf() {
    static auto* list = new std::vector<Kind*>;
    return *list;
}

template <class Kind>
void appendTo(Kind* e, bool replaceSameName) {
    auto& list = registryOf<Kind>();
    if (replaceSameName)
        std::erase_if(list, [&](const Kind* other) { return other->formatName() == e->formatName(); });
    list.push_back(e);
}

template <class Kind>
void removeFrom(const Kind* e) {
    std::erase(registryOf<Kind>(), e);
}

template <class Kind>
const Kind* findIn(std::u16string_view name) {
    for (const Kind* e : registryOf<Kind>())
        if (e->formatName() == name) return e;
    return nullptr;
}

bool isSeparator(char16_t c) { return c == u' ' || c == u'\t' || c == u';'; }

} // namespace

cc_VidFmtCameraInfo::cc_VidFmtCameraInfo(std::u16string name, bool parseName) : cc_VidFormatExtension(std::move(name)) {
    appendTo(this, false);
    if (!parseName) return;
    const std::u16string& n = formatName();
    // A name with no blank, tab or ';' returns here, before the parentheses are looked at, so a
    // name like "X(y)" sets no formatOptions either.
    if (std::none_of(n.begin(), n.end(), isSeparator)) return;
    // Without a ')' after the '(', the limit stays at the end of the name and no options are
    // taken.
    size_t limit = n.size();
    const size_t open = n.find(u'(');
    if (open != std::u16string::npos) {
        const size_t close = n.find(u')', open + 1);
        if (close != std::u16string::npos) {
            formatOptions = n.substr(open + 1, close - open - 1);
            limit = open;
        }
    }
    std::u16string* fields[] = {&cameraManufacturer, &cameraModel, &formatResolution, &formatDriveType};
    size_t pos = 0;
    for (std::u16string* field : fields) {
        while (pos < n.size() && isSeparator(n[pos])) ++pos;
        // A word that begins before the '(' still runs to the next separator: "A B(x)" gives
        // manufacturer "A", model "B(x)" and formatOptions "x".
        if (pos >= n.size() || pos >= limit) break; // the word must begin before '('
        size_t end = pos;
        while (end < n.size() && !isSeparator(n[end])) ++end;
        *field = n.substr(pos, end - pos);
        pos = end;
    }
}
cc_VidFmtCameraInfo::~cc_VidFmtCameraInfo() { removeFrom(this); }
const cc_VidFmtCameraInfo* cc_VidFmtCameraInfo::find(std::u16string_view name) { return findIn<cc_VidFmtCameraInfo>(name); }

cc_VidFmtSignalInfo::cc_VidFmtSignalInfo(std::u16string name) : cc_VidFormatExtension(std::move(name)) { appendTo(this, true); }
cc_VidFmtSignalInfo::~cc_VidFmtSignalInfo() { removeFrom(this); }
const cc_VidFmtSignalInfo* cc_VidFmtSignalInfo::find(std::u16string_view name) { return findIn<cc_VidFmtSignalInfo>(name); }

cc_VidFmtTimingInfo::cc_VidFmtTimingInfo(std::u16string name) : cc_VidFormatExtension(std::move(name)) { appendTo(this, true); }
cc_VidFmtTimingInfo::~cc_VidFmtTimingInfo() { removeFrom(this); }
const cc_VidFmtTimingInfo* cc_VidFmtTimingInfo::find(std::u16string_view name) { return findIn<cc_VidFmtTimingInfo>(name); }

cc_VidFmtCamLinkInfo::cc_VidFmtCamLinkInfo(std::u16string name) : cc_VidFormatExtension(std::move(name)) { appendTo(this, true); }
cc_VidFmtCamLinkInfo::~cc_VidFmtCamLinkInfo() { removeFrom(this); }
const cc_VidFmtCamLinkInfo* cc_VidFmtCamLinkInfo::find(std::u16string_view name) { return findIn<cc_VidFmtCamLinkInfo>(name); }
