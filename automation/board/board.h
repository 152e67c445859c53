#pragma once
// CVexFrameGrabber2400d: the automation face of one 2400d board, made only by
// the board collection. It names the board, lists the video formats its link
// cameras accept, compares itself with other boards and (as their objects
// land) creates FIFOs and hands out lines and link cameras. It never owns
// the library board, which lives until the process ends. Its line
// collections hold the process-wide cached line objects of its board
// (automation/lines); its link cameras are new objects on every request.
#include <vector>

#include "automation/base/std_impl.h"
#include "automation/server_ids.h"

class cc2400d;
class ccStdVideoFormat;
class ccVexLinkCamera;

namespace vexauto {

class CVexFrameGrabber2400d : public ccComponentBase<CVexFrameGrabber2400d, &boardClassDesc>,
                              public ccDelegateDispatch<CVexFrameGrabber2400d, IVexLinkChannels>,
                              public ccDelegateDispatch<CVexFrameGrabber2400d, IVexFrameGrabber>,
                              public ccDelegateDispatch<CVexFrameGrabber2400d, IVexDiscreteIO>,
                              public ccVexObjectImpl<CVexFrameGrabber2400d>,
                              public DispatchOnlyImpl<IVexFrameGrabber2400d_Disp> {
    using Self = CVexFrameGrabber2400d;

public:
    VEXCOM_INTERFACES(qiEntry<Self, IVexLinkChannels>(), qiEntry<Self, IVexLinkDevice, IVexLinkChannels>(),
                      qiEntry<Self, IVexFrameGrabber>(), qiEntry<Self, IVexDiscreteIO>(), qiEntry<Self, IVexObject>(),
                      qiEntry<Self, IDispatch, DispatchOnlyImpl<IVexFrameGrabber2400d_Disp>>(),
                      qiDispatchOnly<Self, IVexFrameGrabber2400d_Disp>(),
                      VEXAUTO_COMMON_ENTRIES(Self, &boardClassDesc))

    IDispatch* dispatchPart() { return static_cast<DispatchOnlyImpl<IVexFrameGrabber2400d_Disp>*>(this); }

    // Binds the object to the library board at a position of the 2400d table.
    void bind(cc2400d* board, int32_t position);

    // IVexFrameGrabber
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_SerialNumber(BSTR* serial) override;
    HRESULT get_BoardIndex(int32_t* index) override;
    HRESULT get_AvailableVideoFormats(IVexStringCollection** formats) override;
    HRESULT GetAvailableVideoFormatOptions(int32_t fields, BSTR manufacturer, BSTR model, BSTR resolution,
                                           BSTR driveType, BSTR options, IVexStringCollection** texts) override;
    HRESULT get_NumCameraPorts(BSTR videoFormat, int32_t* count) override;
    HRESULT get_NumBoardCameraPorts(int32_t* count) override;
    HRESULT get_SupportsPixelFormat(int32_t pixelFormat, VARIANT_BOOL* supported) override;
    HRESULT CreateAcqFifo(BSTR videoFormat, int32_t second, int32_t cameraPort, VARIANT_BOOL autoPrepare,
                          IVexAcqFifo** fifo) override;
    HRESULT SameHardware(IVexFrameGrabber* other, VARIANT_BOOL* same) override;
    HRESULT Disconnect(VARIANT_BOOL disconnect) override;
    HRESULT get_UniqueID(BSTR* id) override;
    // IVexDiscreteIO
    HRESULT get_InputLines(IVexInputLines** lines) override;
    HRESULT get_OutputLines(IVexOutputLines** lines) override;
    // IVexLinkDevice, IVexLinkChannels
    HRESULT get_Address(BSTR* address) override;
    HRESULT get_DeviceName(BSTR* name) override;
    HRESULT get_NumVexLinkChannels(int32_t* count) override;
    HRESULT get_VexLinkDevice(int32_t channel, IVexLinkDevice** device) override;
    HRESULT get_VexLinkCameras(VARIANT_BOOL traverseHubs, IVexLinkCameras** cameras) override;

    // The board set-up: once per object, under its lock; a bad IOConfig
    // leaves it undone so that the next call tries again.
    void setUp();
    cc2400d& board() const;
    int32_t position() const { return position_; }

private:
    const std::vector<ccStdVideoFormat*>& formatList();
    // The board set-up, then (on first need) both line collections.
    void makeLineCollections();
    // A new link camera object for a camera of this board.
    ComPtr<IVexLinkCamera> newLinkCamera(ccVexLinkCamera& camera);
    ccStdVideoFormat* findFormat(std::u16string_view name);

    cc2400d* board_ = nullptr;
    int32_t position_ = 0;
    bool setUp_ = false;
    std::vector<ccStdVideoFormat*> formats_;
    ComPtr<IVexInputLines> inputLines_;
    ComPtr<IVexOutputLines> outputLines_;
};

// The board object's own exception map (before the common one).
ccExceptionMap boardExceptionMap();

} // namespace vexauto
