#pragma once
// A property set bound to a FIFO implementation over the in-test module fake
// (every setting record that reaches the module is in fifo.log), and
// archive helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "../../fifo/fifo_rig.h"
#include "acq/hyper/prop/acq_property_query.h"
#include "acq/hyper/prop/acq_props.h"
#include "std/persist/archive.h"

namespace proptest {

using namespace fakefifo;

inline const std::set<int32_t> kAllIds = {kIdCallbacks,       kIdInfoCallbacks, kIdSettings,   kIdGeometry,
                                          kIdPropertyQuery,   kIdPoolControl,   kIdMaster,     kIdEncoder,
                                          kIdSampleValues,    kIdExchangeRecord, kIdROIModes,  kIdSettingInfoList,
                                          kIdCustomProperties};

struct Rig : FifoRig {
    std::vector<std::unique_ptr<FakeSettingItem>> items;

    explicit Rig(std::set<int32_t> ids = kAllIds) : FifoRig(std::move(ids)) {
        make();
        fifo.log.clear();
    }
    // The implementation goes before the setting items it may have read.
    ~Rig() { impl.reset(); }
    // Publishes limits for a code in the module's information list.
    void publish(int32_t code, double minimum, double maximum) {
        items.push_back(std::make_unique<FakeSettingItem>());
        items.back()->code_ = code;
        items.back()->min_ = minimum;
        items.back()->max_ = maximum;
        fifo.items.push_back(items.back().get());
    }
    // The log lines about settings and dedicated interfaces, without the
    // reads of the information list.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const auto& line : fifo.log)
            if (line.rfind("item ", 0) != 0) out.push_back(line);
        return out;
    }
};

// A set bound to its own rig, the log cleared after binding.
struct Bound {
    Rig rig;
    ccAcqProps props;
    explicit Bound(std::set<int32_t> ids = kAllIds) : rig(std::move(ids)) {
        props.bind(rig.impl.get());
        rig.fifo.log.clear();
    }
    ~Bound() { props.bind(nullptr); }
};

inline std::vector<uint8_t> store(ccPersistent& object) {
    ccMemoryOutArchive out(true);
    out.archiveObject(object);
    return out.finish();
}

inline void load(const std::vector<uint8_t>& bytes, ccPersistent& into) {
    ccMemoryArchive in(bytes.data(), bytes.size(), true);
    in.archiveObject(into);
}

// An object whose body is written by a test: the level of a chosen class
// with a chosen version, the ccPersistent part, then whatever body writes.
class RawBody : public ccPersistent {
public:
    const std::type_info* level = &typeid(ccPersistent);
    uint8_t version = 0;
    std::function<void(ccArchive&)> body;
    bool withPersistent = true;
    void archive(ccArchive& ar) override {
        ccArchiveLevel lv(ar, *this, *level, version);
        if (withPersistent) ccPersistent::archive(ar);
        if (body) body(ar);
    }
};

// Writes a raw body of the given level and version and reads it into into.
template <class Level>
void loadRaw(uint8_t version, std::function<void(ccArchive&)> body, ccPersistent& into, bool withPersistent = true) {
    RawBody raw;
    raw.level = &typeid(Level);
    raw.version = version;
    raw.withPersistent = withPersistent;
    raw.body = std::move(body);
    load(store(raw), into);
}

// One member as a set archives it: its newest version byte and fields.
template <class Member>
void writeMember(ccArchive& ar, ccAcqProps& from) {
    uint8_t v = Member::kArchiveVersion;
    ar.archive(v);
    static_cast<Member&>(from).archiveFields(ar, v);
}

} // namespace proptest
