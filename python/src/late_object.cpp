#include "python/src/late_object.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/com/iface/enum_variant.h"
#include "python/src/convert.h"
#include "python/src/errors.h"
#include "python/src/events.h"
#include "python/src/image_object.h"
#include "python/src/interrupts.h"
#include "vexcore/image.h"

namespace vexpy {

using namespace plat::com;

namespace {

std::mutex g_liveLock;
std::unordered_set<LateObject*>& live() {
    static auto* set = new std::unordered_set<LateObject*>; // outlives every wrapper
    return *set;
}

bool isObjectValue(py::handle value) { return LateObject::fromPython(value) != nullptr; }

// Answers of a trial property read that mean "call me instead".
bool meansCallable(HRESULT hr) {
    return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL;
}

// Python iterator over an IEnumVARIANT.
class EnumIterator {
public:
    explicit EnumIterator(ComPtr<IEnumVARIANT> e) : e_(std::move(e)) {}
    ~EnumIterator() {
        py::gil_scoped_release unlocked;
        e_.reset();
    }
    py::object next() {
        ComVariant v;
        ULONG fetched = 0;
        HRESULT hr;
        {
            py::gil_scoped_release unlocked;
            hr = e_ ? e_->Next(1, v.get(), &fetched) : S_FALSE;
        }
        if (failed(hr)) raiseCode(u"Next", hr);
        if (hr != S_OK || fetched != 1) throw py::stop_iteration();
        return fromVariant(*v.get());
    }

private:
    ComPtr<IEnumVARIANT> e_;
};

} // namespace

LateObject::LateObject(ComPtr<IUnknown> unknown, ComPtr<IDispatch> dispatch)
    : unknown_(std::move(unknown)), dispatch_(std::move(dispatch)) {
    std::lock_guard g(g_liveLock);
    live().insert(this);
}

LateObject::~LateObject() {
    {
        std::lock_guard g(g_liveLock);
        live().erase(this);
    }
    release();
}

void LateObject::release() {
    if (!unknown_ && !dispatch_) return;
    const bool gil = Py_IsInitialized() && PyGILState_Check();
    if (gil) unadviseOwnedBy(this); // callbacks made through this wrapper end first
    ComPtr<IUnknown> u = std::move(unknown_);
    ComPtr<IDispatch> d = std::move(dispatch_);
    // The last reference may tear the object down, which may wait for its
    // event thread, which may be waiting for the GIL.
    if (gil) {
        py::gil_scoped_release unlocked;
        d.reset();
        u.reset();
    }
}

LateObject* LateObject::fromPython(py::handle value) {
    static py::handle type;
    if (!type) type = py::type::of<LateObject>();
    if (!PyObject_TypeCheck(value.ptr(), reinterpret_cast<PyTypeObject*>(type.ptr()))) return nullptr;
    return value.cast<LateObject*>();
}

IDispatch* LateObject::requireDispatch(const std::u16string& name) {
    if (released()) raiseCode(name, E_POINTER);
    if (!dispatch_) raiseCode(name, E_NOINTERFACE);
    return dispatch_.get();
}

DISPID LateObject::idOf(const std::string& name) {
    auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    std::u16string text = wide(name);
    IDispatch* d = requireDispatch(text);
    OLECHAR* names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        hr = d->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    }
    if (failed(hr)) raiseCode(text, hr);
    ids_.emplace(name, id);
    return id;
}

const MemberKinds* LateObject::kindsOf(DISPID id) {
    if (!tableRead_) {
        IDispatch* d = dispatch_.get();
        if (d) {
            py::gil_scoped_release unlocked;
            table_ = memberTableOf(d);
        }
        tableRead_ = true;
    }
    return table_ ? table_->find(id) : nullptr;
}

HRESULT LateObject::invokeRaw(DISPID id, WORD flags, VARIANT* args, size_t count, const DISPID* namedIds,
                              size_t namedCount, ComVariant& result, EXCEPINFO* excep, UINT* argErr) {
    // rgvarg: the named arguments first (in their order), then the
    // positional ones last first. args holds the positional ones, then the
    // named ones.
    const size_t positional = count - namedCount;
    std::vector<VARIANT> rg(count ? count : 1);
    size_t k = 0;
    for (size_t j = 0; j < namedCount; ++j) rg[k++] = args[positional + j];
    for (size_t i = positional; i-- > 0;) rg[k++] = args[i];
    DISPPARAMS params{count ? rg.data() : nullptr, namedCount ? const_cast<DISPID*>(namedIds) : nullptr,
                      static_cast<UINT>(count), static_cast<UINT>(namedCount)};
    IDispatch* d = dispatch_.get();
    SignalCheck check;
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        hr = d->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.get(), excep, argErr);
    }
    if (check.raised()) {
        // A signal handler raised while the call waited: its exception, not
        // the call's result (the wait ended as a timeout would have).
        clearExcepInfo(excep);
        throw py::error_already_set();
    }
    return hr;
}

void LateObject::fail(const std::u16string& name, HRESULT hr, EXCEPINFO* excep, UINT argErr, size_t positional,
                      size_t namedCount) {
    // argErr indexes rgvarg: the named arguments first, then the positional
    // ones last first. The error names the argument by its place in the
    // Python call: the positional ones, then the named ones in their order.
    std::optional<size_t> argument;
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW ||
         hr == DISP_E_PARAMNOTOPTIONAL) &&
        argErr < positional + namedCount)
        argument = argErr < namedCount ? positional + argErr : positional - 1 - (argErr - namedCount);
    DispatchError e = DispatchError::fromInvoke(name, hr, excep, argument);
    clearExcepInfo(excep);
    raiseError(e);
}

py::object LateObject::getAttr(const std::string& name) {
    if (name.size() >= 2 && name[0] == '_' && name[1] == '_') throw py::attribute_error(name);
    const DISPID id = idOf(name);
    const MemberKinds* kinds = kindsOf(id);
    const std::u16string wname = wide(name);
    if (kinds && !kinds->plainGetter)
        return py::cast(BoundMember(py::cast(this, py::return_value_policy::reference), id, wname, kinds));
    requireDispatch(wname);
    ComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    const HRESULT hr = invokeRaw(id, DISPATCH_PROPERTYGET, nullptr, 0, nullptr, 0, result, &excep, &argErr);
    if (succeeded(hr)) return fromVariant(*result.get());
    if (!kinds && meansCallable(hr)) {
        clearExcepInfo(&excep);
        return py::cast(BoundMember(py::cast(this, py::return_value_policy::reference), id, wname, nullptr));
    }
    fail(wname, hr, &excep, argErr, 0, 0);
}

void LateObject::setAttr(const std::string& name, py::handle value) {
    const DISPID id = idOf(name);
    const MemberKinds* kinds = kindsOf(id);
    const std::u16string wname = wide(name);
    requireDispatch(wname);
    ComVariant v;
    toVariant(value, v.get());
    static const DISPID putId = DISPID_PROPERTYPUT;
    WORD flags = (kinds && kinds->putRef) ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    ComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    HRESULT hr = invokeRaw(id, flags, v.get(), 1, &putId, 1, result, &excep, &argErr);
    if (hr == DISP_E_MEMBERNOTFOUND && !kinds && isObjectValue(value)) {
        clearExcepInfo(&excep);
        hr = invokeRaw(id, DISPATCH_PROPERTYPUTREF, v.get(), 1, &putId, 1, result, &excep, &argErr);
    }
    if (failed(hr)) fail(wname, hr, &excep, argErr, 0, 1); // the value is the one (named) argument
}

py::object LateObject::call(DISPID id, const std::u16string& name, const MemberKinds* kinds, py::args args,
                            py::kwargs kwargs) {
    requireDispatch(name);
    const size_t given = args.size();
    std::vector<ComVariant> values; // in values and out slots, in natural order
    std::vector<bool> isSlot;       // passed by reference (returned)
    values.reserve(given + (kinds ? kinds->paramFlags.size() : 0) + kwargs.size());
    size_t next = 0;
    if (kinds) {
        const auto& flags = kinds->paramFlags;
        for (size_t p = 0; p < flags.size(); ++p) {
            const bool in = (flags[p] & PARAMFLAG_FIN) || !(flags[p] & PARAMFLAG_FOUT);
            const bool out = flags[p] & PARAMFLAG_FOUT;
            if (in && next >= given) {
                // Left out: stop unless an out parameter follows.
                bool outLater = false;
                for (size_t q = p + 1; q < flags.size(); ++q) outLater |= (flags[q] & PARAMFLAG_FOUT) != 0;
                if (!outLater && !out) break;
                values.emplace_back();
                if (!out) {
                    values.back().get()->vt = VT_ERROR;
                    values.back().get()->scode = DISP_E_PARAMNOTFOUND;
                }
                isSlot.push_back(out);
                continue;
            }
            values.emplace_back();
            if (in) toVariant(args[next++], values.back().get());
            isSlot.push_back(out);
        }
    }
    for (; next < given; ++next) { // beyond the description: in-only
        values.emplace_back();
        toVariant(args[next], values.back().get());
        isSlot.push_back(false);
    }
    const size_t positional = values.size();

    // Named arguments: their DISPIDs in one lookup with the member's name.
    std::vector<DISPID> namedIds;
    if (!kwargs.empty()) {
        if (kinds && kinds->anyOut()) throw py::type_error(narrow(name) + ": named arguments with out parameters");
        std::vector<std::u16string> texts{name};
        for (auto item : kwargs) texts.push_back(wide(py::str(item.first).cast<std::string>()));
        std::vector<OLECHAR*> ptrs;
        for (auto& t : texts) ptrs.push_back(t.data());
        std::vector<DISPID> ids(texts.size(), DISPID_UNKNOWN);
        HRESULT hr;
        {
            IDispatch* d = dispatch_.get();
            py::gil_scoped_release unlocked;
            hr = d->GetIDsOfNames(GUID_NULL, ptrs.data(), static_cast<UINT>(ptrs.size()), LOCALE_USER_DEFAULT,
                                  ids.data());
        }
        if (failed(hr)) raiseCode(name, hr);
        namedIds.assign(ids.begin() + 1, ids.end());
        for (auto item : kwargs) {
            values.emplace_back();
            toVariant(item.second, values.back().get());
            isSlot.push_back(false);
        }
    }

    // The call sees out slots as references to the stored VARIANTs.
    std::vector<VARIANT> passed(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (isSlot[i]) {
            VariantInit(&passed[i]);
            passed[i].vt = VT_BYREF | VT_VARIANT;
            passed[i].pvarVal = values[i].get();
        } else {
            passed[i] = *values[i].get();
        }
    }
    ComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    const HRESULT hr = invokeRaw(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, passed.data(), passed.size(),
                                 namedIds.data(), namedIds.size(), result, &excep, &argErr);
    if (failed(hr)) fail(name, hr, &excep, argErr, positional, namedIds.size());

    std::vector<py::object> outs;
    for (size_t i = 0; i < positional; ++i)
        if (isSlot[i]) outs.push_back(fromVariant(*values[i].get()));
    const bool returnsResult = kinds ? kinds->hasResult : result.get()->vt != VT_EMPTY;
    if (returnsResult) outs.push_back(fromVariant(*result.get()));
    if (outs.empty()) return py::none();
    if (outs.size() == 1) return outs.front();
    py::tuple t(outs.size());
    for (size_t i = 0; i < outs.size(); ++i) t[i] = outs[i];
    return t;
}

py::ssize_t LateObject::length() {
    py::object n = getAttr("Count");
    return n.cast<py::ssize_t>();
}

py::object LateObject::item(py::ssize_t index) {
    const py::ssize_t n = length();
    if (index < 0) index += n;
    if (index < 0 || index >= n) throw py::index_error("index out of range");
    const DISPID id = idOf("Item");
    return call(id, u"Item", kindsOf(id), py::make_tuple(index), py::kwargs());
}

py::object LateObject::iterate() {
    requireDispatch(u"_NewEnum");
    ComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    const HRESULT hr =
        invokeRaw(DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0, nullptr, 0, result, &excep, &argErr);
    if (failed(hr)) fail(u"_NewEnum", hr, &excep, argErr, 0, 0);
    VARIANT v;
    VariantDerefView(result.get(), &v);
    IUnknown* u = (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) ? v.punkVal : nullptr;
    ComPtr<IEnumVARIANT> e;
    if (!u || failed(u->QueryInterface(IEnumVARIANT::iid, e.putVoid()))) raiseCode(u"_NewEnum", E_NOINTERFACE);
    return py::cast(EnumIterator(std::move(e)));
}

std::string LateObject::repr() {
    if (released()) return "<vexauto.Object (released)>";
    std::string kind = "object";
    ComPtr<ITypeInfo> info;
    if (dispatch_ && succeeded(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) && info) {
        ComBstr n;
        if (succeeded(info->GetDocumentation(MEMBERID_NIL, n.put(), nullptr, nullptr, nullptr))) kind = narrow(n.view());
    }
    return "<vexauto.Object " + kind + ">";
}

py::object BoundMember::operator()(py::args args, py::kwargs kwargs) {
    LateObject* o = owner_.cast<LateObject*>();
    return o->call(id_, name_, kinds_, std::move(args), std::move(kwargs));
}

std::string BoundMember::repr() const { return "<vexauto member " + narrow(name_) + ">"; }

py::object wrapObject(IUnknown* p) {
    ComPtr<IUnknown> unknown(p);
    ComPtr<IDispatch> dispatch;
    p->QueryInterface(IID_IDispatch, dispatch.putVoid());
    ComPtr<vexcore::IVexImage> image;
    if (succeeded(p->QueryInterface(vexcore::IVexImage::iid, image.putVoid())) && image)
        return py::cast(std::make_unique<ImageObject>(std::move(unknown), std::move(dispatch)));
    return py::cast(std::make_unique<LateObject>(std::move(unknown), std::move(dispatch)));
}

size_t liveObjectCount() {
    std::lock_guard g(g_liveLock);
    return live().size();
}

void releaseAllObjects() {
    // Each wrapper is held by a Python reference (taken with the GIL held)
    // while it is released, since releases let other threads run.
    std::vector<py::object> all;
    {
        std::lock_guard g(g_liveLock);
        for (LateObject* o : live()) all.push_back(py::cast(o, py::return_value_policy::reference));
    }
    for (py::object& o : all) o.cast<LateObject*>()->release();
}

void defineLateObject(py::module_& m) {
    py::class_<LateObject>(m, "Object", "An automation object, called by member names.")
        .def("__getattr__", &LateObject::getAttr)
        .def("__setattr__", &LateObject::setAttr)
        .def("__len__", &LateObject::length)
        .def("__getitem__", &LateObject::item)
        .def("__iter__", &LateObject::iterate)
        .def("__repr__", &LateObject::repr)
        .def("on", [](LateObject& o, const std::string& event, py::object callback) {
            return advise(o, event, std::move(callback));
        }, py::arg("event"), py::arg("callback"), "Calls callback(*args) for each event of that name.")
        .def("_release", &LateObject::release, "Drops the object's reference now.")
        .def_property_readonly("_released", &LateObject::released)
        .def("_is_same_object", [](LateObject& a, py::handle b) {
            LateObject* o = LateObject::fromPython(b);
            return o && a.unknown() && o->unknown() && plat::com::isSameObject(a.unknown(), o->unknown());
        });
    py::class_<BoundMember>(m, "Member", "A member of an object, called with its in arguments.")
        .def("__call__", &BoundMember::operator())
        .def("__repr__", &BoundMember::repr);
    py::class_<EnumIterator>(m, "_Enumerator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &EnumIterator::next);
}

} // namespace vexpy
