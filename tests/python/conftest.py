"""Test isolation for the Python client: before vexauto is imported, the
registry store, INI folder, event log, XDG folders and module search path
point at a temporary folder of this process (as the C++ test main does), and
the build's simulating module is the one device, with its call log traced to
a file the tests read. The board list is read once per process: every test of
one file shares this rig."""

import atexit
import os
import shutil
import tempfile

import pytest

BIN = os.environ.get("VEXAUTO_TEST_BIN", "")
if not BIN or not os.path.isdir(BIN):
    raise RuntimeError("VEXAUTO_TEST_BIN must name the build's binary folder (ctest sets it)")

TEMP = tempfile.mkdtemp(prefix="vexpytest.")
MODULES = os.path.join(TEMP, "modules")
TRACE = os.path.join(TEMP, "sim-trace.log")
for sub in ("windir", "modules", "xdg-config", "xdg-data"):
    os.makedirs(os.path.join(TEMP, sub), exist_ok=True)
os.environ.setdefault("VEXPLAT_REGISTRY", os.path.join(TEMP, "registry.reg"))
os.environ.setdefault("VEXPLAT_WINDIR", os.path.join(TEMP, "windir"))
os.environ.setdefault("VEXPLAT_EVENTLOG", os.path.join(TEMP, "eventlog.txt"))
os.environ["XDG_CONFIG_HOME"] = os.path.join(TEMP, "xdg-config")
os.environ["XDG_DATA_HOME"] = os.path.join(TEMP, "xdg-data")
# The simulating module alone in a fresh module folder: the default rig.
shutil.copy(os.path.join(BIN, "simvexnv2400d_.so"), MODULES)
os.environ["VEXORA_SYSTEM_PATH"] = MODULES
os.environ.pop("VEXORA_PATH", None)
os.environ.pop("VEXSIM_CONFIG", None)
os.environ["VEXSIM_CONFIG_TEXT"] = "[module]\ntrace_file = %s\n" % TRACE
os.environ["VEXAUTO_SERVER"] = os.path.join(BIN, "vexx2400d.so")


def _remove_temp():
    if not os.environ.get("VEXTEST_KEEP_TEMP"):
        shutil.rmtree(TEMP, ignore_errors=True)


atexit.register(_remove_temp)

import vexauto as va  # noqa: E402  (after the isolation above)

FORMAT = "Sim Mono 640x480"


def pattern(ticket, x, y, plane=0):
    """The simulated camera's byte at x of row y of a plane for a ticket."""
    return (ticket * 7 + plane * 85 + x + 3 * y) & 0xFF


def trace_lines(needle):
    """Lines of the module's call log that contain needle."""
    try:
        with open(TRACE, encoding="utf-8", errors="replace") as f:
            return [line for line in f if needle in line]
    except FileNotFoundError:
        return []


@pytest.fixture(scope="module")
def boards():
    return va.create("Vexora.VexFrameGrabber2400ds")


@pytest.fixture
def board(boards):
    return boards.Item(0)


@pytest.fixture
def fifo(board):
    f = board.CreateAcqFifo(FORMAT, 0, 0, True)
    yield f
    f._release()
