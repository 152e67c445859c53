#pragma once
// The acquisition FIFO's interfaces besides its own (acqfifo.h) and its
// settings (settings.h): the setting information every FIFO answers, the
// internal interface through which a companion becomes a managed listener of
// the acquisition events, and the FIFO's outgoing interfaces.
#include "vexcore/acqfifo.h"

namespace vexcore {

// Setting information of the acquisition module (by setting code). A null
// out is accepted and left unwritten.
#define IVEXACQSETTINGINFO_MEMBERS(M)                                                              \
    M(METHOD, IsPresent, dispid::SettingIsPresent,                                                 \
      "True when the FIFO's module lists the setting code.",                                       \
      (int32_t code, VARIANT_BOOL * present), ::plat::com::retvalParam())                          \
    M(METHOD, DefaultValue, dispid::SettingDefaultValue,                                           \
      "Default value of a setting (0 when not listed).", (int32_t code, double* value),            \
      ::plat::com::retvalParam())                                                                  \
    M(METHOD, MinValue, dispid::SettingMinValue,                                                   \
      "Minimum value of a setting (0 when not listed).", (int32_t code, double* value),            \
      ::plat::com::retvalParam())                                                                  \
    M(METHOD, MaxValue, dispid::SettingMaxValue,                                                   \
      "Maximum value of a setting (0 when not listed).", (int32_t code, double* value),            \
      ::plat::com::retvalParam())
VEXCOM_DUAL_INTERFACE(IVexAcqSettingInfo, ::plat::com::IDispatch,
                      "C0DE2440-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Information about the acquisition settings of a FIFO.",
                      IVEXACQSETTINGINFO_MEMBERS)

// The managed listener of each acquisition event point: adding it counts
// as a listener (the FIFO installs the library callback for the first one).
#define IVEXACQFIFOINTERNAL_MEMBERS(M)                                                             \
    M(METHOD, AddDotNetMovePartSink, dispid::AddDotNetMovePartSink,                                \
      "Makes the companion a listener of the move-part events.", ())                               \
    M(METHOD, AddDotNetCompleteSink, dispid::AddDotNetCompleteSink,                                \
      "Makes the companion a listener of the complete events.", ())                                \
    M(METHOD, AddDotNetOverrunSink, dispid::AddDotNetOverrunSink,                                  \
      "Makes the companion a listener of the overrun events.", ())                                 \
    M(METHOD, RemoveDotNetMovePartSink, dispid::RemoveDotNetMovePartSink,                          \
      "Ends the companion's listening to the move-part events.", ())                               \
    M(METHOD, RemoveDotNetCompleteSink, dispid::RemoveDotNetCompleteSink,                          \
      "Ends the companion's listening to the complete events.", ())                                \
    M(METHOD, RemoveDotNetOverrunSink, dispid::RemoveDotNetOverrunSink,                            \
      "Ends the companion's listening to the overrun events.", ())
VEXCOM_DUAL_INTERFACE(IVexAcqFifoInternal, ::plat::com::IDispatch,
                      "C0DE2441-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "The FIFO's managed event listeners.",
                      IVEXACQFIFOINTERNAL_MEMBERS)

// The FIFO's change notification (as IVexChangeEvent) and its flush
// notification, fired by Flush on the flushing thread.
#define IVEXACQFIFOEVENTS_MEMBERS(M)                                                               \
    M(METHOD, Change, dispid::ChangeEvent, "A property of the FIFO changed.",                      \
      (int32_t dispId, VARIANT value, int32_t stateFlags))                                         \
    M(METHOD, Flushed, dispid::FlushEvent,                                                         \
      "The FIFO abandoned every pending and completed acquisition.", ())
VEXCOM_SOURCE_INTERFACE(IVexAcqFifoEvents, "C0DE2442-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Change and flush notifications of an acquisition FIFO.",
                        IVEXACQFIFOEVENTS_MEMBERS)

// The acquisition events, delivered on the FIFO's event thread: the ticket
// (bit 31 cleared for move-part; as the library reports it otherwise) and
// the trigger number.
#define IVEXACQMOVEPARTEVENT_MEMBERS(M)                                                            \
    M(METHOD, MovePart, dispid::AcqEventNotify, "An acquisition reached its move-part point.",     \
      (int32_t ticket, uint32_t triggerNumber))
VEXCOM_SOURCE_INTERFACE(IVexAcqMovePartEvent, "C0DE2443-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Move-part events of an acquisition FIFO.", IVEXACQMOVEPARTEVENT_MEMBERS)

#define IVEXACQCOMPLETEEVENT_MEMBERS(M)                                                            \
    M(METHOD, Complete, dispid::AcqEventNotify, "An acquisition completed.",                       \
      (uint32_t ticket, uint32_t triggerNumber))
VEXCOM_SOURCE_INTERFACE(IVexAcqCompleteEvent, "C0DE2444-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Complete events of an acquisition FIFO.", IVEXACQCOMPLETEEVENT_MEMBERS)

#define IVEXACQOVERRUNEVENT_MEMBERS(M)                                                             \
    M(METHOD, Overrun, dispid::AcqEventNotify, "An acquisition overran.",                          \
      (uint32_t ticket, uint32_t triggerNumber))
VEXCOM_SOURCE_INTERFACE(IVexAcqOverrunEvent, "C0DE2445-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Overrun events of an acquisition FIFO.", IVEXACQOVERRUNEVENT_MEMBERS)

} // namespace vexcore
