/*
 * Declares IVexAcqFifo, the dual interface of an acquisition FIFO. One member-list macro names
 * each property and method. The interface macro then expands that list into the declaration, with
 * an IID and help text. Images, the tree of coordinate spaces and the owning board all pass
 * through IDispatch pointers, so callers query them for the typed interfaces. A typical flow
 * starts an acquisition with StartAcquire, which gives a ticket, and later redeems the ticket with
 * CompleteAcquire or CompleteAcquireEx; Acquire does both in one call. Flush abandons whatever is
 * pending or ready.
 */
#pragma once
// The acquisition FIFO's own interface. Images are handed out as the core
// library's image objects through IDispatch (ask them for IVexImage for the
// early-bound members); the owning board is handed out the same way.
#include "vexcore/object.h"

namespace vexcore {

// Each M entry gives the member kind (PROPGET, PROPPUT, PROPPUTREF or METHOD), the name, the
// dispatch id, the help text and the parameter list, and may add parameter attributes such as
// retvalParam(). A get and its put share one dispatch id. CoordinateSpaceTree is set with
// PROPPUTREF because its value is an object. In CompleteAcquire and CompleteAcquireEx a ticket of
// -1 takes the next completion, and ticketUsed reports which ticket was redeemed. GetFifoState
// returns three values through pointers and carries no attribute. FrameGrabber and NumCameraPorts
// use their own FIFO dispatch ids, apart from the board's members of the same name.
#define IVEXACQFIFO_MEMBERS(M)                                                                                  \
    M(PROPGET, SelectedSpaceName, dispid::SelectedSpaceName, "Name given to the root space of each image.",     \
      (BSTR * name))                                                                                            \
    M(PROPPUT, SelectedSpaceName, dispid::SelectedSpaceName, "Name given to the root space of each image.",     \
      (BSTR name))                                                                                              \
    M(PROPGET, CoordinateSpaceTree, dispid::CoordinateSpaceTree, "Coordinate space tree copied into each image.", \
      (IDispatch * *tree))                                                                                      \
    M(PROPPUTREF, CoordinateSpaceTree, dispid::CoordinateSpaceTree,                                             \
      "Coordinate space tree copied into each image.", (IDispatch * tree))                                      \
    M(PROPGET, TimeoutEnabled, dispid::TimeoutEnabled, "True when completions time out.", (VARIANT_BOOL * on))  \
    M(PROPPUT, TimeoutEnabled, dispid::TimeoutEnabled, "True when completions time out.", (VARIANT_BOOL on))    \
    M(PROPGET, PixelFormat, dispid::PixelFormat, "Pixel format of the images completions deliver.",             \
      (int32_t * format))                                                                                       \
    M(PROPPUT, PixelFormat, dispid::PixelFormat, "Pixel format of the images completions deliver.",             \
      (int32_t format))                                                                                         \
    M(METHOD, AcquiredPixelFormat, dispid::AcquiredPixelFormat, "Pixel format the board acquires.",             \
      (int32_t * format), ::plat::com::retvalParam())                                                           \
    M(PROPGET, Timeout, dispid::Timeout, "Completion timeout in milliseconds.", (double* ms))                   \
    M(PROPPUT, Timeout, dispid::Timeout, "Completion timeout in milliseconds.", (double ms))                    \
    M(PROPGET, CameraPort, dispid::CameraPort, "Camera port the FIFO acquires from.", (int32_t * port))         \
    M(PROPPUT, CameraPort, dispid::CameraPort, "Camera port the FIFO acquires from.", (int32_t port))           \
    M(PROPGET, FrameGrabber, dispid::FifoFrameGrabber, "The board object that made this FIFO.",                 \
      (IDispatch * *board))                                                                                     \
    M(PROPGET, VideoFormat, dispid::VideoFormat, "Name of the FIFO's video format.", (BSTR * name))             \
    M(METHOD, Acquire, dispid::Acquire, "Starts an acquisition and waits for its image.",                       \
      (int32_t * triggerNumber, IDispatch** image), ::plat::com::retvalParam())                                 \
    M(METHOD, StartAcquire, dispid::StartAcquire, "Starts an acquisition; gives its ticket.", (int32_t * ticket), \
      ::plat::com::retvalParam())                                                                               \
    M(METHOD, CompleteAcquire, dispid::CompleteAcquire, "Completes the acquisition of a ticket (-1: the next).", \
      (int32_t ticket, int32_t* ticketUsed, int32_t* triggerNumber, IDispatch** image),                         \
      ::plat::com::retvalParam())                                                                               \
    M(METHOD, CompleteAcquireEx, dispid::CompleteAcquireEx,                                                     \
      "Completes the acquisition of a ticket (-1: the next), with its extra value.",                            \
      (int32_t ticket, int32_t* ticketUsed, int32_t* triggerNumber, int64_t* extra, IDispatch** image),         \
      ::plat::com::retvalParam())                                                                               \
    M(METHOD, Flush, dispid::Flush, "Abandons every pending and completed acquisition.", ())                    \
    M(PROPGET, NumCameraPorts, dispid::FifoNumCameraPorts, "Number of camera ports of the video format.",       \
      (int32_t * count))                                                                                        \
    M(METHOD, GetFifoState, dispid::GetFifoState, "Pending and ready acquisitions, and whether it is busy.",    \
      (int32_t * pending, int32_t* ready, VARIANT_BOOL* busy))                                                  \
    M(PROPGET, AutoPrepareEnabled, dispid::AutoPrepareEnabled, "True when settings are prepared as they change.", \
      (VARIANT_BOOL * on))                                                                                      \
    M(PROPPUT, AutoPrepareEnabled, dispid::AutoPrepareEnabled, "True when settings are prepared as they change.", \
      (VARIANT_BOOL on))                                                                                        \
    M(METHOD, Prepare, dispid::Prepare, "Prepares the FIFO for acquisition.", ())                               \
    M(METHOD, CreateEventSink, dispid::FifoCreateEventSink, "Creates an object on the FIFO's event thread.",     \
      (BSTR progIdOrClassId, IUnknown** sink), ::plat::com::retvalParam())
// Declares IVexAcqFifo as a dual interface derived from IDispatch. Its members are callable both
// through the vtable and by dispatch id, and the macro takes the member list by name and expands
// it.
VEXCOM_DUAL_INTERFACE(IVexAcqFifo, ::plat::com::IDispatch, "C0DE2420-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "An acquisition FIFO on one camera of a board.", IVEXACQFIFO_MEMBERS)

} // namespace vexcore
