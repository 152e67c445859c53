"""The lower level: an interface by name (its own members; None when the
object does not offer it), a member's DISPID, calls by DISPID with an
explicit kind; and identity: wrappers of one object compare equal and hash
alike, collections take slices."""

import pytest

import vexauto as va
from conftest import FORMAT


def test_query_gives_the_interface_with_its_own_members(fifo):
    exposure = va.query(fifo, "IVexAcqExposure")
    assert isinstance(exposure, va.Object)
    names = dir(exposure)
    assert "Exposure" in names and "MinExposure" in names
    assert "StartAcquire" not in names  # that interface's members only
    exposure.Exposure = 7.5
    assert fifo.Exposure == 7.5
    assert exposure == fifo  # one object
    with pytest.raises(va.UnknownMember):
        exposure.StartAcquire
    assert va.query(fifo, "ivexacqlookuptable").NumLookupTables == fifo.NumLookupTables  # any case


def test_query_gives_none_for_an_interface_not_offered(fifo, board):
    assert va.query(fifo, "IVexAcqBrightnessMultiChannel") is None  # not of a mono format
    assert va.query(fifo, "IVexFrameGrabber") is None  # a board's
    assert va.query(board, "IVexAcqFifo") is None
    assert va.query(board, "IVexFrameGrabber") == board
    assert va.query(fifo, "IDispatch") == fifo
    with pytest.raises(va.UnknownMember):
        va.query(fifo, "INoSuchInterface")
    with pytest.raises(TypeError):
        va.query(5, "IDispatch")


def test_query_by_identifier(fifo):
    assert va.query(fifo, "{00020400-0000-0000-C000-000000000046}") == fifo  # IDispatch
    assert va.query(fifo, "{01234567-89ab-cdef-0123-456789abcdef}") is None
    with pytest.raises(ValueError):
        va.query(fifo, "{not an identifier}")


def test_dispids_and_calls_by_dispid(fifo):
    timeout = va.dispid(fifo, "Timeout")
    assert timeout == 0x1001803  # the one change events carry
    assert va.dispid(fifo, "timeout") == timeout
    with pytest.raises(va.UnknownMember):
        va.dispid(fifo, "NoSuchMember")
    va.invoke(fifo, timeout, "put", 777.0)
    assert fifo.Timeout == 777.0
    assert va.invoke(fifo, timeout, "get") == 777.0
    assert va.invoke(fifo, va.dispid(fifo, "GetFifoState"), "method") == (0, 0, False)
    lut = va.dispid(fifo, "LookupTable")
    va.invoke(fifo, lut, "put", 0, list(range(255, -1, -1)))
    assert list(va.invoke(fifo, lut, "get", 0))[:3] == [255, 254, 253]
    # The kind is what is asked: a property is not a method.
    with pytest.raises(va.Error) as info:
        va.invoke(fifo, timeout, "method")
    assert info.value.code == 0x80020003  # DISP_E_MEMBERNOTFOUND
    with pytest.raises(ValueError):
        va.invoke(fifo, timeout, "call")
    # putref on a member that has only a put
    with pytest.raises(va.Error):
        va.invoke(fifo, timeout, "putref", 5.0)


def test_wrappers_of_one_object_are_equal_and_hash_alike(boards, board):
    assert boards[0] == boards[0]
    assert boards.Item(0) == board
    assert boards[0] != boards[1]
    assert hash(boards[0]) == hash(board)
    assert len({boards[0], boards.Item(0), board, boards[1]}) == 2
    assert board != "board" and board != None  # noqa: E711
    fifo = board.CreateAcqFifo(FORMAT, 0, 0, True)
    assert fifo.FrameGrabber == board
    other = board.CreateAcqFifo(FORMAT, 0, 0, True)
    assert fifo != other
    key = hash(fifo)
    fifo_again = va.query(fifo, "IVexAcqExposure")
    fifo._release()
    assert hash(fifo) == key  # a released wrapper keeps its hash
    assert hash(fifo_again) == key


def test_collections_take_slices_and_truth(boards, board):
    every = boards[:]
    assert isinstance(every, list) and len(every) == 2
    assert every == [boards[0], boards[1]]
    assert boards[1:] == [boards[1]]
    assert boards[::-1] == [boards[1], boards[0]]
    assert boards[5:] == []
    lines = board.InputLines
    assert lines[2:5] == [lines[2], lines[3], lines[4]]
    assert [l.LineNumber for l in lines[-2:]] == [lines.Count - 2, lines.Count - 1]
    assert bool(boards) and bool(board)  # a non-empty collection, a board (no Count)
