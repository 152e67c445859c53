"""Frames per second and CPU per frame of the Python client's grab loop:
CompleteAcquire(-1) in free run, a numpy view, one pel read, Dispose; and
the same frames through fifo.stream() (its overhead over the plain loop).
The rig matches vex_bench_automation's (BM_automation_complete), so the two
compare: 640x480 and 2048x2048 8-bit frames, the module writing the stamp
only, a 64-deep queue, no frame clock.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/bench_grab.py [seconds]
"""

import os
import sys
import tempfile
import time

tmp = tempfile.mkdtemp(prefix="vexauto-bench.")
os.environ["VEXPLAT_REGISTRY"] = os.path.join(tmp, "registry.reg")
os.environ["VEXPLAT_WINDIR"] = tmp
os.environ["VEXSIM_CONFIG_TEXT"] = (
    "[module]\nrig = default\nlog_calls = 0\n"
    '[format "Bench 640x480"]\nwidth = 640\nheight = 480\nbits = 8\nkind = 0\n'
    '[format "Bench 2048x2048"]\nwidth = 2048\nheight = 2048\nbits = 8\nkind = 0\n'
    "[fifo]\nframe_rate = 0\nqueue_depth = 64\nfill = none\n"
)

import vexauto as va  # noqa: E402

os.environ.setdefault("VEXORA_SYSTEM_PATH", os.path.dirname(va.server_path()))

FREE_RUN = 4


def run(board, name, seconds):
    fifo = board.CreateAcqFifo(name, 0, 0, True)
    fifo.Timeout = 10000.0
    fifo.TriggerModel = FREE_RUN
    for _ in range(16):  # warm-up
        fifo.CompleteAcquire(-1)[-1].Dispose()
    frames, checksum = 0, 0
    wall0, cpu0, thread0 = time.perf_counter(), time.process_time(), time.thread_time()
    while time.perf_counter() - wall0 < seconds:
        img = fifo.CompleteAcquire(-1)[-1]
        with img.pixels() as a:
            checksum += int(a[0, 0])
        frames += 1
    wall = time.perf_counter() - wall0
    cpu, thread = time.process_time() - cpu0, time.thread_time() - thread0
    fifo.TriggerModel = 0
    fifo._release()
    print("%-16s frames %7d  frames/s %9.1f  thread CPU us/frame %7.2f  process CPU us/frame %7.2f"
          % (name, frames, frames / wall, 1e6 * thread / frames, 1e6 * cpu / frames))
    return checksum


def run_stream(board, name, seconds):
    """The same loop as run(), each frame from fifo.stream() instead of CompleteAcquire."""
    fifo = board.CreateAcqFifo(name, 0, 0, True)
    fifo.Timeout = 10000.0
    fifo.TriggerModel = FREE_RUN
    frames, checksum = 0, 0
    with fifo.stream() as stream:
        for _ in range(16):  # warm-up
            next(stream).Dispose()
        wall0, cpu0, thread0 = time.perf_counter(), time.process_time(), time.thread_time()
        for img in stream:
            with img.pixels() as a:
                checksum += int(a[0, 0])
            frames += 1
            if time.perf_counter() - wall0 >= seconds:
                break
        wall = time.perf_counter() - wall0
        cpu, thread = time.process_time() - cpu0, time.thread_time() - thread0
    fifo.TriggerModel = 0
    fifo._release()
    print("%-16s frames %7d  frames/s %9.1f  thread CPU us/frame %7.2f  process CPU us/frame %7.2f  (stream)"
          % (name, frames, frames / wall, 1e6 * thread / frames, 1e6 * cpu / frames))
    return checksum


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    board = va.create("Vexora.VexFrameGrabber2400ds").Item(0)
    for name in ("Bench 640x480", "Bench 2048x2048"):
        run(board, name, seconds)
        run_stream(board, name, seconds)


if __name__ == "__main__":
    main()
