"""The exit hook: a program that ends with callbacks advised, events in
flight, views out and objects alive exits cleanly (no hang, no crash)."""

import subprocess
import sys
import textwrap

SCRIPT = textwrap.dedent(
    """
    import time
    import vexauto as va

    boards = va.create("Vexora.VexFrameGrabber2400ds")
    fifo = boards.Item(0).CreateAcqFifo("Sim Mono 640x480", 0, 0, True)
    fifo.on("Complete", lambda ticket, trigger: time.sleep(0.01))
    fifo.on("Change", lambda *args: None)
    for _ in range(8):
        fifo.StartAcquire()
    img = fifo.CompleteAcquire(-1)[-1]
    kept = img.array()              # a view out at exit
    cycle = fifo                    # the callbacks' FIFO is still referenced
    print("ticket", int(kept[0, 0]), flush=True)
    """
)


def test_a_program_that_leaves_everything_open_exits_cleanly():
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "ticket 1"
    assert "Fatal" not in run.stderr and "Traceback" not in run.stderr
