/*
 * Reads a type information object into a table of members keyed by DISPID, keeping the order in
 * which each DISPID first appears. For each member it records its access forms, parameter kinds
 * and types, names and doc text. It also caches one table per type information object for the
 * process and renders a member as a one-line signature. readTable folds the several FUNCDESCs
 * sharing a DISPID (get, put, putref, method) into one MemberKinds. memberTableOf builds a table
 * outside its lock and stores it under the lock.
 */
#include "python/src/member_table.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/base/guid.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"

namespace vexpy {

using namespace plat::com;

bool isObjectType(VARTYPE vt) {
    // VT_BYREF is stripped, so a by-reference object parameter (VT_DISPATCH|VT_BYREF) also counts.
    const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
    return base == VT_DISPATCH || base == VT_UNKNOWN;
}

bool MemberKinds::objectParam(size_t p) const { return p < paramTypes.size() && isObjectType(paramTypes[p]); }
// The write's value is the last put parameter, after any indices; an empty putTypes means no
// described write.
bool MemberKinds::objectValue() const { return !putTypes.empty() && isObjectType(putTypes.back()); }

namespace {

void readNames(ITypeInfo* info, const FUNCDESC& f, std::u16string* name, std::vector<std::u16string>* params) {
    // GetNames gives the member name first and then the parameter names, hence cParams + 1 slots.
    // Each returned BSTR is adopted so it is freed. The member name is set only while still empty,
    // keeping the first FUNCDESC's spelling. Missing parameter names are padded with "arg": 3
    // parameters with one returned name give [p0, "arg", "arg"]. On failure the old names stay.
    std::vector<BSTR> names(static_cast<size_t>(f.cParams) + 1, nullptr);
    UINT count = 0;
    if (failed(info->GetNames(f.memid, names.data(), static_cast<UINT>(names.size()), &count))) return;
    params->clear();
    for (UINT i = 0; i < count; ++i) {
        ComBstr held = ComBstr::adopt(names[i]);
        if (i == 0) {
            if (name->empty()) *name = std::u16string(held.view());
        } else {
            params->emplace_back(held.view());
        }
    }
    while (params->size() < static_cast<size_t>(f.cParams)) params->push_back(u"arg");
}

std::unique_ptr<MemberTable> readTable(ITypeInfo* info, const TYPEATTR& attr) {
    auto table = std::make_unique<MemberTable>();
    ComBstr itfName;
    if (succeeded(info->GetDocumentation(MEMBERID_NIL, itfName.put(), nullptr, nullptr, nullptr)))
        table->interfaceName = std::u16string(itfName.view());
    for (UINT i = 0; i < attr.cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        // Functions that cannot be described are skipped. A DISPID gets its doc and its place in
        // order only the first time it appears.
        if (failed(info->GetFuncDesc(i, &f)) || !f) continue;
        auto [slot, fresh] = table->members().try_emplace(f->memid);
        MemberKinds& k = slot->second;
        if (fresh) {
            table->order().push_back(f->memid);
            ComBstr doc;
            if (succeeded(info->GetDocumentation(f->memid, nullptr, doc.put(), nullptr, nullptr)))
                k.doc = std::u16string(doc.view());
        }
        switch (f->invkind) {
        case INVOKE_PROPERTYGET: {
            // required counts parameters that are neither optional nor out. A getter whose
            // parameters are all optional or out still reads as a plain property, e.g. Item with
            // one optional index.
            int required = 0;
            for (int16_t p = 0; p < f->cParams; ++p)
                if (!(f->lprgelemdescParam[p].wParamFlags & (PARAMFLAG_FOPT | PARAMFLAG_FOUT))) ++required;
            if (required == 0) k.plainGetter = true;
            // Only a getter without parameters stops here; one with parameters also takes the
            // callable path below.
            if (f->cParams == 0) {
                k.resultType = f->elemdescFunc.vt;
                readNames(info, *f, &k.name, &k.paramNames);
                break;
            }
            [[fallthrough]]; // an indexed property is also called
        }
        case INVOKE_FUNC:
            // A method's description replaces an indexed getter's, but a later getter never
            // replaces an earlier callable form.
            if (!k.callable || f->invkind == INVOKE_FUNC) {
                k.callable = true;
                k.isMethod = f->invkind == INVOKE_FUNC;
                k.paramFlags.clear();
                k.paramTypes.clear();
                for (int16_t p = 0; p < f->cParams; ++p) {
                    k.paramFlags.push_back(f->lprgelemdescParam[p].wParamFlags);
                    k.paramTypes.push_back(f->lprgelemdescParam[p].vt);
                }
                // A VT_VOID or VT_HRESULT result gives the caller no value.
                k.hasResult = f->elemdescFunc.vt != VT_VOID && f->elemdescFunc.vt != VT_HRESULT;
                k.resultType = f->elemdescFunc.vt;
                readNames(info, *f, &k.name, &k.paramNames);
            }
            break;
        case INVOKE_PROPERTYPUT:
        case INVOKE_PROPERTYPUTREF:
            // A plain put wins over putref. putRef stays true only when the DISPID has putref and
            // no put, whichever of the two is read first.
            if (f->invkind == INVOKE_PROPERTYPUT) {
                k.putter = true;
                k.putRef = false;
            } else {
                if (!k.putter) k.putRef = true;
                k.putter = true;
            }
            // In the same way, put's parameter types and names replace putref's, while a second
            // putref keeps the first one's.
            if (k.putTypes.empty() || f->invkind == INVOKE_PROPERTYPUT) {
                k.putTypes.clear();
                for (int16_t p = 0; p < f->cParams; ++p) k.putTypes.push_back(f->lprgelemdescParam[p].vt);
                readNames(info, *f, &k.name, &k.putNames);
            }
            break;
        }
        info->ReleaseFuncDesc(f);
    }
    return table;
}

// Arrays of any element type read "list"; any type not listed reads "any".
const char16_t* typeName(VARTYPE vt) {
    if (vt & VT_ARRAY) return u"list";
    switch (vt & VT_TYPEMASK) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
    case VT_INT: case VT_UINT: return u"int";
    case VT_R4: case VT_R8: return u"float";
    case VT_BSTR: return u"str";
    case VT_BOOL: return u"bool";
    case VT_DISPATCH: case VT_UNKNOWN: return u"object";
    default: return u"any";
    }
}

} // namespace

std::u16string describeMember(const MemberKinds& k) {
    std::u16string kind;
    // The kind follows a fixed priority: method first, then a readable property (plain or indexed
    // getter), then a write-only one, else "member". A getter plus putter without parameters gives
    // "property Name -> str".
    if (k.isMethod) kind = u"method";
    else if (k.plainGetter || k.callable) kind = k.putter ? u"property" : u"read-only property";
    else if (k.putter) kind = u"write-only property";
    else kind = u"member";
    std::u16string text = kind + u" " + k.name;
    // Only methods and indexed getters show a parameter list; a plain property shows no
    // parentheses.
    const bool callForm = k.callable && (k.isMethod || !k.paramFlags.empty());
    if (callForm) {
        text += u"(";
        bool first = true;
        for (size_t p = 0; p < k.paramFlags.size(); ++p) {
            const WORD f = k.paramFlags[p];
            if ((f & PARAMFLAG_FOUT) && !(f & PARAMFLAG_FIN)) continue; // comes back as a value
            if (!first) text += u", ";
            first = false;
            text += p < k.paramNames.size() ? k.paramNames[p] : u"arg";
            text += u": ";
            text += typeName(k.paramTypes[p]);
            if (f & PARAMFLAG_FOPT) text += u" = ...";
        }
        text += u")";
    }
    // The values a call gives: out parameters, then the result.
    std::vector<std::u16string> outs;
    // Out and in/out parameters are listed by name before the result. Two or more values are
    // parenthesised, e.g. " -> (count: int, str)".
    if (callForm)
        for (size_t p = 0; p < k.paramFlags.size(); ++p)
            if (k.paramFlags[p] & PARAMFLAG_FOUT)
                outs.push_back((p < k.paramNames.size() ? k.paramNames[p] : u"out") + u": " +
                               typeName(k.paramTypes[p]));
    // A plain property's type comes from its getter; a write-only one's comes from its write's
    // value.
    if (k.hasResult || (!callForm && k.plainGetter)) outs.push_back(typeName(k.resultType));
    else if (!callForm && !k.putTypes.empty()) outs.push_back(typeName(k.putTypes.back()));
    std::u16string result;
    for (size_t i = 0; i < outs.size(); ++i) result += (i ? u", " : u"") + outs[i];
    if (outs.size() > 1) result = u"(" + result + u")";
    if (!result.empty()) text += u" -> " + result;
    // The doc text goes on a second, indented line.
    if (!k.doc.empty()) text += u"\n    " + k.doc;
    return text;
}

const MemberTable* memberTableOf(ITypeInfo* raw) {
    // Keyed by the type information object itself, which is kept: objects
    // of one kind share theirs, and an object whose description depends on
    // its state (the FIFO's, per set of setting interfaces) gives one per
    // state, so two such objects never share a wrong table.
    struct Entry {
        ComPtr<ITypeInfo> info;
        std::unique_ptr<MemberTable> table;
    };
    static std::mutex m;
    static auto* tables = new std::map<ITypeInfo*, Entry>; // kept to the end
    // A null pointer gives null and caches nothing.
    if (!raw) return nullptr;
    ComPtr<ITypeInfo> info(raw);
    {
        std::lock_guard g(m);
        auto it = tables->find(info.get());
        if (it != tables->end()) return it->second.table.get();
    }
    TYPEATTR* attr = nullptr;
    // A type information without attributes gives null and is not cached, so a later call tries
    // again.
    if (failed(info->GetTypeAttr(&attr)) || !attr) return nullptr;
    std::unique_ptr<MemberTable> table = readTable(info.get(), *attr);
    info->ReleaseTypeAttr(attr);
    std::lock_guard g(m);
    ITypeInfo* key = info.get();
    auto it = tables->try_emplace(key, Entry{std::move(info), std::move(table)}).first;
    return it->second.table.get();
}

const MemberTable* memberTableOf(IDispatch* object) {
    if (!object) return nullptr;
    ComPtr<ITypeInfo> info;
    // Index 0 is the object's own dispatch description; an object that gives none has no table.
    if (failed(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) || !info) return nullptr;
    return memberTableOf(info.get());
}

} // namespace vexpy
