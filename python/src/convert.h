#pragma once
// Values between Python and automation VARIANTs, for the late-bound calls of
// the extension. Python to VARIANT: None empty, bool VT_BOOL, int VT_I4 (VT_I8
// beyond 32 bits), float VT_R8, str VT_BSTR, a wrapped object VT_DISPATCH,
// lists, tuples, numpy arrays and bytes arrays of VARIANTs.
// VARIANT to Python: the same back; objects become wrappers (images their
// own kind), arrays of numbers numpy copies, other arrays lists.
// Every function here runs with the GIL held.
#include <pybind11/pybind11.h>

#include "platform/com/obj/holders.h"

namespace vexpy {

namespace py = pybind11;

// Fills *out (an empty VARIANT) from value. Raises TypeError for a value it
// cannot carry.
void toVariant(py::handle value, plat::com::VARIANT* out);

// The same for an argument the type information declares as declared:
// None for an object parameter is a null object of that type.
void toArgument(py::handle value, plat::com::VARTYPE declared, plat::com::VARIANT* out);

// The Python value of v (a by-reference VARIANT is read through).
py::object fromVariant(const plat::com::VARIANT& v);

// UTF-8 <-> UTF-16 at the edge.
std::u16string wide(std::string_view s);
std::string narrow(std::u16string_view s);

} // namespace vexpy
