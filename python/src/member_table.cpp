#include "python/src/member_table.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/base/guid.h"
#include "platform/com/obj/com_ptr.h"

namespace vexpy {

using namespace plat::com;

namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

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
    static std::mutex m;
    static auto* tables = new std::map<GUID, std::unique_ptr<MemberTable>, GuidLess>; // kept to the end
    if (!object) return nullptr;
    ComPtr<ITypeInfo> info;
    if (failed(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) || !info) return nullptr;
    TYPEATTR* attr = nullptr;
    if (failed(info->GetTypeAttr(&attr)) || !attr) return nullptr;
    const GUID guid = attr->guid;
    std::lock_guard g(m);
    auto it = tables->find(guid);
    if (it == tables->end()) it = tables->emplace(guid, readTable(info.get(), *attr)).first;
    info->ReleaseTypeAttr(attr);
    return it->second.get();
}

} // namespace vexpy
