// First steps with the automation server, early-bound from C++: load the
// server, make the board collection by its programmatic identifier, create a
// FIFO on board 0, grab one frame and read its pels without a copy, read an
// error object's text, and save the FIFO's settings to a file and load them
// into a new FIFO.
//
//   first_steps SERVER SETTINGS_FILE
//
// SERVER is the server module (vexx2400d.so in the build's bin folder);
// SETTINGS_FILE is written and read back. Without a board installed this
// runs against the simulating module.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/activation/activation.h"
#include "platform/com/activation/load_server.h"
#include "platform/com/error/error_info.h"
#include "platform/com/iface/errinfo.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/holders.h"
#include "platform/text/utf.h"
#include "vexcore/board.h"
#include "vexcore/fifo.h"
#include "vexcore/image.h"
#include "vexcore/persistence.h"
#include "vexcore/pixel_access.h"
#include "vexcore/settings.h"

using namespace plat::com;
using namespace vexcore;

namespace {

// The calling thread's error object as one line: the failing member and
// the catalogue's text.
std::string errorText(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return std::string(code) + " (no error object)";
    ComBstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    return plat::utf16ToUtf8(source.view()) + ": " + plat::utf16ToUtf8(description.view()) + " (" + code + ")";
}

int fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "first_steps: %s failed: %s\n", what, errorText(hr).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: first_steps SERVER SETTINGS_FILE\n");
        return 2;
    }
    const std::u16string settingsFile = plat::utf8ToUtf16(argv[2]);

    // 1. The server's classes join the process's class table; nothing is
    //    written to the registry store.
    HRESULT hr = loadServer(plat::utf8ToUtf16(argv[1]));
    if (failed(hr)) return fail("loadServer", hr);

    // 2. The board collection, by programmatic identifier.
    CLSID boardsClass{};
    hr = CLSIDFromProgID(u"Vexora.VexFrameGrabber2400ds", &boardsClass);
    if (failed(hr)) return fail("CLSIDFromProgID", hr);
    ComPtr<IVexFrameGrabbers> boards;
    hr = CoCreateInstance(boardsClass, nullptr, CLSCTX_INPROC_SERVER, IVexFrameGrabbers::iid, boards.putVoid());
    if (failed(hr)) return fail("CoCreateInstance", hr);
    int32_t count = 0;
    if (failed(hr = boards->get_Count(&count))) return fail("get_Count", hr);
    std::printf("boards: %d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IVexFrameGrabber> board;
        if (failed(hr = boards->get_Item(i, board.put()))) return fail("get_Item", hr);
        ComBstr name, serial;
        board->get_Name(name.put());
        board->get_SerialNumber(serial.put());
        std::printf("board %d: %s, serial %s\n", i, plat::utf16ToUtf8(name.view()).c_str(),
                    plat::utf16ToUtf8(serial.view()).c_str());
    }

    // 3. A FIFO on board 0, camera port 0, prepared at every change.
    ComPtr<IVexFrameGrabber> board;
    if (failed(hr = boards->get_Item(0, board.put()))) return fail("get_Item", hr);
    ComPtr<IVexAcqFifo> fifo;
    hr = board->CreateAcqFifo(ComBstr(u"Sim Mono 640x480").get(), 0, /*cameraPort*/ 0, VARIANT_TRUE, fifo.put());
    if (failed(hr)) return fail("CreateAcqFifo", hr);
    // Settings are interfaces of their own; a FIFO whose module does not
    // offer one answers no such interface.
    if (ComPtr<IVexAcqExposure> exposure = fifo.as<IVexAcqExposure>()) exposure->put_Exposure(5.0); // ms

    // 4. One grab: start, then complete that ticket.
    int32_t ticket = 0, used = 0, trigger = 0;
    ComPtr<IDispatch> image;
    if (failed(hr = fifo->StartAcquire(&ticket))) return fail("StartAcquire", hr);
    if (failed(hr = fifo->CompleteAcquire(ticket, &used, &trigger, image.put()))) return fail("CompleteAcquire", hr);

    // 5. The pels, read in place: a view over the module's memory.
    {
        PixelViewLock view;
        if (failed(hr = view.acquire(image.get(), /*plane*/ 0))) return fail("AcquireView", hr);
        const VexPixelView& v = view.view();
        int32_t stamp[4] = {}; // the simulated camera's stamp: ticket, trigger, board, port
        std::memcpy(stamp, v.address, sizeof stamp);
        std::printf("frame: ticket %d trigger %d, %d x %d pels, pitch %d, stamp %d %d %d %d\n", used, trigger,
                    v.width, v.height, v.pitch, stamp[0], stamp[1], stamp[2], stamp[3]);
    } // the view ends here
    // Hand the buffer back to the acquisition pool now, not at the last release.
    image.as<IVexImage>()->Dispose();

    // 6. A failing member returns a result code and leaves an error object.
    ComPtr<IVexFrameGrabber> missing;
    hr = boards->get_Item(count + 5, missing.put());
    std::printf("error: %s\n", errorText(hr).c_str());

    // 7. Settings files: the FIFO saved whole, then loaded into a FIFO made
    //    by class, which binds to the stored board, camera port and format.
    if (failed(hr = saveObjectToFile(fifo.get(), settingsFile))) return fail("saveObjectToFile", hr);
    CLSID fifoClass{};
    if (failed(hr = CLSIDFromProgID(u"Vexora.VexAcqFifo2400d", &fifoClass))) return fail("CLSIDFromProgID", hr);
    ComPtr<IVexAcqFifo> restored;
    hr = CoCreateInstance(fifoClass, nullptr, CLSCTX_INPROC_SERVER, IVexAcqFifo::iid, restored.putVoid());
    if (failed(hr)) return fail("CoCreateInstance", hr);
    if (failed(hr = loadObjectFromFile(restored.get(), settingsFile))) return fail("loadObjectFromFile", hr);
    ComBstr format;
    restored->get_VideoFormat(format.put());
    double exposure = 0;
    if (ComPtr<IVexAcqExposure> e = restored.as<IVexAcqExposure>()) e->get_Exposure(&exposure);
    std::printf("restored: %s, exposure %g ms\n", plat::utf16ToUtf8(format.view()).c_str(), exposure);
    image.reset();
    if (failed(hr = restored->StartAcquire(&ticket))) return fail("StartAcquire", hr);
    if (failed(hr = restored->CompleteAcquire(ticket, &used, &trigger, image.put()))) return fail("CompleteAcquire", hr);
    std::printf("restored FIFO grabbed ticket %d\n", used);
    return 0;
}
