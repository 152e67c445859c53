/*
 * Builds the FIFO object the library holds over one Engine: makeFifo checks that the camera is
 * connected and that the format delivers the requested pixel kind, opens the engine, and wraps it
 * in a FifoObject whose faces forward to it. The constructor takes a snapshot of the settings the
 * camera publishes, and setting reads, writes, range checks, group queries and the per-index
 * SettingItem objects all consult that snapshot. Most settings go to the camera through their
 * table row under the camera mutex, while the timeout is kept locally under valuesMutex_.
 * Destroying the FifoObject stops the engine before engine_ is released.
 */
#include "genicam/src/fifo.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "genicam/src/acquisition.h"
#include "genicam/src/engine.h"
#include "genicam/src/settings.h"

namespace vexgc {

namespace {

// A published setting (47).
class SettingItem : public Object {
public:
    // Holds its own copy of the setting, so the item does not point into the FIFO's published
    // list.
    explicit SettingItem(const PublishedSetting& s) : s_(s) {}
    ccIUnknown* primary() { return &unknown_; }

private:
    // Only the unknown and setting-info interfaces are answered; any other id yields null.
    ccIUnknown* face(int32_t id) override {
        if (id == kIdUnknown) return &unknown_;
        if (id == kIdSettingInfo) return &item_;
        return nullptr;
    }
    struct ItemFace : Face<ccIModSettingInfo> {
        using Face::Face;
        const PublishedSetting& s() { return static_cast<SettingItem*>(owner_)->s_; }
        Status code(int32_t* out) override { return answer(out, s().code); }
        Status minimum(double* out) override { return answer(out, s().minimum); }
        Status maximum(double* out) override { return answer(out, s().maximum); }
        Status defaultValue(double* out) override { return answer(out, s().defaultValue); }
        Status kind(int32_t* out) override { return answer(out, s().kind); }
    };
    PublishedSetting s_;
    PlainFace unknown_{this};
    ItemFace item_{this};
};

class FifoObject : public Object {
public:
    // The camera mutex is held while the published settings are read; setting reads and writes and
    // the line objects take the same mutex around Aravis access.
    explicit FifoObject(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {
        std::lock_guard<std::mutex> lock(engine_->camera().mutex());
        published_ = publishSettings(engine_->camera().arv());
    }
    // stop runs before engine_ is released, so per stop's contract no engine callback runs once
    // this destructor returns.
    ~FifoObject() override { engine_->stop(); }
    ccIUnknown* primary() { return &unknown_; }

private:
    ccIUnknown* face(int32_t id) override {
        switch (id) {
        case kIdUnknown: return &unknown_;
        case kIdFifo: return &main_;
        case kIdSettingInfoList: return &infoList_;
        case kIdCallbacks: return &callbacks_;
        case kIdInfoCallbacks: return &infoCallbacks_;
        case kIdSettings: return &settings_;
        case kIdGeometry: return &geometry_;
        case kIdPoolControl: return &pool_;
        case kIdPrepare: return &prepare_;
        case kIdPropertyQuery: return &groups_;
        default: return nullptr;
        }
    }
    static FifoObject& of(Object* o) { return *static_cast<FifoObject*>(o); }
    Engine& engine() { return *engine_; }

    // Linear search of the snapshot by code; null means the camera did not publish that setting
    // when the FIFO was made.
    const PublishedSetting* published(int32_t code) const {
        for (const PublishedSetting& s : published_)
            if (s.code == code) return &s;
        return nullptr;
    }

    struct MainFace : Face<ccIModFifo> {
        using Face::Face;
        Engine& e() { return of(owner_).engine(); }
        Status start(int32_t ticket, int32_t* started) override {
            if (started == nullptr) return nullArgument("out");
            bool ok = false;
            // *started is written even when the engine reports an error, and it is 0 unless the
            // engine set ok.
            const Status st = e().start(ticket, &ok);
            *started = ok ? 1 : 0;
            return st;
        }
        Status complete(ccIUnknown* args, ccIUnknown** result) override {
            // Clearing *result first means every failure path leaves the caller with null.
            if (result != nullptr) *result = nullptr;
            if (args == nullptr || result == nullptr) return nullArgument(args == nullptr ? "args" : "result");
            void* p = nullptr;
            // A failed query returns before any release; on both paths past it, the queried
            // completion-args interface is released.
            if (args->query(&p, kIdCompleteArgs) != kModOk || p == nullptr)
                return badParams("completion arguments answer no 33");
            auto* a = static_cast<ccICompleteArgs*>(static_cast<ccIUnknown*>(p));
            // The status of timeout() is ignored, so if it writes nothing the wait stays
            // unbounded.
            double seconds = std::numeric_limits<double>::infinity();
            a->timeout(&seconds);
            Acquisition* acq = nullptr;
            const Status st = e().complete(seconds, &acq);
            if (st != kModOk) {
                a->release();
                return st;
            }
            // On success *result carries the one acquisition reference that Engine::complete hands
            // over.
            a->setInfo(acq->primary());
            a->setCompleted(acq->completedWord);
            a->release();
            *result = acq->primary();
            return kModOk;
        }
        Status setTriggerEnabled(int32_t on) override {
            e().setTriggerEnabled(on != 0);
            return kModOk;
        }
        Status triggerEnabled(int32_t* out) override { return answer(out, e().triggerEnabled() ? 1 : 0); }
        Status setTriggerCode(int32_t code) override {
            // Only codes 0..3 have rows in kBuiltinFlags; for example, code 4 is rejected before
            // the model changes.
            if (code < 0 || code > 3) return badParams(strf("no trigger code %d", code));
            return e().setModel(modelFromFlags(kBuiltinFlags[code]));
        }
        Status setTriggerModel(ccIUnknown* model) override {
            if (model == nullptr) return nullArgument("model");
            void* p = nullptr;
            if (model->query(&p, kIdTriggerModel) != kModOk || p == nullptr)
                return badParams("the trigger model answers no 34");
            auto* t = static_cast<ccITriggerModel*>(static_cast<ccIUnknown*>(p));
            int32_t flags[13] = {};
            // Pointer-to-member table, so flags 0..12 are read in index order by one loop.
            Status (ccITriggerModel::*ops[13])(int32_t*) = {
                &ccITriggerModel::flag0, &ccITriggerModel::flag1, &ccITriggerModel::flag2,  &ccITriggerModel::flag3,
                &ccITriggerModel::flag4, &ccITriggerModel::flag5, &ccITriggerModel::flag6,  &ccITriggerModel::flag7,
                &ccITriggerModel::flag8, &ccITriggerModel::flag9, &ccITriggerModel::flag10, &ccITriggerModel::flag11,
                &ccITriggerModel::flag12};
            for (int i = 0; i < 13; ++i) {
                // Any unreadable flag aborts before setModel, which leaves the current trigger
                // model unchanged.
                if ((t->*ops[i])(&flags[i]) != kModOk) {
                    t->release();
                    return badParams(strf("trigger model flag %d unreadable", i));
                }
            }
            t->release();
            return e().setModel(modelFromFlags(flags));
        }
        Status flush() override {
            // The count flush returns is discarded; the caller only sees kModOk.
            e().flush();
            return kModOk;
        }
        Status query8(int32_t* out) override { return answer(out, 0); }
        Status query9(int32_t* out) override { return answer(out, 0); }
        Status query10(int32_t* out) override { return answer(out, 0); }
        // counts accepts null for the outputs a caller does not want; each counter query fills
        // exactly one.
        Status isBusy(int32_t* out) override {
            int32_t busy = 0;
            e().counts(nullptr, nullptr, &busy);
            return answer(out, busy);
        }
        Status query12(int32_t* out) override { return answer(out, 0); }
        Status query13(int32_t* out) override { return answer(out, 0); }
        Status pendingAcqs(int32_t* out) override {
            int32_t n = 0;
            e().counts(&n, nullptr, nullptr);
            return answer(out, n);
        }
        Status completedAcqs(int32_t* out) override {
            int32_t n = 0;
            e().counts(nullptr, &n, nullptr);
            return answer(out, n);
        }
        Status query16(int32_t* out) override { return answer(out, 0); }
    };

    struct InfoListFace : Face<ccIModSettingInfoList> {
        using Face::Face;
        Status item(ccIUnknown** out, int32_t i) override {
            if (out == nullptr) return nullArgument("out");
            *out = nullptr;
            const auto& list = of(owner_).published_;
            // An index out of range is not an error: with five settings, i = 5 gives kModOk and
            // *out null.
            if (i < 0 || i >= static_cast<int32_t>(list.size())) return kModOk;
            *out = (new SettingItem(list[static_cast<size_t>(i)]))->primary();
            return kModOk;
        }
    };

    struct CallbacksFace : Face<ccIModCallbacks> {
        using Face::Face;
        // The plain path passes a null info callback with isInfo false; InfoCallbacksFace does the
        // reverse, and which is kComplete, kMovePart or kOverrun.
        Status set(int which, ccCallbackWrapObj* cb) {
            of(owner_).engine().setCallback(which, cb, nullptr, false);
            return kModOk;
        }
        Status setComplete(ccCallbackWrapObj* cb) override { return set(kComplete, cb); }
        Status setMovePart(ccCallbackWrapObj* cb) override { return set(kMovePart, cb); }
        Status setOverrun(ccCallbackWrapObj* cb) override { return set(kOverrun, cb); }
    };
    struct InfoCallbacksFace : Face<ccIModInfoCallbacks> {
        using Face::Face;
        Status set(int which, ccCallbackInfoWrapObj* cb) {
            of(owner_).engine().setCallback(which, nullptr, cb, true);
            return kModOk;
        }
        Status setComplete(ccCallbackInfoWrapObj* cb) override { return set(kComplete, cb); }
        Status setMovePart(ccCallbackInfoWrapObj* cb) override { return set(kMovePart, cb); }
        Status setOverrun(ccCallbackInfoWrapObj* cb) override { return set(kOverrun, cb); }
    };

    // ----- 38: settings through the table; the camera port and the
    // library's timeout are kept here.
    struct SettingsFace : Face<ccIModSettings> {
        using Face::Face;
        Status reserved1() override { return notSupported("operation not used"); }
        Status setSetting(cc_SettingRecord* r) override {
            if (r == nullptr) return nullArgument("record");
            FifoObject& f = of(owner_);
            if (r->code == kSetCameraPort) {
                // The value is a double, so only exactly 0 passes; any other port is refused.
                if (r->value != 0) return badParams(strf("camera port %g does not exist (one camera per board)", r->value));
                return kModOk;
            }
            if (r->code == kSetTimeout) {
                // The timeout is stored with no range check; a stored NaN later reads back as not
                // valid.
                std::lock_guard<std::mutex> lock(f.valuesMutex_);
                f.timeout_ = r->value;
                return kModOk;
            }
            const SettingRow* row = settingRow(r->code);
            const PublishedSetting* p = f.published(r->code);
            // A missing row means no GenICam camera offers the code; a missing published entry
            // means this camera lacks the feature. The two cases get different messages.
            if (row == nullptr) return notSupported(strf("setting %d is not offered by a GenICam camera", r->code));
            if (p == nullptr)
                return notSupported(strf("the camera %s has no %s (setting %d)", f.engine().camera().describe().c_str(),
                                         row->feature, r->code));
            // The NaN test is needed because comparisons with NaN are false and would pass the
            // range test; with a range of 10..1000, a value of 5 or 1001 is refused.
            if (std::isnan(r->value) || r->value < p->minimum || r->value > p->maximum)
                return badParams(strf("setting %d value %g outside the camera's %s range %g..%g%s", r->code, r->value,
                                      row->feature, p->minimum, p->maximum, row->unit));
            // The camera is locked only around the Aravis write, after all validation.
            std::lock_guard<std::mutex> lock(f.engine().camera().mutex());
            GError* e = nullptr;
            if (!row->write(f.engine().camera().arv(), r->value, &e))
                return badParams(strf("the camera %s refused %s = %g: %s", f.engine().camera().describe().c_str(),
                                      row->feature, r->value, takeError(e).c_str()));
            return kModOk;
        }
        Status getSetting(cc_SettingRecord* r) override {
            if (r == nullptr) return nullArgument("record");
            FifoObject& f = of(owner_);
            // Clearing valid first makes every early return below report no value.
            r->valid = 0;
            if (r->code == kSetCameraPort) {
                r->value = 0;
                r->valid = 1;
                return kModOk;
            }
            if (r->code == kSetTimeout) {
                std::lock_guard<std::mutex> lock(f.valuesMutex_);
                // timeout_ starts as NaN, so until a timeout is set the read reports no value.
                if (!std::isnan(f.timeout_)) {
                    r->value = f.timeout_;
                    r->valid = 1;
                }
                return kModOk;
            }
            const SettingRow* row = settingRow(r->code);
            // Unknown or unpublished codes answer kModOk with valid left 0, unlike setSetting,
            // which refuses them.
            if (row == nullptr || f.published(r->code) == nullptr) return kModOk;
            std::lock_guard<std::mutex> lock(f.engine().camera().mutex());
            double v = 0;
            // A failed camera read likewise returns kModOk with valid 0.
            if (row->read(f.engine().camera().arv(), &v)) {
                r->value = v;
                r->valid = 1;
            }
            return kModOk;
        }
    };

    struct GeometryFace : Face<ccIModGeometry> {
        using Face::Face;
        Engine& e() { return of(owner_).engine(); }
        Status setROI(int32_t x, int32_t y, int32_t w, int32_t h) override { return e().setRoi(x, y, w, h); }
        Status channelCount(int32_t* out) override { return answer(out, 1); }
        Status setLookupTable(const uint8_t*, int32_t, int32_t) override {
            return notSupported("a GenICam camera takes no lookup table");
        }
        Status lookupTableLength(int32_t* out) override { return answer(out, 0); }
        Status numCameraPorts(int32_t* out) override { return answer(out, 1); }
        Status chargeTransferInterval(double* out) override { return answer(out, 0.0); }
        Status horizontalAdjustment(double* out) override { return answer(out, 0.0); }
        // The full window is always the format's size at origin 0,0, whatever region is currently
        // set.
        Status fullWindow(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
            if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return nullArgument("out");
            *x = 0;
            *y = 0;
            *w = e().format().width;
            *h = e().format().height;
            return kModOk;
        }
        Status syncModel(int32_t* out) override { return answer(out, 1); }
        Status defaultSyncModel(int32_t* out) override { return answer(out, 1); }
    };

    struct PoolFace : Face<ccIModPoolControl> {
        using Face::Face;
        // Reports 1 while the engine has a bridge pool set, otherwise 0.
        Status poolState(int32_t* out) override { return answer(out, of(owner_).engine().hasBridge() ? 1 : 0); }
        Status poolCounts(int32_t* a, int32_t* b) override {
            if (a == nullptr || b == nullptr) return nullArgument("out");
            of(owner_).engine().poolCounts(a, b);
            return kModOk;
        }
        Status setPool(ccIUnknown* bridge) override {
            of(owner_).engine().setBridge(bridge);
            return kModOk;
        }
    };

    struct PrepareFace : Face<ccIModPrepare> {
        using Face::Face;
        Status prepare(double, int32_t* ok, char16_t* text256) override {
            if (ok == nullptr) return nullArgument("ok");
            // The double argument is ignored; ok reflects only whether the camera is connected.
            const bool connected = of(owner_).engine().camera().connected();
            *ok = connected ? 1 : 0;
            if (text256 != nullptr) {
                const std::u16string t = connected ? u"" : u"the camera is disconnected";
                // At most 255 characters are copied and the terminator goes at t.size(), which
                // keeps the text within a 256-element buffer.
                t.copy(text256, 255);
                text256[t.size()] = u'\0';
            }
            return kModOk;
        }
    };

    // ----- 43: the property groups the FIFO offers; a group whose camera
    // feature is missing is hidden.
    struct GroupsFace : Face<ccIModPropertyQuery> {
        using Face::Face;
        Status hasGroup(int32_t group, int32_t* present) override {
            if (present == nullptr) return nullArgument("present");
            const FifoObject& f = of(owner_);
            switch (group) {
            case 1:  // trigger
            case 6:  // timeout
            case 7:  // camera port
            case 8:  // move-part callback
            case 9:  // overrun callback
            case 10: // complete callback
            case 11: // pel root pool
            case 14: // region of interest
                *present = 1;
                break;
            // Exposure and brightness groups appear only when the camera published the matching
            // setting in the snapshot.
            case 4: *present = f.published(kSetExposure) != nullptr ? 1 : 0; break;
            case 18: *present = f.published(kSetBrightness) != nullptr ? 1 : 0; break;
            default: *present = 0; break;
            }
            return kModOk;
        }
    };

    std::shared_ptr<Engine> engine_;
    std::vector<PublishedSetting> published_;
    // Guards timeout_ only; camera access uses the camera's own mutex.
    std::mutex valuesMutex_;
    // NaN marks a timeout the library never set.
    double timeout_ = std::numeric_limits<double>::quiet_NaN();

    // Each face is built with this and reaches the FIFO's state through of(owner_).
    PlainFace unknown_{this};
    MainFace main_{this};
    InfoListFace infoList_{this};
    CallbacksFace callbacks_{this};
    InfoCallbacksFace infoCallbacks_{this};
    SettingsFace settings_{this};
    GeometryFace geometry_{this};
    PoolFace pool_{this};
    PrepareFace prepare_{this};
    GroupsFace groups_{this};
};

} // namespace

Status makeFifo(std::shared_ptr<Camera> camera, const CameraFormat& format, int32_t kind, int buffers,
                ccIUnknown** out) {
    if (out == nullptr) return nullArgument("out");
    *out = nullptr;
    // Checks run in order: connection, then pixel kind, then opening the engine.
    if (!camera->connected()) return deviceError("the camera " + camera->describe() + " is disconnected");
    // The requested kind must equal the format's pixel kind; for example, a format of kind 1 asked
    // for kind 2 is refused.
    if (kind != format.pixel->kind)
        return badParams(strf("%s delivers pixel kind %d, not %d", narrow(format.name).c_str(), format.pixel->kind, kind));
    auto engine = std::make_shared<Engine>(camera, format, kind, buffers);
    std::string error;
    // When open fails, no FifoObject is made and the engine goes away with its last shared_ptr.
    if (!engine->open(&error)) return deviceError(error);
    *out = (new FifoObject(std::move(engine)))->primary();
    return kModOk;
}

} // namespace vexgc
