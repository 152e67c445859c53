#pragma once
// The Python face of one automation object: vexauto.Object. Attribute reads,
// writes and calls go through the object's IDispatch by member name; the
// type information gives each member's kind (a property read is a value, a
// method a callable; out parameters come back as values, after the in/out
// ones, with the result last). The wrapper owns one reference to the object;
// the Python object owns the wrapper. Every call into the object runs with
// the GIL released, and so does the final release (an object's teardown may
// wait for a thread that is waiting for the GIL).
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "platform/com/iface/dispatch.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "python/src/member_table.h"

namespace vexpy {

namespace py = pybind11;

class LateObject {
public:
    LateObject(plat::com::ComPtr<plat::com::IUnknown> unknown, plat::com::ComPtr<plat::com::IDispatch> dispatch);
    LateObject(const LateObject&) = delete;
    LateObject& operator=(const LateObject&) = delete;
    virtual ~LateObject();

    // The wrapper of a Python value, or null when it is not one.
    static LateObject* fromPython(py::handle value);

    plat::com::IDispatch* dispatch() const { return dispatch_.get(); }
    plat::com::IUnknown* unknown() const { return unknown_.get(); }

    // obj.Name: a property's value or a callable; obj.GetName / obj.SetName
    // for a property that takes arguments (read and write with indices).
    py::object getAttr(const std::string& name);
    void setAttr(const std::string& name, py::handle value);
    // Calls member id (named name) with Python arguments. kinds may be null
    // (a member the type information does not describe: in-only arguments).
    // flags: DISPATCH_METHOD and/or DISPATCH_PROPERTYGET.
    py::object call(plat::com::DISPID id, const std::u16string& name, const MemberKinds* kinds, py::args args,
                    py::kwargs kwargs,
                    plat::com::WORD flags = plat::com::DISPATCH_METHOD | plat::com::DISPATCH_PROPERTYGET);
    // Writes a property: args are its indices, then the value. flags 0
    // chooses put or putref as the type information says.
    void put(plat::com::DISPID id, const std::u16string& name, const MemberKinds* kinds, py::args args,
             plat::com::WORD flags = 0);

    // The member's DISPID (cached per name). Raises UnknownMember.
    plat::com::DISPID idOf(const std::string& name);
    // The same, or nothing when the object has no member of that name.
    std::optional<plat::com::DISPID> findId(const std::string& name);
    const MemberKinds* kindsOf(plat::com::DISPID id);
    const MemberTable* table();

    // Collections: Count, Item(i), _NewEnum; slices give lists.
    py::ssize_t length();
    py::object item(py::ssize_t index);
    py::list slice(const py::slice& s);
    py::object iterate();

    // What dir() and help() show: members, events, their descriptions.
    py::list names();
    std::string doc();

    // The object's identity (its IUnknown's address, taken when wrapped):
    // two wrappers of one object compare equal and hash alike.
    uintptr_t identity() const { return identity_; }

    // Drops the references now (GIL released); later calls raise Error.
    void release();
    bool released() const { return !unknown_; }
    std::string repr();

protected:
    // One call: flags DISPATCH_*, arguments in natural order (by-reference
    // VARIANTs for out slots). Fills result and returns the result code; on
    // failure fills *error (texts of the member's error object).
    plat::com::HRESULT invokeRaw(plat::com::DISPID id, plat::com::WORD flags, plat::com::VARIANT* args, size_t count,
                                 const plat::com::DISPID* namedIds, size_t namedCount, plat::com::ComVariant& result,
                                 plat::com::EXCEPINFO* excep, plat::com::UINT* argErr);
    // Raises the failure of a call with positional then namedCount named
    // arguments (argErr as Invoke gave it).
    [[noreturn]] void fail(const std::u16string& name, plat::com::HRESULT hr, plat::com::EXCEPINFO* excep,
                           plat::com::UINT argErr, size_t positional, size_t namedCount);
    plat::com::IDispatch* requireDispatch(const std::u16string& name);

private:
    plat::com::ComPtr<plat::com::IUnknown> unknown_;
    plat::com::ComPtr<plat::com::IDispatch> dispatch_;
    const MemberTable* table_ = nullptr;
    bool tableRead_ = false;
    uintptr_t identity_ = 0;
    std::unordered_map<std::string, plat::com::DISPID> ids_;
};

// A member bound to its object, returned for methods (obj.StartAcquire())
// and for the accessors of properties with arguments (obj.GetLookupTable,
// obj.SetLookupTable).
class BoundMember {
public:
    enum class Mode { Call, Get, Put };
    BoundMember(py::object owner, plat::com::DISPID id, std::u16string name, const MemberKinds* kinds,
                Mode mode = Mode::Call)
        : owner_(std::move(owner)), id_(id), name_(std::move(name)), kinds_(kinds), mode_(mode) {}
    py::object operator()(py::args args, py::kwargs kwargs);
    std::string repr() const;
    std::string name() const;
    std::string doc() const;
    py::object signature() const;

private:
    py::object owner_;
    plat::com::DISPID id_;
    std::u16string name_;
    const MemberKinds* kinds_;
    Mode mode_;
};

// A new Python wrapper of p (vexauto.Image for images, vexauto.Object
// otherwise); counts p.
py::object wrapObject(plat::com::IUnknown* p);

// Registers vexauto.Object and the bound member type in m.
void defineLateObject(py::module_& m);

// The number of live wrappers, and releasing all of them (the exit hook).
size_t liveObjectCount();
void releaseAllObjects();

} // namespace vexpy
