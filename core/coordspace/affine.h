#pragma once
// Affine maps of the plane, (x, y) -> (a*x + b*y + tx, c*x + d*y + ty): the
// small piece of geometry the coordinate space tree and the images need
// (the core library does not link the acquisition library's transforms).
#include <cmath>

namespace vexcore {

struct Affine2 {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    double det() const { return a * d - b * c; }
    bool finite() const {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx) &&
               std::isfinite(ty);
    }
    // Invertible: finite with a determinant that is finite and not 0.
    bool invertible() const {
        double k = det();
        return finite() && k != 0 && std::isfinite(k) && std::isfinite(1 / k);
    }
    void map(double x, double y, double* ox, double* oy) const {
        *ox = a * x + b * y + tx;
        *oy = c * x + d * y + ty;
    }
    // The map that applies first, then this one.
    Affine2 after(const Affine2& first) const {
        Affine2 r;
        r.a = a * first.a + b * first.c;
        r.b = a * first.b + b * first.d;
        r.c = c * first.a + d * first.c;
        r.d = c * first.b + d * first.d;
        r.tx = a * first.tx + b * first.ty + tx;
        r.ty = c * first.tx + d * first.ty + ty;
        return r;
    }
    // The inverse; the caller checks invertible() first.
    Affine2 inverse() const {
        double k = 1 / det();
        Affine2 r;
        r.a = d * k;
        r.b = -b * k;
        r.c = -c * k;
        r.d = a * k;
        r.tx = -(r.a * tx + r.b * ty);
        r.ty = -(r.c * tx + r.d * ty);
        return r;
    }
};

} // namespace vexcore
