#pragma once
// The lower level of the client, as pywin32 and comtypes users have it:
// an interface of an object by name or "{identifier}" (vexauto.query), a
// member's DISPID (vexauto.dispid) and a call by DISPID with an explicit
// kind (vexauto.invoke: "method", "get", "put" or "putref").
#include <pybind11/pybind11.h>

namespace vexpy {

namespace py = pybind11;

void defineLowerLevel(py::module_& m);

} // namespace vexpy
