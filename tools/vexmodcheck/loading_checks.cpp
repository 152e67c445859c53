// The loading, boards and formats groups: the module as the library loads
// it (entry point, root faces, background start-up), the boards it reports,
// and the video formats it publishes.
#include <algorithm>

#include "acq/module/module_issues.h"
#include "acq/vidfmt/pixel_kinds.h"
#include "acq/vidfmt/video_format.h"
#include "platform/text/utf.h"
#include "std/except/exception.h"
#include "tools/vexmodcheck/session.h"
#include "tools/vexmodcheck/util.h"

using namespace vexmod;

namespace vexmodcheck {

void runLoading(Session& s, Runner& r) {
    const std::string g = "loading";
    // The thread count is stored before the module loads, so later checks can compare against the
    // process as it was without the module.
    s.threadsBefore = threadCount();
    Outcome loaded = r.run(g, "entry point", [&] {
        s.module = cc_AcqModule::load(plat::utf8ToUtf16(s.options.modulePath));
        if (s.module) return Outcome::ok();
        // A failed load reports the last issue the library recorded, or a generic text when it
        // recorded none.
        const auto issues = cfRecordedModuleIssues();
        return Outcome::bad("the module loads and GetComponentInterface gives its root",
                            issues.empty() ? std::string("it does not load") : u8(issues.back().describe()));
    });
    if (loaded.verdict != Verdict::pass) {
        // The dependent checks are skipped by name, so they still appear in the report.
        for (const char* c : {"root 21", "boards 22", "start-up 100"}) r.skip(g, c, "the module did not load");
        return;
    }
    r.run(g, "root 21", [&] {
        return s.module->root() ? Outcome::ok() : Outcome::bad("the root answers 21 (last error)", "no 21");
    });
    r.run(g, "boards 22", [&] {
        return s.module->boards() ? Outcome::ok() : Outcome::bad("the root answers 22 (boards)", "no 22");
    });
    // The library's own wait: slices, bounded by the limit given.
    Outcome started = r.run(
        g, "start-up 100",
        [&] {
            if (!s.module->hasStartup()) return Outcome::absent("no 100: enumerated at once");
            const ccStartupOutcome end = s.module->finishStartup(s.options.startupSeconds);
            switch (end.end) {
            case ccStartupOutcome::done: return Outcome::ok();
            case ccStartupOutcome::failed:
                return Outcome::bad("the start-up finishes", "it failed: " + u8(s.module->failureText(end.status)));
            case ccStartupOutcome::timedOut:
                // Timed-out and interrupted start-ups are abandoned before the result is returned.
                s.module->abandon();
                return Outcome::bad("the start-up finishes within " + num(s.options.startupSeconds) + " s",
                                    "still pending (wait gives done 0)");
            case ccStartupOutcome::interrupted: s.module->abandon(); return Outcome::skipped("interrupted");
            }
            // Reached only if end holds a value outside the four cases handled.
            return Outcome::ok();
        },
        s.options.startupSeconds + r.limit());
    // boards and the later groups run only when startupDone is true.
    s.startupDone = started.verdict == Verdict::pass || started.verdict == Verdict::notOffered;
}

void runBoards(Session& s, Runner& r) {
    const std::string g = "boards";
    if (!s.startupDone || !s.module->boards()) {
        r.skip(g, "count", "the module did not come up");
        return;
    }
    int32_t count = 0;
    Outcome counted = r.run(g, "count", [&] {
        int32_t st = 0;
        // A count of 0 still passes, and the per-board loop then does nothing.
        count = s.module->boardCount(&st);
        if (st != kModOk) return Outcome::bad("status 0", "status " + hex(st) + ": " + u8(s.module->failureText(st)));
        return count > 0 ? Outcome::ok(std::to_string(count) + " boards") : Outcome::ok("no boards");
    });
    if (counted.verdict != Verdict::pass) return;
    for (int32_t i = 0; i < count; ++i) {
        const std::string b = "board " + std::to_string(i) + " ";
        // name is shared with the object check, which passes it even when the name check failed
        // and left it empty.
        std::u16string name;
        r.run(g, b + "name", [&] {
            int32_t st = 0;
            name = s.module->boardName(i, &st);
            if (st != kModOk) return Outcome::bad("status 0", "status " + hex(st));
            if (name.empty()) return Outcome::bad("a name", "an empty name");
            return Outcome::ok(u8(name));
        });
        Outcome made = r.run(g, b + "object", [&] {
            int32_t st = 0;
            auto object = s.module->boardObject(i, &st);
            if (st != kModOk || !object) return Outcome::bad("a board object", "status " + hex(st) + ", no object");
            auto fg = ccUnknownFG::create(s.module, i, name, std::move(object));
            std::string cls = u8(fg->className());
            s.boards.push_back(std::move(fg));
            return Outcome::ok(cls);
        });
        if (made.verdict != Verdict::pass) {
            // A nullptr placeholder keeps s.boards indexed by board number, which the selection of
            // s.board below depends on.
            s.boards.push_back(nullptr);
            continue;
        }
        ccUnknownFG& board = *s.boards.back();
        // ports stays 0 if the frame grabber check fails, and then the link-camera loop probes no
        // port.
        int32_t ports = 0;
        r.run(g, b + "frame grabber 23", [&] {
            auto fg = cfModQuery<ccIModFrameGrabber>(board.boardObject(), kIdFrameGrabber);
            if (!fg) return Outcome::bad("the board answers 23", "no 23");
            const Status st = fg->numCameraPorts(&ports);
            if (st != kModOk) return Outcome::bad("status 0 from the port count", "status " + hex(st));
            if (ports < 0) return Outcome::bad("a port count of 0 or more", std::to_string(ports));
            return Outcome::ok(std::to_string(ports) + " camera ports");
        });
        r.run(g, b + "serial number", [&] { return Outcome::ok(u8(board.serialNumber())); });
        r.run(g, b + "link cameras", [&] {
            auto link = cfModQuery<ccIMod2400d>(board.boardObject(), kIdProbe2400d);
            if (!link) return Outcome::absent("no 72");
            int cameras = 0;
            // Probes at most the first three ports, and fewer if the board reports fewer.
            for (int32_t p = 0; p < ports && p < 3; ++p) {
                ccModRef<ccIUnknown> channel;
                const Status st = link->channel(p, channel.out());
                if (st != kModOk || !channel)
                    return Outcome::bad("a channel object for port " + std::to_string(p), "status " + hex(st));
                auto cam = cfModQuery<ccIModLinkCamera>(channel.get(), kIdLinkCamera);
                if (!cam) continue;
                int32_t present = 0;
                if (cam->present(&present) != kModOk) return Outcome::bad("71 present answers", "a failure");
                if (present == 0) continue;
                char16_t buf[256] = {};
                // len goes in as the buffer size, 256, and comes back as the name length; a length
                // of 0 or less counts as no name.
                int32_t len = 256;
                if (cam->name(&len, buf) != kModOk || len <= 0)
                    return Outcome::bad("a name for the camera of port " + std::to_string(p), "none");
                ++cameras;
            }
            return Outcome::ok(std::to_string(cameras) + " cameras present");
        });
        r.run(g, b + "accepted formats", [&] {
            auto fg = cfModQuery<ccIModFrameGrabber>(board.boardObject(), kIdFrameGrabber);
            if (!fg) return Outcome::absent("no 23");
            int accepted = 0;
            for (const ccModuleFormat& f : s.module->formats()) {
                const ccStdVideoFormat* vf = cfFindRegisteredVideoFormat(f.name);
                if (vf == nullptr) continue;
                // The support test with -1 must agree with numCameraPortsFor. For example, a
                // format reported supported on 0 ports fails.
                const bool any = vf->isSupported(board, -1);
                int32_t portsFor = 0;
                const Status st = fg->numCameraPortsFor(vf->resolvedRecord(true), &portsFor);
                if (st != kModOk) return Outcome::bad("status 0 from 23 numCameraPortsFor", "status " + hex(st));
                if (any != (portsFor > 0))
                    return Outcome::bad("the support test and the ports that take \"" + u8(f.name) + "\" agree",
                                        std::string(any ? "supported" : "not supported") + " on " +
                                            std::to_string(portsFor) + " ports");
                if (any) ++accepted;
            }
            // Tested after the loop, because an empty format list leaves the loop without running
            // and accepted at 0.
            if (s.module->formats().empty()) return Outcome::absent("the module publishes no formats");
            if (accepted == 0) return Outcome::bad("at least one format", "none of the module's formats");
            return Outcome::ok(std::to_string(accepted) + " of the module's formats");
        });
    }
    // s.board is set only for an in-range option index. A board whose object failed leaves it null
    // through the placeholder.
    if (s.options.board >= 0 && s.options.board < static_cast<int>(s.boards.size()))
        s.board = s.boards[static_cast<size_t>(s.options.board)].get();
}

void runFormats(Session& s, Runner& r) {
    const std::string g = "formats";
    if (!s.module) {
        r.skip(g, "list", "the module did not load");
        return;
    }
    Outcome listed = r.run(g, "list", [&] {
        if (s.module->formats().empty()) return Outcome::absent("no 115 or 35, or an empty list");
        return Outcome::ok(std::to_string(s.module->formats().size()) + " formats");
    });
    if (listed.verdict == Verdict::pass) {
        for (const ccModuleFormat& f : s.module->formats()) {
            r.run(g, "format \"" + u8(f.name) + "\"", [&] {
                if (f.width <= 0 || f.height <= 0 || f.bitsPerPel <= 0)
                    return Outcome::bad("a positive size and depth",
                                        num(f.width) + " x " + num(f.height) + ", " + num(f.bitsPerPel) + " bits");
                const ccStdVideoFormat* vf = cfFindRegisteredVideoFormat(f.name);
                if (vf == nullptr) return Outcome::bad("the format registered", "not in the registry");
                // kPixelKindNone is accepted. Any other kind needs a code from cfCodeOfPixelKind
                // and must not be 10 or 11.
                if (f.pixelKind != kPixelKindNone &&
                    (cfCodeOfPixelKind(f.pixelKind) == -1 || f.pixelKind == 10 || f.pixelKind == 11))
                    return Outcome::bad("a pixel kind the library completes (-1, 0-9, 12-18)", num(f.pixelKind));
                return Outcome::ok(num(f.width) + " x " + num(f.height) + ", " + num(f.bitsPerPel) + " bits, kind " +
                                   num(f.pixelKind));
            });
        }
    }
    // The format the FIFO checks use.
    if (s.board == nullptr) return;
    // A format named in the options is used as is. Otherwise the first module format the board
    // supports with code -1 is taken.
    if (!s.options.format.empty()) {
        s.format = cfFindRegisteredVideoFormat(plat::utf8ToUtf16(s.options.format));
    } else {
        for (const ccModuleFormat& f : s.module->formats()) {
            const ccStdVideoFormat* vf = cfFindRegisteredVideoFormat(f.name);
            if (vf != nullptr && vf->isSupported(*s.board, -1)) {
                s.format = vf;
                break;
            }
        }
    }
    if (s.format == nullptr) return;
    const ccStdVideoFormat* vf = s.format;
    // Prefers code 1, otherwise the lowest accepted code up to 19. If the board accepts 3 and 7,
    // pelCode becomes 3. If it accepts none, pelCode stays 0 and fifoReady is false.
    if (vf->isSupported(*s.board, 1)) s.pelCode = 1;
    else
        for (int32_t c = 1; c <= 19 && s.pelCode == 0; ++c)
            if (vf->isSupported(*s.board, c)) s.pelCode = c;
}

} // namespace vexmodcheck
