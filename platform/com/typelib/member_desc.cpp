// Building member and interface descriptions: parameter names from the
// declared parameter list, parameter options, and the dispatch views of an
// interface (own members, base chain, included interfaces).
#include "platform/com/typelib/member_traits.h"

#include "platform/text/utf.h"

#include <algorithm>
#include <stdexcept>

namespace plat::com {

namespace dispatch_detail {

namespace {

// Only ASCII letters, digits and underscore count.
bool isIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The last identifier of one declared parameter ("const OLECHAR* name" -> "name").
std::string_view lastIdentifier(std::string_view decl) {
    // Skips trailing non-identifier characters such as "*", spaces or "]", then takes the
    // identifier run before them. For example, "double* r " gives "r", and a declaration with no
    // identifier gives an empty name.
    size_t e = decl.size();
    while (e > 0 && !isIdentChar(decl[e - 1])) --e;
    size_t b = e;
    while (b > 0 && isIdentChar(decl[b - 1])) --b;
    return decl.substr(b, e - b);
}

} // namespace

// Uses the text between the first "(" and the last ")" and splits it at every comma. For example,
// "(double f, VARIANT how, double* r)" gives f, how, r. A blank list gives no names.
std::vector<std::u16string> paramNames(std::string_view signature) {
    std::vector<std::u16string> names;
    size_t open = signature.find('(');
    size_t close = signature.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return names;
    std::string_view list = signature.substr(open + 1, close - open - 1);
    if (list.find_first_not_of(" \t") == std::string_view::npos) return names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string_view one = list.substr(start, comma == std::string_view::npos ? list.size() - start : comma - start);
        names.push_back(ascii16(lastIdentifier(one)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return names;
}

} // namespace dispatch_detail

namespace {

[[noreturn]] void badDeclaration(const std::u16string& member, const char* why) {
    std::string text = "member ";
    text.append(utf16ToUtf8(member)).append(": ").append(why);
    throw std::invalid_argument(text);
}

} // namespace

// Throws std::invalid_argument on any inconsistency, so a bad member list fails when its table is
// first built.
MemberDesc makeMemberDesc(std::u16string name, DISPID id, INVOKEKIND kind, std::u16string doc,
                          std::string_view signature, std::vector<ParamDesc> params,
                          std::initializer_list<ParamOption> options, MemberInvoker invoke) {
    MemberDesc m;
    m.name = std::move(name);
    m.id = id;
    m.kind = kind;
    m.doc = std::move(doc);
    m.invoke = invoke;
    std::vector<std::u16string> names = dispatch_detail::paramNames(signature);
    // The names come from the stringified signature, so their count must equal the typed parameter
    // count.
    if (names.size() != params.size()) badDeclaration(m.name, "parameter list does not match the member's type");
    for (size_t i = 0; i < params.size(); ++i) params[i].name = std::move(names[i]);

    bool retvalGiven = false;
    for (const ParamOption& o : options) {
        if (params.empty()) badDeclaration(m.name, "option on a member without parameters");
        // A negative index names the last parameter. For example, with three parameters, index -1
        // becomes 2.
        size_t index = o.index < 0 ? params.size() - 1 : static_cast<size_t>(o.index);
        if (index >= params.size()) badDeclaration(m.name, "option names a parameter that does not exist");
        ParamDesc& p = params[index];
        switch (o.kind) {
        case ParamOption::Optional:
            p.flags |= PARAMFLAG_FOPT;
            // A VT_EMPTY value means no default; dispatchInvoke then passes VT_ERROR /
            // DISP_E_PARAMNOTFOUND, which only a VARIANT parameter can hold.
            if (o.value.vt != VT_EMPTY) {
                p.flags |= PARAMFLAG_FHASDEFAULT;
                p.defaultValue = o.value;
            } else if (p.vt != VT_VARIANT) {
                badDeclaration(m.name, "an optional parameter without a default must be a VARIANT");
            }
            break;
        case ParamOption::Retval:
            // The result must be the last parameter and passed by pointer.
            if (index != params.size() - 1 || !p.isOut()) badDeclaration(m.name, "the result must be the last out parameter");
            p.flags |= PARAMFLAG_FRETVAL;
            retvalGiven = true;
            break;
        case ParamOption::InOut:
            if (!p.isOut()) badDeclaration(m.name, "an in/out parameter must be passed by pointer");
            p.flags |= PARAMFLAG_FIN;
            break;
        }
    }
    // A property get's last out parameter is its value.
    if (kind == INVOKE_PROPERTYGET && !retvalGiven) {
        // With no explicit Retval option, the last parameter of a get must be a pure out
        // parameter; it is then marked as the result.
        if (params.empty() || !params.back().isOut() || params.back().isIn())
            badDeclaration(m.name, "a property get needs its value as the last out parameter");
        params.back().flags |= PARAMFLAG_FRETVAL;
    }
    // A put or putref takes its value as the last parameter, which must not be an out pointer.
    if ((kind == INVOKE_PROPERTYPUT || kind == INVOKE_PROPERTYPUTREF) && (params.empty() || params.back().isOut()))
        badDeclaration(m.name, "a property put needs its value as the last in parameter");
    m.params = std::move(params);
    return m;
}

// Own members get baseSteps 0, each base further up one more step. Included interfaces add their
// finished entries, keeping their steps and the innermost including interface. byId is then
// stable-sorted by DISPID, so entries sharing an id, such as a get and a put, keep declaration
// order. Entries point into members, so those vectors must not change afterwards.
void finishInterfaceDesc(InterfaceDesc& d) {
    for (MemberDesc& m : d.members) m.owner = &d;
    d.dispatchMembers.clear();
    uint8_t steps = 0;
    for (const InterfaceDesc* i = &d; i; i = i->base, ++steps)
        for (const MemberDesc& m : i->members) d.dispatchMembers.push_back(DispatchEntry{&m, steps, nullptr});
    for (const InterfaceDesc* inc : d.includes)
        for (const DispatchEntry& e : inc->dispatchMembers)
            d.dispatchMembers.push_back(DispatchEntry{e.member, e.baseSteps, e.include ? e.include : inc});
    d.byId = d.dispatchMembers;
    std::stable_sort(d.byId.begin(), d.byId.end(),
                     [](const DispatchEntry& a, const DispatchEntry& b) { return a.member->id < b.member->id; });
}

// Returns the first implemented interface flagged as both source and default.
const InterfaceDesc* CoclassDesc::defaultSource() const {
    for (const CoclassImpl& i : impls)
        if ((i.flags & IMPLTYPEFLAG_FSOURCE) && (i.flags & IMPLTYPEFLAG_FDEFAULT)) return &i.itf();
    return nullptr;
}

} // namespace plat::com

namespace plat::com {

const InterfaceDesc& describeInterfaceWith(InterfaceDesc d) {
    // Kept for the life of the process: tables and type information point at it.
    auto* kept = new InterfaceDesc(std::move(d));
    // Finished only after the move, so each member's owner points at the kept copy.
    finishInterfaceDesc(*kept);
    return *kept;
}

// A source interface gets no base or includes here and is marked dispatchable, since sinks receive
// it through IDispatch.
const InterfaceDesc& describeSourceInterface(const IID& iid, std::u16string name, std::u16string doc,
                                             std::initializer_list<MemberDesc> members) {
    InterfaceDesc d;
    d.iid = iid;
    d.name = std::move(name);
    d.doc = std::move(doc);
    d.kind = InterfaceKind::Source;
    d.typeFlags = TYPEFLAG_FDISPATCHABLE;
    d.members.assign(members.begin(), members.end());
    return describeInterfaceWith(std::move(d));
}

} // namespace plat::com
