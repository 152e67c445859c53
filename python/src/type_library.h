#pragma once
// The type libraries an object's type information reaches, described as
// Python data for the stub generator (vexauto/_stubgen.py): every interface
// and class of each library, and the libraries its classes' interfaces come
// from. Read through the same member tables late-bound calls use, so a stub
// says what a call does.
#include <pybind11/pybind11.h>

namespace vexpy {

namespace py = pybind11;

void defineTypeLibrary(py::module_& m);

} // namespace vexpy
