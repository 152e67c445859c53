/*
 * Hands out process-wide registered message numbers from one Registry guarded by its mutex. Names
 * are lower-cased in ASCII, so different spellings share a number, and new names take the next
 * free number.
 */
#include "platform/msg/registered.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/msg/message.h"
#include "platform/text/utf.h"

namespace plat {
namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<std::u16string, uint32_t> numbers;  // by ASCII-lower-cased name
    uint32_t next = firstRegisteredMessage;
};

Registry& registry() {
    // Because it is never destroyed, calls made while other statics are being torn down still find
    // it.
    static Registry* r = new Registry;  // never destroyed
    return *r;
}

} // namespace

uint32_t registerWindowMessage(std::u16string_view name) {
    if (name.empty()) return 0;
    std::u16string key = asciiLower(name);
    Registry& r = registry();
    std::lock_guard g(r.lock);
    auto it = r.numbers.find(key);
    if (it != r.numbers.end()) return it->second;
    // Once 0xFFFF has been handed out, after 16384 names, new names get 0, while names already
    // registered keep resolving.
    if (r.next > lastRegisteredMessage) return 0;
    uint32_t n = r.next++;
    r.numbers.emplace(std::move(key), n);
    return n;
}

} // namespace plat
