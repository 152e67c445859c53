#pragma once
// ccPersistent: the base of every class whose objects can be archived, and
// the process-wide registry of persistent types by canonical name, through
// which an archive re-creates an object it only knows by its type name.
#include <cstdint>
#include <string>
#include <typeinfo>

class ccArchive;

class ccPersistent {
public:
    ccPersistent() noexcept = default;
    ccPersistent(const ccPersistent&) noexcept {}
    ccPersistent& operator=(const ccPersistent&) noexcept { return *this; }
    virtual ~ccPersistent();

    // Called before an object is loaded in place; nothing by default.
    virtual void resetBeforeLoad() {}
    // Whether the class takes over loading itself; false throughout this system.
    virtual bool loadCustom(ccArchive&) { return false; }

    // Set while some archive knows this object by pointer.
    bool knownToArchive() const noexcept { return known_ != 0; }
    void setKnownToArchive() noexcept { known_ = 1; }
    // Removes the object from every live archive's maps and clears the flag.
    void forgetArchiveIdentity();

private:
    uint8_t known_ = 0;
};

using ccPersistentFactory = ccPersistent* (*)();

// Registers a persistent class under its canonical name ("ccArchive::Eof",
// "ccPelRoot<unsigned char>"). Called once per class by a static initialiser.
void cfRegisterPersistentType(const std::type_info& type, const char* canonicalName, ccPersistentFactory factory);

// The factory of the class whose canonical name this is, or nullptr. A name
// with "wchar_t" also finds a class registered with "unsigned short" in the
// same place, and the other way round.
ccPersistentFactory cfFindPersistentFactory(const std::string& canonicalName);

// The canonical name of a type: the registered name when the type is
// registered, else the demangled name with "class " removed, "> " closed up
// to ">" and "wchar_t" read as "unsigned short".
std::string cfCanonicalTypeName(const std::type_info& type);

// Hook through which the archive learns that an object forgets its identity.
using ccForgetIdentityHook = void (*)(const ccPersistent*);
void cfSetForgetIdentityHook(ccForgetIdentityHook hook);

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
