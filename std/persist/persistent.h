#pragma once
// ccPersistent: the base of every class whose objects can be archived, and
// the process-wide registry of persistent types by canonical name, through
// which an archive re-creates an object it only knows by its type name.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <typeinfo>

class ccArchive;

class ccPersistent {
public:
    ccPersistent() noexcept = default;
    ccPersistent(const ccPersistent&) noexcept {}
    ccPersistent& operator=(const ccPersistent&) noexcept { return *this; }
    virtual ~ccPersistent();

    // Stores or loads this object's class levels (see ccArchiveLevel). The
    // ccPersistent level is one version byte, 0, and no fields.
    virtual void archive(ccArchive& ar);
    // Called before an object is loaded in place; nothing by default.
    virtual void resetBeforeLoad() {}
    // Whether the class takes over loading itself; false throughout this system.
    virtual bool loadCustom(ccArchive&) { return false; }

    // Set while some archive knows this object by pointer.
    bool knownToArchive() const noexcept { return known_.load(std::memory_order_relaxed) != 0; }
    void setKnownToArchive() noexcept { known_.store(1, std::memory_order_relaxed); }
    // Removes the object from every live archive's maps and clears the flag.
    void forgetArchiveIdentity();

    // Archives one object's body: on a loading archive with resetFirst set,
    // resetBeforeLoad() first; then archive() under the process-wide
    // archiving lock, inside a fresh guard frame (so that a class level
    // reached through several bases is archived once).
    static void archiveBody(ccPersistent& object, ccArchive& ar, bool resetFirst);

private:
    // Written under the archiving lock; read anywhere.
    std::atomic<uint8_t> known_{0};
};

using ccPersistentFactory = ccPersistent* (*)();

// Registers a persistent class under its canonical name ("ccArchive::Eof",
// "ccPelRoot<unsigned char>"). Called once per class by a static initialiser.
void cfRegisterPersistentType(const std::type_info& type, const char* canonicalName, ccPersistentFactory factory);

// The factory of the class whose canonical name this is, or nullptr. A name
// with "wchar_t" also finds a class registered with "unsigned short" in the
// same place, and the other way round.
ccPersistentFactory cfFindPersistentFactory(const std::string& canonicalName);

// Calls visit(canonical name, factory) for every registered type, in
// registration order.
template <class Visit>
void cfForEachPersistentType(Visit&& visit);

// The canonical name under which the type is registered; nullptr when it is
// not registered.
const char* cfRegisteredTypeName(const std::type_info& type);

// The canonical name of a type: the registered name when the type is
// registered, else the demangled name with "class " removed, "> " closed up
// to ">" and "wchar_t" read as "unsigned short".
std::string cfCanonicalTypeName(const std::type_info& type);

// The process-wide archiving lock: archiving of bodies, the object maps of
// every archive and the list of live archives are guarded by it. Recursive,
// so a body may archive nested objects.
std::recursive_mutex& cfArchivingLock();

// One class level of an object being archived. The archive() of every
// persistent class C starts with
//
//     ccArchiveLevel level(ar, *this, typeid(C), kNewestVersionOfC);
//     if (!level) return;          // already archived in this body
//     Base::archive(ar);           // the base levels
//     ...C's own fields, as level.version() defines them...
//
// The constructor transfers C's version byte (written: the newest; read: the
// stored one, which must not be newer, else ccArchive::UnknownVersion naming
// C). The level is entered into the current guard frame when it completes.
class ccArchiveLevel {
public:
    ccArchiveLevel(ccArchive& ar, const ccPersistent& object, const std::type_info& level, uint8_t newest = 0);
    ~ccArchiveLevel();
    ccArchiveLevel(const ccArchiveLevel&) = delete;
    ccArchiveLevel& operator=(const ccArchiveLevel&) = delete;

    // False when this level was already archived during the current body.
    explicit operator bool() const noexcept { return !skip_; }
    uint8_t version() const noexcept { return version_; }

private:
    const ccPersistent* object_;
    const std::type_info* level_;
    int exceptionsAtStart_;
    uint8_t version_ = 0;
    bool skip_ = false;
};

// An int32 through an archive, for headers that cannot include the archive
// itself (the exception classes, which the archive throws).
void cfArchiveInt32(ccArchive& ar, int32_t& v);

// Hook through which the archive learns that an object forgets its identity.
using ccForgetIdentityHook = void (*)(const ccPersistent*);
void cfSetForgetIdentityHook(ccForgetIdentityHook hook);

// The number of registered types and the name and factory of entry i.
size_t cfPersistentTypeCount();
const std::string& cfPersistentTypeName(size_t i);
ccPersistentFactory cfPersistentTypeFactory(size_t i);

template <class Visit>
void cfForEachPersistentType(Visit&& visit) {
    for (size_t i = 0, n = cfPersistentTypeCount(); i < n; ++i) visit(cfPersistentTypeName(i), cfPersistentTypeFactory(i));
}

// Static registration helper: CC_REGISTER_PERSISTENT(ccArchive::Eof, "ccArchive::Eof").
template <class T>
struct ccPersistentRegistration {
    explicit ccPersistentRegistration(const char* name) {
        cfRegisterPersistentType(typeid(T), name, []() -> ccPersistent* { return new T(); });
    }
};
#define CC_PERSIST_CAT2(a, b) a##b
#define CC_PERSIST_CAT(a, b) CC_PERSIST_CAT2(a, b)
#define CC_REGISTER_PERSISTENT(Type, Name) \
    static const ccPersistentRegistration<Type> CC_PERSIST_CAT(ccPersistReg_, __COUNTER__)(Name)
