#include "python/src/events.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/com/client/event_sink.h"
#include "platform/com/iface/classinfo.h"
#include "platform/com/iface/connection.h"
#include "platform/com/iface/typeinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/text/utf.h"
#include "python/src/convert.h"
#include "python/src/errors.h"
#include "python/src/late_object.h"
#include "python/src/lifetime.h"

namespace vexpy {

using namespace plat::com;

namespace {

bool interpreterUsable() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsInitialized() && !Py_IsFinalizing();
#else
    return Py_IsInitialized() && !_Py_IsFinalizing();
#endif
}

// The sink of one connection: answers the outgoing interface and calls the
// Python callback. Counted; the connection point and the connection hold it.
class Sink final : public EventSink {
public:
    Sink(const IID& iid, py::object callback) : EventSink(iid), callback_(std::move(callback)) {}

    void onEvent(DISPID, const DISPPARAMS* params) override {
        if (!enterCallback()) return;
        if (interpreterUsable()) {
            py::gil_scoped_acquire gil;
            // Our own reference: the connection may drop the callback while
            // it runs (it lets the GIL go when it calls into an object).
            py::object callback = callback_;
            if (callback) {
                try {
                    const UINT n = params ? params->cArgs : 0;
                    py::tuple args(n);
                    for (UINT i = 0; i < n; ++i) args[i] = fromVariant(params->rgvarg[n - 1 - i]); // last first
                    callback(*args);
                } catch (py::error_already_set& e) {
                    e.discard_as_unraisable(callback);
                } catch (const std::exception& e) {
                    PyErr_SetString(PyExc_RuntimeError, e.what());
                    PyErr_WriteUnraisable(callback.ptr());
                }
            }
        }
        leaveCallback();
    }

    // Drops the callback (with the GIL) so a cycle through it ends.
    void dropCallback() {
        if (!callback_) return;
        if (interpreterUsable()) {
            py::gil_scoped_acquire gil;
            callback_ = py::object();
        } else {
            callback_.release(); // the interpreter is gone: leave it
        }
    }

private:
    ~Sink() override { dropCallback(); }

    py::object callback_;
};

// The source interface of obj named name: its identifier and full name.
bool findSource(IUnknown* obj, const std::u16string& name, IID* iid, std::u16string* found) {
    ComPtr<IProvideClassInfo> provide;
    if (failed(obj->QueryInterface(IProvideClassInfo::iid, provide.putVoid())) || !provide) return false;
    ComPtr<ITypeInfo> cls;
    if (failed(provide->GetClassInfo(cls.put())) || !cls) return false;
    TYPEATTR* attr = nullptr;
    if (failed(cls->GetTypeAttr(&attr)) || !attr) return false;
    const UINT impls = attr->cImplTypes;
    cls->ReleaseTypeAttr(attr);
    const bool wantsDefault = plat::equalsNoCase(name, u"Change") || plat::equalsNoCase(name, u"Changed");
    for (UINT i = 0; i < impls; ++i) {
        int32_t flags = 0;
        HREFTYPE ref = 0;
        if (failed(cls->GetImplTypeFlags(i, &flags)) || !(flags & IMPLTYPEFLAG_FSOURCE)) continue;
        ComPtr<ITypeInfo> itf;
        if (failed(cls->GetRefTypeOfImplType(i, &ref)) || failed(cls->GetRefTypeInfo(ref, itf.put())) || !itf) continue;
        ComBstr itfName;
        itf->GetDocumentation(MEMBERID_NIL, itfName.put(), nullptr, nullptr, nullptr);
        const std::u16string full(itfName.view());
        const std::u16string lower = plat::asciiLower(full);
        const std::u16string want = plat::asciiLower(name);
        bool match = lower == want || (wantsDefault && (flags & IMPLTYPEFLAG_FDEFAULT));
        for (const char16_t* suffix : {u"event", u"events"}) {
            const std::u16string tail = want + suffix;
            match |= lower.size() > tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
        }
        if (!match) continue;
        TYPEATTR* a = nullptr;
        if (failed(itf->GetTypeAttr(&a)) || !a) continue;
        *iid = a->guid;
        itf->ReleaseTypeAttr(a);
        *found = full;
        return true;
    }
    return false;
}

} // namespace

struct ConnectionState {
    const LateObject* owner = nullptr;
    ComPtr<IConnectionPoint> point;
    Sink* sink = nullptr; // counted
    DWORD cookie = 0;
    std::u16string name;

    // Ends the connection (GIL held on entry; released for the calls).
    void unadvise() {
        ComPtr<IConnectionPoint> p = std::move(point);
        Sink* s = std::exchange(sink, nullptr);
        if (!p && !s) return;
        {
            py::gil_scoped_release unlocked;
            if (p) p->Unadvise(cookie);
            p.reset();
        }
        if (s) {
            s->dropCallback();
            py::gil_scoped_release unlocked;
            s->Release();
        }
    }
};

namespace {

std::mutex g_lock;
std::vector<std::shared_ptr<ConnectionState>>& registry() {
    static auto* v = new std::vector<std::shared_ptr<ConnectionState>>; // to the end
    return *v;
}

// Takes the connections that match out of the registry.
std::vector<std::shared_ptr<ConnectionState>> take(const LateObject* owner, const ConnectionState* one) {
    std::vector<std::shared_ptr<ConnectionState>> out;
    std::lock_guard g(g_lock);
    auto& r = registry();
    for (auto it = r.begin(); it != r.end();) {
        const bool hit = one ? it->get() == one : (owner == nullptr || (*it)->owner == owner);
        if (hit) {
            out.push_back(std::move(*it));
            it = r.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

} // namespace

void Connection::unadvise() {
    for (auto& s : take(nullptr, state_.get())) s->unadvise();
    state_->unadvise();
}

bool Connection::advised() const { return static_cast<bool>(state_->point); }
std::string Connection::interfaceName() const { return narrow(state_->name); }
uint32_t Connection::cookie() const { return state_->cookie; }

Connection advise(LateObject& object, const std::string& name, py::object callback) {
    const std::u16string wname = wide(name);
    if (!object.unknown()) raiseCode(u"Advise", E_POINTER);
    if (!PyCallable_Check(callback.ptr())) throw py::type_error("the callback must be callable");
    IID iid{};
    auto state = std::make_shared<ConnectionState>();
    if (!findSource(object.unknown(), wname, &iid, &state->name))
        raiseCode(u"Advise", static_cast<HRESULT>(0x80040200)); // CONNECT_E_NOCONNECTION
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = object.unknown()->QueryInterface(IConnectionPointContainer::iid, container.putVoid());
    if (failed(hr)) raiseCode(u"FindConnectionPoint", hr);
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(iid, point.put());
    if (failed(hr)) raiseCode(u"FindConnectionPoint", hr);
    Sink* sink = new Sink(iid, std::move(callback));
    sink->AddRef(); // the connection's reference
    DWORD cookie = 0;
    {
        py::gil_scoped_release unlocked;
        hr = point->Advise(sink, &cookie);
    }
    if (failed(hr)) {
        sink->dropCallback();
        sink->Release();
        raiseCode(u"Advise", hr);
    }
    state->owner = &object;
    state->point = std::move(point);
    state->sink = sink;
    state->cookie = cookie;
    {
        std::lock_guard g(g_lock);
        registry().push_back(state);
    }
    return Connection(std::move(state));
}

void unadviseOwnedBy(const LateObject* owner) {
    if (!owner) return;
    for (auto& s : take(owner, nullptr)) s->unadvise();
}

void unadviseAll() {
    for (auto& s : take(nullptr, nullptr)) s->unadvise();
}

size_t liveConnectionCount() {
    std::lock_guard g(g_lock);
    return registry().size();
}

void defineEvents(py::module_& m) {
    py::class_<Connection>(m, "Connection", "A callback advised on an object's events.")
        .def("unadvise", &Connection::unadvise, "Ends the connection (no more calls after it returns... "
                                                 "except one already running).")
        .def_property_readonly("advised", &Connection::advised)
        .def_property_readonly("interface", &Connection::interfaceName)
        .def_property_readonly("cookie", &Connection::cookie)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Connection& c, py::args) {
            c.unadvise();
            return false;
        });
    m.def("advise", [](py::handle obj, const std::string& name, py::object callback) {
        LateObject* o = LateObject::fromPython(obj);
        if (!o) throw py::type_error("advise: not a vexauto object");
        return advise(*o, name, std::move(callback));
    }, py::arg("obj"), py::arg("event"), py::arg("callback"),
       "Calls callback(*args) for each event of the named outgoing interface.");
}

} // namespace vexpy
