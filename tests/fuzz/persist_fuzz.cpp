// libFuzzer target for the persistence service's reader: arbitrary bytes as
//   - a whole stored form (header, length, check sum, payload), and
//   - a payload alone (so that the fuzzer reaches the object table without
//     having to forge check sums).
// Whatever parses must materialise without failing, and writing the
// materialised values again must give back exactly the bytes that were read
// (objects stand in as placeholders and keep their indices).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/persist/persist_format.h"
#include "platform/com/base/safearray.h"
#include "platform/com/iface/unknown.h"
#include "tests/fuzz/fuzz_support.h"

using namespace plat::com;
using vexfuzz::require;

namespace {

// An object placeholder: answers itself for every interface.
struct Placeholder final : IUnknown {
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

void checkPayload(std::string_view payload) {
    std::vector<vexcore::persist::RawObject> objects;
    std::u16string why;
    if (!vexcore::persist::parsePayload(payload, objects, why)) {
        require(!why.empty(), "a refusal says why");
        return;
    }
    require(!objects.empty(), "a parsed table holds the saved object");
    std::vector<Placeholder> stand(objects.size());
    auto at = [&](int32_t i) -> IUnknown* { return &stand.at(static_cast<size_t>(i)); };
    auto index = [&](IUnknown* p) -> int32_t {
        if (!p) return -1;
        return static_cast<int32_t>(static_cast<Placeholder*>(p) - stand.data());
    };
    for (const auto& o : objects) {
        for (const auto& r : o.records) {
            VARIANT v;
            VariantInit(&v);
            require(vexcore::persist::materialize(r.value, at, &v) == S_OK, "a checked value materialises");
            std::string again;
            std::u16string problem;
            require(vexcore::persist::encodeValue(again, v, index, problem), "a read value can be written");
            require(again == r.value, "writing a read value gives its bytes back");
            VariantClear(&v);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string_view payload;
    std::u16string why;
    if (vexcore::persist::unwrap(bytes, payload, why)) checkPayload(payload);
    checkPayload(bytes);
    // The same bytes wrapped with a good check sum reach the reader whole.
    if (size <= 4096) {
        const std::string wrapped = vexcore::persist::wrap(bytes);
        require(vexcore::persist::unwrap(wrapped, payload, why), "a wrapped payload unwraps");
        require(payload == bytes, "unwrapping gives the payload back");
    }
    return 0;
}
