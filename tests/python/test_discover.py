"""What a user can discover: dir() lists an object's members and events,
help() on an object and on a member shows each member's kind, arguments and
description from the type information, and inspect.signature reads a bound
member's in arguments."""

import inspect
import pydoc

import vexauto as va


def test_dir_lists_members_and_events(fifo, board):
    names = dir(fifo)
    for name in ("Exposure", "Timeout", "StartAcquire", "CompleteAcquire", "LookupTable", "Complete", "Flushed",
                 "Change", "on", "get", "put"):
        assert name in names
    assert "RisingEdge" in dir(board.InputLines[0])
    assert "CreateAcqFifo" in dir(board) and "Exposure" not in dir(board)


def test_help_on_an_object_shows_kinds_arguments_and_descriptions(fifo):
    text = pydoc.render_doc(fifo, renderer=pydoc.plaintext)
    assert "property Exposure -> float" in text
    assert "method CompleteAcquire(ticket: int) -> (ticketUsed: int, triggerNumber: int, object)" in text
    assert "method GetFifoState() -> (pending: int, ready: int, busy: bool)" in text
    assert "read-only property NumLookupTables -> int" in text
    assert "Completes the acquisition of a ticket" in text  # the description
    assert "event Complete(" in text  # events, with their interfaces
    assert "IVexAcqCompleteEvent" in text


def test_help_on_a_member(fifo, board):
    text = pydoc.render_doc(fifo.CompleteAcquire, renderer=pydoc.plaintext)
    assert "method CompleteAcquire(ticket: int) -> (ticketUsed: int, triggerNumber: int, object)" in text
    assert "Completes the acquisition" in text
    text = pydoc.render_doc(board.GetVexLinkCameras, renderer=pydoc.plaintext)
    assert "VexLinkCameras(traverseHubs: bool = ...) -> object" in text
    assert "reads the property" in text
    text = pydoc.render_doc(fifo.SetLookupTable, renderer=pydoc.plaintext)
    assert "writes the property" in text


def test_signatures_of_bound_members(fifo, board):
    sig = inspect.signature(board.CreateAcqFifo)
    assert list(sig.parameters) == ["videoFormat", "second", "cameraPort", "autoPrepare"]
    assert inspect.signature(fifo.CompleteAcquire).parameters["ticket"].default is inspect.Parameter.empty
    assert str(inspect.signature(fifo.GetFifoState)) == "()"  # out parameters come back, not in
    sig = inspect.signature(board.GetVexLinkCameras)
    assert sig.parameters["traverseHubs"].default is None  # optional
    assert list(inspect.signature(fifo.SetLookupTable).parameters)[-1] == "value"
    assert fifo.CompleteAcquire.name == "CompleteAcquire"
    assert fifo.SetLookupTable.name == "SetLookupTable"


def test_a_released_object_says_so(board):
    fifo = board.CreateAcqFifo("Sim Mono 640x480", 0, 0, True)
    assert "Exposure" in fifo.__doc__
    fifo._release()
    assert "released" in fifo.__doc__
    assert "Exposure" not in dir(fifo)
