#pragma once
// CVexLinkCamera2400ds: the link cameras a board object reached on its
// channel tree, in the order the board added them (VexLinkCameras). The
// items are fixed once the board has filled the collection; they are read
// without further locking. A collection made through its class object is
// empty.
#include "automation/base/object_list.h"
#include "automation/base/std_impl.h"
#include "automation/server_ids.h"

namespace vexauto {

class CVexLinkCamera2400ds : public ccComponentBase<CVexLinkCamera2400ds, &linkCameraCollectionClassDesc>,
                             public ccDelegateDispatch<CVexLinkCamera2400ds, IVexLinkCameras>,
                             public ccVexObjectImpl<CVexLinkCamera2400ds>,
                             public DispatchOnlyImpl<IVexLinkCamera2400ds_Disp> {
    using Self = CVexLinkCamera2400ds;

public:
    VEXCOM_INTERFACES(qiEntry<Self, IVexLinkCameras>(), qiEntry<Self, IVexObject>(),
                      qiEntry<Self, IDispatch, DispatchOnlyImpl<IVexLinkCamera2400ds_Disp>>(),
                      qiDispatchOnly<Self, IVexLinkCamera2400ds_Disp>(),
                      VEXAUTO_COMMON_ENTRIES(Self, &linkCameraCollectionClassDesc))

    IDispatch* dispatchPart() { return static_cast<DispatchOnlyImpl<IVexLinkCamera2400ds_Disp>*>(this); }

    // The board's filling (before the collection is handed out).
    void add(ComPtr<IVexLinkCamera> camera) { items_.add(std::move(camera)); }

    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Item(int32_t index, IVexLinkCamera** camera) override;
    HRESULT FindItem(IVexLinkCamera* camera, int32_t* index) override;

private:
    ccObjectList<IVexLinkCamera> items_;
};

} // namespace vexauto
