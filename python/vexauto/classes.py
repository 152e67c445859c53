"""Names for the server's classes and interfaces, for annotations.

Every name here is ``vexauto.Object`` at run time (objects are late bound); the stub beside this module,
``classes.pyi``, generated at build time from the server's type information, tells an editor and a type
checker each class's members::

    from vexauto.classes import VexAcqFifo2400d
    fifo: VexAcqFifo2400d = board.CreateAcqFifo("Sim Mono 640x480", 0, 0, True)
    fifo.Exposure    # completed from the stub
"""

from ._vexauto import Object as _Object


def __getattr__(name):
    if name.startswith("__"):
        raise AttributeError(name)
    return _Object
