#pragma once
// CVexAcqFifo2400d: the automation face of one library acquisition FIFO on
// one camera of a 2400d board. It numbers acquisitions itself (tickets from
// 1), keeps completions that arrive before the client asks for them, turns
// completion failures into result codes, and hands each image out as an
// image object of the core library over the module's memory (no copy).
//
// Threading: the acquisition members take no object lock. A client calls
// the members of one FIFO from one thread at a time (or serialises them);
// the library FIFO serialises its own operations. Change and flush
// notifications are delivered on the calling thread; the acquisition
// events (move-part, complete, overrun) on the FIFO's event thread, one at a
// time in the order the library reported them.
//
// Teardown: the library callbacks are removed, the event thread stopped,
// then the library FIFO released; callbacks still running on module threads
// hold only the shared callback context.
//
// Persistence: IVexPersistArchive and IPersistStream (fifo_persist.cpp).
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "acq/fifo/acq_fifo.h"
#include "automation/base/change_events.h"
#include "automation/base/event_thread.h"
#include "automation/base/persist_stream.h"
#include "automation/fifo/acq_events.h"
#include "automation/fifo/fifo_dispatch.h"
#include "automation/fifo/setting_rows.h"
#include "vexcore/coordspace.h"
#include "vexcore/settings.h"
#include "automation/server_ids.h"
#include "std/pelbuf/acq_image.h"

class ccStdVideoFormat;

namespace vexauto {

class CVexAcqFifo2400d : public ccComponentBase<CVexAcqFifo2400d, &fifoClassDesc>,
                         public ccDelegateDispatch<CVexAcqFifo2400d, IVexAcqFifo>,
                         public ccDelegateDispatch<CVexAcqFifo2400d, IVexAcqSettingInfo>,
                         public ccDelegateDispatch<CVexAcqFifo2400d, IVexAcqFifoInternal>,
                         public ccVexObjectImpl<CVexAcqFifo2400d>,
                         public ccChangeEventImpl<CVexAcqFifo2400d>,
                         public ccFifoDispatch<CVexAcqFifo2400d>,
                         public IVexPersistArchive,
                         public ccPersistStreamImpl<CVexAcqFifo2400d, &fifoClassDesc>,
#define VEXFIFO_SETTING_BASE(I, bit) public DispatchImpl<I>,
                         VEXCORE_SETTING_INTERFACES(VEXFIFO_SETTING_BASE)
#undef VEXFIFO_SETTING_BASE
                         private ccEventTarget,
                         private ccAcqListenerHooks {
    using Self = CVexAcqFifo2400d;

public:
    CVexAcqFifo2400d();
    ~CVexAcqFifo2400d();
    // Teardown before destruction (called by the component wrapper while the
    // object is whole).
    void FinalRelease();
#define VEXFIFO_SETTING_QI(I, bit) qiEntryIf<Self, I, &Self::hasSetting<bit>>(),
    VEXCOM_INTERFACES(qiEntry<Self, IVexAcqFifo>(), qiEntry<Self, IVexAcqFifoInternal>(),
                      qiEntry<Self, IVexAcqSettingInfo>(), qiEntry<Self, IVexObject>(),
                      qiEntry<Self, IConnectionPointContainer>(), qiEntry<Self, IVexChangeEventConfiguration>(),
                      qiEntry<Self, IDispatch, ccFifoDispatch<Self>>(),
                      qiDispatchOnly<Self, IVexAcqFifo2400d_Disp>(), qiEntry<Self, IVexPersistArchive>(),
                      qiEntry<Self, IPersistStream>(), qiEntry<Self, IPersist, IPersistStream>(),
                      VEXCORE_SETTING_INTERFACES(VEXFIFO_SETTING_QI) VEXAUTO_COMMON_ENTRIES(Self, &fifoClassDesc))
#undef VEXFIFO_SETTING_QI
    // A setting interface is answered while its bit is in the mask.
    template <uint32_t Bit>
    bool hasSetting() const {
        return (mask_ & Bit) != 0;
    }
    uint32_t interfaceMask() const { return mask_; }
    IDispatch* dispatchPart() { return static_cast<ccFifoDispatch<Self>*>(this); }
    // The change point, then move-part, complete and overrun.
    std::span<IConnectionPoint* const> connectionPoints() { return points_; }

    // Binding: the library FIFO, the board object that made it (counted),
    // the format's name and the board's position; before it, the creator
    // stores port, number of ports, auto-prepare and the pixel format.
    void setCreationValues(int32_t port, int32_t numPorts, bool autoPrepare, int32_t pixelFormat);
    void bind(ccAcqFifoPtrh fifo, IDispatch* board, std::u16string formatName, int32_t boardPosition);
    bool bound() const { return !fifo_.isNull(); }
    // The object behind one of its IVexAcqFifo pointers (in-process only).
    static CVexAcqFifo2400d* fromInterface(IVexAcqFifo* fifo);
    ccAcqFifo& fifo() const;

    // Moves the ticket counters as if `next - 1` acquisitions had been
    // started and completed (tests of the end of the numbering).
    void skipTicketsTo(int64_t next) {
        std::lock_guard g(tickets_);
        nextTicket_ = next;
        lastCompleted_ = next - 1;
    }

    // The initial pixel format for a library pixel code (0xFFFE for -1).
    static int32_t initialPixelFormat(int32_t libraryCode);

    // IVexAcqFifo
    HRESULT get_SelectedSpaceName(BSTR* name) override;
    HRESULT put_SelectedSpaceName(BSTR name) override;
    HRESULT get_CoordinateSpaceTree(IDispatch** tree) override;
    HRESULT putref_CoordinateSpaceTree(IDispatch* tree) override;
    HRESULT get_TimeoutEnabled(VARIANT_BOOL* on) override;
    HRESULT put_TimeoutEnabled(VARIANT_BOOL on) override;
    HRESULT get_PixelFormat(int32_t* format) override;
    HRESULT put_PixelFormat(int32_t format) override;
    HRESULT AcquiredPixelFormat(int32_t* format) override;
    HRESULT get_Timeout(double* ms) override;
    HRESULT put_Timeout(double ms) override;
    HRESULT get_CameraPort(int32_t* port) override;
    HRESULT put_CameraPort(int32_t port) override;
    HRESULT get_FrameGrabber(IDispatch** board) override;
    HRESULT get_VideoFormat(BSTR* name) override;
    HRESULT Acquire(int32_t* triggerNumber, IDispatch** image) override;
    HRESULT StartAcquire(int32_t* ticket) override;
    HRESULT CompleteAcquire(int32_t ticket, int32_t* ticketUsed, int32_t* triggerNumber, IDispatch** image) override;
    HRESULT CompleteAcquireEx(int32_t ticket, int32_t* ticketUsed, int32_t* triggerNumber, int64_t* extra,
                              IDispatch** image) override;
    HRESULT Flush() override;
    HRESULT get_NumCameraPorts(int32_t* count) override;
    HRESULT GetFifoState(int32_t* pending, int32_t* ready, VARIANT_BOOL* busy) override;
    HRESULT get_AutoPrepareEnabled(VARIANT_BOOL* on) override;
    HRESULT put_AutoPrepareEnabled(VARIANT_BOOL on) override;
    HRESULT Prepare() override;
    HRESULT CreateEventSink(BSTR progIdOrClassId, IUnknown** sink) override;
    // IVexAcqSettingInfo
    HRESULT IsPresent(int32_t code, VARIANT_BOOL* present) override;
    HRESULT DefaultValue(int32_t code, double* value) override;
    HRESULT MinValue(int32_t code, double* value) override;
    HRESULT MaxValue(int32_t code, double* value) override;
    // ---- setting interfaces: the rows of the setting table
    VEX_SCALAR_SETTINGS(VEXFIFO_ROW_MEMBERS)
    // ---- setting interfaces: the irregular members (fifo_settings.cpp)
    HRESULT get_Brightness(double* v) override;
    HRESULT put_Brightness(double v) override;
    HRESULT get_Contrast(double* v) override;
    HRESULT put_Contrast(double v) override;
    HRESULT get_BrightnessMultiChannel(int32_t index, double* v) override;
    HRESULT put_BrightnessMultiChannel(int32_t index, double v) override;
    HRESULT get_NumBrightnessChannels(int32_t* count) override;
    HRESULT get_ContrastMultiChannel(int32_t index, double* v) override;
    HRESULT put_ContrastMultiChannel(int32_t index, double v) override;
    HRESULT get_NumContrastChannels(int32_t* count) override;
    HRESULT get_SyncModel(int32_t* model) override;
    HRESULT put_SyncModel(int32_t model) override;
    HRESULT get_AuxLightEnabled(VARIANT_BOOL* on) override;
    HRESULT put_AuxLightEnabled(VARIANT_BOOL on) override;
    HRESULT get_AuxLightPort(int32_t* port) override;
    HRESULT put_AuxLightPort(int32_t port) override;
    HRESULT get_TriggerModel(int32_t* model) override;
    HRESULT put_TriggerModel(int32_t model) override;
    HRESULT get_MinExposure(double* ms) override;
    HRESULT get_NumLookupTables(int32_t* count) override;
    HRESULT get_LookupTable(int32_t index, SAFEARRAY** table) override;
    HRESULT put_LookupTable(int32_t index, SAFEARRAY* table) override;
    HRESULT get_StrobeEnabledSupported(VARIANT_BOOL* supported) override;
    HRESULT GetROIXYWidthHeight(int32_t* x, int32_t* y, int32_t* width, int32_t* height) override;
    HRESULT SetROIXYWidthHeight(int32_t x, int32_t y, int32_t width, int32_t height) override;
    HRESULT get_ROIMode(int32_t* mode) override;
    HRESULT put_ROIMode(int32_t mode) override;
    HRESULT IsROIModeSupported(int32_t mode, VARIANT_BOOL* supported) override;
    HRESULT CreateSlaveAcqFifo(VARIANT_BOOL autoPrepare, IVexAcqFifo** slave) override;
    HRESULT get_Master(IVexAcqFifo** master) override;
    HRESULT get_Slaves(SAFEARRAY** slaves) override;
    HRESULT get_SampleX(int32_t* v) override;
    HRESULT put_SampleX(int32_t v) override;
    HRESULT get_SampleY(int32_t* v) override;
    HRESULT put_SampleY(int32_t v) override;
    HRESULT get_SupportedSampleXValues(SAFEARRAY** values) override;
    HRESULT get_SupportedSampleYValues(SAFEARRAY** values) override;
    HRESULT get_SampleValuesLocked(VARIANT_BOOL* locked) override;
    HRESULT get_CurrentEncoderCount(int32_t* count) override;
    HRESULT get_TriggerFromEncoder(VARIANT_BOOL* on) override;
    HRESULT put_TriggerFromEncoder(VARIANT_BOOL on) override;
    HRESULT get_NumEncoderPorts(int32_t* count) override;
    HRESULT get_EncoderPort(int32_t* port) override;
    HRESULT put_EncoderPort(int32_t port) override;
    HRESULT GetStepsPerLine(int32_t* steps, int32_t* sixteenths) override;
    HRESULT SetStepsPerLine(int32_t steps, int32_t sixteenths) override;
    HRESULT ResetCounter() override;
    HRESULT get_CustomPropsAsString(BSTR* text) override;
    HRESULT put_CustomPropsAsString(BSTR text) override;

    // IVexPersistArchive (fifo_persist.cpp): the FIFO's named values in a
    // fixed order; loading re-creates the library FIFO on the stored board
    // and camera and pushes the stored values (S_OK and unbound when the
    // board, format, port or camera no longer exists).
    HRESULT Persist(IVexArchive* archive, int32_t flags) override;
    HRESULT SuspendChangeDelivery() override { return SuspendEventDelivery(); }
    HRESULT PostLoad(VARIANT_BOOL newObject) override;
    HRESULT get_HasChanged(VARIANT_BOOL* changed) override;
    HRESULT put_HasChanged(VARIANT_BOOL changed) override;

    // IVexAcqFifoInternal: the acquisition points' managed sinks
    HRESULT AddDotNetMovePartSink() override;
    HRESULT AddDotNetCompleteSink() override;
    HRESULT AddDotNetOverrunSink() override;
    HRESULT RemoveDotNetMovePartSink() override;
    HRESULT RemoveDotNetCompleteSink() override;
    HRESULT RemoveDotNetOverrunSink() override;

private:
    struct Saved {
        ccAcqImagePtrh image;
        ccAcquireInfo info;
    };
    bool clientStarts() const;
    // Starts the library FIFO with the next ticket (OR mark) and issues it.
    int32_t issueTicket(ccAcqFifo& f, uint32_t mark);
    HRESULT completeAcquire(const char16_t* method, int32_t ticket, int32_t* used, int32_t* trigger, int64_t* extra,
                            IDispatch** image);
    // One completion from the library with the FIFO's timeout.
    ccAcqImagePtrh completeOne(ccAcquireInfo& info);
    // A copy of the stored coordinate space tree for one image (Clone).
    ComPtr<IVexCoordSpaceTree> treeCopy() const;
    HRESULT settingValue(int32_t code, double* value, const char16_t* method, double cc_SettingInfo::*field);
    // Settings: the row pattern, binding, and what the irregular members share.
    template <class T>
    HRESULT rowGet(int32_t id, T* out) const;
    HRESULT rowGetLive(int32_t id, const char16_t* method, int32_t* out);
    HRESULT rowPut(int32_t id, double value);
    // A member of setting interface I: body(bound FIFO) under the
    // interface's error context, the unbound failure first.
    template <class I, class F>
    HRESULT onBound(const char16_t* method, F&& body);
    // A getter of interface I that reads through the bound FIFO.
    template <class I, class V, class F>
    HRESULT boundGet(const char16_t* method, V* out, F&& read) {
        if (!out) return E_POINTER;
        return onBound<I>(method, [&](ccAcqFifo& f) {
            *out = read(f);
            return S_OK;
        });
    }
    // A cached text (E_OUTOFMEMORY when no copy can be made).
    static HRESULT textGet(BSTR* out, const std::u16string& text) {
        if (!out) return E_POINTER;
        *out = allocBstr(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // A switch of the FIFO's own: kept, and its change fired when it changes.
    HRESULT switchPut(bool& field, VARIANT_BOOL on, DISPID id) {
        if ((on != 0) == field) return S_OK;
        field = on != 0;
        fireChangeBool(id, field);
        return S_OK;
    }
    // After the library took a value: prepare (auto-prepare on), keep it in
    // its cache, fire its change.
    void took(int32_t& cache, int32_t v, DISPID id) {
        prepareIfAuto();
        cache = v;
        fireChangeI4(id, v);
    }
    void took(bool& cache, bool v, DISPID id) {
        prepareIfAuto();
        cache = v;
        fireChangeBool(id, v);
    }
    // A getter of a cached value.
    template <class V, class W>
    static HRESULT cachedGet(V* out, const W& value) {
        if (!out) return E_POINTER;
        if constexpr (std::is_same_v<V, VARIANT_BOOL>)
            *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        else
            *out = static_cast<V>(value);
        return S_OK;
    }
    // Binding's reading of the offered members into the caches and the
    // mask: groups in `stored` keep their caches (a load put them there);
    // without `push` nothing is written to the module and the mask is
    // `stored` itself.
    void bindSettings(uint32_t stored = 0, bool push = true);
    // Persistence (fifo_persist.cpp).
    struct PersistKey;
    static const PersistKey* persistKeys(size_t* count);
    HRESULT savePersist(IVexArchive* archive);
    // A failed load leaves every loaded field as it was (LoadedFields).
    HRESULT loadPersist(IVexArchive* archive, int32_t flags);
    HRESULT loadKeys(IVexArchive* archive, int32_t flags);
    struct LoadedFields;
    // Load steps 1 to 13 after the keys were read: false when the FIFO
    // stays unbound. The new binding is made first (stageRebind: nothing of
    // the current one changes, a failure throws), then it replaces the
    // current one (commitRebind), which detaches the FIFO from its old
    // slaves and, unless it is loaded as a slave, from its old master.
    struct Rebinding;
    bool rebindAfterLoad(IVexArchive* archive);
    bool stageRebind(IVexArchive* archive, Rebinding& next);
    void commitRebind(Rebinding& next);
    bool pushStored(ccAcqFifo& lib);
    void prepareIfAuto();
    bool isSlave() const { return slave_; }
    // Guards every slave's link to its master.
    static std::mutex& masterLinksLock();
    void releaseSlaves();
    HRESULT brightnessPut(bool contrast, int32_t channel, double v, bool every);
    void roiChanged();
    void samplePut(bool y, int32_t v);
    HRESULT companionSink(int32_t point, bool add, const char16_t* method);
    // ccEventTarget / ccAcqListenerHooks
    void fireQueued(DISPID id, const VARIANT* args, UINT count, int32_t point) override;
    bool retainForEvent() override {
        // Aggregated: the outer object counts (and guards) its own life.
        if (isAggregated()) {
            controllingUnknown()->AddRef();
            return true;
        }
        return tryInternalAddRef();
    }
    IUnknown* eventTargetUnknown() override { return controllingUnknown(); }
    void listenersChanged(int32_t point, bool any) override;
    HRESULT ensureEventThread() override { return events_.ensureStarted(); }
    void installCallback(int32_t point, bool on);
    void installCallbackOn(ccAcqFifo& fifo, int32_t point, bool on);
    ccFGConnectionPoint& acqPoint(int32_t point) { return point == 0 ? movePart_ : point == 1 ? complete_ : overrun_; }
    // Acquire's wait for the queued record of a point.
    enum class Wait { signalled, timedOut, failed };
    Wait waitRecord(int32_t point, bool alsoComplete, int32_t* which, uint32_t timeoutMs);

    ccAcqFifoPtrh fifo_;
    ComPtr<IDispatch> board_;
    std::u16string format_;
    std::u16string spaceName_ = u"@";
    ComBstr spaceBstr_{u"@"}; // handed to every image: made once per change
    ComPtr<IDispatch> tree_;
    int32_t port_ = 0;
    int32_t numPorts_ = 0;
    int32_t pixelFormat_ = 0xFFFE;
    int32_t boardPosition_ = 0;
    bool timeoutEnabled_ = true;
    double timeoutMs_ = 10000.0;
    bool autoPrepare_ = true;
    // Wider than a ticket: the counter may pass the last ticket 0x7FFFFFFF.
    int64_t nextTicket_ = 1;
    int64_t lastCompleted_ = 0;
    std::map<int32_t, Saved> saved_;

    // Settings: the interface mask, the rows' cache, the irregular caches.
    uint32_t mask_ = 0;
    double rowCache_[row::count] = {};
    std::vector<double> brightness_, contrast_; // per channel
    int32_t syncModel_ = 0;
    bool auxLightEnabled_ = false;
    int32_t auxLightPort_ = 0;
    int32_t triggerModel_ = 0;
    int32_t numLookupTables_ = 0;
    std::vector<uint8_t> lookupTables_[3]; // empty: none set (the identity)
    const SAFEARRAY* lookupSources_[3] = {};
    int32_t roi_[4] = {};
    int32_t roiMode_ = 0;
    int32_t sampleX_ = 1, sampleY_ = 1;
    bool triggerFromEncoder_ = false;
    int32_t encoderPort_ = 0;
    int32_t steps_ = 1, sixteenths_ = 0;
    std::u16string customProps_;
    // Kept for the stored form only.
    double uGain_ = -1.0, vGain_ = -1.0;
    int32_t hardwareImagePool_ = 0;
    bool useCustomPoolSize_ = false;
    bool slave_ = false;
    CVexAcqFifo2400d* master_ = nullptr;   // weak: cleared by the master when it goes
    std::vector<ComPtr<IVexAcqFifo>> slaves_; // counted, in creation order
    // Guards the ticket counters and the saved completions for the short
    // moments they change: an event-driven client completes on the event
    // thread while another thread starts. Never held across a library wait.
    std::mutex tickets_;

    ccEventThread events_;
    std::shared_ptr<ccAcqCallbackContext> callbacks_;
    ccFGConnectionPoint movePart_, complete_, overrun_;
    std::array<IConnectionPoint*, 4> points_{};
};

// The FIFO's check of a root space name: 0 when good, else the message
// identifier of the reason (the result is rc::BadSpaceName).
uint32_t spaceNameProblem(std::u16string_view name);

// Makes the image object of the core library for an acquired image in pixel
// format p (1, 2, 5, 12 or 0xFFFE); null (S_OK) when p is 5 and the image is
// not a Bayer mosaic.
ComPtr<IDispatch> makeImageObject(const ccAcqImage& acquired, int32_t p);

} // namespace vexauto
