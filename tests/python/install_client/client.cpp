// A small C++ client of an installed copy: loads the server, grabs one frame
// from board 0 port 0 early-bound and prints the frame's stamp (ticket,
// trigger, board, port) read through a zero-copy pixel view.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "automation/server_ids.h"
#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/text/utf.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"
#include "vexcore/image.h"
#include "vexcore/pixel_access.h"

using namespace plat::com;
using namespace vexcore;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: client SERVER\n");
        return 2;
    }
    // The server path comes from the command line, converted to UTF-16; nothing below works unless
    // loading succeeds.
    if (failed(loadServer(plat::utf8ToUtf16(argv[1])))) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    ComPtr<IVexFrameGrabbers> boards;
    ComPtr<IVexFrameGrabber> board;
    ComPtr<IVexAcqFifo> fifo;
    // The || chain stops at the first failed call, so each pointer is used only after the call
    // that fills it has succeeded.
    if (failed(CoCreateInstance(vexauto::CLSID_VexFrameGrabber2400ds, nullptr, CLSCTX_INPROC_SERVER,
                                IVexFrameGrabbers::iid, boards.putVoid())) ||
        failed(boards->get_Item(0, board.put())) ||
        failed(board->CreateAcqFifo(ComBstr(u"Sim Mono 640x480").get(), 0, 0, VARIANT_TRUE, fifo.put()))) {
        std::fprintf(stderr, "no FIFO\n");
        return 1;
    }
    int32_t ticket = 0, used = 0, trigger = 0;
    ComPtr<IDispatch> image;
    // CompleteAcquire takes the ticket that StartAcquire handed out and returns that acquisition's
    // frame as an image.
    if (failed(fifo->StartAcquire(&ticket)) || failed(fifo->CompleteAcquire(ticket, &used, &trigger, image.put()))) {
        std::fprintf(stderr, "no frame\n");
        return 1;
    }
    PixelViewLock view;
    // The view exposes the image's pixel memory without a copy; it stays valid while view is
    // alive.
    if (failed(view.acquire(image.get(), 0))) return 1;
    int32_t stamp[4] = {};
    // The first four int32 values are copied with memcpy, which does not depend on the alignment
    // of the address.
    std::memcpy(stamp, view.view().address, sizeof stamp);
    std::printf("stamp %d %d %d %d size %dx%d\n", stamp[0], stamp[1], stamp[2], stamp[3], view.view().width,
                view.view().height);
    return 0;
}
