#pragma once
// vexauto.Error: the one exception of the package. It carries the result
// code (unsigned, e.g. 0x8004E612), the member that failed, the error
// object's source, description (the message catalogue's text), help file and
// help context, and for a refused argument its place in the call, counted
// from 1 as the message counts it ("argument 3": argument is 3; the
// positional arguments first, then the named ones in their order).
// UnknownMember is also an AttributeError, so hasattr() and
// getattr(obj, name, default) work on wrapped objects.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "platform/com/client/dispatch_call.h"

namespace vexpy {

namespace py = pybind11;

// Creates the exception classes in module m (once, at import).
void defineErrors(py::module_& m);

// Sets the Python error for a failed call and throws error_already_set.
[[noreturn]] void raiseError(const plat::com::DispatchError& e);
// UnknownMember for a name the object does not offer: code, message, and
// the names it offers (the exception's "names").
[[noreturn]] void raiseUnknownName(std::u16string_view member, plat::com::HRESULT hr, std::u16string_view message,
                                   const std::vector<std::u16string>& offered);
// A failure without exception information (a plain result code).
[[noreturn]] void raiseCode(std::u16string_view member, plat::com::HRESULT hr);

} // namespace vexpy
