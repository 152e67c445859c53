#include "automation/link/link_cameras.h"

#include "platform/com/obj/enumerator.h"

namespace vexauto {

namespace {
constexpr HRESULT kBadIndex = static_cast<HRESULT>(0x8004C180);
}

HRESULT CVexLinkCamera2400ds::get__NewEnum(IUnknown** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    return ccGuard({&IVexLinkCameras::iid, u"get__NewEnum"}, [&] {
        std::vector<ComVariant> items(items_.size());
        std::vector<VARIANT> raw(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) {
            VARIANT& v = *items[i].get();
            ComPtr<IDispatch> d;
            if (succeeded(items_[i].as(d)) && d) {
                v.vt = VT_DISPATCH;
                v.pdispVal = d.detach();
            } else {
                v.vt = VT_UNKNOWN;
                v.punkVal = ComPtr<IUnknown>(items_[i].get()).detach();
            }
            raw[i] = v;
        }
        IEnumVARIANT* e = nullptr;
        const HRESULT hr = createVariantEnum(raw.data(), raw.size(), &e);
        if (failed(hr)) throw ccCOMError(hr);
        *enumerator = e;
        return S_OK;
    });
}

HRESULT CVexLinkCamera2400ds::get_Count(int32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
}

HRESULT CVexLinkCamera2400ds::get_Item(int32_t index, IVexLinkCamera** camera) {
    if (!camera) return E_POINTER;
    *camera = nullptr;
    if (index < 0 || index >= static_cast<int32_t>(items_.size()))
        return reportError({&IVexLinkCameras::iid, u"get_Item"}, kBadIndex);
    return items_[static_cast<size_t>(index)].copyTo(camera);
}

HRESULT CVexLinkCamera2400ds::FindItem(IVexLinkCamera* camera, int32_t* index) {
    if (!index) return E_POINTER;
    *index = -1;
    for (size_t i = 0; i < items_.size(); ++i) {
        if ((!camera && !items_[i]) || (camera && items_[i] && isSameObject(items_[i].get(), camera))) {
            *index = static_cast<int32_t>(i);
            break;
        }
    }
    return S_OK;
}

} // namespace vexauto
