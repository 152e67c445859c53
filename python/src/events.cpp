/*
 * Connects Python callbacks to an automation object's outgoing interfaces. advise reads the source
 * interfaces from the object's class type information, resolves the given name to one interface
 * and perhaps one member with findTarget, finds that interface's connection point and advises a
 * counted Sink on it, then records the ConnectionState in a process-wide registry guarded by
 * g_lock. Sink::onEvent converts each event's arguments and calls the callback with the GIL taken;
 * a failure inside it is reported as unraisable. Connection::unadvise, unadviseOwnedBy and
 * unadviseAll each take matching states out of the registry under the lock first, then end them
 * with the lock no longer held.
 */
#include "python/src/events.h"

#include <atomic>
#include <mutex>
#include <optional>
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

// The GIL can be taken only between initialization and the start of finalization; the finalizing
// check is public API from Python 3.13 and private before it.
bool interpreterUsable() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsInitialized() && !Py_IsFinalizing();
#else
    return Py_IsInitialized() && !_Py_IsFinalizing();
#endif
}

// The sink of one connection: answers the outgoing interface and calls the
// Python callback, for one member of it or all. Counted; the connection
// point and the connection hold it.
class Sink final : public EventSink {
public:
    // only holds a DISPID when one member was named. The two tables serve only to name events and
    // properties, either may be null, and the sink never deletes them.
    Sink(const IID& iid, py::object callback, std::optional<DISPID> only, bool passEvent, const MemberTable* events,
         const MemberTable* properties)
        : EventSink(iid), callback_(std::move(callback)), only_(only), passEvent_(passEvent), events_(events),
          properties_(properties) {}

    void onEvent(DISPID id, const DISPPARAMS* params) override {
        // A sink for one member ignores every other DISPID of its interface.
        if (only_ && id != *only_) return;
        // Every path after this line reaches leaveCallback at the end, so the two calls stay
        // paired even when the interpreter is gone or the callback is empty.
        if (!enterCallback()) return;
        if (interpreterUsable()) {
            py::gil_scoped_acquire gil;
            // Our own reference: the connection may drop the callback while
            // it runs (it lets the GIL go when it calls into an object).
            py::object callback = callback_;
            if (callback) {
                try {
                    // Null params gives the callback no arguments.
                    const UINT n = params ? params->cArgs : 0;
                    py::tuple args(n);
                    // DISPPARAMS stores the arguments in reverse: with n = 3, args[0] is rgvarg[2]
                    // and args[2] is rgvarg[0].
                    for (UINT i = 0; i < n; ++i) args[i] = fromVariant(params->rgvarg[n - 1 - i]); // last first
                    if (passEvent_) {
                        py::dict named;
                        named["event"] = eventName(id);
                        // property= is added only for a member named Change (any case) whose first
                        // argument is a Python int; that int is taken as the changed property's
                        // DISPID.
                        if (n >= 1 && py::isinstance<py::int_>(args[0]) && isChange(id))
                            named["property"] = propertyName(args[0].cast<long long>());
                        callback(*args, **named);
                    } else {
                        callback(*args);
                    }
                } catch (py::error_already_set& e) {
                    // The callback's exception is reported against the callback and cleared, so it
                    // never reaches the object that fired the event.
                    e.discard_as_unraisable(callback);
                } catch (const std::exception& e) {
                    // A C++ exception, for example from argument conversion, becomes a
                    // RuntimeError reported the same way.
                    PyErr_SetString(PyExc_RuntimeError, e.what());
                    PyErr_WriteUnraisable(callback.ptr());
                }
            }
        }
        leaveCallback();
    }

    // Drops the callback (with the GIL) so a cycle through it ends.
    void dropCallback() {
        // A second call finds the callback empty and returns, so the destructor may call it again.
        if (!callback_) return;
        if (interpreterUsable()) {
            py::gil_scoped_acquire gil;
            callback_ = py::object();
        } else {
            // Without a usable interpreter the handle is given up without a decrement, so no
            // Python API is touched.
            callback_.release(); // the interpreter is gone: leave it
        }
    }

private:
    // The destructor is private: the sink goes away only through its reference count.
    ~Sink() override { dropCallback(); }

    // Without a table entry or a name, the event is named by its DISPID as an int.
    py::object eventName(DISPID id) const {
        const MemberKinds* k = events_ ? events_->find(id) : nullptr;
        if (k && !k->name.empty()) return py::str(narrow(k->name));
        return py::int_(id);
    }
    bool isChange(DISPID id) const {
        const MemberKinds* k = events_ ? events_->find(id) : nullptr;
        return k && plat::equalsNoCase(k->name, u"Change");
    }
    // The changed property's name (None when the object does not describe it).
    py::object propertyName(long long id) const {
        const MemberKinds* k = properties_ ? properties_->find(static_cast<DISPID>(id)) : nullptr;
        if (k && !k->name.empty()) return py::str(narrow(k->name));
        return py::none();
    }

    py::object callback_;
    std::optional<DISPID> only_;
    bool passEvent_;
    const MemberTable* events_;
    const MemberTable* properties_;
};

// Only a strictly longer name ends with the tail, so "ivexcompleteevent" ends with
// "completeevent", while a name equal to the tail does not count.
bool endsWith(const std::u16string& s, const std::u16string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What a name given to on() names: an interface, and maybe one member.
struct Target {
    // A null source means the name names nothing.
    const SourceInterface* source = nullptr;
    std::optional<DISPID> member;
};

// Three passes in priority order: a member's exact name (case ignored), an interface's name or
// short form, then the start of exactly one member's name. The first hit wins, so an earlier
// interface's member beats a later one of the same name.
Target findTarget(const std::vector<SourceInterface>& sources, const std::u16string& name) {
    // A member's name first: it tells members of one interface apart.
    for (const SourceInterface& s : sources) {
        if (!s.members) continue;
        for (DISPID id : s.members->order()) {
            const MemberKinds* k = s.members->find(id);
            if (k && plat::equalsNoCase(k->name, name)) return Target{&s, id};
        }
    }
    const std::u16string want = plat::asciiLower(name);
    // "change" or "changed" also selects the interface marked default in the class.
    const bool wantsDefault = want == u"change" || want == u"changed";
    for (const SourceInterface& s : sources) {
        const std::u16string lower = plat::asciiLower(s.name);
        bool match = lower == want || (wantsDefault && s.isDefault);
        // Short form: "Complete" matches an interface whose lowercased name ends in
        // "completeevent" or "completeevents".
        for (const char16_t* suffix : {u"event", u"events"}) match |= endsWith(lower, want + suffix);
        if (match) return Target{&s, std::nullopt};
    }
    // The start of one member's name: "Rising" for RisingEdge, "Flush" for
    // Flushed; a start that several members share names none.
    Target found;
    int matches = 0;
    for (const SourceInterface& s : sources) {
        if (!s.members) continue;
        for (DISPID id : s.members->order()) {
            const MemberKinds* k = s.members->find(id);
            // Only names longer than the given one count, so exact names, already taken by the
            // first pass, never add here. "Flush" against Flushed and FlushAll gives two matches
            // and no target.
            if (k && k->name.size() > name.size() && plat::asciiLower(k->name).compare(0, want.size(), want) == 0) {
                found = Target{&s, id};
                ++matches;
            }
        }
    }
    return matches == 1 ? found : Target{};
}

// The names on() takes for an object: event members, then interfaces.
std::vector<std::u16string> offeredNames(const std::vector<SourceInterface>& sources) {
    // Member names first, then interface names, duplicates kept, in the tables' order.
    std::vector<std::u16string> out;
    for (const SourceInterface& s : sources)
        if (s.members)
            for (DISPID id : s.members->order())
                if (const MemberKinds* k = s.members->find(id)) out.push_back(k->name);
    for (const SourceInterface& s : sources) out.push_back(s.name);
    return out;
}

} // namespace

// Goes IProvideClassInfo, then the class's type information, then each implemented type flagged as
// a source. A failure before the loop gives an empty list; an interface that fails is skipped.
std::vector<SourceInterface> sourceInterfaces(IUnknown* obj) {
    std::vector<SourceInterface> out;
    if (!obj) return out;
    ComPtr<IProvideClassInfo> provide;
    if (failed(obj->QueryInterface(IProvideClassInfo::iid, provide.putVoid())) || !provide) return out;
    ComPtr<ITypeInfo> cls;
    if (failed(provide->GetClassInfo(cls.put())) || !cls) return out;
    TYPEATTR* attr = nullptr;
    if (failed(cls->GetTypeAttr(&attr)) || !attr) return out;
    const UINT impls = attr->cImplTypes;
    // Only the count is needed, so the attributes are released at once.
    cls->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < impls; ++i) {
        int32_t flags = 0;
        HREFTYPE ref = 0;
        if (failed(cls->GetImplTypeFlags(i, &flags)) || !(flags & IMPLTYPEFLAG_FSOURCE)) continue;
        ComPtr<ITypeInfo> itf;
        if (failed(cls->GetRefTypeOfImplType(i, &ref)) || failed(cls->GetRefTypeInfo(ref, itf.put())) || !itf) continue;
        SourceInterface s;
        ComBstr itfName;
        // The result is not checked: on failure the name stays empty.
        itf->GetDocumentation(MEMBERID_NIL, itfName.put(), nullptr, nullptr, nullptr);
        s.name = std::u16string(itfName.view());
        s.isDefault = (flags & IMPLTYPEFLAG_FDEFAULT) != 0;
        TYPEATTR* a = nullptr;
        if (failed(itf->GetTypeAttr(&a)) || !a) continue;
        s.iid = a->guid;
        itf->ReleaseTypeAttr(a);
        s.members = memberTableOf(itf.get());
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

} // namespace

// Shared by the registry and each Connection made from it. unadvise empties point and sink, so a
// second call returns at once.
struct ConnectionState {
    const LateObject* owner = nullptr;
    ComPtr<IConnectionPoint> point;
    Sink* sink = nullptr; // counted
    DWORD cookie = 0;
    std::u16string name;                // the interface
    std::optional<DISPID> member;       // the one member heard, if one

    // Ends the connection (GIL held on entry; released for the calls).
    void unadvise() {
        // Moving both out before the GIL is let go makes the state look ended at once, so another
        // thread entering here finds nothing to do.
        ComPtr<IConnectionPoint> p = std::move(point);
        Sink* s = std::exchange(sink, nullptr);
        if (!p && !s) return;
        {
            // The object may be delivering an event on another thread whose sink waits for the
            // GIL, so Unadvise runs without it.
            py::gil_scoped_release unlocked;
            if (p) p->Unadvise(cookie);
            p.reset();
        }
        if (s) {
            // The callback is dropped while the GIL is held, and only then is the connection's
            // reference released without it; if that was the last reference, the destructor finds
            // the callback already empty.
            s->dropCallback();
            py::gil_scoped_release unlocked;
            s->Release();
        }
    }
};

namespace {

// Guards only the registry; states are ended after the lock is let go.
std::mutex g_lock;
std::vector<std::shared_ptr<ConnectionState>>& registry() {
    // Never deleted, so it is still there when exit hooks run.
    static auto* v = new std::vector<std::shared_ptr<ConnectionState>>; // to the end
    return *v;
}

// Takes the connections that match out of the registry.
std::vector<std::shared_ptr<ConnectionState>> take(const LateObject* owner, const ConnectionState* one) {
    std::vector<std::shared_ptr<ConnectionState>> out;
    std::lock_guard g(g_lock);
    auto& r = registry();
    for (auto it = r.begin(); it != r.end();) {
        // With one given, only that state matches; otherwise a null owner matches every state.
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
    // take ends the state if it is still registered; the direct call then finds it empty, or ends
    // it if it had already left the registry.
    for (auto& s : take(nullptr, state_.get())) s->unadvise();
    state_->unadvise();
}

// True until unadvise moves the point out.
bool Connection::advised() const { return static_cast<bool>(state_->point); }
std::string Connection::interfaceName() const { return narrow(state_->name); }
py::object Connection::memberId() const {
    return state_->member ? py::object(py::int_(*state_->member)) : py::object(py::none());
}
uint32_t Connection::cookie() const { return state_->cookie; }

// Order: check the wrapper and callback, read source interfaces, resolve the name, find the
// connection point, create and advise the sink, then register. A failure at any step raises before
// the registry sees the state.
Connection advise(LateObject& object, const std::string& name, py::object callback, bool passEvent) {
    const std::u16string wname = wide(name);
    // A released wrapper has no pointer: E_POINTER.
    if (!object.unknown()) raiseCode(u"Advise", E_POINTER);
    if (!PyCallable_Check(callback.ptr())) throw py::type_error("the callback must be callable");
    auto state = std::make_shared<ConnectionState>();
    std::vector<SourceInterface> sources;
    {
        // Reading type information may call into the object, so the GIL is let go.
        py::gil_scoped_release unlocked;
        sources = sourceInterfaces(object.unknown());
    }
    const Target target = findTarget(sources, wname);
    if (!target.source) {
        std::u16string list;
        // The offered names joined with ", " for the message, or "none" when the object offers
        // none.
        for (const std::u16string& n : offeredNames(sources)) list += (list.empty() ? u"" : u", ") + n;
        raiseUnknownName(wname, CONNECT_E_NOCONNECTION,
                         u"The object has no event or event interface named " + wname +
                             u"; it offers: " + (list.empty() ? u"none" : list) + u".",
                         offeredNames(sources));
    }
    const IID iid = target.source->iid;
    state->name = target.source->name;
    state->member = target.member;
    // The object's own member table names the changed property for property=.
    const MemberTable* properties = object.table();
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = object.unknown()->QueryInterface(IConnectionPointContainer::iid, container.putVoid());
    if (failed(hr)) raiseCode(u"FindConnectionPoint", hr);
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(iid, point.put());
    if (failed(hr)) raiseCode(u"FindConnectionPoint", hr);
    Sink* sink = new Sink(iid, std::move(callback), target.member, passEvent, target.source->members, properties);
    // Given back by ConnectionState::unadvise, or below when Advise fails.
    sink->AddRef(); // the connection's reference
    DWORD cookie = 0;
    {
        py::gil_scoped_release unlocked;
        // Advise may call back into the object and its threads, so it runs without the GIL.
        hr = point->Advise(sink, &cookie);
    }
    if (failed(hr)) {
        // On failure the sink is recorded nowhere: its callback is dropped and the reference taken
        // above released before raising.
        sink->dropCallback();
        sink->Release();
        raiseCode(u"Advise", hr);
    }
    // Filled only after Advise succeeds, so every registered state has a point, a sink and a
    // cookie.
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
    // A null owner would match every connection in take, so it ends none here.
    if (!owner) return;
    for (auto& s : take(owner, nullptr)) s->unadvise();
}

void unadviseAll() {
    for (auto& s : take(nullptr, nullptr)) s->unadvise();
}

// Connections still registered, those not yet ended.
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
        .def_property_readonly("member", &Connection::memberId, "The DISPID of the one member heard, or None.")
        .def_property_readonly("cookie", &Connection::cookie)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Connection& c, py::args) {
            // False lets an exception from the with block go on.
            c.unadvise();
            return false;
        });
    m.def("advise", [](py::handle obj, const std::string& name, py::object callback, bool passEvent) {
        // Only vexauto wrappers, ImageObject included, are accepted.
        LateObject* o = LateObject::fromPython(obj);
        if (!o) throw py::type_error("advise: not a vexauto object");
        return advise(*o, name, std::move(callback), passEvent);
    }, py::arg("obj"), py::arg("event"), py::arg("callback"), py::kw_only(), py::arg("pass_event") = false,
       "Calls callback(*args) for each event of the named member or outgoing interface "
       "(with pass_event=True also event=<member name>, and property=<name> for a change).");
}

} // namespace vexpy
