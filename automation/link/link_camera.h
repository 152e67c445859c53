#pragma once
// CVexLinkCamera2400d: the automation face of one camera on a link channel
// of a 2400d board, made by the board object (VexLinkDevice, VexLinkCameras)
// and bound to the library's link camera, to that board object (counted)
// and to the board's position. It names itself, lists the video formats the
// camera accepts and creates FIFOs for its own port. The library camera
// belongs to the library board, which lives until the process ends.
//
// An object made through its class object stays unbound: every member that
// needs the camera answers E_UNEXPECTED.
#include "automation/base/std_impl.h"
#include "automation/server_ids.h"

class ccVexLinkCamera;

namespace vexauto {

class CVexLinkCamera2400d : public ccComponentBase<CVexLinkCamera2400d, &linkCameraClassDesc>,
                            public ccDelegateDispatch<CVexLinkCamera2400d, IVexLinkCamera>,
                            public ccVexObjectImpl<CVexLinkCamera2400d>,
                            public DispatchOnlyImpl<IVexLinkCamera2400d_Disp> {
    using Self = CVexLinkCamera2400d;

public:
    VEXCOM_INTERFACES(qiEntry<Self, IVexLinkCamera>(), qiEntry<Self, IVexLinkDevice, IVexLinkCamera>(),
                      qiEntry<Self, IVexObject>(),
                      qiEntry<Self, IDispatch, DispatchOnlyImpl<IVexLinkCamera2400d_Disp>>(),
                      qiDispatchOnly<Self, IVexLinkCamera2400d_Disp>(),
                      VEXAUTO_COMMON_ENTRIES(Self, &linkCameraClassDesc))

    IDispatch* dispatchPart() { return static_cast<DispatchOnlyImpl<IVexLinkCamera2400d_Disp>*>(this); }

    // board: the board object's dispatch interface (what the FIFOs made here
    // report as their FrameGrabber).
    void bind(ccVexLinkCamera* camera, IDispatch* board, int32_t boardPosition);

    // IVexLinkDevice
    HRESULT get_Address(BSTR* address) override;
    HRESULT get_DeviceName(BSTR* name) override;
    // IVexLinkCamera
    HRESULT get_AvailableVideoFormats(IVexStringCollection** formats) override;
    HRESULT CreateAcqFifo(BSTR videoFormat, int32_t second, VARIANT_BOOL autoPrepare, IVexAcqFifo** fifo) override;

    // The CameraPort of a FIFO made here: the address's leading decimal
    // digits (0 when there are none).
    static int32_t portOfAddress(std::u16string_view address);
    // The pixel format a FIFO made here starts with: 12 for a colour code of
    // the library, else 1.
    static int32_t initialPixelFormat(int32_t libraryCode);

private:
    ccVexLinkCamera& camera() const;

    ccVexLinkCamera* camera_ = nullptr;
    ComPtr<IDispatch> board_;
    int32_t position_ = 0;
};

} // namespace vexauto
