"""Grabbing through fifo.stream(): frames in order under the Manual model
(started by the stream) and the FreeRun model (started by the camera's
clock), a clean stop on the count, on break, on an exception and on Ctrl-C,
the timeout put back, and the FIFO usable afterwards."""

import math
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import vexauto as va
from conftest import pattern


def idle(fifo):
    """Flushed and usable: at most the one acquisition the module was already
    moving when the flush came is left (it still arrives), and a fresh
    acquisition completes by its ticket."""
    pending, ready, _ = fifo.GetFifoState()
    if pending + ready > 1:
        return False
    ticket = fifo.StartAcquire()
    used, _, img = fifo.CompleteAcquire(ticket)
    return used == ticket and img is not None


def test_a_manual_stream_gives_count_frames_in_order(fifo):
    seen = []
    with fifo.stream(count=5) as frames:
        assert isinstance(frames, va.Stream)
        for img in frames:
            with img.pixels() as a:
                assert a.shape == (480, 640)
                seen.append(int(a[5, 20]))
    assert len(seen) == 5 and frames.frames_done == 5
    # The simulated pattern starts at ticket * 7: tickets 1..5 in order.
    assert seen == [pattern(t, 20, 5) for t in range(1, 6)]
    assert idle(fifo)  # and still usable


@pytest.mark.parametrize("depth", [1, 3])
def test_break_and_exceptions_stop_cleanly(fifo, depth):
    with fifo.stream(depth=depth) as frames:
        for n, img in enumerate(frames):
            if n == 2:
                break
    assert idle(fifo)  # what was started ahead is flushed
    with pytest.raises(ZeroDivisionError):
        with fifo.stream(timeout=3) as frames:
            for img in frames:
                1 / 0
    assert idle(fifo)
    assert fifo.Timeout == 10000.0 and fifo.TimeoutEnabled  # put back


def test_the_timeout_applies_to_each_frame_and_is_restored(fifo):
    fifo.TriggerModel = 1  # Automatic: no trigger comes on this rig's port
    try:
        with pytest.raises(va.Error) as info:
            with fifo.stream(count=1, timeout=0.2) as frames:
                assert fifo.Timeout == 200.0
                next(frames)
        assert info.value.code == 0x8004C002
        assert fifo.Timeout == 10000.0
        assert fifo.TriggerEnabled  # as found
    finally:
        fifo.TriggerModel = 0
    with fifo.stream(count=1, timeout=math.inf) as frames:
        assert not fifo.TimeoutEnabled
        assert len(list(frames)) == 1
    assert fifo.TimeoutEnabled


def test_a_free_run_stream_takes_frames_and_leaves_the_trigger_as_found(fifo):
    fifo.TriggerModel = 4
    try:
        time.sleep(0.1)  # frames pile up before the stream begins
        with fifo.stream(count=4, timeout=10) as frames:
            got = [(img, img.array()[0, 0]) for img in frames]
        assert len(got) == 4
        assert fifo.TriggerEnabled  # put back as found: a free-running FIFO goes on
        fifo.TriggerEnabled = False
        fifo.Flush()
        pending, ready, _ = fifo.GetFifoState()
        assert pending + ready <= 1  # at most one already on its way
    finally:
        fifo.TriggerModel = 0


def test_stream_arguments_are_checked(fifo):
    with pytest.raises(ValueError):
        fifo.stream(count=-1)
    with pytest.raises(ValueError):
        fifo.stream(depth=0)
    with pytest.raises(RuntimeError):
        next(fifo.stream(count=1))  # outside its with block
    assert "stream" in dir(fifo)


SCRIPT = textwrap.dedent(
    """
    import math
    import vexauto as va

    fifo = va.create("Vexora.VexFrameGrabber2400ds").Item(0).CreateAcqFifo("Sim Mono 640x480", 0, 0, True)
    fifo.TriggerModel = 1          # no trigger comes: the first frame never arrives
    try:
        with fifo.stream(timeout=math.inf) as frames:
            print("waiting", flush=True)
            for img in frames:
                print("frame", flush=True)
    except KeyboardInterrupt:
        print("interrupted", sum(fifo.GetFifoState()[:2]) <= 1, fifo.TimeoutEnabled, fifo.TriggerEnabled, flush=True)
    fifo.TriggerModel = 0
    with fifo.stream(count=2, timeout=20) as frames:
        print("then", len(list(frames)), flush=True)
    """
)


def test_ctrl_c_ends_a_stream_waiting_without_a_timeout():
    child = subprocess.Popen([sys.executable, "-c", SCRIPT], env=dict(os.environ), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "waiting\n"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)  # a bound for a hung child, not a timing check
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        pytest.fail("the stream did not end at Ctrl-C: " + out + err)
    assert child.returncode == 0, err
    assert out.splitlines() == ["interrupted True True True", "then 2"], out + err


def test_free_run_tickets_complete_by_minus_one_in_their_events_order(fifo):
    # The FIFO's rule the docs state: an acquisition the client did not start
    # completes by CompleteAcquire(-1), oldest first, giving back the ticket
    # its Complete event carried; that ticket passed itself is refused.
    carried = []
    arrived = threading.Event()

    def complete(ticket, trigger):
        carried.append(ticket)
        if len(carried) >= 3:
            arrived.set()

    with fifo.on("Complete", complete):
        fifo.TriggerModel = 4
        try:
            assert arrived.wait(20), "three Complete events in free run"  # a bound, not a timing check
            with pytest.raises(va.Error) as refused:
                fifo.CompleteAcquire(carried[1])
            assert refused.value.code == 0x8004E606
            used = [fifo.CompleteAcquire(-1)[0] for _ in range(3)]
            assert used == carried[:3]
        finally:
            fifo.TriggerEnabled = False
            fifo.Flush()
            fifo.TriggerModel = 0
