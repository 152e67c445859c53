"""The README's Python example runs as its own program and grabs 16 frames."""

import os
import subprocess
import sys

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "python", "examples", "grab.py")


def test_the_example_grabs_sixteen_frames():
    # conftest has isolated this process's environment; the child inherits it.
    run = subprocess.run([sys.executable, EXAMPLE], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert len(lines) == 16
    assert lines[0].startswith("frame  1 ") and lines[-1].startswith("frame 16 ")
    assert all("(480, 640) uint8" in line for line in lines)
