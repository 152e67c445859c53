// The FIFO object the library holds: its interfaces over one engine
// (triggers, completion, callbacks, settings, geometry, pool, master, camera
// location), and makeFifo, which checks the request and makes both.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "sim/src/board.h"
#include "sim/src/fifo.h"
#include "sim/src/fifo_core.h"
#include "sim/src/fifo_registry.h"
#include "sim/src/setting_item.h"
#include "sim/src/test_patterns.h"

namespace vexsim {

namespace fifo {

// The FIFO object: the faces the library calls, over the shared engine.
class FifoObject : public SimObject {
public:
    // Registers the main face's address in the registry, mapped to the engine, and builds the
    // published setting list. The list starts from the defaults for the board's port count, drops
    // codes the configuration omits, then applies overrides. An override replaces the entry with
    // the same code, or is appended when none remains. So an override for an omitted code
    // publishes that code again, with the override's values.
    explicit FifoObject(std::shared_ptr<FifoCore> core)
        : SimObject(Kind::Fifo, core->name()), core_(std::move(core)) {
        {
            // The registry lock is held only while the map is written. The destructor erases the
            // same entry before the engine stops.
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.m);
            r.byFace[&main_] = core_;
        }
        settingInfo_ = defaultSettingInfo(core_->rig().boards()[static_cast<size_t>(core_->board())].def.ports);
        const FifoDef& d = core_->def();
        // Erase-remove: every entry whose code is in settingsOmit goes, and the order of the rest
        // is kept.
        settingInfo_.erase(std::remove_if(settingInfo_.begin(), settingInfo_.end(),
                                          [&](const SettingInfoDef& s) { return d.settingsOmit.count(s.code) != 0; }),
                           settingInfo_.end());
        for (const auto& entry : d.settingOverride) {
            const int32_t code = entry.first; // a plain name: lambdas cannot capture bindings in every compiler
            const SettingInfoDef& s = entry.second;
            // Only the first entry with the code is replaced; the defaults are assumed to hold
            // each code once.
            auto it = std::find_if(settingInfo_.begin(), settingInfo_.end(), [&](const SettingInfoDef& x) { return x.code == code; });
            if (it != settingInfo_.end()) *it = s;
            else settingInfo_.push_back(s);
        }
        // With no groups configured, hasGroup answers 1 for groups 1 through 33 and 0 for any
        // other.
        if (d.groups.empty())
            for (int g = 1; g <= 33; ++g) groups_.insert(g);
        else groups_ = d.groups;
    }

    // The order matters. The face leaves the registry first, so it no longer maps to a dying FIFO.
    // This engine then leaves its master's slave list. Only then is the engine stopped: its worker
    // is joined (or detached when this runs on it), and completed or held-back acquisitions are
    // released. The engine itself can outlive this object, because acquisitions hold it.
    ~FifoObject() override {
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.m);
            r.byFace.erase(&main_);
        }
        // removeSlave also drops slave entries whose engine has expired.
        if (auto m = core_->master()) m->removeSlave(core_.get());
        core_->stop();
    }

    ccIUnknown* primary() { return &unknown_; }

private:
    // The configuration's omit set can hide any face except the unknown and FIFO faces, which are
    // always answered. An id with no face gives null.
    ccIUnknown* face(int32_t id) override {
        if (id != kIdUnknown && id != kIdFifo && core_->def().omit.count(id)) return nullptr;
        switch (id) {
        case kIdUnknown: return &unknown_;
        case kIdFifo: return &main_;
        case kIdSettingInfoList: return &infoList_;
        case kIdPrepareOld: return &prepareOld_;
        case kIdReadyToPrepare: return &ready_;
        case kIdCallbacks: return &callbacks_;
        case kIdInfoCallbacks: return &infoCallbacks_;
        case kIdSettings: return &settings_;
        case kIdGeometry: return &geometry_;
        case kIdPropertyQuery: return &groups43_;
        case kIdPassThrough: return &pass45_;
        case kIdPoolControl: return &pool_;
        case kIdMaster: return &master_;
        case kIdEncoder: return &encoder_;
        case kIdCameraLocation: return &location_;
        case kIdSampleValues: return &samples_;
        case kIdExchangeRecord: return &exchange_;
        case kIdPassThrough3: return &pass93_;
        case kIdCustomProperties: return &custom_;
        case kIdPrepare: return &prepare_;
        case kIdROIModes: return &roiModes_;
        default: return nullptr;
        }
    }

    // Assumes the owner passed to each face is a FifoObject, as every face member below is built
    // with this.
    static FifoObject& of(SimObject* o) { return *static_cast<FifoObject*>(o); }
    FifoCore& core() { return *core_; }

    // Linear search of the published list; the first entry with the code wins. Null when the code
    // is unpublished, for example omitted by the configuration.
    const SettingInfoDef* published(int32_t code) const {
        for (auto& s : settingInfo_)
            if (s.code == code) return &s;
        return nullptr;
    }

    // ----- 24
    struct MainFace : Face<ccIModFifo> {
        using Face::Face;
        FifoObject& f() { return of(owner_); }
        Status intQuery(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(f(), id_, op, name, out, v); }
        // A faulted call returns its status before the out pointer is checked. The reason text is
        // built only when the call is logged. started is 1 when the engine queued a manual trigger
        // or armed a semi-automatic one. A refusal (triggers disabled, or another model) still
        // returns OK with started 0.
        Status start(int32_t ticket, int32_t* started) override {
            Call c(f(), id_, 1, "start", ticket);
            if (c.faulted()) return c.status();
            if (started == nullptr) return c.nullArgument("out");
            std::string why; // for the call log only
            bool ok = f().core().start(ticket, c.quiet() ? nullptr : &why);
            *started = ok ? 1 : 0;
            return c.okf("%d (%s)", *started, why.c_str());
        }
        // result is cleared first, so every failure, a faulted call included, leaves it null. Once
        // the arguments answer the completion face, that reference is released exactly once on
        // each path that follows.
        Status complete(ccIUnknown* args, ccIUnknown** result) override {
            Call c(f(), id_, 2, "complete");
            if (result != nullptr) *result = nullptr;
            if (c.faulted()) return c.status();
            if (args == nullptr || result == nullptr) return c.nullArgument(args == nullptr ? "args" : "result");
            void* p = nullptr;
            if (args->query(&p, kIdCompleteArgs) != kModOk || p == nullptr)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "completion arguments answer no 33");
            auto* a = static_cast<ccICompleteArgs*>(static_cast<ccIUnknown*>(p));
            // When timeout leaves the value untouched, infinity goes to the engine, which treats
            // anything above 1e7 seconds as an unlimited wait.
            double seconds = std::numeric_limits<double>::infinity();
            a->timeout(&seconds);
            AcqObject* acq = nullptr;
            Status st = f().core().complete(seconds, &acq);
            // A plain timeout, for example a 0.5 s limit, is reported as "no acquisition completed
            // within 0.5 s".
            if (st == kModStatusTimeout) {
                a->release();
                return c.fail(st, "ccTimeout::Expired", strf("no acquisition completed within %g s", seconds));
            }
            // Any other failure is the engine's cancelled status, raised by a flush or by the FIFO
            // stopping. Both are reported with the flush message.
            if (st != kModOk) {
                a->release();
                return c.fail(st, "ccTimeout::Cancel", "the completion was cancelled by a flush");
            }
            // The info and completed word are handed to the arguments before they are released.
            // The caller receives the acquisition's primary face, which carries the single
            // reference the engine passed out.
            a->setInfo(acq->primary());
            a->setCompleted(acq->completedWord);
            a->release();
            *result = acq->primary();
            if (c.quiet()) return c.ok();
            return c.ok(strf("ticket %d trigger %d status 0x%x word %d image %s", acq->ticket, acq->trigger,
                             static_cast<unsigned>(acq->status), acq->completedWord,
                             hexAddress(acq->hasImage ? acq->planes[0] : nullptr).c_str()));
        }
        // Any nonzero value enables. Enabling makes the automatic clock's next frame due at once
        // and turns callbacks back on. Disabling turns callbacks off.
        Status setTriggerEnabled(int32_t on) override {
            Call c(f(), id_, 3, "setTriggerEnabled", on);
            if (c.faulted()) return c.status();
            f().core().setTriggerEnabled(on != 0);
            return c.ok();
        }
        Status triggerEnabled(int32_t* out) override {
            return intQuery(4, "triggerEnabled", out, f().core().triggerEnabled() ? 1 : 0);
        }
        // Codes 0..3 select a built-in flag set. setFlags also clears pending manual-clock ticks
        // and restarts the clock. The log shows the model the new flags give.
        Status setTriggerCode(int32_t code) override {
            Call c(f(), id_, 5, "setTriggerCode", code);
            if (c.faulted()) return c.status();
            if (code < 0 || code > 3) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no trigger code %d", code));
            f().core().setFlags(kBuiltinFlags[code]);
            return c.ok(f().core().modelName());
        }
        // All 13 flags are read before anything changes. An unreadable flag releases the model and
        // fails, leaving the FIFO's flags as they were.
        Status setTriggerModel(ccIUnknown* model) override {
            Call c(f(), id_, 6, "setTriggerModel");
            if (c.faulted()) return c.status();
            if (model == nullptr) return c.nullArgument("model");
            void* p = nullptr;
            if (model->query(&p, kIdTriggerModel) != kModOk || p == nullptr)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "the trigger model answers no 34");
            auto* t = static_cast<ccITriggerModel*>(static_cast<ccIUnknown*>(p));
            int32_t flags[13] = {};
            // Member-function pointers in flag order, so flags[i] is read through flagi.
            Status (ccITriggerModel::*ops[13])(int32_t*) = {
                &ccITriggerModel::flag0, &ccITriggerModel::flag1, &ccITriggerModel::flag2,  &ccITriggerModel::flag3,
                &ccITriggerModel::flag4, &ccITriggerModel::flag5, &ccITriggerModel::flag6,  &ccITriggerModel::flag7,
                &ccITriggerModel::flag8, &ccITriggerModel::flag9, &ccITriggerModel::flag10, &ccITriggerModel::flag11,
                &ccITriggerModel::flag12};
            // The log text grows to "flags" followed by each value and then the model name, for
            // example "flags 0 1 ... Manual".
            std::string text = "flags";
            for (int i = 0; i < 13; ++i) {
                if ((t->*ops[i])(&flags[i]) != kModOk) {
                    t->release();
                    return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("flag %d unreadable", i));
                }
                text.append(strf(" %d", flags[i]));
            }
            t->release();
            f().core().setFlags(flags);
            return c.ok(text.append(" ").append(f().core().modelName()));
        }
        // The count covers armed, triggered and completed acquisitions. Missed-trigger reports and
        // a held-back acquisition are dropped without being counted.
        Status flush() override {
            Call c(f(), id_, 7, "flush");
            if (c.faulted()) return c.status();
            int32_t n = f().core().flush();
            return c.okf("%d dropped", n);
        }
        // These queries always answer 0.
        Status query8(int32_t* out) override { return intQuery(8, "query8", out, 0); }
        Status query9(int32_t* out) override { return intQuery(9, "query9", out, 0); }
        Status query10(int32_t* out) override { return intQuery(10, "query10", out, 0); }
        // Busy while the worker is acquiring or a triggered job waits for it.
        Status isBusy(int32_t* out) override {
            int32_t busy = 0;
            f().core().counts(nullptr, nullptr, &busy);
            return intQuery(11, "isBusy", out, busy);
        }
        Status query12(int32_t* out) override { return intQuery(12, "query12", out, 0); }
        Status query13(int32_t* out) override { return intQuery(13, "query13", out, 0); }
        // Armed, triggered and completed acquisitions, plus one while an acquisition is in flight.
        // For example, 2 armed, 1 queued, 3 completed and one in flight give 7.
        Status pendingAcqs(int32_t* out) override {
            int32_t n = 0;
            f().core().counts(&n, nullptr, nullptr);
            return intQuery(14, "pendingAcqs", out, n);
        }
        Status completedAcqs(int32_t* out) override {
            int32_t n = 0;
            f().core().counts(nullptr, &n, nullptr);
            return intQuery(15, "completedAcqs", out, n);
        }
        Status query16(int32_t* out) override { return intQuery(16, "query16", out, 0); }
    };

    // ----- 46
    struct InfoListFace : Face<ccIModSettingInfoList> {
        using Face::Face;
        // An index outside the list is not an error: out stays null and the call succeeds. Each
        // valid call makes a new setting item object and hands out its primary face.
        Status item(ccIUnknown** out, int32_t i) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 1, "item", i);
            if (out != nullptr) *out = nullptr;
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            if (i < 0 || i >= static_cast<int32_t>(f.settingInfo_.size())) return c.ok("null");
            auto* o = new SettingItemObject(f.name(), f.settingInfo_[static_cast<size_t>(i)]);
            *out = o->primary();
            return c.okf("code %d", f.settingInfo_[static_cast<size_t>(i)].code);
        }
    };

    // ----- 28, 118, 29
    struct PrepareOldFace : Face<ccIModPrepareOld> {
        using Face::Face;
        // Preparation always succeeds; the time is only logged.
        Status prepare(double seconds, int32_t* ok) override {
            Call c(of(owner_), id_, 1, "prepare", strf("%g", seconds));
            if (c.faulted()) return c.status();
            if (ok == nullptr) return c.nullArgument("ok");
            *ok = 1;
            return c.ok("1");
        }
    };
    struct PrepareFace : Face<ccIModPrepare> {
        using Face::Face;
        // The text, when given, is left as an empty string.
        Status prepare(double remaining, int32_t* ok, char16_t* text256) override {
            Call c(of(owner_), id_, 1, "prepare", strf("%g", remaining));
            if (c.faulted()) return c.status();
            if (ok == nullptr) return c.nullArgument("ok");
            *ok = 1;
            if (text256 != nullptr) text256[0] = u'\0';
            return c.ok("1");
        }
    };
    struct ReadyFace : Face<ccIModReadyToPrepare> {
        using Face::Face;
        // The port specification is never read, only logged as given or null.
        Status readyToPrepare(const void* portSpec, int32_t* out) override {
            Call c(of(owner_), id_, 1, "readyToPrepare", portSpec == nullptr ? "null" : "given");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = 1;
            return c.ok("1");
        }
    };

    // ----- 30, 31
    struct CallbacksFace : Face<ccIModCallbacks> {
        using Face::Face;
        // Writes only the plain slot for this kind, so a previously set info callback stays in
        // place. A null wrapper clears the slot.
        Status set(int32_t op, int which, ccCallbackWrapObj* cb) {
            Call c(of(owner_), id_, op, callbackName(which), cb == nullptr ? "null" : "wrapper");
            if (c.faulted()) return c.status();
            of(owner_).core().setCallback(which, cb, nullptr, false);
            return c.ok();
        }
        Status setComplete(ccCallbackWrapObj* cb) override { return set(1, kComplete, cb); }
        Status setMovePart(ccCallbackWrapObj* cb) override { return set(2, kMovePart, cb); }
        Status setOverrun(ccCallbackWrapObj* cb) override { return set(3, kOverrun, cb); }
    };
    struct InfoCallbacksFace : Face<ccIModInfoCallbacks> {
        using Face::Face;
        // Writes only the info slot for this kind; the plain slot is left as it was.
        Status set(int32_t op, int which, ccCallbackInfoWrapObj* cb) {
            Call c(of(owner_), id_, op, callbackName(which), cb == nullptr ? "null" : "wrapper");
            if (c.faulted()) return c.status();
            of(owner_).core().setCallback(which, nullptr, cb, true);
            return c.ok();
        }
        Status setComplete(ccCallbackInfoWrapObj* cb) override { return set(1, kComplete, cb); }
        Status setMovePart(ccCallbackInfoWrapObj* cb) override { return set(2, kMovePart, cb); }
        Status setOverrun(ccCallbackInfoWrapObj* cb) override { return set(3, kOverrun, cb); }
    };

    // ----- 38, 92
    Status storeSetting(Call& c, const cc_SettingRecord& r) {
        // A code counts as known when it is published, or when the default list built here for
        // three ports holds it. A code the configuration omits is therefore still stored, and it
        // skips the range check because info is null.
        const SettingInfoDef* info = published(r.code);
        bool known = info != nullptr;
        if (!known) {
            for (auto& s : defaultSettingInfo(3))
                if (s.code == r.code) known = true;
        }
        if (!known) return c.fail(kModStatusFailed, "ccBoard::NotSupported", strf("unknown setting code %d", r.code));
        // The range is inclusive and applies only to published settings whose kind is not
        // kKindNone.
        if (info != nullptr && info->kind != kKindNone && (r.value < info->minimum || r.value > info->maximum))
            return c.fail(kModStatusFailed, "ccBoard::BadParams",
                          strf("setting %d value %g outside %g..%g", r.code, r.value, info->minimum, info->maximum));
        // The value is truncated to a port, so 1.9 selects port 1. A port the camera refuses fails
        // before anything is stored, leaving both the value and the engine's port unchanged.
        if (r.code == kSetCameraPort) {
            int32_t port = static_cast<int32_t>(r.value);
            std::string why;
            if (!core().portAccepts(port, &why)) return c.fail(kModStatusFailed, "ccBoard::BadParams", why);
            core().setPort(port);
        }
        {
            std::lock_guard<std::mutex> lock(valuesMutex_);
            values_[{r.code, r.index}] = r.value;
        }
        // The controls are rebuilt only after the new value is stored, so the rebuild reads it.
        if (changesImage(r.code)) refreshControls();
        return c.ok();
    }

    // Whether a setting code changes the image (image_controls.h).
    static bool changesImage(int32_t code) {
        // Only these five codes trigger a rebuild of the image controls; every other code is
        // merely stored.
        return code == kSetExposure || code == kSetDigitalHighGain || code == kSetContrast || code == kSetBrightness ||
               code == kSetCameraTestPattern;
    }

    // The value sent for a code (index -1, else channel 0), else the
    // published default, else fallback.
    double settingValue(int32_t code, double fallback) {
        {
            std::lock_guard<std::mutex> lock(valuesMutex_);
            // Index -1 is tried before channel 0, so a value sent for the whole setting hides a
            // channel-0 value.
            for (int32_t index : {-1, 0}) {
                auto it = values_.find({code, index});
                if (it != values_.end()) return it->second;
            }
        }
        // The values lock is released before the published default is read; the published list is
        // only written by the constructor.
        return publishedDefault(code, fallback);
    }
    double publishedDefault(int32_t code, double fallback) const {
        const SettingInfoDef* info = published(code);
        return info != nullptr ? info->defaultValue : fallback;
    }

    // Hands the engine the tone tables and test pattern of the settings now.
    void refreshControls() {
        // One refresh at a time, so that the last one hands over the latest values.
        std::lock_guard<std::mutex> refreshing(refreshMutex_);
        // Each reference is the published default, else ToneSettings' own value. Each value is the
        // sent value, else that reference. For example, with exposure unsent and a published
        // default of 10, both exposure and exposureRef are 10.
        ToneSettings t;
        t.exposureRef = publishedDefault(kSetExposure, t.exposureRef);
        t.exposure = settingValue(kSetExposure, t.exposureRef);
        // Any nonzero value sent turns high gain on.
        t.highGain = settingValue(kSetDigitalHighGain, 0) != 0;
        t.contrastRef = publishedDefault(kSetContrast, t.contrastRef);
        t.contrast = settingValue(kSetContrast, t.contrastRef);
        t.brightnessRef = publishedDefault(kSetBrightness, t.brightnessRef);
        t.brightness = settingValue(kSetBrightness, t.brightnessRef);
        {
            std::lock_guard<std::mutex> lock(valuesMutex_);
            // The table is copied under the lock, so a concurrent setLookupTable cannot change it
            // mid-copy; an empty table means none.
            t.lut = lut_;
        }
        const double p = settingValue(kSetCameraTestPattern, 0);
        // Values below 1 or above kTestPatterns select no pattern (0). A fractional value in range
        // is truncated, so 2.5 gives 2.
        const int32_t pattern = p >= 1 && p <= kTestPatterns ? static_cast<int32_t>(p) : 0;
        auto controls = std::make_shared<ImageControls>(makeImageControls(t, pattern));
        {
            std::lock_guard<std::mutex> lock(valuesMutex_);
            // The exposure reported to the engine is only a value sent with index -1, else 0.0.
            // This holds even when the tone tables above used a channel-0 value or the default.
            auto it = values_.find({kSetExposure, -1});
            controls->exposure = it == values_.end() ? 0.0 : it->second;
        }
        // The engine's pointer is replaced under its own lock. Acquisitions that already took the
        // old controls keep them.
        core().setControls(std::move(controls));
    }

    struct SettingsFace : Face<ccIModSettings> {
        using Face::Face;
        // Always refused as not supported, after the fault check.
        Status reserved1() override {
            Call c(of(owner_), id_, 1, "reserved1");
            if (c.faulted()) return c.status();
            return c.fail(kModStatusFailed, "ccBoard::NotSupported", "operation not used");
        }
        // The value is logged with 17 significant digits, so the log shows it exactly.
        Status setSetting(cc_SettingRecord* r) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 2, "setSetting",
                   r == nullptr ? std::string("null") : strf("code %d index %d value %.17g", r->code, r->index, r->value));
            if (c.faulted()) return c.status();
            if (r == nullptr) return c.nullArgument("record");
            return f.storeSetting(c, *r);
        }
        // Only the exact code and index are looked up, with no fallback from index 0 to -1.
        // Otherwise the published default is returned, else valid 0 with the record's value left
        // untouched.
        Status getSetting(cc_SettingRecord* r) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 3, "getSetting", r == nullptr ? std::string("null") : strf("code %d index %d", r->code, r->index));
            if (c.faulted()) return c.status();
            if (r == nullptr) return c.nullArgument("record");
            {
                std::lock_guard<std::mutex> lock(f.valuesMutex_);
                auto it = f.values_.find({r->code, r->index});
                if (it != f.values_.end()) {
                    r->value = it->second;
                    r->valid = 1;
                    return c.okf("value %.17g valid 1", r->value);
                }
            }
            if (const SettingInfoDef* info = f.published(r->code)) {
                r->value = info->defaultValue;
                r->valid = 1;
                return c.okf("value %.17g valid 1 (default)", r->value);
            }
            r->valid = 0;
            return c.ok("valid 0");
        }
    };
    struct ExchangeFace : Face<ccIModExchangeRecord> {
        using Face::Face;
        // Stores any code and index without the known-code, range or port checks of setSetting,
        // and always answers valid 1. A camera-port code stored here does not move the engine's
        // port.
        Status exchange(cc_SettingRecord* r) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 1, "exchange",
                   r == nullptr ? std::string("null") : strf("code %d index %d value %.17g", r->code, r->index, r->value));
            if (c.faulted()) return c.status();
            if (r == nullptr) return c.nullArgument("record");
            {
                std::lock_guard<std::mutex> lock(f.valuesMutex_);
                f.values_[{r->code, r->index}] = r->value;
            }
            if (changesImage(r->code)) f.refreshControls();
            r->valid = 1;
            return c.ok("valid 1");
        }
    };

    // Reads only a value sent with index -1, else the fallback.
    double valueOr(int32_t code, double fallback) {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        auto it = values_.find({code, -1});
        return it == values_.end() ? fallback : it->second;
    }

    // ----- 40
    struct GeometryFace : Face<ccIModGeometry> {
        using Face::Face;
        FifoObject& f() { return of(owner_); }
        Status intOut(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(f(), id_, op, name, out, v); }
        Status doubleOut(int32_t op, const char* name, double* out, double v) { return answerOut(f(), id_, op, name, out, v); }
        // Negative values are refused. The window is then clipped to the image. With width 640, x
        // 600 and w 100 give x 600 and w 40. An x of 700 gives x 640 and w 0, and a zero-sized
        // window is accepted.
        Status setROI(int32_t x, int32_t y, int32_t w, int32_t h) override {
            Call c(f(), id_, 1, "setROI", strf("%d %d %d %d", x, y, w, h));
            if (c.faulted()) return c.status();
            FifoCore& core = f().core();
            if (x < 0 || y < 0 || w < 0 || h < 0)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "negative region of interest");
            // Clipped to the image.
            int32_t x1 = std::min(core.width(), x), y1 = std::min(core.height(), y);
            int32_t w1 = std::min(core.width() - x1, w), h1 = std::min(core.height() - y1, h);
            core.setRoi(x1, y1, w1, h1);
            return c.okf("window %d %d %d %d", x1, y1, w1, h1);
        }
        // The channel count comes from the FIFO's configuration.
        Status channelCount(int32_t* out) override { return intOut(2, "channelCount", out, f().core().def().channels); }
        Status setLookupTable(const uint8_t* table, int32_t length, int32_t channel) override {
            // Both ends of the table appear in the log only when the table exists and its length
            // is positive.
            Call c(f(), id_, 3, "setLookupTable",
                   table == nullptr || length <= 0
                       ? strf("length %d channel %d", length, channel)
                       : strf("length %d channel %d first %d last %d", length, channel, table[0], table[length - 1]));
            if (c.faulted()) return c.status();
            if (table == nullptr) return c.nullArgument("table");
            // Only 256-entry tables are taken. The channel argument is only logged, because one
            // table serves every channel.
            if (length != 256) return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("table of %d entries, 256 expected", length));
            // One table for every channel: the board maps each 8-bit component through it.
            {
                std::lock_guard<std::mutex> lock(f().valuesMutex_);
                f().lut_.assign(table, table + length);
            }
            f().refreshControls();
            return c.ok();
        }
        // Always 256, matching the only length setLookupTable accepts.
        Status lookupTableLength(int32_t* out) override { return intOut(4, "lookupTableLength", out, 256); }
        Status numCameraPorts(int32_t* out) override {
            FifoCore& core = f().core();
            return intOut(5, "numCameraPorts", out, core.rig().boards()[static_cast<size_t>(core.board())].def.ports);
        }
        // The value sent with index -1, else 0.
        Status chargeTransferInterval(double* out) override {
            return doubleOut(6, "chargeTransferInterval", out, f().valueOr(kSetChargeTransferInterval, 0));
        }
        Status horizontalAdjustment(double* out) override {
            return doubleOut(7, "horizontalAdjustment", out, f().valueOr(kSetHorizontalAdjustment, 0));
        }
        // Always the whole image from the origin, whatever region of interest is set.
        Status fullWindow(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
            Call c(f(), id_, 8, "fullWindow");
            if (c.faulted()) return c.status();
            if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return c.nullArgument("out");
            *x = 0;
            *y = 0;
            *w = f().core().width();
            *h = f().core().height();
            return c.okf("0 0 %d %d", *w, *h);
        }
        // A value sent with index -1 is truncated to an integer; 1 when none was sent.
        Status syncModel(int32_t* out) override {
            return intOut(9, "syncModel", out, static_cast<int32_t>(f().valueOr(kSetSyncModel, 1)));
        }
        Status defaultSyncModel(int32_t* out) override { return intOut(10, "defaultSyncModel", out, 1); }
    };

    // ----- 43
    struct GroupsFace : Face<ccIModPropertyQuery> {
        using Face::Face;
        // Answers 1 when the group is in the configured set, or in 1..33 when none was configured.
        Status hasGroup(int32_t group, int32_t* present) override {
            Call c(of(owner_), id_, 1, "hasGroup", group);
            if (c.faulted()) return c.status();
            if (present == nullptr) return c.nullArgument("present");
            *present = of(owner_).groups_.count(group) ? 1 : 0;
            return c.okf("%d", *present);
        }
    };

    // ----- 45, 93
    struct Pass45Face : Face<ccIModPassThrough> {
        using Face::Face;
        // The code is only logged and the data pointer is ignored; each pass succeeds unless the
        // call is faulted.
        Status pass(int32_t op, int32_t code) {
            Call c(of(owner_), id_, op, "pass", strf("code %d", code));
            if (c.faulted()) return c.status();
            return c.ok();
        }
        Status pass1(int32_t code, void*) override { return pass(1, code); }
        Status pass2(int32_t code, void*) override { return pass(2, code); }
    };
    struct Pass93Face : Face<ccIModPassThrough3> {
        using Face::Face;
        Status pass(int32_t op, int32_t code) {
            Call c(of(owner_), id_, op, "pass", strf("code %d", code));
            if (c.faulted()) return c.status();
            return c.ok();
        }
        Status pass1(int32_t code, void*) override { return pass(1, code); }
        Status pass2(int32_t code, void*) override { return pass(2, code); }
        Status pass3(int32_t code, void*) override { return pass(3, code); }
    };

    // ----- 61
    struct PoolFace : Face<ccIModPoolControl> {
        using Face::Face;
        // 1 while a bridge answering the pel pool interface is held. A bridge that did not answer
        // is stored as null, so it reads 0.
        Status poolState(int32_t* out) override {
            Call c(of(owner_), id_, 1, "poolState");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = of(owner_).core().hasBridge() ? 1 : 0;
            return c.okf("%d", *out);
        }
        // a receives the outstanding count and b the count of waiting requests, read under the
        // engine's lock.
        Status poolCounts(int32_t* a, int32_t* b) override {
            Call c(of(owner_), id_, 2, "poolCounts");
            if (c.faulted()) return c.status();
            if (a == nullptr || b == nullptr) return c.nullArgument("out");
            of(owner_).core().poolCounts(a, b);
            return c.okf("%d %d", *a, *b);
        }
        // A null bridge releases the one held. Otherwise the pool interface is queried from the
        // new bridge, and the old bridge is released after the engine's lock is dropped.
        Status setPool(ccIUnknown* bridge) override {
            Call c(of(owner_), id_, 3, "setPool", bridge == nullptr ? "null" : "bridge");
            if (c.faulted()) return c.status();
            of(owner_).core().setBridge(bridge);
            return c.ok();
        }
    };

    // ----- 65
    struct MasterFace : Face<ccIModMaster> {
        using Face::Face;
        // Why m cannot be the master of f; null when it can: a FIFO of the
        // same board on another port that is not itself a slave.
        static const char* refusal(FifoObject& f, const std::shared_ptr<FifoCore>& m) {
            // Checked in order, so the first failing rule is the one reported. isSlave is true for
            // a FIFO that has a master or whose trigger model is slave, so chains of masters
            // cannot form.
            if (!m) return "the master is not a FIFO of this module";
            if (m.get() == f.core_.get()) return "a FIFO cannot be its own master";
            if (&m->rig() != &f.core().rig() || m->board() != f.core().board())
                return "the master is a FIFO of another board";
            if (m->port() == f.core().port()) return "the master is on the same camera port";
            if (m->isSlave()) return "the master is itself a slave";
            return nullptr;
        }
        // out is 1 when no rule refuses the other FIFO, else 0. The log adds a note only when the
        // object is not a FIFO of this module.
        Status canBeSlaveOf(ccIUnknown* other, int32_t* out) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 1, "canBeSlaveOf");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            auto m = coreOf(other);
            const char* why = refusal(f, m);
            *out = why == nullptr ? 1 : 0;
            return c.okf("%d%s", *out, m ? "" : " (not a FIFO of this module)");
        }
        // A null master detaches the FIFO. Otherwise a refusal returns before any change. The old
        // master forgets this engine before the new one is set, and the new master then holds this
        // engine as a slave.
        Status setMaster(ccIUnknown* master) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 2, "setMaster", master == nullptr ? "null" : "fifo");
            if (c.faulted()) return c.status();
            std::shared_ptr<FifoCore> m;
            if (master != nullptr) {
                m = coreOf(master);
                // A refused master leaves the FIFO as it was.
                if (const char* why = refusal(f, m)) return c.fail(kModStatusFailed, "ccAcqFifo::InvalidMaster", why);
            }
            auto old = f.core().master();
            if (old) old->removeSlave(f.core_.get());
            f.core().setMasterCore(m);
            if (!m) return c.ok();
            m->addSlave(f.core_);
            return c.ok(m->name());
        }
    };

    // ----- 75
    struct EncoderFace : Face<ccIModEncoder> {
        using Face::Face;
        FifoObject& f() { return of(owner_); }
        Status logged(int32_t op, const char* name, std::string args) {
            Call c(f(), id_, op, name, std::move(args));
            if (c.faulted()) return c.status();
            return c.ok();
        }
        Status intOut(int32_t op, const char* name, int32_t* out, int32_t v) { return answerOut(f(), id_, op, name, out, v); }
        // Encoder triggering is only logged.
        Status triggerFromEncoder(int32_t a, int32_t b) override { return logged(1, "triggerFromEncoder", strf("%d %d", a, b)); }
        Status setStepsPerLine(int32_t steps, int32_t sixteenths) override {
            Call c(f(), id_, 2, "setStepsPerLine", strf("%d %d", steps, sixteenths));
            if (c.faulted()) return c.status();
            // Out-of-range values fail; valid ones are accepted without being stored.
            if (steps < 1 || steps > 4095 || sixteenths < 0 || sixteenths > 15)
                return c.fail(kModStatusFailed, "ccBoard::BadParams", "steps 1..4095 and sixteenths 0..15");
            return c.ok();
        }
        Status encoderPorts(int32_t* out) override { return intOut(3, "encoderPorts", out, f().core().def().encoderPorts); }
        Status encoderQuery(int32_t* out) override { return intOut(4, "encoderQuery", out, 0); }
        // Reads the atomic counter, which resetEncoderCount sets to 0.
        Status encoderCount(int32_t* out) override { return intOut(5, "encoderCount", out, f().encoderCount_.load()); }
        Status resetEncoderCount() override {
            // The count is zeroed before the call is logged and checked for a fault.
            f().encoderCount_.store(0);
            return logged(6, "resetEncoderCount", {});
        }
    };

    // ----- 76
    // The port of a camera object of this FIFO's board, or -1.
    int32_t portOfCamera(ccIUnknown* camera) {
        // Matches the camera's link-camera face against that of each port's channel object on this
        // FIFO's board, stopping at the first equal pointer. Every face obtained by query is
        // released after the comparison, as is each channel's primary face. Gives -1 for null, for
        // an object without the face, or when no port matches.
        if (camera == nullptr) return -1;
        void* given = nullptr;
        if (camera->query(&given, kIdLinkCamera) != kModOk || given == nullptr) return -1;
        int32_t found = -1;
        Rig& rig = core().rig();
        const int32_t ports = rig.boards()[static_cast<size_t>(core().board())].def.ports;
        for (int32_t p = 0; p < ports && found < 0; ++p) {
            ChannelObject* ch = rig.channelObject(core().board(), p);
            if (ch == nullptr) continue;
            void* face = nullptr;
            if (ch->primary()->query(&face, kIdLinkCamera) == kModOk && face != nullptr) {
                if (face == given) found = p;
                static_cast<ccIUnknown*>(face)->release();
            }
            ch->primary()->release();
        }
        static_cast<ccIUnknown*>(given)->release();
        return found;
    }
    struct LocationFace : Face<ccIModCameraLocation> {
        using Face::Face;
        // 1 only when the camera is on a port of this board and that port's camera accepts the
        // FIFO's format, kind and replay. The reason for a refusal is discarded.
        Status locationOk(ccIUnknown* camera, int32_t* out) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 1, "locationOk");
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            int32_t port = f.portOfCamera(camera);
            std::string why;
            *out = port >= 0 && f.core().portAccepts(port, &why) ? 1 : 0;
            return c.okf("%d port %d", *out, port);
        }
        // Fails when the camera is not on this board or its port refuses. Otherwise the engine
        // switches to that port, reloading the port's replay and restarting it from its first
        // frame.
        Status setLocation(ccIUnknown* camera) override {
            FifoObject& f = of(owner_);
            Call c(f, id_, 2, "setLocation");
            if (c.faulted()) return c.status();
            int32_t port = f.portOfCamera(camera);
            if (port < 0) return c.fail(kModStatusFailed, "ccBoard::BadParams", "not a camera of this FIFO's board");
            std::string why;
            if (!f.core().portAccepts(port, &why)) return c.fail(kModStatusFailed, "ccBoard::BadParams", why);
            f.core().setPort(port);
            return c.okf("port %d", port);
        }
    };

    // ----- 83, 111, 120
    struct SamplesFace : Face<ccIModSampleValues> {
        using Face::Face;
        // Indexes 0, 1 and 2 give 1, 2 and 4; any other index gives 0.
        Status value(int32_t* out, int32_t i) override {
            Call c(of(owner_), id_, 1, "value", i);
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            static constexpr int32_t kValues[] = {1, 2, 4};
            *out = i >= 0 && i < 3 ? kValues[i] : 0;
            return c.okf("%d", *out);
        }
    };
    struct CustomFace : Face<ccIModCustomProperties> {
        using Face::Face;
        // The text is logged as UTF-8 and otherwise ignored. Null text is logged before being
        // refused.
        Status set(const char16_t* text) override {
            std::u16string t = text == nullptr ? std::u16string() : std::u16string(text);
            Call c(of(owner_), id_, 1, "set", text == nullptr ? std::string("null") : "\"" + utf16To8(t) + "\"");
            if (c.faulted()) return c.status();
            if (text == nullptr) return c.nullArgument("text");
            return c.ok();
        }
    };
    struct RoiModesFace : Face<ccIModROIModes> {
        using Face::Face;
        // Modes 0 and 1 are supported; any other mode answers 0.
        Status supported(int32_t mode, int32_t* out) override {
            Call c(of(owner_), id_, 1, "supported", mode);
            if (c.faulted()) return c.status();
            if (out == nullptr) return c.nullArgument("out");
            *out = mode == 0 || mode == 1 ? 1 : 0;
            return c.okf("%d", *out);
        }
    };

    // The engine is shared with the registry and with acquisitions, and can outlive this object.
    std::shared_ptr<FifoCore> core_;
    std::vector<SettingInfoDef> settingInfo_;
    std::set<int32_t> groups_;
    std::mutex valuesMutex_;
    // Sent setting values keyed by code and index, where index -1 means the whole setting. Every
    // access holds valuesMutex_.
    std::map<std::pair<int32_t, int32_t>, double> values_;
    std::vector<uint8_t> lut_; // the lookup table set through 40 op 3 (empty: none)
    std::mutex refreshMutex_;  // held while the image controls are rebuilt
    // Atomic, so the encoder face can read and reset it without a lock.
    std::atomic<int32_t> encoderCount_{0};

    // Each face is built with this object as owner and its interface id; the unknown face uses id
    // 0. face() hands out the addresses of these members.
    PlainFace unknown_{this, 0};
    MainFace main_{this, kIdFifo};
    InfoListFace infoList_{this, kIdSettingInfoList};
    PrepareOldFace prepareOld_{this, kIdPrepareOld};
    ReadyFace ready_{this, kIdReadyToPrepare};
    CallbacksFace callbacks_{this, kIdCallbacks};
    InfoCallbacksFace infoCallbacks_{this, kIdInfoCallbacks};
    SettingsFace settings_{this, kIdSettings};
    GeometryFace geometry_{this, kIdGeometry};
    GroupsFace groups43_{this, kIdPropertyQuery};
    Pass45Face pass45_{this, kIdPassThrough};
    PoolFace pool_{this, kIdPoolControl};
    MasterFace master_{this, kIdMaster};
    EncoderFace encoder_{this, kIdEncoder};
    LocationFace location_{this, kIdCameraLocation};
    SamplesFace samples_{this, kIdSampleValues};
    ExchangeFace exchange_{this, kIdExchangeRecord};
    Pass93Face pass93_{this, kIdPassThrough3};
    CustomFace custom_{this, kIdCustomProperties};
    PrepareFace prepare_{this, kIdPrepare};
    RoiModesFace roiModes_{this, kIdROIModes};
};

} // namespace fifo

using namespace fifo;

// Checks the request and, when it passes, creates the engine and the FIFO object. The pixel kind
// must have a layout at the configured size. Some camera on the board must accept the format, and
// one of those accepting cameras must deliver the kind. The first port's replay must also load.
// Every failure returns before the worker thread starts.
Status makeFifo(Call& c, std::shared_ptr<Rig> rig, int32_t board, const cc_VidFmtRecord* format, int32_t pixelKind,
                ccIUnknown** out) {
    if (out == nullptr) return c.nullArgument("out");
    std::string text;
    if (!describeFormat(format, &text)) return c.nullArgument("format");
    const BoardDef& b = rig->boards()[static_cast<size_t>(board)].def;
    ImageLayout layout;
    int32_t width = static_cast<int32_t>(format->basics->width), height = static_cast<int32_t>(format->basics->height);
    // The configuration's size overrides the format's, and the last entry with a matching name
    // wins, as in the engine's constructor.
    for (const FormatDef& f : rig->config().formats) {
        if (f.name16 == format->basics->name) {
            width = f.width;
            height = f.height;
        }
    }
    if (!imageLayout(pixelKind, width, height, &layout))
        return c.fail(kModStatusFailed, "ccBoard::BadParams",
                      strf("the module cannot deliver pixel kind %d at %d x %d", pixelKind, width, height));
    // Two flags, so the error says whether no camera takes the format, or only the kind is
    // missing. delivers counts only cameras that accepted the format.
    bool accepted = false, delivers = false;
    for (int32_t p = 0; p < b.ports; ++p) {
        if (!cameraAccepts(b.cameras[p], format)) continue;
        accepted = true;
        const auto& kinds = b.cameras[p].kinds;
        if (std::find(kinds.begin(), kinds.end(), pixelKind) != kinds.end()) delivers = true;
    }
    if (!accepted)
        return c.fail(kModStatusFailed, "ccBoard::BadParams", strf("no camera of board %d accepts %s", board, text.c_str()));
    if (!delivers)
        return c.fail(kModStatusFailed, "ccBoard::BadParams",
                      strf("no camera of board %d accepting %s delivers pixel kind %d", board, text.c_str(), pixelKind));
    int32_t number = 0;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.m);
        // Numbers run per rig and board from 1, so the second FIFO made on board 1 is named
        // "board1.fifo2".
        number = ++r.counters[{rig.get(), board}];
    }
    auto core = std::make_shared<FifoCore>(rig, board, strf("board%d.fifo%d", board, number), format, pixelKind);
    // Only port 0's replay is loaded here; an empty string means it loaded or there is none. On
    // failure the engine is dropped before its thread starts.
    const std::string replayError = core->loadFirstReplay();
    if (!replayError.empty()) return c.fail(kModStatusFailed, "ccBoard::BadParams", replayError);
    // The worker starts before the object exists; it holds its own reference to the engine, and
    // the thread count in Globals is raised by one.
    core->startThread();
    auto* fifo = new FifoObject(core);
    *out = fifo->primary();
    return c.ok(fifo->name());
}

} // namespace vexsim
