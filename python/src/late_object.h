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

    py::object getAttr(const std::string& name);
    void setAttr(const std::string& name, py::handle value);
    // Calls member id (named name) with Python arguments. kinds may be null
    // (a member the type information does not describe: in-only arguments).
    py::object call(plat::com::DISPID id, const std::u16string& name, const MemberKinds* kinds, py::args args,
                    py::kwargs kwargs);

    // The member's DISPID (cached per name). Raises UnknownMember.
    plat::com::DISPID idOf(const std::string& name);
    const MemberKinds* kindsOf(plat::com::DISPID id);

    // Collections: Count, Item(i), _NewEnum.
    py::ssize_t length();
    py::object item(py::ssize_t index);
    py::object iterate();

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
    std::unordered_map<std::string, plat::com::DISPID> ids_;
};

// A member bound to its object, returned for methods: obj.StartAcquire().
class BoundMember {
public:
    BoundMember(py::object owner, plat::com::DISPID id, std::u16string name, const MemberKinds* kinds)
        : owner_(std::move(owner)), id_(id), name_(std::move(name)), kinds_(kinds) {}
    py::object operator()(py::args args, py::kwargs kwargs);
    std::string repr() const;

private:
    py::object owner_;
    plat::com::DISPID id_;
    std::u16string name_;
    const MemberKinds* kinds_;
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
