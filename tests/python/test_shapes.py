"""The array-shape rule over every camera format and pixel format the
simulating module and the server deliver: the image's kind alone decides the
shape (grey: one (H, W) view; colour: three (H, W) views, red, green, blue),
interleaved() is the (H, W, C) view where the memory is interleaved and a
clear error where it is not, rgb() the (H, W, 3) copy."""

import numpy as np
import pytest

H, W = 480, 640
GREY8, GREY16, COLOUR = 1, 2, 12
NATIVE = None  # the FIFO's own pixel format (the camera's kind)

# (camera format, FIFO pixel format, the image kind the server gives)
CASES = [
    ("Sim Mono 640x480", NATIVE, GREY8),
    ("Sim Mono16 640x480", NATIVE, GREY16),
    ("Sim Mono10 640x480", NATIVE, GREY16),
    ("Sim Mono12 640x480", NATIVE, GREY16),
    ("Sim Packed12 640x480", NATIVE, GREY16),
    ("Sim RGB16 640x480", NATIVE, COLOUR),
    ("Sim RGB24 640x480", NATIVE, COLOUR),
    ("Sim RGB32 640x480", NATIVE, COLOUR),
    ("Sim Planar 640x480", NATIVE, COLOUR),
    ("Sim UYVY 640x480", NATIVE, COLOUR),
    ("Sim Bayer 640x480", NATIVE, COLOUR),
    ("Sim Bayer 640x480", 5, GREY8),  # the mosaic itself
    ("Sim Mono 640x480", 12, COLOUR),
    ("Sim Mono16 640x480", 1, GREY8),
    ("Sim RGB32 640x480", 1, GREY8),
    ("Sim RGB32 640x480", 2, GREY16),
    ("Sim UYVY 640x480", 2, GREY16),
    ("Sim Planar 640x480", 1, GREY8),
    ("Sim Bayer 640x480", 12, COLOUR),
]


def address(a):
    return a.__array_interface__["data"][0]


@pytest.fixture(params=CASES, ids=lambda c: "%s/%s" % (c[0][4:-8], "native" if c[1] is None else c[1]))
def grabbed(request, board):
    fmt, pixel_format, kind = request.param
    fifo = board.CreateAcqFifo(fmt, 0, 0, True)
    if pixel_format is not None:
        fifo.PixelFormat = pixel_format
    img = fifo.CompleteAcquire(fifo.StartAcquire())[-1]
    yield img, kind
    img._release()
    fifo._release()


def test_the_kind_alone_decides_the_shape_and_every_array_is_a_view(grabbed):
    img, kind = grabbed
    assert img.Kind == kind
    a = img.array()
    if kind == COLOUR:
        assert isinstance(a, tuple) and len(a) == 3
        for p, plane in enumerate(a):
            assert plane.shape == (H, W) and plane.dtype == np.uint8 and plane.strides[1] == 1
            assert address(plane) == img.plane_address(p)
            for x, y in ((0, 0), (20, 5), (W - 1, H - 1), (333, 241)):
                assert plane[y, x] == img.GetPixel(x, y, p)
        assert img.export_count == 3
        del plane  # the loop's last plane holds a view too
    else:
        assert isinstance(a, np.ndarray)
        assert a.shape == (H, W)
        assert a.dtype == (np.uint8 if kind == GREY8 else np.uint16)
        assert a.strides[1] == a.itemsize
        assert address(a) == img.plane_address(0)
        for x, y in ((0, 0), (20, 5), (W - 1, H - 1), (333, 241)):
            assert a[y, x] == img.GetPixel(x, y)
        assert img.export_count == 1
    del a
    assert img.export_count == 0


def test_interleaved_is_a_view_where_the_memory_is_interleaved(grabbed):
    img, kind = grabbed
    if kind == COLOUR:
        with pytest.raises(ValueError, match=r"separate in memory.*img\.rgb\(\)"):
            img.interleaved()
        assert img.export_count == 0  # the planes it looked at are let go
        return
    v = img.interleaved()
    plane = img.array()
    assert v.shape == (H, W, 1) and v.dtype == plane.dtype
    assert address(v) == img.plane_address(0) and np.shares_memory(v, plane)
    assert v.strides[:2] == plane.strides
    assert np.array_equal(v[:, :, 0], plane)
    del v, plane
    assert img.export_count == 0


def test_rgb_is_an_hwc_copy_for_every_kind(grabbed):
    img, kind = grabbed
    c = img.rgb()
    assert img.export_count == 0  # a copy: no view stays out
    a = img.array()
    planes = a if kind == COLOUR else (a, a, a)
    assert c.shape == (H, W, 3) and c.dtype == planes[0].dtype
    assert c.flags.c_contiguous and c.flags.owndata
    for p in range(3):
        assert not np.shares_memory(c, planes[p])
        assert np.array_equal(c[:, :, p], planes[p])
    c[0, 0, 0] ^= 0xFF  # writing the copy leaves the image alone
    assert planes[0][0, 0] != c[0, 0, 0]


def test_the_shape_survives_dispose_and_pixels_gives_the_same_rule(board):
    fifo = board.CreateAcqFifo("Sim RGB32 640x480", 0, 0, True)
    img = fifo.CompleteAcquire(fifo.StartAcquire())[-1]
    with img.pixels() as planes:
        r, g, b = planes
        assert r.shape == g.shape == b.shape == (H, W)
        before = [np.array(p) for p in planes]
    # Disposed on exit, deferred while the planes are out: they still read their frame.
    for p, kept in zip(planes, before):
        assert np.array_equal(p, kept)
    del planes, r, g, b
    fifo._release()
