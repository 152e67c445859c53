#pragma once
// CVexFrameGrabber2400ds ("Vexora.VexFrameGrabber2400ds"): the one class a
// client creates by name. Its final construction makes one board object per
// 2400d board of the library, in the table's order; the items are fixed
// after that and read without locking. Two collections have their own board
// objects for one board (SameHardware tells them apart).
#include "automation/base/object_list.h"
#include "automation/base/std_impl.h"
#include "automation/server_ids.h"

namespace vexauto {

class CVexFrameGrabber2400ds : public ccComponentBase<CVexFrameGrabber2400ds, &boardCollectionClassDesc>,
                               public ccDelegateDispatch<CVexFrameGrabber2400ds, IVexFrameGrabbers>,
                               public ccDelegateDispatch<CVexFrameGrabber2400ds, IVexFrameGrabberModule>,
                               public ccVexObjectImpl<CVexFrameGrabber2400ds>,
                               public DispatchOnlyImpl<IVexFrameGrabber2400ds_Disp> {
    using Self = CVexFrameGrabber2400ds;

public:
    VEXCOM_INTERFACES(qiEntry<Self, IVexFrameGrabbers>(), qiEntry<Self, IVexFrameGrabberModule>(),
                      qiEntry<Self, IVexObject>(),
                      qiEntry<Self, IDispatch, DispatchOnlyImpl<IVexFrameGrabber2400ds_Disp>>(),
                      qiDispatchOnly<Self, IVexFrameGrabber2400ds_Disp>(),
                      VEXAUTO_COMMON_ENTRIES(Self, &boardCollectionClassDesc))

    IDispatch* dispatchPart() { return static_cast<DispatchOnlyImpl<IVexFrameGrabber2400ds_Disp>*>(this); }

    HRESULT FinalConstruct();

    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Item(int32_t index, IVexFrameGrabber** board) override;
    HRESULT FindItem(IVexFrameGrabber* board, int32_t* index) override;
    HRESULT get_Name(BSTR* name) override;

private:
    ccObjectList<IVexFrameGrabber> items_;
};

} // namespace vexauto
