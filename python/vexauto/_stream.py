"""Grabbing as an iterator: ``with fifo.stream(count=100, timeout=5) as frames: for img in frames: ...``.

What the stream does with the FIFO's trigger model (``TriggerModel``):

- Manual (0) and Semi-Automatic (2): the stream starts each acquisition (``StartAcquire``), keeping
  ``depth`` of them outstanding, and completes them in order.
- Automatic (1), Slave (3) and FreeRun (4): the hardware (or the camera's clock) starts them. On entry
  the stream disables the trigger, flushes what the FIFO already holds and enables the trigger, so the
  frames are the ones acquired after the stream began; it completes the next acquisition each time
  (``CompleteAcquire(-1)``: the ticket a ``Complete`` event carries is the one it gives).

``timeout`` (seconds; ``None`` keeps the FIFO's own; ``math.inf`` waits without limit) applies to each
frame and is put back on exit. A frame that does not come in time raises ``vexauto.Error`` (0x8004C002).
On exit (the end of ``count`` frames, ``break``, an exception or Ctrl-C) the stream disables the trigger
(models not started by the client), flushes the acquisitions still outstanding, and puts the trigger
switch and the timeout back as it found them; the FIFO stays usable. A free-running FIFO whose trigger
was enabled goes on acquiring after the stream, as before it: set ``TriggerEnabled = False`` to stop it. Each frame is a ``vexauto.Image``; the stream does not dispose of it (release it, or use its
``pixels()`` block, when done with it).
"""

import math

_STARTED_BY_CLIENT = (0, 2)  # Manual, Semi-Automatic


class Stream:
    """Frames of one FIFO; a context manager and an iterator."""

    def __init__(self, fifo, count=None, timeout=None, depth=2):
        if count is not None and count < 0:
            raise ValueError("count must be None or >= 0")
        if depth < 1:
            raise ValueError("depth must be >= 1")
        self._fifo = fifo
        self._count = count
        self._timeout = timeout
        self._depth = depth
        self._started = 0  # acquisitions this stream started
        self._done = 0  # frames given
        self._saved = None  # (TimeoutEnabled, Timeout) to restore
        self._trigger_was = None  # TriggerEnabled before the stream, when it changed it
        self._client_starts = False
        self._open = False

    @property
    def frames_done(self):
        return self._done

    def __enter__(self):
        fifo = self._fifo
        if self._timeout is not None:
            self._saved = (fifo.TimeoutEnabled, fifo.Timeout)
            if math.isinf(self._timeout):
                fifo.TimeoutEnabled = False
            else:
                fifo.Timeout = float(self._timeout) * 1000.0
                fifo.TimeoutEnabled = True
        try:
            self._client_starts = fifo.TriggerModel in _STARTED_BY_CLIENT
            if self._client_starts:
                self._top_up()
            else:
                self._trigger_was = fifo.TriggerEnabled
                fifo.TriggerEnabled = False
                fifo.Flush()
                fifo.TriggerEnabled = True
        except BaseException:
            self._close()
            raise
        self._open = True
        return self

    def _wanted(self):
        return self._count is None or self._started < self._count

    def _top_up(self):
        while self._started - self._done < self._depth and self._wanted():
            self._fifo.StartAcquire()
            self._started += 1

    def __iter__(self):
        return self

    def __next__(self):
        if not self._open:
            raise RuntimeError("the stream is used inside its with block")
        if self._count is not None and self._done >= self._count:
            raise StopIteration
        _, _, image = self._fifo.CompleteAcquire(-1)
        self._done += 1
        if self._client_starts:
            self._top_up()
        return image

    def _close(self):
        fifo = self._fifo
        errors = []
        for step in (self._stop_trigger, fifo.Flush, self._restore_trigger, self._restore_timeout):
            try:
                step()
            except Exception as e:  # every step runs; the first failure is raised
                errors.append(e)
        self._open = False
        if errors:
            raise errors[0]

    def _stop_trigger(self):
        if self._trigger_was is not None:
            self._fifo.TriggerEnabled = False

    def _restore_trigger(self):
        if self._trigger_was is not None:
            was, self._trigger_was = self._trigger_was, None
            self._fifo.TriggerEnabled = was

    def _restore_timeout(self):
        if self._saved is not None:
            enabled, ms = self._saved
            self._saved = None
            self._fifo.Timeout = ms
            self._fifo.TimeoutEnabled = enabled

    def __exit__(self, exc_type, exc, tb):
        try:
            self._close()
        except Exception:
            if exc_type is None:
                raise
        return False


def stream(self, count=None, timeout=None, depth=2):
    """Frames of this FIFO: ``with fifo.stream(count, timeout) as frames: for img in frames: ...``.

    count: frames to give (None: until the loop ends); timeout: seconds per frame (None: the FIFO's
    own, math.inf: none); depth: acquisitions kept started ahead under the Manual and Semi-Automatic
    trigger models. See vexauto._stream for what each trigger model does.
    """
    return Stream(self, count=count, timeout=timeout, depth=depth)
