/*
 * Defines the module's two exception types and raises them from failed calls, with the failure's
 * details set as attributes. defineErrors must run before any raise function, because those build
 * instances from the stored type objects. raiseCode collects the thread's error information into a
 * DispatchError and then goes through raiseError.
 */
#include "python/src/errors.h"

#include "platform/com/error/error_info.h"
#include "platform/com/obj/com_ptr.h"
#include "python/src/convert.h"

namespace vexpy {

using namespace plat::com;

namespace {

PyObject* g_error = nullptr;         // vexauto.Error
PyObject* g_unknownMember = nullptr; // vexauto.UnknownMember

} // namespace

void defineErrors(py::module_& m) {
    g_error = PyErr_NewExceptionWithDoc("vexauto.Error",
                                        "A failed call: code, member, source, description, help_file, "
                                        "help_context.",
                                        PyExc_RuntimeError, nullptr);
    if (!g_error) throw py::error_already_set();
    // UnknownMember derives from both Error and AttributeError, so getattr with a default and
    // except AttributeError treat an unknown member as missing.
    py::tuple bases = py::make_tuple(py::handle(g_error), py::handle(PyExc_AttributeError));
    g_unknownMember = PyErr_NewExceptionWithDoc("vexauto.UnknownMember",
                                                "The object has no member of that name.", bases.ptr(), nullptr);
    if (!g_unknownMember) throw py::error_already_set();
    m.add_object("Error", py::handle(g_error));
    m.add_object("UnknownMember", py::handle(g_unknownMember));
}

void raiseError(const DispatchError& e) {
    // Both codes mean the name did not resolve, so they raise UnknownMember; every other code
    // raises Error.
    const bool unknown = e.code() == DISP_E_UNKNOWNNAME || e.code() == DISP_E_MEMBERNOTFOUND;
    PyObject* type = unknown ? g_unknownMember : g_error;
    py::object error = py::reinterpret_borrow<py::object>(type)(py::str(e.what()));
    // The code is stored unsigned, so failure codes read as positive ints.
    error.attr("code") = py::int_(static_cast<uint32_t>(e.code()));
    error.attr("member") = py::str(narrow(e.member()));
    error.attr("source") = py::str(narrow(e.source()));
    error.attr("description") = py::str(narrow(e.description()));
    error.attr("help_file") = py::str(narrow(e.helpFile()));
    error.attr("help_context") = py::int_(static_cast<uint32_t>(e.helpContext()));
    // Counted from 1, as the message counts ("argument 3" is the third).
    error.attr("argument") = e.argument() ? py::object(py::int_(*e.argument() + 1)) : py::object(py::none());
    // The instance becomes the pending exception, and error_already_set carries it unchanged
    // through pybind11 to the caller.
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

void raiseUnknownName(std::u16string_view member, HRESULT hr, std::u16string_view message,
                      const std::vector<std::u16string>& offered) {
    py::object error = py::reinterpret_borrow<py::object>(g_unknownMember)(py::str(narrow(message)));
    error.attr("code") = py::int_(static_cast<uint32_t>(hr));
    error.attr("member") = py::str(narrow(member));
    // No error object is read here, so the source and help fields are empty and the message also
    // serves as the description. names lists the offered names.
    error.attr("source") = py::str("");
    error.attr("description") = py::str(narrow(message));
    error.attr("help_file") = py::str("");
    error.attr("help_context") = py::int_(0);
    error.attr("argument") = py::none();
    py::list names;
    for (const std::u16string& n : offered) names.append(py::str(narrow(n)));
    error.attr("names") = names;
    PyErr_SetObject(g_unknownMember, error.ptr());
    throw py::error_already_set();
}

void raiseCode(std::u16string_view member, HRESULT hr) {
    // An early-bound call leaves its texts in the thread's error object.
    DispatchError::Details d;
    d.code = hr;
    d.invokeResult = hr;
    d.member = member;
    ComPtr<IErrorInfo> info;
    // When the call left no error object, GetErrorInfo does not return S_OK, and the source,
    // description and help fields stay empty.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        ComBstr source, description, helpFile;
        DWORD context = 0;
        info->GetSource(source.put());
        info->GetDescription(description.put());
        info->GetHelpFile(helpFile.put());
        info->GetHelpContext(&context);
        d.source = source.view();
        d.description = description.view();
        d.helpFile = helpFile.view();
        d.helpContext = context;
    }
    raiseError(DispatchError(std::move(d)));
}

} // namespace vexpy
