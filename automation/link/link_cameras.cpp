/*
 * Forwards each VexLinkCameras member to the object list, which does enumeration, counting,
 * indexed lookup and search; enumeration and lookup pass IVexLinkCameras' identifier.
 */
#include "automation/link/link_cameras.h"

namespace vexauto {

HRESULT CVexLinkCamera2400ds::get__NewEnum(IUnknown** enumerator) {
    return items_.newEnum(IVexLinkCameras::iid, enumerator);
}

HRESULT CVexLinkCamera2400ds::get_Count(int32_t* count) { return items_.count(count); }

HRESULT CVexLinkCamera2400ds::get_Item(int32_t index, IVexLinkCamera** camera) {
    return items_.item(IVexLinkCameras::iid, index, camera);
}

HRESULT CVexLinkCamera2400ds::FindItem(IVexLinkCamera* camera, int32_t* index) { return items_.find(camera, index); }

} // namespace vexauto
