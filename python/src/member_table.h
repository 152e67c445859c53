#pragma once
// What the type information says about the members of one interface, read
// once per type information object and shared by every wrapper that has it:
// for each DISPID whether a property read needs no arguments, the parameter
// kinds (in, out, in/out) and types of the method or indexed form, so a
// late-bound call returns out parameters as values and passes None as a null
// object where an object is expected, and the names and one-line texts that
// dir(), help() and inspect.signature show. A member the type information
// does not describe is called with in-only arguments.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/iface/typeinfo.h"

namespace vexpy {

struct MemberKinds {
    bool plainGetter = false; // a property read without arguments
    bool callable = false;    // a method, or a property read with arguments
    bool putter = false;      // a property write (put or putref)
    bool putRef = false;      // the write is by reference only
    bool isMethod = false;    // the callable form is a method (not a read)
    // Parameters of the callable form a caller passes (the result excluded).
    std::vector<plat::com::WORD> paramFlags;
    std::vector<plat::com::VARTYPE> paramTypes;
    std::vector<std::u16string> paramNames;
    bool hasResult = false; // the callable form returns a value
    plat::com::VARTYPE resultType = plat::com::VT_EMPTY;
    // The write's parameters: its indices, then the value.
    std::vector<plat::com::VARTYPE> putTypes;
    std::vector<std::u16string> putNames;
    std::u16string name; // as the type information spells it
    std::u16string doc;  // its one-line description

    bool anyOut() const {
        for (plat::com::WORD f : paramFlags)
            if (f & plat::com::PARAMFLAG_FOUT) return true;
        return false;
    }
    // Whether the callable form's parameter p (or the write's value) is an object.
    bool objectParam(size_t p) const;
    bool objectValue() const;
};

// True for the types that carry an object (IDispatch or IUnknown).
bool isObjectType(plat::com::VARTYPE vt);

// The members of one interface by DISPID, and their order in it.
class MemberTable {
public:
    const MemberKinds* find(plat::com::DISPID id) const {
        auto it = members_.find(id);
        return it == members_.end() ? nullptr : &it->second;
    }
    std::unordered_map<plat::com::DISPID, MemberKinds>& members() { return members_; }
    const std::vector<plat::com::DISPID>& order() const { return order_; }
    std::vector<plat::com::DISPID>& order() { return order_; }
    std::u16string interfaceName;

private:
    std::unordered_map<plat::com::DISPID, MemberKinds> members_;
    std::vector<plat::com::DISPID> order_;
};

// The table for the type information an object's IDispatch gives (index 0);
// null when it gives none. Tables are cached per type information object for
// the life of the process (the object is kept, so its address is not reused).
const MemberTable* memberTableOf(plat::com::IDispatch* object);
// The same for one type information object.
const MemberTable* memberTableOf(plat::com::ITypeInfo* info);

// A member's kind and arguments as a Python user reads them, e.g.
// "method CreateAcqFifo(VideoFormat: str, ...) -> object" (one line).
std::u16string describeMember(const MemberKinds& k);

} // namespace vexpy
