"""The array-shape rule of ``vexauto.Image``, and its two helpers.

The shape depends on the image's kind (``img.Kind``) only, never on the camera's format, the FIFO's
pixel format or where the planes lie in memory:

- grey (kinds 1 and 2: 8-bit, 16-bit): ``img.array()`` is one ``(H, W)`` array, ``uint8`` or ``uint16``;
- colour (kind 12): ``img.array()`` is a tuple of three ``(H, W)`` ``uint8`` arrays, red, green, blue.

Both are views of the image's memory (no copy). The server's colour images are planar: each plane is its
own block (images converted from RGB, YUV or Bayer cameras hold them in separate buffers), so no single
array can describe the three without copying. ``interleaved()`` is the ``(H, W, C)`` view where the memory
is interleaved (a grey image: ``C = 1``) and raises ``ValueError`` where it is not; ``rgb()`` is the
``(H, W, 3)`` copy for every kind (a grey image's value in all three channels).
"""

import numpy as _np

GREY_KINDS = (1, 2)
COLOUR_KIND = 12


def interleaved(img):
    """An (H, W, C) view of the pels, no copy; ValueError where the channels are not interleaved in memory."""
    a = img.array()
    if isinstance(a, _np.ndarray):
        return a[:, :, _np.newaxis]  # one channel: trivially interleaved, the same view
    raise ValueError(
        "the image's colour planes are separate in memory, so there is no (H, W, 3) view of them: "
        "img.rgb() copies them to one (H, W, 3) array, img.array() gives the planes without copying"
    )


def rgb(img):
    """A new (H, W, 3) array of the pels (red, green, blue; a grey image's value in all three)."""
    a = img.array()
    if isinstance(a, _np.ndarray):
        return _np.repeat(a[:, :, _np.newaxis], 3, axis=2)
    return _np.stack(a, axis=2)
