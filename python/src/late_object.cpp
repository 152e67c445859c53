/*
 * Wraps an automation object so Python calls it by member names. getAttr resolves a name to a
 * DISPID, cached in ids_, then either reads the property or returns a BoundMember according to the
 * member table; call and put convert the arguments, invokeRaw builds DISPPARAMS and calls Invoke,
 * and fail turns a failed result into vexauto.Error. Every Invoke runs with the GIL let go and a
 * SignalCheck installed, so a signal handler can end a long wait. Each wrapper enters a global
 * live set so releaseAllObjects can drop every object reference at exit, and release ends the
 * wrapper's event connections before the references. wrapObject picks ImageObject for objects that
 * answer to IVexImage.
 */
#include "python/src/late_object.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/com/iface/enum_variant.h"
#include "platform/text/utf.h"
#include "python/src/convert.h"
#include "python/src/errors.h"
#include "python/src/events.h"
#include "python/src/image_object.h"
#include "python/src/interrupts.h"
#include "vexcore/image.h"

namespace vexpy {

using namespace plat::com;

namespace {

// Guards only the live set.
std::mutex g_liveLock;
std::unordered_set<LateObject*>& live() {
    // Never deleted, so the set is usable from any wrapper's destructor at any time.
    static auto* set = new std::unordered_set<LateObject*>; // outlives every wrapper
    return *set;
}

bool isObjectValue(py::handle value) { return LateObject::fromPython(value) != nullptr; }

// Answers of a trial property read that mean "call me instead".
bool meansCallable(HRESULT hr) {
    // When a read of an undescribed member fails with one of these results, the member is treated
    // as a method.
    return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL;
}

// Python iterator over an IEnumVARIANT.
class EnumIterator {
public:
    explicit EnumIterator(ComPtr<IEnumVARIANT> e) : e_(std::move(e)) {}
    // The last reference may call into the object, so it is dropped without the GIL.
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
            // A null enumerator acts as an exhausted one.
            hr = e_ ? e_->Next(1, v.get(), &fetched) : S_FALSE;
        }
        if (failed(hr)) raiseCode(u"Next", hr);
        // S_FALSE or nothing fetched ends the iteration.
        if (hr != S_OK || fetched != 1) throw py::stop_iteration();
        return fromVariant(*v.get());
    }

private:
    ComPtr<IEnumVARIANT> e_;
};

} // namespace

LateObject::LateObject(ComPtr<IUnknown> unknown, ComPtr<IDispatch> dispatch)
    : unknown_(std::move(unknown)), dispatch_(std::move(dispatch)) {
    // The identity comes from asking for IUnknown, so two interface pointers of one object give
    // the same number; it falls back to the held pointer when that fails.
    if (unknown_) {
        ComPtr<IUnknown> canonical;
        if (succeeded(unknown_->QueryInterface(IID_IUnknown, canonical.putVoid())) && canonical)
            identity_ = reinterpret_cast<uintptr_t>(canonical.get());
        else
            identity_ = reinterpret_cast<uintptr_t>(unknown_.get());
    }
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
    // A second call returns here, so the destructor may follow an explicit _release.
    if (!unknown_ && !dispatch_) return;
    // Without the GIL, connections are not ended here, and the references are dropped when u and d
    // leave scope.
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
    // The type is looked up once and kept for the process.
    static py::handle type;
    if (!type) type = py::type::of<LateObject>();
    // A subtype check, so an ImageObject counts as a wrapper.
    if (!PyObject_TypeCheck(value.ptr(), reinterpret_cast<PyTypeObject*>(type.ptr()))) return nullptr;
    return value.cast<LateObject*>();
}

// A released wrapper raises E_POINTER; one without IDispatch raises E_NOINTERFACE.
IDispatch* LateObject::requireDispatch(const std::u16string& name) {
    if (released()) raiseCode(name, E_POINTER);
    if (!dispatch_) raiseCode(name, E_NOINTERFACE);
    return dispatch_.get();
}

std::optional<DISPID> LateObject::findId(const std::string& name) {
    // Found names are cached under the Python name; unknown names are not, so each try asks the
    // object again.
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
    // Only DISP_E_UNKNOWNNAME means no such member; any other failure raises.
    if (hr == DISP_E_UNKNOWNNAME) return std::nullopt;
    if (failed(hr)) raiseCode(text, hr);
    ids_.emplace(name, id);
    return id;
}

DISPID LateObject::idOf(const std::string& name) {
    if (std::optional<DISPID> id = findId(name)) return *id;
    raiseCode(wide(name), DISP_E_UNKNOWNNAME);
}

const MemberTable* LateObject::table() {
    // Read once even when it gives nothing: without IDispatch, or without a table, table() stays
    // null for the wrapper's life.
    if (!tableRead_) {
        IDispatch* d = dispatch_.get();
        if (d) {
            py::gil_scoped_release unlocked;
            table_ = memberTableOf(d);
        }
        tableRead_ = true;
    }
    return table_;
}

const MemberKinds* LateObject::kindsOf(DISPID id) {
    const MemberTable* t = table();
    return t ? t->find(id) : nullptr;
}

HRESULT LateObject::invokeRaw(DISPID id, WORD flags, VARIANT* args, size_t count, const DISPID* namedIds,
                              size_t namedCount, ComVariant& result, EXCEPINFO* excep, UINT* argErr) {
    // rgvarg: the named arguments first (in their order), then the
    // positional ones last first. args holds the positional ones, then the
    // named ones.
    const size_t positional = count - namedCount;
    // At least one element so data() is valid; with no arguments null is passed anyway.
    std::vector<VARIANT> rg(count ? count : 1);
    size_t k = 0;
    // Example: positional a, b and named x give args [a, b, x] and rgvarg [x, b, a].
    for (size_t j = 0; j < namedCount; ++j) rg[k++] = args[positional + j];
    for (size_t i = positional; i-- > 0;) rg[k++] = args[i];
    DISPPARAMS params{count ? rg.data() : nullptr, namedCount ? const_cast<DISPID*>(namedIds) : nullptr,
                      static_cast<UINT>(count), static_cast<UINT>(namedCount)};
    IDispatch* d = dispatch_.get();
    // Installed while the GIL is still held, before the call lets it go.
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
    // Only these four results name an argument, and only when argErr is in range. The place is
    // counted from 0: with 2 positional and 1 named, argErr 0 gives 2 (the named one), 1 gives 1,
    // and 2 gives 0.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW ||
         hr == DISP_E_PARAMNOTOPTIONAL) &&
        argErr < positional + namedCount)
        argument = argErr < namedCount ? positional + argErr : positional - 1 - (argErr - namedCount);
    DispatchError e = DispatchError::fromInvoke(name, hr, excep, argument);
    clearExcepInfo(excep);
    raiseError(e);
}

py::object LateObject::getAttr(const std::string& name) {
    // Dunder names never reach the object, so Python's own probes get AttributeError.
    if (name.size() >= 2 && name[0] == '_' && name[1] == '_') throw py::attribute_error(name);
    std::optional<DISPID> found = findId(name);
    if (!found) {
        // GetName / SetName: the read and the write of a property with
        // arguments, as generated wrappers name them.
        std::string prefix = name.size() > 3 ? name.substr(0, 3) : std::string();
        for (char& c : prefix) c = plat::asciiLower(c);
        // The prefix is compared without case and only for names longer than three letters, so
        // "Get" alone is never split.
        if (prefix == "get" || prefix == "set") {
            const std::string rest = name.substr(3);
            if (std::optional<DISPID> id = findId(rest)) {
                const MemberKinds* kinds = kindsOf(*id);
                const bool get = prefix == "get";
                // Get is accepted for a plain getter or a callable that is not a method, a
                // property with arguments; Set for a member with a putter. An undescribed member
                // is accepted either way.
                if (!kinds || (get ? (kinds->plainGetter || (kinds->callable && !kinds->isMethod)) : kinds->putter))
                    return py::cast(BoundMember(py::cast(this, py::return_value_policy::reference), *id,
                                                wide(rest), kinds,
                                                get ? BoundMember::Mode::Get : BoundMember::Mode::Put));
            }
        }
        raiseCode(wide(name), DISP_E_UNKNOWNNAME);
    }
    const DISPID id = *found;
    const MemberKinds* kinds = kindsOf(id);
    const std::u16string wname = wide(name);
    // A described member without a plain getter, such as a method or a property with arguments, is
    // returned unread as a member to call.
    if (kinds && !kinds->plainGetter)
        return py::cast(BoundMember(py::cast(this, py::return_value_policy::reference), id, wname, kinds));
    requireDispatch(wname);
    ComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    const HRESULT hr = invokeRaw(id, DISPATCH_PROPERTYGET, nullptr, 0, nullptr, 0, result, &excep, &argErr);
    if (succeeded(hr)) return fromVariant(*result.get());
    // Only an undescribed member gets this second chance; a described one that fails raises.
    if (!kinds && meansCallable(hr)) {
        clearExcepInfo(&excep);
        return py::cast(BoundMember(py::cast(this, py::return_value_policy::reference), id, wname, nullptr));
    }
    fail(wname, hr, &excep, argErr, 0, 0);
}

void LateObject::setAttr(const std::string& name, py::handle value) {
    const DISPID id = idOf(name);
    // An unknown name raises UnknownMember rather than setting a Python attribute.
    put(id, wide(name), kindsOf(id), py::make_tuple(value));
}

void LateObject::put(DISPID id, const std::u16string& name, const MemberKinds* kinds, py::args args, WORD flags) {
    requireDispatch(name);
    const size_t n = args.size();
    if (n == 0) throw py::type_error(narrow(name) + ": a property write needs a value");
    // Indices first, the value last (the one named argument).
    std::vector<ComVariant> values(n);
    for (size_t i = 0; i < n; ++i) {
        VARTYPE declared = VT_VARIANT;
        // The last put type is the value's and earlier ones are the indices'; any argument past
        // the known types is sent as a VARIANT. putTypes {I4, I4, R8} with (1, 2, x) gives I4, I4,
        // R8.
        if (kinds && !kinds->putTypes.empty()) {
            if (i + 1 == n) declared = kinds->putTypes.back();
            else if (i + 1 < kinds->putTypes.size()) declared = kinds->putTypes[i];
        }
        toArgument(args[i], declared, values[i].get());
    }
    std::vector<VARIANT> passed(n);
    // Shallow copies: values keeps ownership and frees them after the call.
    for (size_t i = 0; i < n; ++i) passed[i] = *values[i].get();
    static const DISPID putId = DISPID_PROPERTYPUT;
    const bool explicitKind = flags != 0;
    // Unless a kind was asked for, the table's putRef chooses a by-reference put.
    if (!explicitKind) flags = (kinds && kinds->putRef) ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    ComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    HRESULT hr = invokeRaw(id, flags, passed.data(), n, &putId, 1, result, &excep, &argErr);
    py::handle value = args[n - 1];
    // When an undescribed member refuses a plain put, an object or None value is tried again by
    // reference.
    if (hr == DISP_E_MEMBERNOTFOUND && !explicitKind && !kinds && (isObjectValue(value) || value.is_none())) {
        clearExcepInfo(&excep);
        hr = invokeRaw(id, DISPATCH_PROPERTYPUTREF, passed.data(), n, &putId, 1, result, &excep, &argErr);
    }
    if (failed(hr)) fail(name, hr, &excep, argErr, n - 1, 1); // the value is the one named argument
}

py::object LateObject::call(DISPID id, const std::u16string& name, const MemberKinds* kinds, py::args args,
                            py::kwargs kwargs, WORD callFlags) {
    requireDispatch(name);
    const size_t given = args.size();
    std::vector<ComVariant> values; // in values and out slots, in natural order
    std::vector<bool> isSlot;       // passed by reference (returned)
    values.reserve(given + (kinds ? kinds->paramFlags.size() : 0) + kwargs.size());
    size_t next = 0;
    if (kinds) {
        const auto& flags = kinds->paramFlags;
        for (size_t p = 0; p < flags.size(); ++p) {
            // A parameter with neither flag counts as in.
            const bool in = (flags[p] & PARAMFLAG_FIN) || !(flags[p] & PARAMFLAG_FOUT);
            const bool out = flags[p] & PARAMFLAG_FOUT;
            // The Python call gave no argument for this in parameter.
            if (in && next >= given) {
                // Left out: stop unless an out parameter follows.
                bool outLater = false;
                for (size_t q = p + 1; q < flags.size(); ++q) outLater |= (flags[q] & PARAMFLAG_FOUT) != 0;
                // The list stops at the first missing in parameter unless an out parameter is
                // still to come. Flags [in, in, out] with one argument: the second is sent as the
                // missing-argument marker, the third as an empty slot.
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
            // An in-out parameter is both converted from its argument and returned.
            if (in) toArgument(args[next++], kinds->paramTypes[p], values.back().get());
            isSlot.push_back(out);
        }
    }
    for (; next < given; ++next) { // beyond the description: in-only
        values.emplace_back();
        toVariant(args[next], values.back().get());
        isSlot.push_back(false);
    }
    // Counts out slots and markers too, as the object sees them.
    const size_t positional = values.size();

    // Named arguments: their DISPIDs in one lookup with the member's name.
    std::vector<DISPID> namedIds;
    if (!kwargs.empty()) {
        // Named arguments are refused when the member has out parameters.
        if (kinds && kinds->anyOut()) throw py::type_error(narrow(name) + ": named arguments with out parameters");
        // The member's own name goes first, as GetIDsOfNames expects, and its DISPID, ids[0], is
        // skipped below.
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
        size_t k = 1;
        for (auto item : kwargs) {
            // A named parameter's type: by its DISPID, the parameter's place.
            VARTYPE declared = VT_VARIANT;
            // A named parameter's DISPID is taken as its zero-based place in the parameter list.
            const DISPID at = ids[k++];
            if (kinds && at >= 0 && static_cast<size_t>(at) < kinds->paramTypes.size())
                declared = kinds->paramTypes[static_cast<size_t>(at)];
            values.emplace_back();
            toArgument(item.second, declared, values.back().get());
            isSlot.push_back(false);
        }
    }

    // The call sees out slots as references to the stored VARIANTs.
    std::vector<VARIANT> passed(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // An out slot is passed as a reference to the stored VARIANT, so the object writes its
        // value there.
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
    const HRESULT hr = invokeRaw(id, callFlags, passed.data(), passed.size(),
                                 namedIds.data(), namedIds.size(), result, &excep, &argErr);
    if (failed(hr)) fail(name, hr, &excep, argErr, positional, namedIds.size());

    std::vector<py::object> outs;
    // Returned values: the out slots in parameter order, then the result.
    for (size_t i = 0; i < positional; ++i)
        if (isSlot[i]) outs.push_back(fromVariant(*values[i].get()));
    // A plain property read (GetName()) has no callable form: its value.
    const bool returnsResult = kinds && kinds->callable ? kinds->hasResult
                                                       : (kinds && kinds->plainGetter) || result.get()->vt != VT_EMPTY;
    // A described callable decides by hasResult; otherwise a plain getter, or any non-empty
    // result, is returned.
    if (returnsResult) outs.push_back(fromVariant(*result.get()));
    // No value gives None, one value itself, more a tuple.
    if (outs.empty()) return py::none();
    if (outs.size() == 1) return outs.front();
    py::tuple t(outs.size());
    for (size_t i = 0; i < outs.size(); ++i) t[i] = outs[i];
    return t;
}

py::ssize_t LateObject::length() {
    // Count is read like any attribute, so an object without it raises UnknownMember.
    py::object n = getAttr("Count");
    return n.cast<py::ssize_t>();
}

py::object LateObject::item(py::ssize_t index) {
    const py::ssize_t n = length();
    // Negative indices count from the end: -1 with Count 5 reads Item(4).
    if (index < 0) index += n;
    if (index < 0 || index >= n) throw py::index_error("index out of range");
    const DISPID id = idOf("Item");
    return call(id, u"Item", kindsOf(id), py::make_tuple(index), py::kwargs());
}

py::list LateObject::slice(const py::slice& s) {
    size_t start = 0, stop = 0, step = 0, count = 0;
    // A bad slice leaves a Python error pending, which is raised. slice(1, None, 2) on length 5
    // gives start 1, step 2, count 2: items 1 and 3.
    if (!s.compute(static_cast<size_t>(length()), &start, &stop, &step, &count)) throw py::error_already_set();
    py::list out;
    for (size_t i = 0; i < count; ++i) {
        out.append(item(static_cast<py::ssize_t>(start)));
        start += step;
    }
    return out;
}

py::object LateObject::iterate() {
    requireDispatch(u"_NewEnum");
    ComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    // _NewEnum is asked for both as a method and as a property.
    const HRESULT hr =
        invokeRaw(DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0, nullptr, 0, result, &excep, &argErr);
    if (failed(hr)) fail(u"_NewEnum", hr, &excep, argErr, 0, 0);
    VARIANT v;
    VariantDerefView(result.get(), &v);
    // Only an object result is taken; anything else raises E_NOINTERFACE.
    IUnknown* u = (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) ? v.punkVal : nullptr;
    ComPtr<IEnumVARIANT> e;
    if (!u || failed(u->QueryInterface(IEnumVARIANT::iid, e.putVoid()))) raiseCode(u"_NewEnum", E_NOINTERFACE);
    return py::cast(EnumIterator(std::move(e)));
}

std::string LateObject::repr() {
    if (released()) return "<vexauto.Object (released)>";
    std::string kind = "object";
    ComPtr<ITypeInfo> info;
    // The type's name from its documentation; "object" when there is none.
    if (dispatch_ && succeeded(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) && info) {
        ComBstr n;
        if (succeeded(info->GetDocumentation(MEMBERID_NIL, n.put(), nullptr, nullptr, nullptr))) kind = narrow(n.view());
    }
    return "<vexauto.Object " + kind + ">";
}

py::list LateObject::names() {
    py::list out;
    // The object's own members, then its event members, then the wrapper's four methods.
    if (const MemberTable* t = released() ? nullptr : table())
        for (DISPID id : t->order())
            if (const MemberKinds* k = t->find(id)) out.append(py::str(narrow(k->name)));
    std::vector<SourceInterface> sources;
    if (unknown_) {
        py::gil_scoped_release unlocked;
        sources = sourceInterfaces(unknown_.get());
    }
    for (const SourceInterface& s : sources)
        if (s.members)
            for (DISPID id : s.members->order())
                if (const MemberKinds* k = s.members->find(id)) out.append(py::str(narrow(k->name)));
    for (const char* own : {"on", "get", "put", "stream"}) out.append(py::str(own));
    return out;
}

std::string LateObject::doc() {
    if (released()) return "A released automation object.";
    std::u16string text;
    const MemberTable* t = table();
    if (t) {
        // The members in the table's order, one description each.
        text = t->interfaceName + u": an automation object.\n\nMembers:\n";
        for (DISPID id : t->order())
            if (const MemberKinds* k = t->find(id)) text += u"  " + describeMember(*k) + u"\n";
    } else {
        text = u"An automation object without type information.\n";
    }
    std::vector<SourceInterface> sources;
    if (unknown_) {
        py::gil_scoped_release unlocked;
        sources = sourceInterfaces(unknown_.get());
    }
    if (!sources.empty()) text += u"\nEvents (obj.on(name, callback)):\n";
    for (const SourceInterface& s : sources) {
        text += u"  " + s.name + u":\n";
        if (s.members)
            for (DISPID id : s.members->order())
                if (const MemberKinds* k = s.members->find(id)) {
                    std::u16string line = describeMember(*k);
                    // The text up to the first space is replaced by "event", and each continuation
                    // line is indented two more spaces.
                    const size_t space = line.find(u' ');
                    line = space == std::u16string::npos ? line : line.substr(space + 1);
                    for (size_t at = line.find(u'\n'); at != std::u16string::npos; at = line.find(u'\n', at + 1))
                        line.insert(at + 1, u"  ");
                    text += u"    event " + line + u"\n";
                }
    }
    return narrow(text);
}

py::object BoundMember::operator()(py::args args, py::kwargs kwargs) {
    LateObject* o = owner_.cast<LateObject*>();
    switch (mode_) {
    // GetName(i) reads a property with arguments through the property-get flag.
    case Mode::Get: return o->call(id_, name_, kinds_, std::move(args), std::move(kwargs), DISPATCH_PROPERTYGET);
    case Mode::Put:
        if (!kwargs.empty()) throw py::type_error(narrow(name_) + ": a property write takes no named arguments");
        o->put(id_, name_, kinds_, std::move(args));
        return py::none();
    case Mode::Call: break;
    }
    // A plain member is called with call's default flags.
    return o->call(id_, name_, kinds_, std::move(args), std::move(kwargs));
}

// Get and Set modes show the prefixed name, as getAttr received it.
std::string BoundMember::name() const {
    switch (mode_) {
    case Mode::Get: return "Get" + narrow(name_);
    case Mode::Put: return "Set" + narrow(name_);
    case Mode::Call: break;
    }
    return narrow(name_);
}

std::string BoundMember::repr() const { return "<vexauto member " + name() + ">"; }

std::string BoundMember::doc() const {
    if (!kinds_) return name() + ": a member the object does not describe (in arguments only).";
    std::string text = narrow(describeMember(*kinds_));
    if (mode_ == Mode::Get) text = name() + "(indices...): reads the property.\n" + text;
    if (mode_ == Mode::Put) text = name() + "(indices..., value): writes the property.\n" + text;
    return text;
}

// An undescribed member shows *args. A put lists its indices by their names and the value last.
// Others list their in parameters, skip the out-only ones, and give every parameter from the first
// optional one on a default of None.
py::object BoundMember::signature() const {
    py::module_ inspect = py::module_::import("inspect");
    py::object Parameter = inspect.attr("Parameter");
    py::object positional = Parameter.attr("POSITIONAL_OR_KEYWORD");
    py::list params;
    if (!kinds_) {
        params.append(Parameter("args", Parameter.attr("VAR_POSITIONAL")));
        return inspect.attr("Signature")(params);
    }
    if (mode_ == Mode::Put) {
        for (size_t p = 0; p < kinds_->putTypes.size(); ++p) {
            const std::string n = p < kinds_->putNames.size() ? narrow(kinds_->putNames[p]) : "value";
            params.append(Parameter(p + 1 == kinds_->putTypes.size() ? std::string("value") : n, positional));
        }
        return inspect.attr("Signature")(params);
    }
    bool optional = false;
    for (size_t p = 0; p < kinds_->paramFlags.size(); ++p) {
        const WORD f = kinds_->paramFlags[p];
        if ((f & PARAMFLAG_FOUT) && !(f & PARAMFLAG_FIN)) continue; // returned, not passed
        const std::string n = p < kinds_->paramNames.size() ? narrow(kinds_->paramNames[p]) : "arg";
        optional |= (f & PARAMFLAG_FOPT) != 0;
        if (optional)
            params.append(Parameter(n, positional, py::arg("default") = py::none()));
        else
            params.append(Parameter(n, positional));
    }
    return inspect.attr("Signature")(params);
}

py::object wrapObject(IUnknown* p) {
    ComPtr<IUnknown> unknown(p);
    ComPtr<IDispatch> dispatch;
    // The result is not checked: without IDispatch, dispatch stays null and calls raise
    // E_NOINTERFACE.
    p->QueryInterface(IID_IDispatch, dispatch.putVoid());
    ComPtr<vexcore::IVexImage> image;
    // Objects that answer to IVexImage get the image wrapper and its array views.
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
        // The lock is held only while collecting, not during the releases, which may let other
        // threads run.
        for (LateObject* o : live()) all.push_back(py::cast(o, py::return_value_policy::reference));
    }
    for (py::object& o : all) o.cast<LateObject*>()->release();
}

void defineLateObject(py::module_& m) {
    py::class_<LateObject>(m, "Object", "An automation object, called by member names.")
        .def("__getattr__", &LateObject::getAttr)
        .def("__setattr__", &LateObject::setAttr)
        .def("__len__", &LateObject::length)
        .def("__bool__", [](LateObject& o) {
            // A collection is false when empty; any other object is true.
            return o.released() || !o.findId("Count") || o.length() != 0;
        })
        .def("__getitem__", &LateObject::item)
        .def("__getitem__", &LateObject::slice)
        .def("__iter__", &LateObject::iterate)
        .def("__repr__", &LateObject::repr)
        .def("__dir__", &LateObject::names)
        .def_property_readonly("__doc__", &LateObject::doc)
        .def("__eq__", [](LateObject& a, py::handle b) -> py::object {
            LateObject* o = LateObject::fromPython(b);
            if (!o) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            // Equal by object identity, so two wrappers of one object compare equal and hash
            // alike.
            return py::bool_(a.identity() == o->identity());
        })
        .def("__ne__", [](LateObject& a, py::handle b) -> py::object {
            LateObject* o = LateObject::fromPython(b);
            if (!o) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(a.identity() != o->identity());
        })
        .def("__hash__", [](LateObject& a) { return py::hash(py::int_(a.identity())); })
        .def("on", [](LateObject& o, const std::string& event, py::object callback, bool passEvent) {
            return advise(o, event, std::move(callback), passEvent);
        }, py::arg("event"), py::arg("callback"), py::kw_only(), py::arg("pass_event") = false,
           "Calls callback(*args) for each event of the named member (\"Rising\", \"Flush\") or outgoing "
           "interface; pass_event=True adds event=<member name> (and property=<name> for a change).")
        .def("get", [](LateObject& o, const std::string& name, py::args args, py::kwargs kwargs) {
            const DISPID id = o.idOf(name);
            return o.call(id, wide(name), o.kindsOf(id), std::move(args), std::move(kwargs), DISPATCH_PROPERTYGET);
        }, py::arg("name"), "Reads a property with arguments: obj.get(\"VexLinkCameras\", True).")
        .def("put", [](LateObject& o, const std::string& name, py::args args) {
            const DISPID id = o.idOf(name);
            o.put(id, wide(name), o.kindsOf(id), std::move(args));
        }, py::arg("name"), "Writes a property with indices: obj.put(\"LookupTable\", 0, table).")
        .def("_release", &LateObject::release, "Drops the object's reference now.")
        .def_property_readonly("_released", &LateObject::released)
        .def_property_readonly("_pointer", [](LateObject& o) { return reinterpret_cast<uintptr_t>(o.unknown()); },
                               "The object's interface pointer as a number (for tests that call C++ with it).")
        .def("_is_same_object", [](LateObject& a, py::handle b) {
            LateObject* o = LateObject::fromPython(b);
            // False when either side is not a wrapper or has been released.
            return o && a.unknown() && o->unknown() && plat::com::isSameObject(a.unknown(), o->unknown());
        });
    py::class_<BoundMember>(m, "Member", "A member of an object, called with its in arguments.")
        .def("__call__", &BoundMember::operator())
        .def("__repr__", &BoundMember::repr)
        .def_property_readonly("name", &BoundMember::name)
        .def_property_readonly("__doc__", &BoundMember::doc)
        .def_property_readonly("__signature__", &BoundMember::signature);
    py::class_<EnumIterator>(m, "_Enumerator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &EnumIterator::next);
}

} // namespace vexpy
