/*
 * Keeps the process-wide lists of registered video formats, sorted by name. Each listed
 * ccStdVideoFormat joins them in its constructor and leaves in its destructor, all under the
 * global lock. Lookups first bring up the acquisition modules, whose formats register through
 * cfRegisterModuleFormat, and the broader lookups then run the camera configuration reader once. A
 * format answers its questions from its record, after following camera-description aliases to the
 * target format. Support checks combine the grabber's own answer with allow and exclude lists that
 * the platform registry holds for each board.
 */
#include "acq/vidfmt/video_format.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "acq/board/board.h"
#include "acq/board/frame_grabber.h"
#include "acq/module/module_registry.h"
#include "acq/vidfmt/pixel_kinds.h"
#include "platform/env/env.h"
#include "platform/env/names.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "std/thread/global_lock.h"

namespace {

struct Registry {
    ccVideoFormatList all;
    ccVideoFormatList standard;
    bool ccfRead = false;
    ccCameraConfigReader reader = nullptr;
};
Registry& registry() {
    static auto* r = new Registry; // formats of static objects leave it during exit
    return *r;
}

void insertSorted(ccVideoFormatList& view, ccStdVideoFormat* f) {
    const std::u16string name = f->name();
    auto it = std::lower_bound(view.begin(), view.end(), name,
                               [](const ccStdVideoFormat* a, const std::u16string& n) { return a->name() < n; });
    // The list stays sorted with at most one entry per name, which the binary search in findIn
    // needs; the format constructed last for a name wins.
    if (it != view.end() && (*it)->name() == name) *it = f; // the replaced one lives on, unlisted
    else view.insert(it, f);
}

ccStdVideoFormat* findIn(const ccVideoFormatList& view, std::u16string_view name) {
    auto it = std::lower_bound(view.begin(), view.end(), name,
                               [](const ccStdVideoFormat* a, std::u16string_view n) { return a->name() < n; });
    return (it != view.end() && (*it)->name() == name) ? *it : nullptr;
}

const cc_VidFmtCameraInfo* cameraInfoOf(const ccStdVideoFormat& f) { return f.record()->cameraInfo; }

const char16_t* fieldOrNull(const ccStdVideoFormat& f, std::u16string cc_VidFmtCameraInfo::*field) {
    const cc_VidFmtCameraInfo* info = cameraInfoOf(f);
    // An empty field reads as null, the same as a format without a camera description.
    if (info == nullptr || (info->*field).empty()) return nullptr;
    return (info->*field).c_str();
}

// Registry readers: a key or value that cannot be opened or read is absent.
struct RegKey {
    plat::HKEY key = nullptr;
    explicit RegKey(const std::u16string& path) {
        // A key that fails to open leaves key null; every dword then reads 0 and every text read
        // fails.
        if (plat::openKey(plat::HKEY_LOCAL_MACHINE, path, plat::KEY_ALL_ACCESS, &key) != plat::ERROR_SUCCESS)
            key = nullptr;
    }
    ~RegKey() {
        if (key) plat::closeKey(key);
    }
    uint32_t dword(std::u16string_view name) const {
        plat::RegValue v;
        // A value of any other type counts as absent, so a missing "limitFmt" reads as 0, meaning
        // no limit.
        if (key && plat::queryValue(key, name, &v) == plat::ERROR_SUCCESS && v.type == plat::REG_DWORD) return v.number;
        return 0;
    }
    bool text(std::u16string_view name, std::u16string* out) const {
        plat::RegValue v;
        if (!key || plat::queryValue(key, name, &v) != plat::ERROR_SUCCESS || v.type != plat::REG_SZ) return false;
        *out = std::move(v.text);
        return true;
    }
};

std::u16string number16(int32_t n) { return plat::utf8ToUtf16(std::to_string(n)); }

const ccBoard* boardOf(ccFrameGrabber& grabber) { return dynamic_cast<const ccBoard*>(&grabber); }

struct OwnedModuleFormat {
    std::u16string name;
    cc_VidFmtBasics basics{};
    cc_VidFmtRecord record{};
    std::unique_ptr<ccStdVideoFormat> format;
};

} // namespace

// --- Formats ------------------------------------------------------------------

ccVideoFormat::ccVideoFormat(const cc_VidFmtRecord* record) : record_(record) {}
ccVideoFormat::~ccVideoFormat() = default;

ccStdVideoFormat::ccStdVideoFormat(const cc_VidFmtRecord* record) : ccVideoFormat(record) {
    // An unlisted format is never in either list, and its destructor's erase finds nothing.
    if (record->basics->listed == 0) return;
    std::lock_guard lock(cfGlobalLock());
    insertSorted(registry().all, this);
    insertSorted(registry().standard, this);
}

ccStdVideoFormat::~ccStdVideoFormat() {
    std::lock_guard lock(cfGlobalLock());
    std::erase(registry().all, this);
    std::erase(registry().standard, this);
}

const cc_VidFmtRecord* ccStdVideoFormat::resolvedRecord(bool followAlias) const {
    const ccStdVideoFormat* f = this;
    if (followAlias) {
        // Each step looks the alias up with cfGetVideoFormat, which throws NotFound for an unknown
        // name; isSupported turns that into false.
        while (const cc_VidFmtCameraInfo* info = cameraInfoOf(*f)) {
            if (info->formatAlias.empty()) break;
            f = &cfGetVideoFormat(info->formatAlias);
        }
    }
    return f->record();
}

int32_t ccStdVideoFormat::defaultPelFormat() const {
    const cc_VidFmtRecord* r = resolvedRecord(true);
    // The signal extension wins even when its pelType is -1, which gives -1; a pelType of kind 7
    // gives code 10. Without a signal extension, a record with pixelKind -1 gives code 1.
    if (r->signalInfo != nullptr) return cfCodeOfPixelKind(r->signalInfo->pelType);
    if (r->pixelKind == -1) return 1;
    return cfCodeOfPixelKind(r->pixelKind);
}

bool ccStdVideoFormat::isSupported(ccFrameGrabber& grabber, int32_t pelFormat) const {
    cfBringUpAcqModules();
    if (grabber.implementation() == nullptr || !cfFrameGrabberAllowsFormat(grabber, name())) return false;
    // -1 is passed on as any kind; a code missing from the table also maps to -1.
    const int32_t kind = pelFormat == -1 ? -1 : cfPixelKindOfCode(pelFormat);
    try {
        return grabber.isSupported(*resolvedRecord(true), kind);
    } catch (const ccVideoFormatDefs::NotFound&) {
        return false;
    }
}

bool ccStdVideoFormat::isHidden(ccFrameGrabber& grabber) const {
    cc_FrameGrabber* impl = grabber.implementation();
    // A grabber without an implementation hides nothing.
    return impl != nullptr && impl->hidesFormat(*resolvedRecord(true));
}

bool ccStdVideoFormat::fromCameraConfigFile() const {
    const cc_VidFmtCameraInfo* info = cameraInfoOf(*this);
    return info != nullptr && info->fromConfigFile;
}

const char16_t* ccStdVideoFormat::cameraManufacturer() const { return fieldOrNull(*this, &cc_VidFmtCameraInfo::cameraManufacturer); }
const char16_t* ccStdVideoFormat::cameraModel() const { return fieldOrNull(*this, &cc_VidFmtCameraInfo::cameraModel); }
const char16_t* ccStdVideoFormat::formatResolution() const { return fieldOrNull(*this, &cc_VidFmtCameraInfo::formatResolution); }
const char16_t* ccStdVideoFormat::formatDriveType() const { return fieldOrNull(*this, &cc_VidFmtCameraInfo::formatDriveType); }
const char16_t* ccStdVideoFormat::formatOptions() const { return fieldOrNull(*this, &cc_VidFmtCameraInfo::formatOptions); }

// --- Registry -------------------------------------------------------------------

ccStdVideoFormat* cfFindRegisteredVideoFormat(std::u16string_view name) {
    std::lock_guard lock(cfGlobalLock());
    // Unlike cfFindVideoFormat and cfGetVideoFormat, this neither brings the modules up nor loads
    // configuration files.
    return findIn(registry().all, name);
}

ccStdVideoFormat* cfFindVideoFormat(std::u16string_view name) {
    cfBringUpAcqModules();
    return cfFindRegisteredVideoFormat(name);
}

ccStdVideoFormat& cfGetVideoFormat(std::u16string_view name) {
    cfLoadCameraConfigFiles(); // brings the modules up first
    ccStdVideoFormat* f = cfFindVideoFormat(name);
    if (f == nullptr) throw ccVideoFormatDefs::NotFound();
    return *f;
}

ccVideoFormatList cfAllVideoFormats() {
    cfLoadCameraConfigFiles();
    std::lock_guard lock(cfGlobalLock());
    // The copy is taken under the lock, so later registrations do not change it.
    return registry().all;
}

ccVideoFormatList cfStdVideoFormats() {
    cfLoadCameraConfigFiles();
    std::lock_guard lock(cfGlobalLock());
    return registry().standard;
}

ccVideoFormatList cfVideoFormatsFor(const ccVideoFormatList& list, ccFrameGrabber& grabber, int32_t pelFormat) {
    ccVideoFormatList out;
    for (ccStdVideoFormat* f : list)
        if (f->isSupported(grabber, pelFormat)) out.push_back(f);
    return out;
}

ccVideoFormatList cfFrameGrabberFormats(ccFrameGrabber& grabber) {
    // With the flag set, only formats from configuration files are kept: a module format the
    // grabber supports is still dropped.
    const bool onlyFromFiles = grabber.boardFormatFlag();
    ccVideoFormatList out;
    for (ccStdVideoFormat* f : cfVideoFormatsFor(cfStdVideoFormats(), grabber, -1))
        if (!f->isHidden(grabber) && (f->fromCameraConfigFile() || !onlyFromFiles)) out.push_back(f);
    return out;
}

bool cfLoadCameraConfigFiles() {
    // The modules' formats come first, so that a file's format replaces a
    // module's of the same name whatever the order of the first lookups.
    cfBringUpAcqModules();
    std::lock_guard lock(cfGlobalLock());
    Registry& r = registry();
    // With the environment variable set, ccfRead stays false, so every later call checks again and
    // returns false.
    if (r.ccfRead) return true;
    if (plat::envIsSet(plat::envname::disallowCcf)) return false;
    if (r.reader != nullptr) r.reader(); // an error propagates; the next lookup tries again
    r.ccfRead = true;
    return true;
}

void cfSetCameraConfigReader(ccCameraConfigReader reader) {
    std::lock_guard lock(cfGlobalLock());
    registry().reader = reader;
}

bool cfBoardAllowsFormat(int32_t boardIndex, std::u16string_view boardName, std::u16string_view formatName) {
    const std::u16string base = u"SOFTWARE\\Vexora\\QVL\\utconfig\\";
    {
        RegKey k1(base + u"board" + number16(boardIndex));
        std::u16string only;
        // The per-index key restricts only when "limitFmt" is non-zero and "format0" exists. In
        // that case every other name is refused before the second key is read.
        if (k1.dword(u"limitFmt") != 0 && k1.text(u"format0", &only) && only != formatName) return false;
    }
    std::u16string k2Path = base + u"board_";
    k2Path.append(boardName).append(u"_").append(number16(boardIndex));
    RegKey k2(k2Path);
    const uint32_t limit = k2.dword(u"limitFmt");
    const uint32_t exclude = k2.dword(u"excludeFmt");
    // With neither flag set, the format is allowed whatever names follow.
    if (limit == 0 && exclude == 0) return true;
    bool listed = false;
    for (int32_t i = 0; i < 100 && !listed; ++i) {
        std::u16string value;
        if (!k2.text(u"format" + number16(i), &value)) break; // the list ends at the first gap
        listed = value == formatName;
    }
    // "limitFmt" wins over "excludeFmt". With limitFmt 1, format0 "A", format1 missing and format2
    // "B", format "B" is refused because the list ends at format1.
    return limit != 0 ? listed : !listed;
}

bool cfFrameGrabberAllowsFormat(ccFrameGrabber& grabber, std::u16string_view formatName) {
    const ccBoard* board = boardOf(grabber);
    // A grabber that is not a ccBoard has no per-board lists and allows every format.
    return board == nullptr || cfBoardAllowsFormat(board->index(), board->name(), formatName);
}

void cfRegisterModuleFormat(std::u16string_view name, int32_t width, int32_t height, int32_t bitsPerPel,
                            int32_t pixelKind) {
    static auto* owned = new std::vector<std::unique_ptr<OwnedModuleFormat>>; // lives to the end of the process
    auto f = std::make_unique<OwnedModuleFormat>();
    f->name.assign(name);
    // listed 1 makes the format register itself when constructed. boardTimed is 1, and the basics
    // point at the owned name.
    f->basics = cc_VidFmtBasics{f->name.c_str(), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                static_cast<uint32_t>(bitsPerPel), 0, 0, 1, 1};
    // The extensions are those registered under the name at this moment; any created later are not
    // attached.
    f->record = cc_VidFmtRecord{&f->basics,
                                cc_VidFmtSignalInfo::find(f->name),
                                cc_VidFmtTimingInfo::find(f->name),
                                cc_VidFmtCameraInfo::find(f->name),
                                cc_VidFmtCamLinkInfo::find(f->name),
                                pixelKind};
    f->format = std::make_unique<ccStdVideoFormat>(&f->record);
    std::lock_guard lock(cfGlobalLock());
    // Each OwnedModuleFormat is allocated on the heap, so the addresses of its basics and record,
    // which the format holds, do not move when the vector grows.
    owned->push_back(std::move(f));
}
