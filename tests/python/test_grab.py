"""Grabbing as numpy views: 16 frames with their stamps and patterns, the
view's address is the module's own image (zero copy), 16-bit and planar
colour layouts, and np.array as the explicit copy."""

import os
import re
import struct
import threading

import numpy as np
import pytest

import vexauto as va
from conftest import FORMAT, pattern, trace_lines


def address(a):
    return a.__array_interface__["data"][0]


def stamp(a):
    """Ticket, trigger, board, port: the first 16 bytes of row 0."""
    return struct.unpack("<4i", a[0, :16].tobytes())


def test_sixteen_frames_as_views_carry_their_stamps(fifo):
    fifo.Exposure = 5.0
    assert fifo.Exposure == pytest.approx(5.0)
    tickets = [fifo.StartAcquire() for _ in range(16)]
    assert tickets == list(range(1, 17))
    for t in tickets:
        used, trigger, img = fifo.CompleteAcquire(t)  # out parameters, then the image
        assert used == t
        assert isinstance(img, va.Image)
        with img.pixels() as a:
            assert a.shape == (480, 640)
            assert a.dtype == np.uint8
            assert a.strides[1] == 1 and a.strides[0] >= 640
            assert stamp(a) == (t, trigger, 0, 0)
            assert a[5, 20] == pattern(t, 20, 5)
            assert a[479, 639] == pattern(t, 639, 479)
            row = np.array([pattern(t, x, 7) for x in range(640)], dtype=np.uint8)
            assert np.array_equal(a[7], row)


def test_the_views_address_is_the_modules_image(fifo):
    t = fifo.StartAcquire()
    used, trigger, img = fifo.CompleteAcquire(t)
    a = img.array()
    # The module's log names the image it filled for the ticket.
    lines = [l for l in trace_lines("acquired ticket %d " % t) if "image 0x" in l]
    assert lines, "the module logged the acquisition"
    logged = int(re.search(r"image (0x[0-9a-fA-F]+)", lines[-1]).group(1), 16)
    assert address(a) == logged
    assert address(a) == img.plane_address(0)
    b = img.array()
    assert address(b) == address(a) and np.shares_memory(a, b)
    copy = np.array(a)
    assert address(copy) != address(a) and not np.shares_memory(copy, a)
    assert np.array_equal(copy, a)
    assert img.export_count == 2
    del a, b
    assert img.export_count == 0


def test_sixteen_bit_frames_are_uint16_views(board):
    fifo = board.CreateAcqFifo("Sim Mono16 640x480", 0, 0, True)
    t = fifo.StartAcquire()
    _, _, img = fifo.CompleteAcquire(t)
    assert img.Kind == 2 and img.DepthCode == 4
    a = img.array()
    assert a.dtype == np.uint16 and a.shape == (480, 640)
    assert a.strides[1] == 2
    assert struct.unpack("<i", a[0, :2].tobytes())[0] == t
    # Byte x of a row holds the pattern: pel x is bytes 2x (low), 2x+1 (high).
    raw = a[5].view(np.uint8)
    assert raw[40] == pattern(t, 40, 5) and raw[41] == pattern(t, 41, 5)
    assert a[5, 20] == img.GetPixel(20, 5)


def test_planar_colour_is_one_three_plane_view_or_three_views(board):
    fifo = board.CreateAcqFifo("Sim Planar 640x480", 0, 0, True)
    t = fifo.StartAcquire()
    _, _, img = fifo.CompleteAcquire(t)
    assert img.Kind == 12
    a = img.array()
    planes = list(a) if isinstance(a, np.ndarray) else list(a)
    if isinstance(a, np.ndarray):
        assert a.shape == (3, 480, 640)
    else:
        assert len(a) == 3 and all(p.shape == (480, 640) for p in a)
    for p, plane in enumerate(planes):
        assert address(plane) == img.plane_address(p)
        assert plane[5, 20] == pattern(t, 20, 5, p)
        assert plane[5, 20] == img.GetPixel(20, 5, p)
    assert img.export_count == 3


def test_acquire_and_grab_from_another_python_thread(fifo):
    # Calls release the GIL: a second thread grabs while this one waits.
    results = []

    def grab():
        for _ in range(4):
            t = fifo.StartAcquire()
            used, _, img = fifo.CompleteAcquire(t)
            with img.pixels() as a:
                results.append((used, stamp(a)[0]))

    worker = threading.Thread(target=grab)
    worker.start()
    worker.join(60)
    assert not worker.is_alive()
    assert [u for u, _ in results] == [s for _, s in results]
    assert len(results) == 4


def test_free_run_with_the_pool_running_dry_keeps_going():
    # In free run the module acquires ahead of the client until the pool is
    # empty, then waits for a pool image on the FIFO's semaphore, which it
    # makes through the platform layer's C entries: those must be visible
    # to it in a Python process too (a wait without one aborted the process).
    import subprocess
    import sys
    import textwrap

    script = textwrap.dedent(
        """
        import time
        import vexauto as va
        fifo = va.create("Vexora.VexFrameGrabber2400ds").Item(0).CreateAcqFifo("Sim Mono 640x480", 0, 0, True)
        fifo.TriggerModel = 4            # free run
        time.sleep(0.3)                  # the module fills the pool and waits
        for _ in range(60):
            img = fifo.CompleteAcquire(-1)[-1]
            with img.pixels() as a:
                int(a[0, 0])
        fifo.TriggerModel = 0
        print("done")
        """
    )
    env = dict(os.environ)
    # No frame clock and a queue deeper than the pool: the module waits.
    env["VEXSIM_CONFIG_TEXT"] = "[module]\nlog_calls = 0\n[fifo]\nframe_rate = 0\nqueue_depth = 64\nfill = none\n"
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, env=env)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "done"


def test_a_yuv_cameras_scene_arrives_with_the_scenes_colours():
    # The module draws its test chart ([fifo] fill = scene) in UYVY; the
    # planar image the client gets shows the chart: the grey ramp below the
    # bars runs 0, 31, 63 ... (not stretched to 0, 17, 55 ...), the bars keep
    # their 16 and 235 levels (not 0 and 255).
    import ast
    import subprocess
    import sys
    import textwrap

    script = textwrap.dedent(
        """
        import vexauto as va
        fifo = va.create("Vexora.VexFrameGrabber2400ds").Item(0).CreateAcqFifo("Sim UYVY 640x480", 0, 0, True)
        img = fifo.CompleteAcquire(fifo.StartAcquire())[-1]
        a = [[[int(v) for v in plane[y]] for y in (40, 400)] for plane in list(img.array())]  # one or three arrays
        print([a[1][1][x] for x in (0, 80, 160, 639)])        # ramp, green plane
        print([[a[p][0][x] for p in range(3)] for x in (120, 600)])  # yellow and black bars
        """
    )
    env = dict(os.environ)
    env["VEXSIM_CONFIG_TEXT"] = "[fifo]\nfill = scene\n"
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, env=env)
    assert run.returncode == 0, run.stderr
    ramp, bars = [ast.literal_eval(line) for line in run.stdout.splitlines()]
    for got, want in zip(ramp, [0, 80 * 255 // 639, 160 * 255 // 639, 255]):
        assert abs(got - want) <= 1, ramp
    for got, want in zip(bars[0] + bars[1], [235, 235, 16, 16, 16, 16]):
        assert abs(got - want) <= 2, bars
