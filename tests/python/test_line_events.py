"""Events of one interface told apart: on a wired rig (each output drives
the input of its number) a rising and a falling edge of an input line reach
the callbacks advised for RisingEdge and FallingEdge (or their short names),
an interface-wide callback learns the member with pass_event, and an unknown
name lists the names the line offers."""

import os
import threading

import pytest

import vexauto as va

# Read when the simulating module loads (the first board list of this process).
os.environ["VEXSIM_CONFIG_TEXT"] += '[board 0]\nwire = "out0 -> in0", "out1 -> in1", "out2 -> in2", "out3 -> in3"\n'


class Log:
    def __init__(self):
        self.items = []
        self.cv = threading.Condition()

    def __call__(self, *args, **named):
        with self.cv:
            self.items.append((args, named))
            self.cv.notify_all()

    def wait_for(self, n, seconds=20):
        with self.cv:
            self.cv.wait_for(lambda: len(self.items) >= n, seconds)
            return list(self.items)


@pytest.fixture
def lines(board):
    line_in = board.InputLines[2]
    line_out = board.OutputLines[2]
    # The output settles low before the input watches it: no edge from the setup.
    line_out.Enabled = True
    line_out.Value = False
    line_in.TriggerMode = 3  # both edges
    line_in.DebounceDuration = 0.0  # every edge reported, however close
    line_in.Enabled = True
    yield line_in, line_out
    line_in.Enabled = False
    line_out.Enabled = False


def pulse(line_out, log, seen):
    """Raises the output, waits until log holds seen + 1 events, lowers it:
    each edge is reported before the next is made (two edges made back to
    back may be delivered in either order)."""
    line_out.Value = True
    log.wait_for(seen + 1)
    line_out.Value = False


@pytest.mark.parametrize("rising,falling", [("RisingEdge", "FallingEdge"), ("Rising", "Falling"),
                                            ("risingedge", "FALLING")])
def test_a_rising_and_a_falling_edge_reach_different_callbacks(lines, rising, falling):
    line_in, line_out = lines
    up, down, both = Log(), Log(), Log()
    with line_in.on(rising, up), line_in.on(falling, down), line_in.on("IVexInputLineEvents", both):
        pulse(line_out, both, 0)
        assert len(both.wait_for(2)) == 2  # the interface's callback hears both
        assert up.wait_for(1) == [((0,), {})]
        assert down.wait_for(1) == [((0,), {})]
        pulse(line_out, both, 2)
        both.wait_for(4)
        assert len(up.wait_for(2)) == 2 and len(down.wait_for(2)) == 2
    assert len(up.items) == 2 and len(down.items) == 2  # only its own edges each


def test_an_interface_wide_callback_learns_the_member(lines):
    line_in, line_out = lines
    log = Log()
    with line_in.on("IVexInputLineEvents", log, pass_event=True) as conn:
        assert conn.member is None
        pulse(line_out, log, 0)
        events = log.wait_for(2)
    assert [named["event"] for _, named in events] == ["RisingEdge", "FallingEdge"]
    assert all(args == (0,) for args, _ in events)


def test_a_member_connection_names_its_member(lines):
    line_in, _ = lines
    with line_in.on("Rising", print) as conn:
        assert conn.interface == "IVexInputLineEvents"
        assert conn.member is not None


def test_an_unknown_event_name_lists_the_names_offered(lines):
    line_in, _ = lines
    with pytest.raises(va.UnknownMember) as info:
        line_in.on("Edge", print)  # neither a member, an interface nor one member's start
    names = info.value.names
    assert {"RisingEdge", "FallingEdge", "Change", "IVexInputLineEvents"} <= set(names)
    assert "RisingEdge" in str(info.value) and "Edge" in str(info.value)
