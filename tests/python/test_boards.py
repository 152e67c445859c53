"""Boards through the late-bound client: the collection, its items by index,
iteration and len(), property reads as values, methods as callables, and
what an unknown name gives."""

import pytest

import vexauto as va
from conftest import FORMAT


def test_the_collection_lists_the_default_rigs_two_boards(boards):
    assert boards.Count == 2
    assert len(boards) == 2
    names = [b.Name for b in boards]  # _NewEnum
    assert len(names) == 2
    assert all(isinstance(n, str) and n for n in names)
    assert [boards[i].Name for i in range(2)] == names  # Item through indexing
    assert boards[-1].Name == names[1]
    with pytest.raises(IndexError):
        boards[2]


def test_items_are_objects_and_the_same_board_twice(boards):
    a = boards.Item(0)
    b = boards.Item(0)
    assert isinstance(a, va.Object)
    assert a._is_same_object(b)
    assert not a._is_same_object(boards.Item(1))


def test_available_video_formats_list_the_simulated_ones(board):
    formats = list(board.AvailableVideoFormats)
    assert FORMAT in formats
    assert all(isinstance(f, str) for f in formats)


def test_methods_are_callables_and_properties_values(board):
    member = board.CreateAcqFifo
    assert isinstance(member, va.Member)
    fifo = member(FORMAT, 0, 0, True)
    assert fifo.VideoFormat == FORMAT
    assert fifo.CameraPort == 0
    assert fifo.NumCameraPorts >= 1
    assert fifo.FrameGrabber._is_same_object(board)
    # Dispatch names are matched without regard to case.
    assert fifo.videoformat == FORMAT


def test_an_unknown_member_is_an_error_and_an_attribute_error(board):
    with pytest.raises(va.UnknownMember) as info:
        board.NoSuchMember
    assert isinstance(info.value, va.Error)
    assert isinstance(info.value, AttributeError)
    assert info.value.code == 0x80020006  # DISP_E_UNKNOWNNAME
    assert info.value.member == "NoSuchMember"
    assert not hasattr(board, "AlsoMissing")
    assert getattr(board, "AlsoMissing", 7) == 7


def test_special_names_are_not_sent_to_the_object(board):
    with pytest.raises(AttributeError):
        board.__array_interface__
