#include "std/persist/persistent.h"

#include <atomic>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/rtti/type_name.h"

namespace {

struct Entry {
    const std::type_info* type;
    std::string name;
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

} // namespace

ccPersistent::~ccPersistent() {
    if (known_ != 0) forgetArchiveIdentity();
}

void ccPersistent::forgetArchiveIdentity() {
    if (auto hook = g_forgetHook.load(std::memory_order_acquire)) hook(this);
    known_ = 0;
}

void cfSetForgetIdentityHook(ccForgetIdentityHook hook) { g_forgetHook.store(hook, std::memory_order_release); }

void cfRegisterPersistentType(const std::type_info& type, const char* canonicalName, ccPersistentFactory factory) {
    Registry& r = registry();
    r.byType.emplace(std::type_index(type), r.entries.size());
    r.entries.push_back(Entry{&type, canonicalName, factory});
}

ccPersistentFactory cfFindPersistentFactory(const std::string& canonicalName) {
    const std::string wanted = wcharFolded(canonicalName);
    for (const Entry& e : registry().entries) {
        if (wcharFolded(e.name) == wanted) return e.factory;
    }
    return nullptr;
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
