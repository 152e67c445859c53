"""FIFO settings late-bound: members of the setting interfaces are described
by the FIFO's type information, so their out parameters come back as values
too; a region of interest shapes the arrays of the frames that follow."""

import vexauto as va
from conftest import pattern


def test_out_parameters_of_a_setting_member_come_back_as_a_tuple(fifo):
    assert isinstance(fifo.GetROIXYWidthHeight, va.Member)
    fifo.SetROIXYWidthHeight(16, 8, 320, 240)
    assert fifo.GetROIXYWidthHeight() == (16, 8, 320, 240)


def test_the_region_shapes_the_view(fifo):
    fifo.SetROIXYWidthHeight(0, 0, 320, 240)
    t = fifo.StartAcquire()
    _, _, img = fifo.CompleteAcquire(t)
    with img.pixels() as a:
        assert a.shape == (240, 320)
        assert a[10, 100] == pattern(t, 100, 10)


def test_setting_properties_read_and_write(fifo):
    fifo.Exposure = 7.5
    assert fifo.Exposure == 7.5
    fifo.TriggerModel = 0
    assert fifo.TriggerModel == 0
    assert isinstance(fifo.Exposure, float)
