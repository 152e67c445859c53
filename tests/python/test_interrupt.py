"""Ctrl-C during a blocking call: a program waiting in CompleteAcquire (with
timeouts disabled, or with a long timeout) gets its KeyboardInterrupt while
the call waits, not when the wait ends, and the FIFO goes on working: the
acquisition it waited for stays outstanding and a later CompleteAcquire of
its ticket completes it."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

SCRIPT = textwrap.dedent(
    """
    import sys
    import vexauto as va

    boards = va.create("Vexora.VexFrameGrabber2400ds")
    fifo = boards.Item(0).CreateAcqFifo("Sim Mono 640x480", 0, 0, True)
    timeout = float(sys.argv[1])
    if timeout > 0:
        fifo.Timeout = timeout
    else:
        fifo.TimeoutEnabled = False
    first = fifo.StartAcquire()     # held back by the module until the next one
    try:
        print("waiting", flush=True)
        fifo.CompleteAcquire(first)
        print("completed without the next acquisition", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    fifo.TimeoutEnabled = True
    fifo.Timeout = 20000.0
    fifo.StartAcquire()             # lets the first through
    for ticket in (first, fifo.StartAcquire()):
        used, trigger, img = fifo.CompleteAcquire(ticket)
        print("completed", used, img.array().shape, flush=True)
    """
)


@pytest.mark.parametrize("timeout_ms", [0, 60000], ids=["timeouts-disabled", "long-timeout"])
def test_ctrl_c_ends_a_blocked_completion_and_the_fifo_still_acquires(timeout_ms):
    env = dict(os.environ)
    # Ticket 1 completes only after the acquisition that follows it.
    env["VEXSIM_CONFIG_TEXT"] = "[fifo]\nticket.1 = late\n"
    child = subprocess.Popen([sys.executable, "-c", SCRIPT, str(timeout_ms)], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "waiting\n"
        time.sleep(0.3)  # let the child enter the call (either way it must end interrupted)
        child.send_signal(signal.SIGINT)
        # A bound for a hung child, far below the 60 s timeout: not a timing check.
        out, err = child.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        pytest.fail("the blocked call did not end at Ctrl-C: " + out + err)
    assert child.returncode == 0, err
    assert out.splitlines() == ["interrupted", "completed 1 (480, 640)", "completed 3 (480, 640)"], out + err
