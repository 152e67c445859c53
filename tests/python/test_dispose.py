"""Dispose semantics: Dispose with views out is deferred until the last
array goes; pixels() disposes on exit while the array it gave stays
readable; a view kept after its image is released still reads the frame it
was made from, not a later one that reuses the pool."""

import gc
import struct

import numpy as np
import pytest

import vexauto as va
from conftest import pattern


def grab(fifo):
    t = fifo.StartAcquire()
    used, trigger, img = fifo.CompleteAcquire(t)
    return t, img


def ticket_of(a):
    return struct.unpack("<i", a[0, :4].tobytes())[0]


def test_dispose_with_a_view_out_is_deferred(fifo):
    t, img = grab(fifo)
    a = img.array()
    assert img.export_count == 1
    img.Dispose()
    # The image refuses pixel access once disposed ...
    with pytest.raises(va.Error):
        img.GetPixel(0, 0)
    with pytest.raises(va.Error):
        img.array()
    # ... but the array still reads the frame: the buffer waits for it.
    assert ticket_of(a) == t
    assert a[9, 30] == pattern(t, 30, 9)
    assert img.PixelMemory.Disposed is True
    del a
    gc.collect()
    assert va._vexauto._live()["views"] == 0


def test_pixels_disposes_on_exit_and_the_array_stays(fifo):
    t, img = grab(fifo)
    with img.pixels() as a:
        assert img.PixelMemory.Disposed is False
        assert ticket_of(a) == t
    assert img.PixelMemory.Disposed is True
    with pytest.raises(va.Error):
        img.GetPixel(0, 0)
    assert ticket_of(a) == t  # still the frame it was made from
    assert a[100, 600] == pattern(t, 600, 100)


def test_pixels_disposes_also_when_the_block_raises(fifo):
    t, img = grab(fifo)
    with pytest.raises(ZeroDivisionError):
        with img.pixels():
            1 / 0
    assert img.PixelMemory.Disposed is True


def test_a_view_kept_after_the_image_is_released_keeps_its_frame(fifo):
    t, img = grab(fifo)
    kept = img.array()
    expected = np.array(kept)  # the explicit copy, for comparison
    del img
    gc.collect()
    # Many more frames: the pool hands out every free buffer again.
    later = []
    for _ in range(16):
        u, other = grab(fifo)
        with other.pixels() as b:
            later.append(ticket_of(b))
            assert not np.shares_memory(b, kept)
    assert later == list(range(t + 1, t + 17))
    assert ticket_of(kept) == t
    assert np.array_equal(kept, expected)


def test_views_and_objects_are_counted_and_released(fifo):
    before = va._vexauto._live()
    t, img = grab(fifo)
    a = img.array()
    assert va._vexauto._live()["views"] == before["views"] + 1
    assert va._vexauto._live()["objects"] == before["objects"] + 1
    del a, img
    gc.collect()
    assert va._vexauto._live() == before


def test_a_released_wrapper_refuses_calls(board):
    f = board.CreateAcqFifo("Sim Mono 640x480", 0, 0, True)
    f._release()
    assert f._released
    with pytest.raises(va.Error) as info:
        f.StartAcquire()
    assert info.value.code == 0x80004003  # E_POINTER
