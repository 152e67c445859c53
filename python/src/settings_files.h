#pragma once
// Saving and loading an object's settings from Python through the core
// library's persistence service, in the same format C++ saveObjectToFile
// writes and loadObjectFromFile (and vexacq --settings) reads:
// vexauto.save(obj, path) / vexauto.load(obj, path), and without a path
// vexauto.save(obj) gives the bytes that vexauto.load(obj, data) takes.
#include <pybind11/pybind11.h>

namespace vexpy {

namespace py = pybind11;

void defineSettingsFiles(py::module_& m);

} // namespace vexpy
