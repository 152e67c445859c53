"""Events through callbacks: complete events on the FIFO's event thread in
ticket order, change notifications synchronously on the changing thread,
an exception in a callback reported as unraisable without stopping
delivery, unadvise, and releasing a FIFO while its callbacks are running."""

import gc
import sys
import threading
import time

import pytest

import vexauto as va
from conftest import FORMAT


class Log:
    """Collects events from any thread; waits are bounded (a hang guard)."""

    def __init__(self):
        self.items = []
        self.cv = threading.Condition()

    def __call__(self, *args):
        with self.cv:
            self.items.append((threading.get_ident(), args))
            self.cv.notify_all()

    def wait_for(self, n, seconds=20):
        with self.cv:
            self.cv.wait_for(lambda: len(self.items) >= n, seconds)
            return list(self.items)


def test_complete_events_reach_the_callback_on_the_event_thread(fifo):
    log = Log()
    conn = fifo.on("Complete", log)
    assert isinstance(conn, va.Connection)
    assert conn.advised and conn.interface == "IVexAcqCompleteEvent"
    tickets = [fifo.StartAcquire() for _ in range(3)]
    for t in tickets:
        fifo.CompleteAcquire(t)
    events = log.wait_for(3)
    assert [args[0] for _, args in events] == tickets
    assert all(len(args) == 2 for _, args in events)  # ticket, trigger
    assert all(thread != threading.get_ident() for thread, _ in events)
    conn.unadvise()
    assert not conn.advised
    fifo.StartAcquire()
    fifo.CompleteAcquire(-1)
    time.sleep(0.2)  # let a wrongly delivered event arrive (not a timing check)
    assert len(log.items) == 3


def test_advise_by_interface_name_and_move_part(fifo):
    log = Log()
    with va.advise(fifo, "IVexAcqMovePartEvent", log) as conn:
        t = fifo.StartAcquire()
        fifo.CompleteAcquire(t)
        events = log.wait_for(1)
        assert events[0][1][0] == t
    assert not conn.advised


def test_change_notifications_arrive_on_the_changing_thread(fifo):
    log = Log()
    fifo.on("Change", log)
    fifo.Timeout = 1234.0
    assert len(log.items) == 1  # synchronous
    thread, (dispid, value, flags) = log.items[0]
    assert thread == threading.get_ident()
    assert dispid == 0x1001803
    assert value == 1234.0
    assert flags == 1


def test_an_unknown_event_name_is_an_error(fifo):
    with pytest.raises(va.UnknownMember) as info:
        fifo.on("NoSuchEvent", print)
    assert isinstance(info.value, va.Error)
    assert info.value.code == 0x80040200  # CONNECT_E_NOCONNECTION
    assert info.value.member == "NoSuchEvent"
    # The message and the exception list what the FIFO offers.
    assert {"Change", "Flushed", "Complete", "MovePart", "IVexAcqCompleteEvent"} <= set(info.value.names)
    assert "Flushed" in str(info.value)
    with pytest.raises(TypeError):
        fifo.on("Complete", 5)


@pytest.mark.parametrize("name", ["Flush", "Flushed", "flushed"])
def test_flush_and_change_reach_their_own_callbacks(fifo, name):
    flushed, changed = Log(), Log()
    with fifo.on(name, flushed), fifo.on("Change", changed):
        fifo.StartAcquire()
        fifo.Flush()
        fifo.Timeout = 2345.0
        assert len(flushed.items) == 1  # both synchronous
        assert len(changed.items) == 1
        assert changed.items[0][1][0] == 0x1001803  # Timeout's DISPID, not the flush
        assert len(changed.items[0][1]) == 3


def test_a_change_callback_can_get_the_property_name(fifo):
    seen = []
    with fifo.on("IVexAcqFifoEvents", lambda *args, **named: seen.append((args, named)), pass_event=True):
        fifo.Timeout = 3456.0
        fifo.Flush()
    assert seen[0][1] == {"event": "Change", "property": "Timeout"}
    assert seen[0][0][1] == 3456.0
    assert seen[1][1] == {"event": "Flushed"}


def test_an_exception_in_a_callback_is_unraisable_and_delivery_goes_on(fifo, monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u.exc_type))
    log = Log()

    def failing(ticket, trigger):
        log(ticket, trigger)
        raise ValueError("from the callback")

    fifo.on("Complete", failing)
    tickets = [fifo.StartAcquire() for _ in range(2)]
    for t in tickets:
        fifo.CompleteAcquire(t)
    log.wait_for(2)
    deadline = time.monotonic() + 20
    while len(seen) < 2 and time.monotonic() < deadline:
        time.sleep(0.01)
    assert seen == [ValueError, ValueError]


def test_releasing_a_fifo_while_its_callbacks_wait_for_the_gil(board):
    # The callbacks need the GIL; this thread holds it while it lets the FIFO
    # go. The release must give the GIL up, or the FIFO's teardown would
    # wait for an event thread that waits for us.
    for _ in range(3):
        fifo = board.CreateAcqFifo(FORMAT, 0, 0, True)
        log = Log()

        def slow(*args):
            log(*args)
            time.sleep(0.005)

        fifo.on("Complete", slow)
        for _ in range(8):
            fifo.StartAcquire()
        for _ in range(8):
            fifo.CompleteAcquire(-1)
        del fifo
        gc.collect()
    assert va._vexauto._live()["connections"] == 0


def test_releasing_a_fifo_while_its_callback_runs(board):
    # The callback is inside time.sleep (GIL free) when the wrapper goes:
    # the release unadvises and lets the FIFO go without holding the GIL,
    # and the running callback still finishes (it needs the GIL to).
    fifo = board.CreateAcqFifo(FORMAT, 0, 0, True)
    started = threading.Event()
    finished = []

    def slow(ticket, trigger):
        started.set()
        time.sleep(0.2)
        finished.append(ticket)

    fifo.on("Complete", slow)
    t = fifo.StartAcquire()
    fifo.CompleteAcquire(t)
    assert started.wait(20)
    del fifo
    gc.collect()
    deadline = time.monotonic() + 20
    while not finished and time.monotonic() < deadline:
        time.sleep(0.01)
    assert finished == [t]


def test_a_callback_that_calls_back_into_the_fifo(board):
    fifo = board.CreateAcqFifo(FORMAT, 0, 0, True)
    states = []
    done = threading.Event()

    def on_complete(ticket, trigger):
        states.append(fifo.GetFifoState())  # a call from the event thread
        done.set()

    fifo.on("Complete", on_complete)
    t = fifo.StartAcquire()
    fifo.CompleteAcquire(t)
    assert done.wait(20)
    assert len(states[0]) == 3  # pending, ready, busy
    fifo._release()  # breaks the cycle callback -> fifo -> connection
