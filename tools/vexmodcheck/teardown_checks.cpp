// The teardown group: every object the checks took is released, the module
// unloads with its last handle, and no thread of it is left.
#include "platform/dl/library.h"
#include "platform/fs/paths.h"
#include "platform/text/utf.h"
#include "tools/vexmodcheck/session.h"
#include "tools/vexmodcheck/util.h"

namespace vexmodcheck {

void runTeardown(Session& s, Runner& r) {
    const std::string g = "teardown";
    if (!s.module) {
        r.skip(g, "unload", "the module did not load");
        return;
    }
    if (s.module->abandoned()) {
        r.skip(g, "unload", "the module was given up (its start-up did not finish)");
        return;
    }
    const std::u16string file = plat::fileNameOf(plat::utf8ToUtf16(s.options.modulePath));
    r.run(g, "unload", [&] {
        s.board = nullptr;
        for (auto& b : s.boards)
            if (b) b->closeBoard();
        s.boards.clear();
        s.module = ccAcqModulePtrh();
        if (plat::LibraryHandle h = plat::findLoadedLibrary(file)) {
            plat::freeLibrary(h);
            return Outcome::bad("the module unloaded at its last handle", "still loaded");
        }
        return Outcome::ok();
    });
    r.run(g, "no thread left", [&] {
        // This check's own thread is one more than before.
        if (waitUntil(3.0, [&] { return threadCount() <= s.threadsBefore + 1; })) return Outcome::ok();
        return Outcome::bad(num(s.threadsBefore) + " threads as before loading",
                            num(threadCount() - 1) + " threads: " + threadNames());
    });
}

} // namespace vexmodcheck
