// The extension module vexauto._vexauto: loading the server, creating
// objects by programmatic or class identifier, and the types of the package.
#include <pybind11/pybind11.h>

#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "python/src/convert.h"
#include "python/src/errors.h"
#include "python/src/events.h"
#include "python/src/image_object.h"
#include "python/src/late_object.h"
#include "python/src/lifetime.h"
#include "python/src/lower_level.h"
#include "python/src/settings_files.h"
#include "python/src/type_library.h"

namespace py = pybind11;
using namespace plat::com;

namespace {

// Registers the server's classes in-process (no registry writes). True when
// registered now, False when they already were.
bool loadServerAt(const std::string& path) {
    const std::u16string wpath = vexpy::wide(path);
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        hr = loadServer(wpath);
    }
    if (failed(hr)) vexpy::raiseCode(u"load_server " + wpath, hr);
    return hr == S_OK;
}

// A new object of the class a programmatic identifier or a "{...}" class
// identifier names.
py::object create(const std::string& name) {
    const std::u16string w = vexpy::wide(name);
    CLSID clsid{};
    HRESULT hr = (!w.empty() && w[0] == u'{') ? CLSIDFromString(w.c_str(), &clsid) : CLSIDFromProgID(w.c_str(), &clsid);
    if (failed(hr)) vexpy::raiseCode(w, hr);
    ComPtr<IUnknown> obj;
    {
        py::gil_scoped_release unlocked;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.putVoid());
    }
    if (failed(hr)) vexpy::raiseCode(w, hr);
    return vexpy::wrapObject(obj.get());
}

} // namespace

PYBIND11_MODULE(_vexauto, m) {
    m.doc() = "Late-bound access to the vexx2400d automation server.";
    vexpy::defineErrors(m);
    vexpy::defineLateObject(m);
    vexpy::defineImage(m);
    vexpy::defineEvents(m);
    vexpy::defineLowerLevel(m);
    vexpy::defineSettingsFiles(m);
    vexpy::defineTypeLibrary(m);
    m.def("load_server", &loadServerAt, py::arg("path"),
          "Loads a server module and registers its classes in this process (no registry writes).");
    m.def("create", &create, py::arg("name"), "A new object by programmatic identifier or \"{class id}\".");
    m.def("_shutdown", &vexpy::shutdown, "The exit hook: unadvise, end views, release objects.");
    m.def("_live", [] {
        return py::dict(py::arg("objects") = vexpy::liveObjectCount(), py::arg("views") = vexpy::liveViewCount(),
                        py::arg("connections") = vexpy::liveConnectionCount());
    }, "Live wrappers, array view holders and connections (for tests).");
}
