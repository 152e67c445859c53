#include "std/persist/persistent.h"

#include <atomic>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/rtti/type_name.h"
#include "std/except/archive_errors.h"
#include "std/persist/archive.h"

namespace {

struct Entry {
    const std::type_info* type;
    std::string name;
    std::string folded; // the name with "wchar_t" read as "unsigned short"
    ccPersistentFactory factory;
};

// Filled during static initialisation, before threads start; read without a
// lock afterwards. Built on first use so that registrations from any
// translation unit find it constructed.
struct Registry {
    std::vector<Entry> entries;
    std::unordered_map<std::type_index, size_t> byType;
};

Registry& registry() {
    static Registry* r = new Registry(); // lives until process exit
    return *r;
}

std::atomic<ccForgetIdentityHook> g_forgetHook{nullptr};

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

std::string wcharFolded(std::string s) {
    replaceAll(s, "wchar_t", "unsigned short");
    replaceAll(s, "char16_t", "unsigned short");
    return s;
}

// Guard frames: one per body in progress, innermost last. Bodies are
// serialised by the archiving lock, so the frames of one thread are the only
// ones in use; they are kept per thread all the same so that a level archived
// outside any body never sees another thread's frame. Frames are reused to
// keep archiving free of allocations after the first bodies.
struct GuardFrames {
    std::vector<std::vector<std::pair<const ccPersistent*, const std::type_info*>>> frames;
    size_t depth = 0;
};
thread_local GuardFrames t_frames;

bool inTopFrame(const ccPersistent* object, const std::type_info* level) {
    if (t_frames.depth == 0) return false;
    for (const auto& e : t_frames.frames[t_frames.depth - 1]) {
        if (e.first == object && *e.second == *level) return true;
    }
    return false;
}

struct FramePush {
    FramePush() {
        if (t_frames.frames.size() <= t_frames.depth) t_frames.frames.emplace_back();
        t_frames.frames[t_frames.depth].clear();
        ++t_frames.depth;
    }
    ~FramePush() { --t_frames.depth; }
    FramePush(const FramePush&) = delete;
    FramePush& operator=(const FramePush&) = delete;
};

} // namespace

std::recursive_mutex& cfArchivingLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex(); // lives until process exit
    return *lock;
}

ccArchiveLevel::ccArchiveLevel(ccArchive& ar, const ccPersistent& object, const std::type_info& level, uint8_t newest)
    : object_(&object), level_(&level), exceptionsAtStart_(std::uncaught_exceptions()) {
    if (inTopFrame(object_, level_)) {
        skip_ = true;
        return;
    }
    version_ = newest;
    ar.archive(version_);
    if (version_ > newest) {
        skip_ = true; // nothing to enter: the level failed
        throw ccArchiveDefs::UnknownVersion(cfCanonicalTypeName(level).c_str(), 0);
    }
}

ccArchiveLevel::~ccArchiveLevel() {
    if (skip_ || std::uncaught_exceptions() != exceptionsAtStart_ || t_frames.depth == 0) return;
    t_frames.frames[t_frames.depth - 1].emplace_back(object_, level_);
}

void ccPersistent::archive(ccArchive& ar) {
    ccArchiveLevel level(ar, *this, typeid(ccPersistent));
}

void ccPersistent::archiveBody(ccPersistent& object, ccArchive& ar, bool resetFirst) {
    if (resetFirst && ar.isLoading()) object.resetBeforeLoad();
    std::lock_guard<std::recursive_mutex> hold(cfArchivingLock());
    FramePush frame;
    object.archive(ar);
}

ccPersistent::~ccPersistent() {
    if (known_ != 0) forgetArchiveIdentity();
}

void ccPersistent::forgetArchiveIdentity() {
    std::lock_guard<std::recursive_mutex> hold(cfArchivingLock());
    if (auto hook = g_forgetHook.load(std::memory_order_acquire)) hook(this);
    known_.store(0, std::memory_order_relaxed);
}

void cfSetForgetIdentityHook(ccForgetIdentityHook hook) { g_forgetHook.store(hook, std::memory_order_release); }

void cfRegisterPersistentType(const std::type_info& type, const char* canonicalName, ccPersistentFactory factory) {
    Registry& r = registry();
    r.byType.emplace(std::type_index(type), r.entries.size());
    r.entries.push_back(Entry{&type, canonicalName, wcharFolded(canonicalName), factory});
}

ccPersistentFactory cfFindPersistentFactory(const std::string& canonicalName) {
    const std::string wanted = wcharFolded(canonicalName);
    for (const Entry& e : registry().entries) {
        if (e.folded == wanted) return e.factory;
    }
    return nullptr;
}

size_t cfPersistentTypeCount() { return registry().entries.size(); }
const std::string& cfPersistentTypeName(size_t i) { return registry().entries.at(i).name; }
ccPersistentFactory cfPersistentTypeFactory(size_t i) { return registry().entries.at(i).factory; }

const char* cfRegisteredTypeName(const std::type_info& type) {
    const Registry& r = registry();
    auto it = r.byType.find(std::type_index(type));
    return it == r.byType.end() ? nullptr : r.entries[it->second].name.c_str();
}

std::string cfCanonicalTypeName(const std::type_info& type) {
    const Registry& r = registry();
    auto it = r.byType.find(std::type_index(type));
    if (it != r.byType.end()) return r.entries[it->second].name;
    std::string name = plat::demangledName(type);
    replaceAll(name, "class ", "");
    replaceAll(name, "> ", ">");
    replaceAll(name, "wchar_t", "unsigned short");
    replaceAll(name, "char16_t", "unsigned short");
    return name;
}
