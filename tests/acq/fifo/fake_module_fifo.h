/*
 * Fakes of the module side of a FIFO that answer interface queries by id and count references.
 * Each query that hands out a face takes one reference through Counted, so a test can check that
 * refs returns to zero. FakeBoard's two newFifo overloads hand out the test-owned FakeFifo, which
 * must be set in board.fifo first. FakeFifo appends each call it receives to log as a text line.
 * It hands back what the test put in nextInfo, nextImage, completedWord, values and the other
 * public fields, and keeps the callback wrappers and master it is given as plain pointers.
 */
#pragma once
// In-test fakes of the module side of a FIFO: a board answering 23 (and
// optionally 49), a FIFO object answering the ids a test enables, image
// results and information objects. Every call is recorded as text; counts
// show that each reference taken is given back.
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "acq/module/module_interface.h"

namespace fakefifo {

using namespace vexmod;

inline std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// Reference counting shared by the fakes: the object is owned by the test.
struct Counted {
    // The count is atomic because the module thread and the test thread may both touch it. Nothing
    // is deleted at zero. add and drop return the new count, so a negative value means a release
    // with no matching reference.
    std::atomic<int32_t> refs{0};
    int32_t add() { return ++refs; }
    int32_t drop() { return --refs; }
};

// The information object a completion delivers. Id 0 and kIdAcqInfo give the base face, while
// has108 and has96 decide whether the status-text and extra faces are offered, so a test can model
// a module without them.
class FakeInfo final : public ccIModAcqInfo, public ccIModAcqStatusText, public ccIModAcqExtra, public Counted {
public:
    int32_t status_ = 0, detail = 0, ticket_ = 0, trigger = 0;
    std::u16string text_;
    int64_t extra_ = 0;
    bool has108 = true, has96 = true;
    // What the status and text calls return (their outputs are written only on success).
    Status statusResult = kModOk, textResult = kModOk;

    // *out is cleared first, so a refused id leaves a null face, and a reference is taken only
    // when a face is handed out.
    Status query(void** out, int32_t id) override {
        *out = nullptr;
        if (id == 0 || id == kIdAcqInfo) *out = static_cast<ccIModAcqInfo*>(this);
        else if (id == kIdAcqStatusText && has108) *out = static_cast<ccIModAcqStatusText*>(this);
        else if (id == kIdAcqExtra && has96) *out = static_cast<ccIModAcqExtra*>(this);
        if (!*out) return kModStatusFailed;
        add();
        return kModOk;
    }
    int32_t addRef() override { return add(); }
    int32_t release() override { return drop(); }
    Status status(int32_t* s, int32_t* d) override {
        // On failure it returns before writing, so *s and *d keep whatever the caller put there.
        if (statusResult != kModOk) return statusResult;
        *s = status_;
        *d = detail;
        return kModOk;
    }
    Status ticket(int32_t* out) override {
        *out = ticket_;
        return kModOk;
    }
    Status triggerNumber(int32_t* out) override {
        *out = trigger;
        return kModOk;
    }
    // *length comes in as the buffer's capacity in char16_t units and goes out as the number
    // copied. No terminator is written. With capacity 4 and text_ "ok text", it copies "ok t" and
    // sets *length to 4.
    Status text(int32_t* length, char16_t* buffer) override {
        if (textResult != kModOk) return textResult;
        const int32_t n = std::min<int32_t>(*length, static_cast<int32_t>(text_.size()));
        // Two bytes for each char16_t unit.
        std::memcpy(buffer, text_.data(), static_cast<size_t>(n) * 2);
        *length = n;
        return kModOk;
    }
    Status extra(int64_t* out) override {
        *out = extra_;
        return kModOk;
    }
};

// One delivered image: storage (51) and data (25 and 26 on one face).
class FakeImage final : public ccIModImageStorage, public ccIModImageData, public Counted {
public:
    // storage starts at kStorageData and kind at 0, with an 8 by 4 image whose rows are 8 pels
    // long.
    int32_t storage = kStorageData, kind = 0;
    int32_t w = 8, h = 4, row = 8;
    // Three planes, each filled by resize.
    std::vector<uint8_t> pels[3];
    bool has51 = true, has25 = true, has26 = true, present = true, remote_ = false;
    bool window_ = false, xform = false, origin_ = false;
    int32_t wx = 0, wy = 0, ww = 0, wh = 0, ox = 0, oy = 0;
    double m[4] = {1, 0, 0, 1}, t[2] = {0, 0};

    // Each plane becomes 8 * 4 * 1 = 32 bytes.
    FakeImage() { resize(8, 4, 8, 1); }
    void resize(int32_t width, int32_t height, int32_t rowLength, size_t pelSize) {
        w = width;
        h = height;
        row = rowLength;
        for (auto& p : pels) {
            // Size is rowLength * height * pelSize, so padding past the width is included.
            p.assign(static_cast<size_t>(rowLength) * static_cast<size_t>(height) * pelSize, 0);
            // Byte i of plane p is (i * 7 + p * 50) modulo 256, so planes differ. For example,
            // plane 1 byte 2 is 64, and plane 2 byte 40 is 380 mod 256 = 124.
            for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + (&p - pels) * 50);
        }
    }
    Status query(void** out, int32_t id) override {
        *out = nullptr;
        // Id 0 answers with the storage face even when has51 is false.
        if (id == 0) *out = static_cast<ccIModImageStorage*>(this);
        else if (id == kIdImageStorage && has51) *out = static_cast<ccIModImageStorage*>(this);
        else if ((id == kIdImageData && has25) || (id == kIdLocalImage && has26)) *out = static_cast<ccIModImageData*>(this);
        if (!*out) return kModStatusFailed;
        add();
        return kModOk;
    }
    int32_t addRef() override { return add(); }
    int32_t release() override { return drop(); }
    Status storageKind(int32_t* out) override {
        *out = storage;
        return kModOk;
    }
    Status planeAddress(int32_t plane, void** address) override {
        *address = pels[plane].data();
        return kModOk;
    }
    Status pixelKind(int32_t* out) override {
        *out = kind;
        return kModOk;
    }
    Status origin(int32_t* x, int32_t* y) override {
        *x = ox;
        *y = oy;
        return kModOk;
    }
    Status reserved2() override { return kModOk; }
    Status reserved3() override { return kModOk; }
    Status reserved4() override { return kModOk; }
    Status rowLength(int32_t* out) override {
        *out = row;
        return kModOk;
    }
    Status height(int32_t* out) override {
        *out = h;
        return kModOk;
    }
    Status width(int32_t* out) override {
        *out = w;
        return kModOk;
    }
    Status window(int32_t* x, int32_t* y, int32_t* width, int32_t* height) override {
        // With no window set, the whole image from 0,0 at w by h is reported.
        if (!window_) {
            *x = 0, *y = 0, *width = w, *height = h;
        } else {
            *x = wx, *y = wy, *width = ww, *height = wh;
        }
        return kModOk;
    }
    Status translation(double* tx, double* ty) override {
        *tx = t[0];
        *ty = t[1];
        return kModOk;
    }
    Status matrix(double* a, double* b, double* c, double* d) override {
        *a = m[0], *b = m[1], *c = m[2], *d = m[3];
        return kModOk;
    }
    // The bool fields come back as 0 or 1.
    Status originPresent(int32_t* out) override {
        *out = origin_;
        return kModOk;
    }
    Status transformPresent(int32_t* out) override {
        *out = xform;
        return kModOk;
    }
    Status imagePresent(int32_t* out) override {
        *out = present;
        return kModOk;
    }
    Status remote(int32_t* out) override {
        *out = remote_;
        return kModOk;
    }
    // The same address as plane 0.
    Status pelAddress(void** out) override {
        *out = pels[0].data();
        return kModOk;
    }
};

// One entry of the setting-information list. Its getters log "item <name>" into the FIFO's log,
// whose pointer FakeFifo::item sets before handing the item out.
class FakeSettingItem final : public ccIModSettingInfo, public Counted {
public:
    int32_t code_ = 0, kind_ = 0;
    double min_ = 0, max_ = 0, def_ = 0;
    // Must point at a log before any getter is called, since put appends through it.
    std::vector<std::string>* log = nullptr;
    Status query(void** out, int32_t id) override {
        *out = (id == 0 || id == kIdSettingInfo) ? static_cast<ccIModSettingInfo*>(this) : nullptr;
        if (!*out) return kModStatusFailed;
        add();
        return kModOk;
    }
    int32_t addRef() override { return add(); }
    int32_t release() override { return drop(); }
    Status code(int32_t* out) override { return put("code", out, code_); }
    Status minimum(double* out) override { return put("min", out, min_); }
    Status maximum(double* out) override { return put("max", out, max_); }
    Status defaultValue(double* out) override { return put("default", out, def_); }
    Status kind(int32_t* out) override { return put("kind", out, kind_); }

private:
    template <class T>
    Status put(const char* what, T* out, T v) {
        log->push_back(std::string("item ") + what);
        *out = v;
        return kModOk;
    }
};

// The module FIFO object. `ids` holds the interfaces it answers besides 0
// and 24.
class FakeFifo final : public ccIModFifo,
                       public ccIModCallbacks,
                       public ccIModInfoCallbacks,
                       public ccIModSettings,
                       public ccIModGeometry,
                       public ccIModPropertyQuery,
                       public ccIModPoolControl,
                       public ccIModMaster,
                       public ccIModEncoder,
                       public ccIModSampleValues,
                       public ccIModExchangeRecord,
                       public ccIModROIModes,
                       public ccIModPrepare,
                       public ccIModPrepareOld,
                       public ccIModReadyToPrepare,
                       public ccIModSettingInfoList,
                       public ccIModCustomProperties,
                       public Counted {
public:
    // Interface ids beyond 0 and kIdFifo that query answers; kIdFifo always answers.
    std::set<int32_t> ids;
    std::vector<std::string> log;
    std::vector<cc_SettingRecord> records;
    // Slot 0 is complete, 1 is move-part and 2 is overrun, for plain and information wrappers
    // separately. The pointers are stored without a reference.
    ccCallbackWrapObj* plain[3] = {};
    ccCallbackInfoWrapObj* infoCb[3] = {};
    // Holds one reference taken in setPool, which is released when setPool replaces it.
    ccIUnknown* bridge = nullptr;
    // Set by the test. complete hands it out with an added reference that the receiver owns.
    FakeImage* nextImage = nullptr;
    FakeInfo* nextInfo = nullptr;
    // Written into the completion arguments by every complete call, before any failure return.
    int32_t completedWord = 1;
    // A failure here makes complete return after the info and completed word are set but before
    // any image is handed out.
    Status completeStatus = kModOk;
    std::vector<int32_t> samples;
    std::vector<FakeSettingItem*> items;
    std::set<int32_t> groups;
    // When no entry in values matches, getSetting copies readValid into the record and writes
    // readValue only if readValid is nonzero.
    int32_t readValid = 0;
    double readValue = 0;
    // setSetting refuses these codes (after logging them as "refused").
    std::set<int32_t> refuse;
    // getSetting supplies these codes' values (before readValid applies).
    std::map<int32_t, double> values;
    // The thirteen trigger-model flags read by the last setTriggerModel call, in order flag0 to
    // flag12.
    std::vector<int32_t> flags;
    // Stored as given, with no reference taken.
    ccIUnknown* master = nullptr;

    bool has(int32_t id) const { return ids.count(id) != 0; }
    Status query(void** out, int32_t id) override {
        *out = nullptr;
        // Each optional case falls through to the failure return unless its id is in ids, leaving
        // *out null.
        switch (id) {
        case 0: case kIdFifo: *out = static_cast<ccIModFifo*>(this); break;
        case kIdCallbacks: if (has(id)) *out = static_cast<ccIModCallbacks*>(this); break;
        case kIdInfoCallbacks: if (has(id)) *out = static_cast<ccIModInfoCallbacks*>(this); break;
        case kIdSettings: if (has(id)) *out = static_cast<ccIModSettings*>(this); break;
        case kIdGeometry: if (has(id)) *out = static_cast<ccIModGeometry*>(this); break;
        case kIdPropertyQuery: if (has(id)) *out = static_cast<ccIModPropertyQuery*>(this); break;
        case kIdPoolControl: if (has(id)) *out = static_cast<ccIModPoolControl*>(this); break;
        case kIdMaster: if (has(id)) *out = static_cast<ccIModMaster*>(this); break;
        case kIdEncoder: if (has(id)) *out = static_cast<ccIModEncoder*>(this); break;
        case kIdSampleValues: if (has(id)) *out = static_cast<ccIModSampleValues*>(this); break;
        case kIdExchangeRecord: if (has(id)) *out = static_cast<ccIModExchangeRecord*>(this); break;
        case kIdROIModes: if (has(id)) *out = static_cast<ccIModROIModes*>(this); break;
        case kIdPrepare: if (has(id)) *out = static_cast<ccIModPrepare*>(this); break;
        case kIdPrepareOld: if (has(id)) *out = static_cast<ccIModPrepareOld*>(this); break;
        case kIdReadyToPrepare: if (has(id)) *out = static_cast<ccIModReadyToPrepare*>(this); break;
        case kIdSettingInfoList: if (has(id)) *out = static_cast<ccIModSettingInfoList*>(this); break;
        case kIdCustomProperties: if (has(id)) *out = static_cast<ccIModCustomProperties*>(this); break;
        default: break;
        }
        if (!*out) return kModStatusFailed;
        add();
        return kModOk;
    }
    int32_t addRef() override { return add(); }
    int32_t release() override { return drop(); }

    // 24
    Status start(int32_t ticket, int32_t* started) override {
        log.push_back("start " + std::to_string(ticket));
        *started = 1;
        return kModOk;
    }
    // Order: log the requested timeout (for example "complete 0.25"), store nextInfo if set, write
    // completedWord, clear *result, return completeStatus if it fails, otherwise hand out
    // nextImage.
    Status complete(ccIUnknown* args, ccIUnknown** result) override {
        auto* a = static_cast<ccICompleteArgs*>(args);
        double seconds = 0;
        a->timeout(&seconds);
        log.push_back("complete " + num(seconds));
        if (nextInfo) a->setInfo(static_cast<ccIModAcqInfo*>(nextInfo));
        a->setCompleted(completedWord);
        *result = nullptr;
        if (completeStatus != kModOk) return completeStatus;
        if (nextImage) {
            // This reference is the one the receiver of *result must give back.
            nextImage->add();
            *result = static_cast<ccIModImageStorage*>(nextImage);
        }
        return kModOk;
    }
    Status setTriggerEnabled(int32_t on) override { return logged("trigger enable " + std::to_string(on)); }
    Status triggerEnabled(int32_t* out) override {
        *out = 1;
        return kModOk;
    }
    Status setTriggerCode(int32_t code) override { return logged("trigger code " + std::to_string(code)); }
    // Fails without logging when the model does not answer kIdTriggerModel. Otherwise it reads
    // each flag through a table of member pointers, logs them all on one line, and releases the
    // reference taken by the query.
    Status setTriggerModel(ccIUnknown* model) override {
        void* face = nullptr;
        if (model->query(&face, kIdTriggerModel) != kModOk) return kModStatusFailed;
        auto* m = static_cast<ccITriggerModel*>(face);
        Status (ccITriggerModel::*ops[13])(int32_t*) = {
            &ccITriggerModel::flag0, &ccITriggerModel::flag1, &ccITriggerModel::flag2, &ccITriggerModel::flag3,
            &ccITriggerModel::flag4, &ccITriggerModel::flag5, &ccITriggerModel::flag6, &ccITriggerModel::flag7,
            &ccITriggerModel::flag8, &ccITriggerModel::flag9, &ccITriggerModel::flag10, &ccITriggerModel::flag11,
            &ccITriggerModel::flag12};
        std::string s = "trigger model";
        flags.clear();
        for (auto op : ops) {
            // Starts at -1, so a flag getter that writes nothing shows up as -1 in flags and in
            // the log.
            int32_t v = -1;
            (m->*op)(&v);
            flags.push_back(v);
            s += " " + std::to_string(v);
        }
        m->release();
        return logged(s);
    }
    Status flush() override { return logged("flush"); }
    // Each query and busy/count getter reports a fixed number: query8 to query16 give the number
    // in their name, isBusy gives 11, pendingAcqs 14 and completedAcqs 15.
    Status query8(int32_t* out) override { return one(out, 8); }
    Status query9(int32_t* out) override { return one(out, 9); }
    Status query10(int32_t* out) override { return one(out, 10); }
    Status isBusy(int32_t* out) override { return one(out, 11); }
    Status query12(int32_t* out) override { return one(out, 12); }
    Status query13(int32_t* out) override { return one(out, 13); }
    Status pendingAcqs(int32_t* out) override { return one(out, 14); }
    Status completedAcqs(int32_t* out) override { return one(out, 15); }
    Status query16(int32_t* out) override { return one(out, 16); }
    // 30, 31
    Status setComplete(ccCallbackWrapObj* cb) override { return keep(plain[0], cb, "cb complete"); }
    Status setMovePart(ccCallbackWrapObj* cb) override { return keep(plain[1], cb, "cb move-part"); }
    Status setOverrun(ccCallbackWrapObj* cb) override { return keep(plain[2], cb, "cb overrun"); }
    Status setComplete(ccCallbackInfoWrapObj* cb) override { return keep(infoCb[0], cb, "info complete"); }
    Status setMovePart(ccCallbackInfoWrapObj* cb) override { return keep(infoCb[1], cb, "info move-part"); }
    Status setOverrun(ccCallbackInfoWrapObj* cb) override { return keep(infoCb[2], cb, "info overrun"); }
    // 38
    Status reserved1() override { return kModOk; }
    // A refused code is logged and not stored. Otherwise a copy of the record is kept and logged
    // as code, index and value, for example code 7, index 0, value 2.5 gives "set 7 0 2.5".
    Status setSetting(cc_SettingRecord* r) override {
        if (refuse.count(r->code)) {
            log.push_back("refused " + std::to_string(r->code));
            return kModStatusFailed;
        }
        records.push_back(*r);
        return logged("set " + std::to_string(r->code) + " " + std::to_string(r->index) + " " + num(r->value));
    }
    // Every call is logged. An entry in values wins and marks the record valid. If no entry
    // matches and readValid is zero, r->value keeps the caller's value.
    Status getSetting(cc_SettingRecord* r) override {
        log.push_back("get " + std::to_string(r->code));
        if (auto it = values.find(r->code); it != values.end()) {
            r->valid = 1;
            r->value = it->second;
            return kModOk;
        }
        r->valid = readValid;
        if (readValid) r->value = readValue;
        return kModOk;
    }
    // 40
    Status setROI(int32_t x, int32_t y, int32_t w, int32_t h) override {
        return logged("roi " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h));
    }
    Status channelCount(int32_t* out) override { return one(out, 3); }
    Status setLookupTable(const uint8_t* table, int32_t length, int32_t channel) override {
        // Logs the table's last entry, so length must be at least 1.
        return logged("lut " + std::to_string(table[length - 1]) + " " + std::to_string(length) + " " + std::to_string(channel));
    }
    Status lookupTableLength(int32_t* out) override { return one(out, 256); }
    Status numCameraPorts(int32_t* out) override { return one(out, 2); }
    Status chargeTransferInterval(double* out) override {
        *out = 0.25;
        return kModOk;
    }
    Status horizontalAdjustment(double* out) override {
        *out = 1.5;
        return kModOk;
    }
    Status fullWindow(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
        *x = 1, *y = 2, *w = 640, *h = 480;
        return kModOk;
    }
    Status syncModel(int32_t* out) override { return one(out, 5); }
    Status defaultSyncModel(int32_t* out) override { return one(out, 4); }
    // 43
    Status hasGroup(int32_t group, int32_t* present) override {
        log.push_back("group " + std::to_string(group));
        *present = groups.count(group) ? 1 : 0;
        return kModOk;
    }
    // 61
    Status poolState(int32_t* out) override { return one(out, 1); }
    Status poolCounts(int32_t* a, int32_t* b) override {
        *a = 2;
        *b = 0;
        return kModOk;
    }
    // Releases the previous bridge, then keeps the new one with an added reference. A null
    // argument just clears it and logs "pool null".
    Status setPool(ccIUnknown* b) override {
        if (bridge) bridge->release();
        bridge = b;
        if (bridge) bridge->addRef();
        return logged(b ? "pool set" : "pool null");
    }
    // 65
    Status canBeSlaveOf(ccIUnknown* other, int32_t* out) override {
        *out = other != nullptr && other != static_cast<ccIModFifo*>(this);
        return kModOk;
    }
    Status setMaster(ccIUnknown* m) override {
        master = m;
        return logged(m ? "master set" : "master null");
    }
    // 75
    Status triggerFromEncoder(int32_t a, int32_t b) override { return logged("encoder trigger " + std::to_string(a) + " " + std::to_string(b)); }
    Status setStepsPerLine(int32_t s, int32_t x) override { return logged("steps " + std::to_string(s) + " " + std::to_string(x)); }
    Status encoderPorts(int32_t* out) override { return one(out, 2); }
    Status encoderQuery(int32_t* out) override { return one(out, 7); }
    Status encoderCount(int32_t* out) override { return one(out, 1234); }
    Status resetEncoderCount() override { return logged("encoder reset"); }
    // 83
    Status value(int32_t* out, int32_t i) override {
        *out = i < static_cast<int32_t>(samples.size()) ? samples[static_cast<size_t>(i)] : 0;
        return kModOk;
    }
    // 92
    Status exchange(cc_SettingRecord* r) override {
        // Writes 77 into valid, a value a test can check to see that the record went through the
        // module.
        r->valid = 77;
        return logged("exchange " + std::to_string(r->code));
    }
    // 120
    Status supported(int32_t mode, int32_t* out) override {
        *out = mode == 0 || mode == 1;
        return kModOk;
    }
    // 118, 28, 29
    Status prepare(double seconds, int32_t* ok, char16_t* text256) override {
        log.push_back("prepare " + num(seconds));
        *ok = 1;
        const char16_t msg[] = u"prepared";
        // Copies "prepared" with its terminator, 9 char16_t units, into the caller's 256-unit
        // buffer.
        std::memcpy(text256, msg, sizeof msg);
        return kModOk;
    }
    Status prepare(double seconds, int32_t* ok) override {
        log.push_back("prepare old " + num(seconds));
        *ok = 1;
        return kModOk;
    }
    Status readyToPrepare(const void*, int32_t* out) override { return one(out, 1); }
    // 46
    Status item(ccIUnknown** out, int32_t i) override {
        *out = nullptr;
        if (i < static_cast<int32_t>(items.size())) {
            items[static_cast<size_t>(i)]->log = &log;
            items[static_cast<size_t>(i)]->add();
            *out = static_cast<ccIModSettingInfo*>(items[static_cast<size_t>(i)]);
        }
        return kModOk;
    }
    // 111
    Status set(const char16_t* text) override {
        std::string s;
        // Reads up to the zero terminator and keeps only the low byte of each unit, so u"gain=2"
        // logs "custom gain=2".
        for (const char16_t* p = text; *p; ++p) s += static_cast<char>(*p);
        return logged("custom " + s);
    }

private:
    Status logged(const std::string& s) {
        log.push_back(s);
        return kModOk;
    }
    Status one(int32_t* out, int32_t v) {
        *out = v;
        return kModOk;
    }
    template <class T>
    Status keep(T*& slot, T* cb, const char* what) {
        // Stores the pointer as given, with no reference taken, so a null argument clears the
        // slot.
        slot = cb;
        return logged(what);
    }
};

// The board: 23 (op 3 makes the FIFO) and, with factory, 49.
class FakeBoard final : public ccIModFrameGrabber, public ccIModFifoFactory, public Counted {
public:
    // Must point at a FakeFifo before either newFifo overload is called.
    FakeFifo* fifo = nullptr;
    bool factory = true;
    std::vector<std::string> log;

    // Id 0 and kIdFrameGrabber always answer; the factory face answers only while factory is true.
    Status query(void** out, int32_t id) override {
        *out = nullptr;
        if (id == 0 || id == kIdFrameGrabber) *out = static_cast<ccIModFrameGrabber*>(this);
        else if (id == kIdFifoFactory && factory) *out = static_cast<ccIModFifoFactory*>(this);
        if (!*out) return kModStatusFailed;
        add();
        return kModOk;
    }
    int32_t addRef() override { return add(); }
    int32_t release() override { return drop(); }
    Status numCameraPorts(int32_t* out) override {
        *out = 2;
        return kModOk;
    }
    Status isSupported(const cc_VidFmtRecord*, int32_t* out) override {
        *out = 1;
        return kModOk;
    }
    // Logs "23 newFifo" and adds a reference to fifo, which the caller must release.
    Status newFifo(ccIUnknown** out, const cc_VidFmtRecord*) override {
        log.push_back("23 newFifo");
        fifo->add();
        *out = static_cast<ccIModFifo*>(fifo);
        return kModOk;
    }
    Status numCameraPortsFor(const cc_VidFmtRecord*, int32_t* out) override {
        *out = 2;
        return kModOk;
    }
    Status boardFormatFlag(int32_t* out) override {
        *out = 0;
        return kModOk;
    }
    Status serialNumber(int32_t* length, char16_t*) override {
        *length = 0;
        return kModOk;
    }
    Status newFifo(ccIUnknown** out, const cc_VidFmtRecord*, int32_t kind) override {
        // Logs the requested kind, for example "49 newFifo 0", and adds a reference to fifo as the
        // other overload does.
        log.push_back("49 newFifo " + std::to_string(kind));
        fifo->add();
        *out = static_cast<ccIModFifo*>(fifo);
        return kModOk;
    }
    Status isSupported(const cc_VidFmtRecord*, int32_t, int32_t* out) override {
        *out = 1;
        return kModOk;
    }
};

} // namespace fakefifo
