/*
 * Adds save and load. Each resolves the wrapper's IUnknown and opens a file or memory stream. It
 * then hands object and stream to a persistence service created fresh for each call, with the GIL
 * released while the service works. save to a path commits the file stream, while save without a
 * path reads the memory stream back as bytes. load takes bytes-like data or a path.
 */
#include "python/src/settings_files.h"

#include <string>

#include "platform/com/activation/activation.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/runtime/file_stream.h"
#include "platform/com/runtime/memory_stream.h"
#include "python/src/convert.h"
#include "python/src/errors.h"
#include "python/src/late_object.h"
#include "vexcore/archive.h"
#include "vexcore/persistence.h"

namespace vexpy {

using namespace plat::com;

namespace {

// A non-wrapper raises TypeError, and a wrapper without an IUnknown raises E_POINTER under the
// entry's name.
plat::com::IUnknown* unknownOf(py::handle value, const char* what) {
    LateObject* o = LateObject::fromPython(value);
    if (!o) throw py::type_error(std::string(what) + ": not a vexauto object");
    if (!o->unknown()) raiseCode(wide(what), E_POINTER);
    return o->unknown();
}

// Saves into stream (GIL released); raises the failure.
void saveInto(IUnknown* object, IStream* stream, const char16_t* what, bool commit) {
    // The service is created, used and released inside the unlocked block, so no Python object is
    // touched there. A failure in creating, saving or committing is raised once the GIL is back.
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        ComPtr<vexcore::IVexPersistenceService> s;
        hr = CoCreateInstance(vexcore::CLSID_VexPersistenceService, nullptr, CLSCTX_INPROC_SERVER,
                              vexcore::IVexPersistenceService::iid, s.putVoid());
        if (succeeded(hr)) hr = s->Save(object, stream, vexcore::persistFlags::Load); // Save adds the saving bit
        // Only file streams are committed; a memory stream is read back instead.
        if (succeeded(hr) && commit) hr = stream->Commit(0);
    }
    if (failed(hr)) raiseCode(what, hr);
}

void loadFrom(IUnknown* object, IStream* stream, const char16_t* what) {
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        ComPtr<vexcore::IVexPersistenceService> s;
        hr = CoCreateInstance(vexcore::CLSID_VexPersistenceService, nullptr, CLSCTX_INPROC_SERVER,
                              vexcore::IVexPersistenceService::iid, s.putVoid());
        if (succeeded(hr)) hr = s->Load(object, stream, vexcore::persistFlags::Load);
    }
    if (failed(hr)) raiseCode(what, hr);
}

std::u16string pathOf(py::handle path) {
    // os.fspath accepts str, bytes and PathLike, and bytes paths are turned down here with
    // TypeError, so only text paths reach the stream.
    py::object text = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(text)) throw py::type_error("a path is a str or os.PathLike of str");
    return wide(text.cast<std::string>());
}

py::object save(py::handle value, py::handle path) {
    IUnknown* object = unknownOf(value, "save");
    ComPtr<IStream> stream;
    if (!path.is_none()) {
        const HRESULT hr = createFileStream(pathOf(path), FileStreamMode::Create, stream.put());
        if (failed(hr)) raiseCode(u"save", hr);
        saveInto(object, stream.get(), u"save", true);
        return py::none();
    }
    HRESULT hr = createMemoryStream(stream.put());
    if (failed(hr)) raiseCode(u"save", hr);
    saveInto(object, stream.get(), u"save", false);
    uint64_t size = 0;
    // Seeking to the end gives the written size, and seeking back to the start readies Read.
    // Writing 1200 bytes gives a 1200-byte buffer, trimmed to what Read returns.
    hr = stream->Seek(0, STREAM_SEEK_END, &size);
    if (succeeded(hr)) hr = stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (failed(hr)) raiseCode(u"save", hr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ULONG read = 0;
    hr = stream->Read(bytes.data(), static_cast<ULONG>(size), &read);
    if (failed(hr)) raiseCode(u"save", hr);
    bytes.resize(read);
    return py::bytes(bytes);
}

void load(py::handle value, py::handle source) {
    IUnknown* object = unknownOf(value, "load");
    ComPtr<IStream> stream;
    HRESULT hr;
    // bytes, bytearray and memoryview are copied into bytes and loaded from memory; any other
    // value is taken as a path.
    if (py::isinstance<py::bytes>(source) || PyByteArray_Check(source.ptr()) || PyMemoryView_Check(source.ptr())) {
        const std::string data = py::module_::import("builtins").attr("bytes")(source).cast<std::string>();
        hr = createMemoryStream(data, stream.put());
    } else {
        hr = createFileStream(pathOf(source), FileStreamMode::Read, stream.put());
    }
    if (failed(hr)) raiseCode(u"load", hr);
    loadFrom(object, stream.get(), u"load");
}

} // namespace

void defineSettingsFiles(py::module_& m) {
    m.def("save", &save, py::arg("obj"), py::arg("path") = py::none(),
          "Saves the object's settings (and the objects it refers to) into a settings file, the format C++ "
          "saveObjectToFile writes; without a path, gives them as bytes.");
    m.def("load", &load, py::arg("obj"), py::arg("source"),
          "Loads the object's settings from a settings file (a path) or from bytes that save() gave.");
}

} // namespace vexpy
