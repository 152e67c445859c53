/*
 * Declares the automation interfaces of a board's discrete lines as member lists handed to the
 * interface macros. Each *_MEMBERS macro is an X-macro: it takes a macro M and expands it once per
 * member with the member kind, name, dispatch id, help text and parameters, optionally followed by
 * parameter attributes such as the return-value marker. The VEXCOM_*_INTERFACE macro that receives
 * the list builds the declaration, so adding a member means adding one M entry. IVexInputLine and
 * IVexOutputLine derive from IVexIOLine. The internal interface derives from IUnknown alone, and
 * the events interface is a source interface that sinks implement.
 */
#pragma once
// The discrete lines of a board: the members every line has (IVexIOLine),
// an input line with edge events filtered by a debounce time, an output
// line that is set or pulsed, the input line's internal interface and its
// edge events.
#include "vexcore/object.h"

namespace vexcore {

// A property's get and put entries share one name and dispatch id (Enabled here), which lets
// late-bound callers see them as one property. CanBeEnabled and LineNumber have only PROPGET
// entries, so they are read-only. Getters return through a pointer parameter, setters take the
// value itself, and booleans use VARIANT_BOOL rather than bool so that automation callers can pass
// them.
#define IVEXIOLINE_MEMBERS(M)                                                                      \
    M(PROPGET, Enabled, dispid::LineEnabled, "True when the line is enabled.",                     \
      (VARIANT_BOOL * enabled))                                                                    \
    M(PROPPUT, Enabled, dispid::LineEnabled, "True when the line is enabled.",                     \
      (VARIANT_BOOL enabled))                                                                      \
    M(PROPGET, CanBeEnabled, dispid::CanBeEnabled, "True when the line can be enabled.",           \
      (VARIANT_BOOL * possible))                                                                   \
    M(PROPGET, LineNumber, dispid::LineNumber, "Number of the line on its board.",                 \
      (int32_t * number))
// The second argument is the base interface: IDispatch here, and IVexIOLine for the input and
// output lines below, so every line object also answers Enabled, CanBeEnabled and LineNumber. The
// GUID text is this interface's identifier, kept beside its declaration rather than in ids.h.
VEXCOM_DUAL_INTERFACE(IVexIOLine, ::plat::com::IDispatch, "C0DE2478-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A discrete line of a board.", IVEXIOLINE_MEMBERS)

// Trigger mode: 1 reports rising edges, 2 falling edges, 3 both, 0 none.
#define IVEXINPUTLINE_MEMBERS(M)                                                                   \
    M(PROPGET, Value, dispid::LineValue, "Level of the line.", (VARIANT_BOOL * high))              \
    M(PROPPUT, TriggerMode, dispid::TriggerMode,                                                   \
      "Which edges raise events (1 rising, 2 falling, 3 both).", (int32_t mode))                   \
    M(PROPGET, TriggerMode, dispid::TriggerMode,                                                   \
      "Which edges raise events (1 rising, 2 falling, 3 both).", (int32_t * mode))                 \
    M(PROPGET, TriggerModeSupported, dispid::TriggerModeSupported,                                 \
      "True when the line supports the mode.", (int32_t mode, VARIANT_BOOL * supported))           \
    M(PROPPUT, DebounceDuration, dispid::DebounceDuration,                                         \
      "Shortest time between two reported edges, in milliseconds.", (double ms))                   \
    M(PROPGET, DebounceDuration, dispid::DebounceDuration,                                         \
      "Shortest time between two reported edges, in milliseconds.", (double* ms))                  \
    M(METHOD, CreateEventSink, dispid::LineCreateEventSink,                                        \
      "Creates an object on the line's event thread.", (BSTR progIdOrClassId, IUnknown * *sink),   \
      ::plat::com::retvalParam())                                                                  \
    M(METHOD, AddDotNetSink, dispid::LineAddDotNetSink,                                            \
      "Starts the line's event thread for the companion.", ())
VEXCOM_DUAL_INTERFACE(IVexInputLine, IVexIOLine, "C0DE2479-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "An input line of a board.", IVEXINPUTLINE_MEMBERS)

// Pulse mode: 0 Value sets the level; 1 true pulses high, false sets low;
// 2 false pulses low, true sets high.
#define IVEXOUTPUTLINE_MEMBERS(M)                                                                  \
    M(PROPPUT, Value, dispid::LineValue, "Sets or pulses the line (see PulseMode).",               \
      (VARIANT_BOOL high))                                                                         \
    M(PROPGET, Value, dispid::LineValue, "Level of the line.", (VARIANT_BOOL * high))              \
    M(PROPPUT, PulseMode, dispid::PulseMode,                                                       \
      "How Value drives the line (0 level, 1 pulse high, 2 pulse low).", (int32_t mode))           \
    M(PROPGET, PulseMode, dispid::PulseMode,                                                       \
      "How Value drives the line (0 level, 1 pulse high, 2 pulse low).", (int32_t * mode))         \
    M(PROPGET, PulseModeSupported, dispid::PulseModeSupported,                                     \
      "True when the line supports the mode.", (int32_t mode, VARIANT_BOOL * supported))           \
    M(PROPPUT, PulseDuration, dispid::PulseDuration, "Duration of a pulse in milliseconds.",       \
      (double ms))                                                                                 \
    M(PROPGET, PulseDuration, dispid::PulseDuration, "Duration of a pulse in milliseconds.",       \
      (double* ms))
VEXCOM_DUAL_INTERFACE(IVexOutputLine, IVexIOLine, "C0DE247A-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "An output line of a board.", IVEXOUTPUTLINE_MEMBERS)

// The input line's side for its companion (the same member as the input
// line's AddDotNetSink).
#define IVEXINPUTLINEINTERNAL_MEMBERS(M)                                                           \
    M(METHOD, AddDotNetSink, dispid::LineAddDotNetSink,                                            \
      "Starts the line's event thread for the companion.", ())
VEXCOM_CUSTOM_INTERFACE(IVexInputLineInternal, ::plat::com::IUnknown,
                        "C0DE247B-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "The input line's companion link.",
                        IVEXINPUTLINEINTERNAL_MEMBERS)

// Edge events, delivered on the line's event thread; the argument is 0.
#define IVEXINPUTLINEEVENTS_MEMBERS(M)                                                             \
    M(METHOD, RisingEdge, dispid::RisingEdge, "The line went from low to high.",                   \
      (int32_t reserved))                                                                          \
    M(METHOD, FallingEdge, dispid::FallingEdge, "The line went from high to low.",                 \
      (int32_t reserved))
VEXCOM_SOURCE_INTERFACE(IVexInputLineEvents, "C0DE247C-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Edge events of an input line.", IVEXINPUTLINEEVENTS_MEMBERS)

} // namespace vexcore
