#include "python/src/member_table.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/base/guid.h"
#include "platform/com/obj/com_ptr.h"

namespace vexpy {

using namespace plat::com;

namespace {

std::unique_ptr<MemberTable> readTable(ITypeInfo* info, const TYPEATTR& attr) {
    auto table = std::make_unique<MemberTable>();
    for (UINT i = 0; i < attr.cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (failed(info->GetFuncDesc(i, &f)) || !f) continue;
        MemberKinds& k = table->members()[f->memid];
        switch (f->invkind) {
        case INVOKE_PROPERTYGET: {
            int required = 0;
            for (int16_t p = 0; p < f->cParams; ++p)
                if (!(f->lprgelemdescParam[p].wParamFlags & (PARAMFLAG_FOPT | PARAMFLAG_FOUT))) ++required;
            if (required == 0) k.plainGetter = true;
            if (f->cParams == 0) break;
            [[fallthrough]]; // an indexed property is also called
        }
        case INVOKE_FUNC:
            if (!k.callable || f->invkind == INVOKE_FUNC) {
                k.callable = true;
                k.paramFlags.clear();
                for (int16_t p = 0; p < f->cParams; ++p) k.paramFlags.push_back(f->lprgelemdescParam[p].wParamFlags);
                k.hasResult = f->elemdescFunc.vt != VT_VOID && f->elemdescFunc.vt != VT_HRESULT;
            }
            break;
        case INVOKE_PROPERTYPUT:
            k.putter = true;
            k.putRef = false;
            break;
        case INVOKE_PROPERTYPUTREF:
            if (!k.putter) k.putRef = true;
            k.putter = true;
            break;
        }
        info->ReleaseFuncDesc(f);
    }
    return table;
}

} // namespace

const MemberTable* memberTableOf(IDispatch* object) {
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
    if (!object) return nullptr;
    ComPtr<ITypeInfo> info;
    if (failed(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) || !info) return nullptr;
    {
        std::lock_guard g(m);
        auto it = tables->find(info.get());
        if (it != tables->end()) return it->second.table.get();
    }
    TYPEATTR* attr = nullptr;
    if (failed(info->GetTypeAttr(&attr)) || !attr) return nullptr;
    std::unique_ptr<MemberTable> table = readTable(info.get(), *attr);
    info->ReleaseTypeAttr(attr);
    std::lock_guard g(m);
    ITypeInfo* key = info.get();
    auto it = tables->try_emplace(key, Entry{std::move(info), std::move(table)}).first;
    return it->second.table.get();
}

} // namespace vexpy
