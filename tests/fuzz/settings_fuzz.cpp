// libFuzzer target for settings files as `vexacq settings load` and
// `vexacq grab --settings` read them: arbitrary bytes as the file, loaded by
// the tool's own loadSettings (the seekable archive of an acquisition
// property set, checked whole in place, then restored) onto a FIFO of the
// simulating module (board 0, port 0, "Sim Mono 640x480"; opened once).
//
// Checked:
//   - the only failure is the tool's DeviceError (anything else that
//     escapes is a finding);
//   - a file refused by the check leaves the FIFO's settings exactly as
//     they were: nothing of it reaches the board;
//   - a file taken leaves the FIFO on port 0, and what the FIFO then holds,
//     saved by the tool, loads again to the same settings.
// The FIFO's settings go back to their first state after every input that
// reached them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "acq/fifo/acq_fifo.h"
#include "std/persist/archive.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/vexacq/fifo_setup.h"
#include "tools/vexacq/tool.h"

using vexfuzz::require;

namespace {

ccAcqFifoPtrh fifo;
std::vector<uint8_t> initial;
std::string filePath;

std::vector<uint8_t> stored(ccAcqFifo& f) {
    ccMemoryOutArchive out(true);
    out.archiveObject(f.props());
    return out.finish();
}

void restore(ccAcqFifo& f, const std::vector<uint8_t>& bytes) {
    ccMemoryArchive in(bytes.data(), bytes.size(), true);
    in.archiveObject(f.props());
}

bool refusedByTheCheck(const std::string& what) {
    return what.find(" is not valid: ") != std::string::npos || what.find("has bytes after the settings") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The simulating module beside this program; quiet (no call log kept).
    ::setenv("VEXORA_SYSTEM_PATH", vexfuzz::binDir().c_str(), 1);
    ::setenv("VEXSIM_CONFIG_TEXT", "[module]\nlog_calls = 0\n", 1);
    vexfuzz::isolate();
    vexacq::FifoChoice choice;
    choice.format = "Sim Mono 640x480";
    fifo = vexacq::openFifo(choice);
    initial = stored(*fifo);
    filePath = vexfuzz::tempDir() + "/settings.vxs";
    std::atexit([] { fifo = ccAcqFifoPtrh(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexfuzz::writeFile(filePath, std::string_view(reinterpret_cast<const char*>(data), size));
    bool taken = true;
    try {
        vexacq::loadSettings(*fifo, filePath, 0);
    } catch (const vexacq::DeviceError& e) {
        taken = false;
        if (refusedByTheCheck(e.what())) {
            require(stored(*fifo) == initial, "a settings file refused by the check still changed the FIFO");
            return 0;
        }
    }
    if (taken) {
        require(fifo->props().cameraPort() == 0, "a settings file moved the FIFO to another port");
        const std::vector<uint8_t> after = stored(*fifo);
        vexfuzz::writeFile(filePath, std::string_view(reinterpret_cast<const char*>(after.data()), after.size()));
        try {
            vexacq::loadSettings(*fifo, filePath, 0);
        } catch (const vexacq::DeviceError&) {
            vexfuzz::finding("the settings a FIFO took do not load again");
        }
        require(stored(*fifo) == after, "the settings a FIFO took load again to other settings");
    }
    restore(*fifo, initial);
    require(stored(*fifo) == initial, "the FIFO's first settings do not come back");
    return 0;
}
