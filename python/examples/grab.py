"""Grab 16 frames from board 0 port 0 of the default device through the
automation server and print each frame's stamp and mean pel value."""
import vexauto as va

boards = va.create("Vexora.VexFrameGrabber2400ds")
fifo = boards.Item(0).CreateAcqFifo("Sim Mono 640x480", 0, 0, True)
for _ in range(16):
    used, trigger, img = fifo.CompleteAcquire(fifo.StartAcquire())
    with img.pixels() as a:  # a numpy view of the module's memory: no copy
        print(f"frame {used:2d} trigger {trigger} {a.shape} {a.dtype} mean {a.mean():.1f}")
