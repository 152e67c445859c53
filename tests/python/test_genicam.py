"""The Python client over the GenICam module: with Aravis's in-process fake
camera configured beside the simulating module, the camera is one more
board; a FIFO on it grabs frames through the automation server as numpy
views, and an exposure put through the server reads back in its units.
Skipped when the build has no GenICam module (no libaravis-dev)."""

import os
import shutil

import numpy as np
import pytest

import conftest

MODULE = os.path.join(conftest.BIN, "genicam", "genicamvexnv2400d_.so")
if not os.path.isfile(MODULE):
    pytest.skip("the build has no GenICam module (libaravis-dev not found)", allow_module_level=True)

# Before the server reads the board list: the module beside the simulating
# one, configured for the fake camera only (no discovery).
shutil.copy(MODULE, conftest.MODULES)
os.environ["VEXGENICAM_CONFIG_TEXT"] = "camera = fake PY1"
os.environ.pop("VEXGENICAM_CONFIG", None)

import vexauto as va  # noqa: E402

FORMAT = "Fake Mono8 2048x2048"


@pytest.fixture(scope="module")
def camera():
    boards = va.create("Vexora.VexFrameGrabber2400ds")
    found = [b for b in boards if b.Name == "Aravis Fake"]
    assert len(found) == 1, [b.Name for b in boards]
    return found[0]


def test_the_fake_camera_is_a_board_beside_the_simulated_ones(camera):
    boards = va.create("Vexora.VexFrameGrabber2400ds")
    names = [b.Name for b in boards]
    assert "Aravis Fake" in names
    assert len(names) >= 2  # the simulating module's boards are still there


def test_frames_come_from_the_camera_as_views_and_exposure_reads_back(camera):
    fifo = camera.CreateAcqFifo(FORMAT, 0, 0, True)
    fifo.Timeout = 10000
    fifo.Exposure = 7.0
    assert fifo.Exposure == pytest.approx(7.0)
    for _ in range(3):
        ticket = fifo.StartAcquire()
        used, _trigger, img = fifo.CompleteAcquire(ticket)
        assert used == ticket
        with img.pixels() as a:
            assert a.shape == (2048, 2048)
            assert a.dtype == np.uint8
            assert a.max() > a.min()  # the fake camera's pattern, not an empty image
    # A range failure names the setting and the camera's range.
    with pytest.raises(va.Error):
        fifo.Exposure = -1.0
    assert fifo.Exposure == pytest.approx(7.0)
