"""Errors: every failure raises vexauto.Error with the result code, the
failing member as source, the message catalogue's text and the help
context; bad arguments are refused before or by the call; creating and
loading name what failed."""

import pytest

import vexauto as va
from conftest import FORMAT


def test_nothing_outstanding_raises_with_the_catalogue_text(fifo):
    with pytest.raises(va.Error) as info:
        fifo.CompleteAcquire(-1)
    e = info.value
    assert e.code == 0x8004E612
    assert e.source.startswith("CompleteAcquire")  # the failing member (the FIFO names its Ex form)
    assert e.description  # the catalogue's text, not empty
    assert e.description in str(e)
    assert "0x8004E612" in str(e)
    assert e.help_context == 0x8004E612


@pytest.mark.parametrize(
    "ticket, code",
    [(0, 0x8004E606), (-2, 0x8004E606), (5, 0x8004E606)],
)
def test_tickets_not_issued_are_refused(fifo, ticket, code):
    with pytest.raises(va.Error) as info:
        fifo.CompleteAcquire(ticket)
    assert info.value.code == code


@pytest.mark.parametrize(
    "name, value, code, context",
    [
        ("Timeout", 0.0, 0x80070057, None),
        ("Timeout", -5.0, 0x80070057, None),
        ("SelectedSpaceName", "a//b", 0x8004E281, 0x80048241),
        ("SelectedSpaceName", "..", 0x8004E281, 0x80048243),
        ("PixelFormat", 7, 0x80070057, None),
    ],
)
def test_refused_property_values(fifo, name, value, code, context):
    before = getattr(fifo, name)
    with pytest.raises(va.Error) as info:
        setattr(fifo, name, value)
    assert info.value.code == code
    if context is not None:
        assert info.value.help_context == context
    assert getattr(fifo, name) == before  # nothing changed


def test_accepted_values_read_back(fifo):
    fifo.Timeout = 2500.0
    assert fifo.Timeout == 2500.0
    fifo.SelectedSpaceName = "root/a"
    assert fifo.SelectedSpaceName == "root/a"
    fifo.TimeoutEnabled = False
    assert fifo.TimeoutEnabled is False


# One numbering for the refused argument: the attribute and the message both
# count the call's arguments from 1.
@pytest.mark.parametrize("args, place", [((FORMAT, "not a number", 0, True), 2),
                                         ((FORMAT, 0, "not a number", True), 3)])
def test_a_value_of_the_wrong_type_names_the_argument(board, args, place):
    with pytest.raises(va.Error) as info:
        board.CreateAcqFifo(*args)
    assert info.value.code == 0x80020005  # DISP_E_TYPEMISMATCH
    assert info.value.argument == place
    assert str(info.value).endswith(", argument %d" % place), str(info.value)


def test_a_property_value_of_the_wrong_type_is_argument_1(fifo):
    with pytest.raises(va.Error) as info:
        fifo.Timeout = "not a number"
    assert info.value.code == 0x80020005
    assert info.value.argument == 1
    assert str(info.value).endswith(", argument 1"), str(info.value)


def test_a_value_python_cannot_pass_is_a_type_error(fifo):
    with pytest.raises(TypeError):
        fifo.Timeout = object()


def test_an_unknown_class_and_a_missing_server(tmp_path):
    with pytest.raises(va.Error) as info:
        va.create("Vexora.NoSuchClass")
    assert info.value.code != 0
    with pytest.raises(va.Error) as info:
        va.load_server(str(tmp_path / "missing.so"))
    assert "missing.so" in str(info.value)


def test_the_wrong_number_of_arguments(board):
    with pytest.raises(va.Error) as info:
        board.CreateAcqFifo(FORMAT)
    assert info.value.code in (0x8002000E, 0x8002000F)  # bad count / not optional
