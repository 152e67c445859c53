// The settings group: every setting code the module publishes (46/47 on a
// FIFO of the chosen board and format): its default within its range, the
// default and the limits read back as sent (38), and a value beyond the
// range refused.
#include <cmath>
#include <vector>

#include "acq/vidfmt/pixel_kinds.h"
#include "tools/vexmodcheck/session.h"
#include "tools/vexmodcheck/util.h"

using namespace vexmod;

namespace vexmodcheck {

namespace {

struct Published {
    int32_t code = 0;
    double min = 0, max = 0, def = 0;
    int32_t kind = 0;
};

// Returns the module's status unchanged; callers compare it with kModOk.
Status setValue(ccIModSettings& st, int32_t code, double v) {
    cc_SettingRecord rec{code, -1, v, 0, 0};
    return st.setSetting(&rec);
}

} // namespace

void runSettings(Session& s, Runner& r) {
    const std::string g = "settings";
    // All three are needed to make the FIFO; pelCode 0 means no pixel format was chosen.
    if (s.board == nullptr || s.format == nullptr || s.pelCode == 0) {
        r.skip(g, "list", "no board with a format it accepts");
        return;
    }
    int32_t status = 0;
    // Made once outside the runner; when it fails, status holds the code the list check reports.
    RawFifo raw(*s.board, *s.format, cfPixelKindOfCode(s.pelCode), &status);
    std::vector<Published> list;
    // Filled by the list check and used by the range, read-back and refusal checks of every
    // setting.
    ccModRef<ccIModSettings> settings;
    Outcome listed = r.run(g, "list", [&] {
        if (!raw) return Outcome::bad("a FIFO object answering 24", "status " + hex(status));
        settings = cfModQuery<ccIModSettings>(raw.fifo(), kIdSettings);
        auto items = cfModQuery<ccIModSettingInfoList>(raw.fifo(), kIdSettingInfoList);
        if (!items) return Outcome::absent("no 46");
        // The list ends at the first item that comes back empty with status 0; any other status
        // fails, and 10000 bounds the loop.
        for (int32_t i = 0; i < 10000; ++i) {
            ccModRef<ccIUnknown> item;
            const Status st = items->item(item.out(), i);
            if (st != kModOk) return Outcome::bad("status 0 from 46 item " + std::to_string(i), "status " + hex(st));
            if (!item) break;
            auto info = cfModQuery<ccIModSettingInfo>(item.get(), kIdSettingInfo);
            if (!info) return Outcome::bad("item " + std::to_string(i) + " answers 47", "no 47");
            Published p;
            if (info->code(&p.code) != kModOk || info->kind(&p.kind) != kModOk || info->minimum(&p.min) != kModOk ||
                info->maximum(&p.max) != kModOk || info->defaultValue(&p.def) != kModOk)
                return Outcome::bad("47 answers code, kind, minimum, maximum, default", "a failure, item " + std::to_string(i));
            list.push_back(p);
        }
        // A FIFO without 46 is only not offered, but one that published items must also answer 38.
        if (!settings) return Outcome::bad("a FIFO publishing settings answers 38", "no 38");
        return Outcome::ok(std::to_string(list.size()) + " settings");
    });
    // A failed or not-offered list leaves the per-setting checks unrecorded.
    if (listed.verdict != Verdict::pass) return;
    for (const Published& p : list) {
        const std::string c = std::to_string(p.code) + " ";
        r.run(g, c + "range", [&] {
            // NaN fails here because every comparison with NaN is false and would pass the
            // ordering test.
            if (std::isnan(p.min) || std::isnan(p.max) || std::isnan(p.def) || p.min > p.max)
                return Outcome::bad("minimum <= maximum", num(p.min) + " .. " + num(p.max));
            // For kKindNone only the limits' order is checked, not the default.
            if (p.kind != kKindNone && (p.def < p.min || p.def > p.max))
                return Outcome::bad("the default within " + num(p.min) + " .. " + num(p.max), num(p.def));
            return Outcome::ok(num(p.min) + " .. " + num(p.max) + ", default " + num(p.def));
        });
        if (p.kind == kKindNone) {
            r.skip(g, c + "read-back", "presence only");
            r.skip(g, c + "refusal", "presence only");
            continue;
        }
        r.run(g, c + "read-back", [&] {
            // Default first, then the finite limits that differ from it: min 0, max 10, default 5
            // sends 5, 10, 0, and each must read back exactly equal.
            std::vector<double> values{p.def};
            if (std::isfinite(p.max) && p.max != p.def) values.push_back(p.max);
            if (std::isfinite(p.min) && p.min != p.def) values.push_back(p.min);
            for (double v : values) {
                if (const Status st = setValue(*settings.get(), p.code, v); st != kModOk)
                    return Outcome::bad("setting " + num(v) + " accepted", "status " + hex(st));
                cc_SettingRecord rec{p.code, -1, 0, 0, 0};
                if (const Status st = settings->getSetting(&rec); st != kModOk)
                    return Outcome::bad("status 0 from getSetting", "status " + hex(st));
                if (rec.valid == 0) return Outcome::bad(num(v) + " read back", "valid 0 (no value)");
                if (rec.value != v) return Outcome::bad(num(v) + " read back", num(rec.value));
            }
            // Puts the default back so later checks start from it; this status is not checked.
            setValue(*settings.get(), p.code, p.def);
            return Outcome::ok();
        });
        r.run(g, c + "refusal", [&] {
            // With an infinite maximum no value lies above the range, so the check is not offered.
            if (!std::isfinite(p.max)) return Outcome::absent("no upper limit");
            // At least 1 and otherwise half the maximum's magnitude beyond it: max 10 gives 15,
            // max 0.2 gives 1.2, max -4 gives -2.
            const double beyond = p.max + std::max(1.0, std::fabs(p.max) * 0.5);
            const Status st = setValue(*settings.get(), p.code, beyond);
            if (st == kModOk) {
                // An accepted out-of-range value would stay set, so the default is sent back
                // before failing.
                setValue(*settings.get(), p.code, p.def);
                return Outcome::bad(num(beyond) + " refused (above " + num(p.max) + ")", "accepted");
            }
            setValue(*settings.get(), p.code, p.def);
            return Outcome::ok(num(beyond) + " refused");
        });
    }
    // Releases the settings reference before the function returns.
    settings.reset();
}

} // namespace vexmodcheck
