"""vexauto: the vexx2400d automation server from Python.

Fully late-bound: attributes and calls go to the objects by member name.
Property reads give values, methods are called; out parameters come back as
values (a tuple when there are several, the result last)::

    import vexauto as va
    boards = va.create("Vexora.VexFrameGrabber2400ds")   # loads the server
    fg = boards.Item(0)
    fifo = fg.CreateAcqFifo("Sim Mono 640x480", 0, 1, True)
    fifo.Exposure = 5.0
    ticket = fifo.StartAcquire()
    used, trigger, img = fifo.CompleteAcquire(ticket)
    with img.pixels() as a:        # numpy view of the pels, no copy
        print(a.shape, a.dtype, a[0, :16])
    # Shapes by the image's kind only: grey, one (H, W) array; colour, a
    # tuple (red, green, blue) of (H, W) arrays. img.interleaved() is the
    # (H, W, C) view where the memory allows it, img.rgb() an (H, W, 3) copy.
    fifo.on("Complete", lambda ticket, trigger: ...)    # on the FIFO's event thread

Properties with arguments: fifo.LookupTable(0), fifo.SetLookupTable(0, table),
fifo.put("LookupTable", 0, table), board.GetVexLinkCameras(True),
board.get("VexLinkCameras", True). None is a null object where an object is
expected. Events by member name: line.on("Rising", cb). dir(obj), help(obj)
and inspect.signature(obj.Member) show what the type information says.
Lower level: va.query(obj, "IVexAcqExposure"), va.dispid(obj, name),
va.invoke(obj, dispid, "get"|"put"|"putref"|"method", ...). Settings:
va.save(obj, path) / va.load(obj, path), or bytes without a path. Grabbing:
with fifo.stream(count=10, timeout=5) as frames: for img in frames: ...
Type stubs: vexauto/classes.pyi, generated at build time from the type
information (fifo: vexauto.classes.VexAcqFifo2400d lets an editor complete).

Failures raise vexauto.Error (code, member, source, description, help_context).
Calls that can block release the GIL; callbacks run on foreign threads.
"""

import atexit as _atexit
import os as _os
import sys as _sys
import threading as _threading

from . import _paths

# The extension and the platform library it links are loaded with their
# symbols global, as in a C++ program that links them: the acquisition
# module finds the platform layer's C entries (its FIFO's semaphore) by
# looking them up in the process. Loaded locally, as Python loads
# extensions, they stay hidden and the module's waits for pool images fail.
_flags = _sys.getdlopenflags()
_sys.setdlopenflags(_flags | _os.RTLD_GLOBAL)
try:
    from . import _vexauto
finally:
    _sys.setdlopenflags(_flags)

from ._vexauto import (  # noqa: F401  (the package's public names)
    Connection,
    Error,
    Image,
    Member,
    Object,
    UnknownMember,
    advise,
    dispid,
    invoke,
    load,
    query,
    save,
)

__all__ = ["Connection", "Error", "Image", "Member", "Object", "Stream", "UnknownMember", "advise", "create", "dispid",
           "invoke", "load", "load_server", "query", "save", "server_path"]

from ._stream import Stream, stream as _stream  # noqa: E402

Object.stream = _stream  # fifo.stream(...): a class member, so it comes before the object's own names

from ._shapes import interleaved as _interleaved, rgb as _rgb  # noqa: E402

Image.interleaved = _interleaved  # img.interleaved(): (H, W, C) view where the memory is interleaved
Image.rgb = _rgb  # img.rgb(): (H, W, 3) copy

_loaded = set()
_load_lock = _threading.Lock()


def server_path():
    """The server module the package loads: $VEXAUTO_SERVER, else the one it was built or installed with."""
    return _os.environ.get("VEXAUTO_SERVER") or _os.path.join(_paths.SERVER_DIR, _paths.SERVER_FILE)


def load_server(path=None):
    """Registers the server's classes in this process; no registry writes. Returns the path."""
    path = path or server_path()
    with _load_lock:
        if path not in _loaded:
            _vexauto.load_server(path)
            _loaded.add(path)
    return path


def create(name):
    """A new object by programmatic identifier ("Vexora.VexFrameGrabber2400ds") or "{class id}".

    The server is loaded first when no server was loaded yet.
    """
    if not _loaded:
        load_server()
    return _vexauto.create(name)


# Before the interpreter finalises: no more callbacks, every connection
# unadvised, every view ended, every object released.
_atexit.register(_vexauto._shutdown)
