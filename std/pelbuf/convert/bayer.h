#pragma once
// Bilinear demosaic of an 8-bit Bayer mosaic, phase 0: red at even columns
// of even rows, blue at odd columns of odd rows, green elsewhere (in the
// window's own coordinates). Borders mirror the mosaic so every pel keeps
// its colour phase.
#include "std/pelbuf/pel_buffer.h"

namespace cvt {
// out has the size of raw's window.
void bayer8ToPlanes(const ccPelBuffer<unsigned char>& raw, cc3PlanePelBuffer& out);
// The weighted grey of the demosaiced colour, rounded.
void bayer8ToGrey(const ccPelBuffer<unsigned char>& raw, ccPelBuffer<unsigned char>& out);
// The reference: every pel through the general (mirroring) path.
void bayer8ToPlanesReference(const ccPelBuffer<unsigned char>& raw, cc3PlanePelBuffer& out);
} // namespace cvt
