#pragma once
// The interfaces every automation object shares: the common object
// (IVexObject), suspendable change delivery (IVexChangeEventConfiguration),
// the companion link (IVexComInternal), the change notification sinks
// implement (IVexChangeEvent) and the marker that tells objects of this
// family that an object may be called from any thread directly.
#include "platform/com/typelib/interface_macros.h"
#include "vexcore/dispids.h"

namespace vexcore {

using namespace plat::com;

#define IVEXOBJECT_MEMBERS(M)                                                                                   \
    M(METHOD, GetLocalComputerName, dispid::GetLocalComputerName,                                              \
      "Name of the computer on which this object resides.", (BSTR * name), ::plat::com::retvalParam())         \
    M(METHOD, Clone, dispid::Clone, "Create a deep copy of this object.", (IVexObject * *copy),               \
      ::plat::com::retvalParam())                                                                               \
    M(METHOD, CreateObject, dispid::CreateObject, "Create the given object in the same apartment as this object.", \
      (BSTR progIdOrClassId, IUnknown * *object), ::plat::com::retvalParam())                                   \
    M(PROPGET, Tag, dispid::Tag, "Stores any extra data needed for your program.", (VARIANT * tag))            \
    M(PROPPUT, Tag, dispid::Tag, "Stores any extra data needed for your program.", (VARIANT tag))              \
    M(PROPPUTREF, Tag, dispid::Tag, "Stores any extra data needed for your program.", (VARIANT tag))
VEXCOM_DUAL_INTERFACE(IVexObject, ::plat::com::IDispatch, "C0DE2401-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The common members of every automation object.", IVEXOBJECT_MEMBERS)

#define IVEXCHANGEEVENTCONFIGURATION_MEMBERS(M)                                                           \
    M(METHOD, SuspendEventDelivery, dispid::SuspendEventDelivery,                                         \
      "Suspends event delivery by increasing the Suspend Count.", ())                                     \
    M(METHOD, ResumeAndFireEvent, dispid::ResumeAndFireEvent,                                             \
      "Decrements the Suspend Count.  If the count reaches zero, resumes event firing and fires an event " \
      "containing the pending modified state information.",                                               \
      ())                                                                                                 \
    M(PROPGET, EventDeliverySuspended, dispid::EventDeliverySuspended,                                    \
      "Positive if event delivery is suspended, zero if not.", (int32_t * count))
VEXCOM_DUAL_INTERFACE(IVexChangeEventConfiguration, ::plat::com::IDispatch, "C0DE2402-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Suspends and resumes the delivery of change events.", IVEXCHANGEEVENTCONFIGURATION_MEMBERS)

#define IVEXCOMINTERNAL_MEMBERS(M)                                                                        \
    M(METHOD, GetImpl, dispid::GetImpl, "The identifier of this object's companion.", (int32_t * id),     \
      ::plat::com::retvalParam())                                                                         \
    M(METHOD, SetImpl, dispid::SetImpl, "Pairs this object with the companion of that identifier.", (int32_t id))
VEXCOM_CUSTOM_INTERFACE(IVexComInternal, ::plat::com::IUnknown, "C0DE2403-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "The link of an object to its companion object.", IVEXCOMINTERNAL_MEMBERS)

// The change notification: which property changed (-1: several), its new
// value when the change supplies one, and the state flags (1 an ordinary
// change, 2 a change of the sampling settings).
#define IVEXCHANGEEVENT_MEMBERS(M)                                                                             \
    M(METHOD, Change, dispid::ChangeEvent, "A property of the object changed.",                              \
      (int32_t dispId, VARIANT value, int32_t stateFlags))
VEXCOM_SOURCE_INTERFACE(IVexChangeEvent, "C0DE2404-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Change notifications.",
                        IVEXCHANGEEVENT_MEMBERS)

// Markers without members: an object answering either may be held and
// called directly from any thread (every object of this family answers the
// first).
#define VEXCOM_NO_MEMBERS(M)
VEXCOM_CUSTOM_INTERFACE(IVexApartmentNeutral, ::plat::com::IUnknown, "C0DE2405-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Marks an object that any thread may call directly.", VEXCOM_NO_MEMBERS)
VEXCOM_CUSTOM_INTERFACE(IVexApartmentNeutralAlt, ::plat::com::IUnknown, "C0DE2406-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Marks a foreign object that any thread may call directly.", VEXCOM_NO_MEMBERS)

} // namespace vexcore
