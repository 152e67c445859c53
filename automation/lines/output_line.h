#pragma once
// ccVexOutputLineQVL: the automation face of one output line of a 2400d
// board, kept in the process-wide line cache (line_cache.h) and shared by
// every board object of that board. Value sets the line or pulses it, as
// PulseMode says; the pulse lasts PulseDuration milliseconds.
#include "automation/lines/io_line_base.h"

namespace vexauto {

class ccVexOutputLineQVL
    : public ccVexIOLineQVL<ccVexOutputLineQVL, &outputLineClassDesc, IVexOutputLine, IVexOutputLine_Disp> {
    using Self = ccVexOutputLineQVL;

public:
    static constexpr double kDefaultPulseMs = 50.0;

    VEXCOM_INTERFACES(qiEntry<Self, IVexOutputLine>(), qiEntry<Self, IVexIOLine, IVexOutputLine>(),
                      qiEntry<Self, IVexObject>(), qiEntry<Self, IConnectionPointContainer>(),
                      qiEntry<Self, IVexChangeEventConfiguration>(),
                      qiEntry<Self, IDispatch, DispatchOnlyImpl<IVexOutputLine_Disp>>(),
                      qiDispatchOnly<Self, IVexOutputLine_Disp>(), qiEntry<Self, IVexLineChangeState>(),
                      VEXAUTO_COMMON_ENTRIES(Self, &outputLineClassDesc))

    // Attaches the library line and the board position (a line the board
    // refuses leaves the object unattached).
    void attach(ccOutputLine line, int32_t boardPosition);
    cc_LineFront& front() { return line_; }
    void enabledChanged() {}

    // IVexOutputLine
    HRESULT put_Value(VARIANT_BOOL high) override;
    HRESULT get_Value(VARIANT_BOOL* high) override;
    HRESULT put_PulseMode(int32_t mode) override;
    HRESULT get_PulseMode(int32_t* mode) override;
    HRESULT get_PulseModeSupported(int32_t mode, VARIANT_BOOL* supported) override;
    HRESULT put_PulseDuration(double ms) override;
    HRESULT get_PulseDuration(double* ms) override;

private:
    ccOutputLine line_;
    int32_t pulseMode_ = 0;
    double pulseMs_ = kDefaultPulseMs;
};

} // namespace vexauto
