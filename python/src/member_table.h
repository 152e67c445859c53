#pragma once
// What the type information says about the members of one interface, read
// once per type information object and shared by every wrapper that has it:
// for each DISPID whether a property read needs no arguments, and the
// parameter kinds (in, out, in/out) of the method or indexed form, so a
// late-bound call returns out parameters as values. A member the type
// information does not describe is called with in-only arguments.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/com/iface/typeinfo.h"

namespace vexpy {

struct MemberKinds {
    bool plainGetter = false; // a property read without arguments
    bool callable = false;    // a method, or a property read with arguments
    bool putter = false;      // a property write (put or putref)
    bool putRef = false;      // the write is by reference only
    // Parameters of the callable form a caller passes (the result excluded).
    std::vector<plat::com::WORD> paramFlags;
    bool hasResult = false;   // the callable form returns a value

    bool anyOut() const {
        for (plat::com::WORD f : paramFlags)
            if (f & plat::com::PARAMFLAG_FOUT) return true;
        return false;
    }
};

// The members of one interface by DISPID.
class MemberTable {
public:
    const MemberKinds* find(plat::com::DISPID id) const {
        auto it = members_.find(id);
        return it == members_.end() ? nullptr : &it->second;
    }
    std::unordered_map<plat::com::DISPID, MemberKinds>& members() { return members_; }

private:
    std::unordered_map<plat::com::DISPID, MemberKinds> members_;
};

// The table for the type information an object's IDispatch gives (index 0);
// null when it gives none. Tables are cached per type information object for
// the life of the process (the object is kept, so its address is not reused).
const MemberTable* memberTableOf(plat::com::IDispatch* object);

} // namespace vexpy
