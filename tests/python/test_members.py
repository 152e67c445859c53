"""Members that take arguments and objects: indexed and parameterised
properties through pywin32's Get/Set forms and the explicit get()/put(), and
None passed where the type information says a parameter is an object."""

import numpy as np
import pytest

import vexauto as va


def descending():
    return np.arange(256, dtype=np.uint8)[::-1].copy()


@pytest.mark.parametrize("write", [
    pytest.param(lambda fifo, table: fifo.SetLookupTable(0, table), id="SetLookupTable"),
    pytest.param(lambda fifo, table: fifo.put("LookupTable", 0, table), id="put"),
    pytest.param(lambda fifo, table: fifo.put("LookupTable", 0, list(table)), id="put-list"),
    pytest.param(lambda fifo, table: fifo.setlookuptable(0, bytes(table)), id="setlookuptable-bytes"),
])
def test_an_indexed_property_written_reads_back(fifo, write):
    assert fifo.NumLookupTables >= 1
    table = descending()
    write(fifo, table)
    for read in (fifo.LookupTable(0), fifo.GetLookupTable(0), fifo.get("LookupTable", 0)):
        assert list(read) == list(table)
    # Written again with the identity: the read follows.
    fifo.put("LookupTable", 0, np.arange(256, dtype=np.uint8))
    assert list(fifo.LookupTable(0)) == list(range(256))


def test_an_indexed_write_refused_by_the_member_names_its_value(fifo):
    with pytest.raises(va.Error) as info:
        fifo.SetLookupTable(0, [1, 2, 3])  # not 256 entries
    assert info.value.code == 0x80070057
    with pytest.raises(va.Error) as info:
        fifo.put("LookupTable", 5, descending())  # no table 5
    assert info.value.code != 0
    with pytest.raises(TypeError):
        fifo.put("LookupTable")  # no value


def test_a_property_read_with_an_optional_argument(board):
    plain = board.VexLinkCameras  # the attribute: the value, argument left out
    for cameras in (board.GetVexLinkCameras(True), board.get("VexLinkCameras", True),
                    board.GetVexLinkCameras(False), board.get("VexLinkCameras")):
        assert isinstance(cameras, va.Object)
        assert cameras.Count == plain.Count


def test_get_and_set_forms_only_for_members_that_have_them(board, fifo):
    assert isinstance(fifo.SetLookupTable, va.Member)
    assert isinstance(fifo.GetTimeout, va.Member)
    assert fifo.GetTimeout() == fifo.Timeout
    fifo.SetTimeout(321.0)
    assert fifo.Timeout == 321.0
    # A read-only property has no Set form, a method no Get form, and an
    # unknown rest is unknown under its whole name.
    with pytest.raises(va.UnknownMember) as info:
        board.SetName
    assert info.value.member == "SetName"
    with pytest.raises(va.UnknownMember):
        board.GetCreateAcqFifo
    with pytest.raises(va.UnknownMember):
        board.GetNoSuchThing
    # A real member whose name starts with Get is that member.
    assert len(fifo.GetFifoState()) == 3


def test_none_is_a_null_object_where_an_object_is_expected(board, boards, fifo):
    # The put reaches the member (it accepts no tree) instead of failing on
    # the value's type.
    fifo.CoordinateSpaceTree = None
    assert fifo.CoordinateSpaceTree is None
    fifo.put("CoordinateSpaceTree", None)
    # The member itself answers for a null board: invalid argument, not a
    # type mismatch (0x80020005) of the call.
    with pytest.raises(va.Error) as info:
        board.SameHardware(None)
    assert info.value.code == 0x80070057
    assert info.value.argument is None
    assert board.SameHardware(boards.Item(0)) is True
    assert boards.FindItem(None) == -1
    assert boards.FindItem(board) == 0


def test_none_stays_empty_for_a_value_parameter(fifo):
    fifo.Tag = None
    assert fifo.Tag is None
    before = fifo.Timeout
    with pytest.raises(va.Error):
        fifo.Timeout = None  # a number is expected: refused
    assert fifo.Timeout == before
