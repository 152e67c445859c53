#pragma once
// Images of the core library and the pixel memory under them. An image does
// not own its pixels: it holds a pixel-memory object that describes a window
// of a pel buffer (first pel of the window, the window's size, the buffer's
// row pitch) and, through a disposable object, keeps that buffer alive;
// Dispose hands the buffer back at once and later pixel access fails.
// Image kinds: 1 8-bit grey, 2 16-bit grey, 12 planar colour.
#include "vexcore/coordspace.h"

namespace vexcore {

// The one member of a disposable object (the holder of a pel buffer).
#define IVEXDISPOSABLE_MEMBERS(M)                                                                  \
    M(METHOD, Dispose, dispid::Dispose, "Releases the resource now.", ())
VEXCOM_DUAL_INTERFACE(IVexDisposable, ::plat::com::IDispatch,
                      "C0DE2480-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "An object whose resource can be released before its last reference goes.",
                      IVEXDISPOSABLE_MEMBERS)

#define IVEXPIXELMEMORY_MEMBERS(M)                                                                 \
    M(PROPGET, Width, dispid::MemoryWidth, "Width of the window in pels.", (int32_t * width))      \
    M(PROPGET, Height, dispid::MemoryHeight, "Height of the window in rows.", (int32_t * height))  \
    M(PROPGET, ElementBytes, dispid::ElementBytes, "Bytes of one pel of one plane.",               \
      (int32_t * bytes))                                                                           \
    M(PROPGET, PlaneCount, dispid::PlaneCount, "Number of planes (1, or 3 for planar colour).",    \
      (int32_t * planes))                                                                          \
    M(PROPGET, Disposed, dispid::Disposed, "True once the memory has been disposed of.",           \
      (VARIANT_BOOL * disposed))                                                                   \
    M(METHOD, Dispose, dispid::Dispose,                                                            \
      "Hands the pel buffer back now; later pixel access fails.", ())
VEXCOM_DUAL_INTERFACE(IVexPixelMemory, ::plat::com::IDispatch,
                      "C0DE2481-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "The pels under an image.",
                      IVEXPIXELMEMORY_MEMBERS)

// Filling a new pixel-memory object (for the server that makes it; not for
// scripting clients). Each plane is the address of the window's first pel
// and the row pitch in bytes (unused planes: 0, 0); the disposable keeps the
// pel buffer alive until it is disposed of or released.
#define IVEXPIXELMEMORYINIT_MEMBERS(M)                                                             \
    M(METHOD, Init, dispid::MemoryInit,                                                            \
      "Describes the window of pels and the object that holds them.",                              \
      (int32_t width, int32_t height, int32_t elementBytes, int32_t planeCount, uint64_t plane0,   \
       int32_t pitch0, uint64_t plane1, int32_t pitch1, uint64_t plane2, int32_t pitch2,           \
       IDispatch * disposable))
VEXCOM_CUSTOM_INTERFACE(IVexPixelMemoryInit, ::plat::com::IUnknown,
                        "C0DE2482-5E1A-4C3B-9A2F-6E7D8C9B0A1F", "Fills a pixel-memory object.",
                        IVEXPIXELMEMORYINIT_MEMBERS)

// The members every image has. The client transform maps image coordinates
// to client coordinates: (x, y) -> (a*x + b*y + tx, c*x + d*y + ty).
#define IVEXIMAGE_MEMBERS(M)                                                                       \
    M(PROPGET, Width, dispid::ImageWidth, "Width in pels.", (int32_t * width))                     \
    M(PROPGET, Height, dispid::ImageHeight, "Height in rows.", (int32_t * height))                 \
    M(PROPGET, Kind, dispid::ImageKind, "1: 8-bit grey, 2: 16-bit grey, 12: planar colour.",       \
      (int32_t * kind))                                                                            \
    M(PROPGET, OffsetX, dispid::OffsetX, "Horizontal offset of the image in its pel buffer.",      \
      (int32_t * x))                                                                               \
    M(PROPPUT, OffsetX, dispid::OffsetX, "Horizontal offset of the image in its pel buffer.",      \
      (int32_t x))                                                                                 \
    M(PROPGET, OffsetY, dispid::OffsetY, "Vertical offset of the image in its pel buffer.",        \
      (int32_t * y))                                                                               \
    M(PROPPUT, OffsetY, dispid::OffsetY, "Vertical offset of the image in its pel buffer.",        \
      (int32_t y))                                                                                 \
    M(METHOD, GetClientTransform, dispid::GetClientTransform, "The client transform.",             \
      (double* a, double* b, double* c, double* d, double* tx, double* ty))                        \
    M(METHOD, SetClientTransform, dispid::SetClientTransform, "Sets the client transform.",        \
      (double a, double b, double c, double d, double tx, double ty))                              \
    M(PROPGET, SelectedSpaceName, dispid::ImageSelectedSpaceName,                                  \
      "Name of the image's root space.", (BSTR * name))                                            \
    M(PROPPUT, SelectedSpaceName, dispid::ImageSelectedSpaceName,                                  \
      "Name of the image's root space.", (BSTR name))                                              \
    M(PROPGET, CoordinateSpaceTree, dispid::ImageCoordinateSpaceTree,                              \
      "The image's coordinate space tree.", (IVexCoordSpaceTree * *tree))                          \
    M(PROPPUTREF, CoordinateSpaceTree, dispid::ImageCoordinateSpaceTree,                           \
      "The image's coordinate space tree.", (IVexCoordSpaceTree * tree))                           \
    M(PROPGET, PixelMemory, dispid::PixelMemory, "The pels under the image.",                      \
      (IVexPixelMemory * *memory))                                                                 \
    M(PROPPUTREF, PixelMemory, dispid::PixelMemory, "The pels under the image.",                   \
      (IVexPixelMemory * memory))                                                                  \
    M(METHOD, GetPixel, dispid::GetPixel,                                                          \
      "The value of one pel (of one plane of a planar image).",                                    \
      (int32_t x, int32_t y, int32_t plane, int32_t * value),                                      \
      ::plat::com::optionalParam(2, int32_t{0}), ::plat::com::retvalParam())                       \
    M(PROPGET, Pixels, dispid::Pixels,                                                             \
      "A copy of the pels: rows by columns (planes by rows by columns).", (SAFEARRAY * *pels))     \
    M(METHOD, Dispose, dispid::Dispose, "Disposes of the pixel memory now.", ())
VEXCOM_DUAL_INTERFACE(IVexImage, ::plat::com::IDispatch, "C0DE2483-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "An image over pixel memory.", IVEXIMAGE_MEMBERS)

// Depth code: 1 10 bits, 2 12 bits, 3 14 bits, 4 16 bits, 5 8 bits.
#define IVEXIMAGE16_MEMBERS(M)                                                                     \
    M(PROPGET, DepthCode, dispid::DepthCode, "Significant bits of each pel (1 to 5).",             \
      (int32_t * code))                                                                            \
    M(PROPPUT, DepthCode, dispid::DepthCode, "Significant bits of each pel (1 to 5).",             \
      (int32_t code))
VEXCOM_DUAL_INTERFACE(IVexImage16, IVexImage, "C0DE2484-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A 16-bit grey image.", IVEXIMAGE16_MEMBERS)

#define IVEXIMAGEPLANAR_MEMBERS(M)                                                                 \
    M(PROPGET, ColorSpace, dispid::ColorSpace, "Colour space of the planes.", (int32_t * space))   \
    M(PROPPUT, ColorSpace, dispid::ColorSpace, "Colour space of the planes.", (int32_t space))
VEXCOM_DUAL_INTERFACE(IVexImagePlanar, IVexImage, "C0DE2485-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A planar colour image.", IVEXIMAGEPLANAR_MEMBERS)

} // namespace vexcore
