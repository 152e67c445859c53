// libFuzzer target for the registry store file: arbitrary bytes as the text
// of the store that processes share.
//
// The first byte picks what is done with the rest:
//   bit 0 clear: the text parser alone. parseStore either refuses the text
//     (naming a line inside it) or gives a tree that formatStore writes out
//     and parseStore reads back to the same tree, and whose text is then a
//     fixed point;
//   bit 0 set: the store itself. The bytes are written as the store file
//     (in the private folder) and read through the registry calls: a text
//     that parses is what every key and value enumeration shows; one that
//     does not is ERROR_BADDB on every call and is never written over. Then
//     one key is created below HKCU and one text value set in it: the file
//     written then parses to the old tree plus exactly that key and value.
//     With bit 1 set, the next byte is a length L and the L bytes after it
//     are the UTF-16 units (little-endian pairs) of the key path, the value
//     name and the value text, split at the first two units 0xFFFF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"
#include "tests/fuzz/fuzz_support.h"

using namespace plat;
using vexfuzz::require;

namespace {

bool sameNode(const reg::Node& a, const reg::Node& b) {
    if (a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
    for (auto i = a.values.begin(), j = b.values.begin(); i != a.values.end(); ++i, ++j) {
        if (i->first != j->first || !(i->second == j->second)) return false;
    }
    for (auto i = a.subkeys.begin(), j = b.subkeys.begin(); i != a.subkeys.end(); ++i, ++j) {
        if (i->first != j->first || !sameNode(*i->second, *j->second)) return false;
    }
    return true;
}

bool sameTree(const reg::Tree& a, const reg::Tree& b) {
    return sameNode(a.root(reg::Root::Machine), b.root(reg::Root::Machine)) &&
           sameNode(a.root(reg::Root::User), b.root(reg::Root::User));
}

void parserAlone(std::string_view text) {
    reg::Tree tree;
    reg::ParseError error;
    if (!reg::parseStore(text, tree, error)) {
        require(error.line >= 1, "a refused store names no line");
        size_t lines = 1;
        for (char c : text) lines += c == '\n';
        require(error.line <= lines, "a refused store names a line past its end");
        require(!error.message.empty(), "a refused store gives no reason");
        return;
    }
    const std::string written = reg::formatStore(tree);
    reg::Tree again;
    require(reg::parseStore(written, again, error), "the store's own text does not parse");
    require(sameTree(tree, again), "the store's own text reads back to another tree");
    require(reg::formatStore(again) == written, "the store's text is not a fixed point");
}

// Every key and value below key as the registry calls show them, against node.
bool apiShows(HKEY key, const reg::Node& node, int depth) {
    uint32_t i = 0;
    for (const auto& [name, value] : node.values) {
        std::u16string seen;
        RegValue v;
        if (enumValue(key, i++, &seen, &v) != ERROR_SUCCESS || seen != name || !(v == value)) return false;
        RegValue q;
        if (queryValue(key, name, &q) != ERROR_SUCCESS || !(q == value)) return false;
    }
    std::u16string none;
    if (enumValue(key, i, &none) != ERROR_NO_MORE_ITEMS) return false;
    i = 0;
    for (const auto& [name, child] : node.subkeys) {
        std::u16string seen;
        if (enumKey(key, i++, &seen) != ERROR_SUCCESS || seen != name) return false;
        if (depth > 64) continue;
        HKEY sub = nullptr;
        const LSTATUS s = openKey(key, name, KEY_READ, &sub);
        // The file may hold names the calls refuse (control characters,
        // longer than 255 units): those keys are listed but not opened.
        if (s == ERROR_INVALID_PARAMETER) continue;
        if (s != ERROR_SUCCESS) return false;
        const bool ok = apiShows(sub, *child, depth + 1);
        closeKey(sub);
        if (!ok) return false;
    }
    return enumKey(key, i, &none) == ERROR_NO_MORE_ITEMS;
}

struct Edit {
    std::u16string keyPath = u"Software\\Fuzz";
    std::u16string valueName = u"value";
    std::u16string valueText = u"text";
};

Edit editFrom(const uint8_t*& data, size_t& size) {
    Edit e;
    if (size < 1) return e;
    size_t len = data[0];
    ++data, --size;
    if (len > size) len = size;
    std::u16string units;
    for (size_t k = 0; k + 1 < len; k += 2) units.push_back(char16_t(data[k] | (data[k + 1] << 8)));
    data += len, size -= len;
    const size_t a = units.find(char16_t(0xFFFF));
    const size_t b = a == std::u16string::npos ? a : units.find(char16_t(0xFFFF), a + 1);
    e.keyPath = units.substr(0, a);
    if (a != std::u16string::npos) e.valueName = units.substr(a + 1, b == std::u16string::npos ? b : b - a - 1);
    if (b != std::u16string::npos) e.valueText = units.substr(b + 1);
    return e;
}

void throughTheStore(std::string_view text, const Edit& edit) {
    const std::string path = registryStorePath();
    vexfuzz::writeFile(path, text);
    reg::Tree tree;
    reg::ParseError error;
    const bool parses = reg::parseStore(text, tree, error);

    std::u16string name;
    if (!parses) {
        require(enumKey(HKEY_LOCAL_MACHINE, 0, &name) == ERROR_BADDB, "a broken store is read as a good one");
        require(registryLastError().find(std::to_string(error.line)) != std::string::npos,
                "a broken store's error does not name the line");
        HKEY key = nullptr;
        const LSTATUS s = createKey(HKEY_CURRENT_USER, edit.keyPath, KEY_ALL_ACCESS, &key);
        require(s == ERROR_BADDB || s == ERROR_INVALID_PARAMETER, "a write to a broken store does not fail");
        require(vexfuzz::readFile(path) == text, "a broken store was written over");
        return;
    }
    require(apiShows(HKEY_LOCAL_MACHINE, tree.root(reg::Root::Machine), 0), "HKLM reads other than the file");
    require(apiShows(HKEY_CURRENT_USER, tree.root(reg::Root::User), 0), "HKCU reads other than the file");

    HKEY key = nullptr;
    const LSTATUS s = createKey(HKEY_CURRENT_USER, edit.keyPath, KEY_ALL_ACCESS, &key);
    if (s == ERROR_INVALID_PARAMETER) {
        require(vexfuzz::readFile(path) == text, "a refused key name changed the store");
        return;
    }
    require(s == ERROR_SUCCESS, "creating a key in a good store fails");
    require(setStringValue(key, edit.valueName, edit.valueText) == ERROR_SUCCESS, "setting a value fails");
    RegValue back;
    require(queryValue(key, edit.valueName, &back) == ERROR_SUCCESS && back == RegValue::ofText(edit.valueText),
            "a value set does not read back");
    closeKey(key);

    // The same edit on the parsed tree: the file now holds exactly that.
    reg::KeyPath where{reg::Root::User, {}};
    for (size_t start = 0; start <= edit.keyPath.size();) {
        size_t end = edit.keyPath.find(u'\\', start);
        if (end == std::u16string::npos) end = edit.keyPath.size();
        if (end > start) where.parts.push_back(edit.keyPath.substr(start, end - start));
        start = end + 1;
    }
    reg::Node* node = tree.ensure(where);
    auto it = node->values.find(std::u16string_view(edit.valueName));
    if (it != node->values.end()) it->second = RegValue::ofText(edit.valueText);
    else node->values.emplace(edit.valueName, RegValue::ofText(edit.valueText));

    reg::Tree stored;
    require(reg::parseStore(vexfuzz::readFile(path), stored, error), "the store written does not parse");
    require(sameTree(tree, stored), "the store written lost or changed keys or values");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vexfuzz::isolate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data, --size;
    if ((mode & 1) == 0) {
        parserAlone(std::string_view(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    Edit edit;
    if (mode & 2) edit = editFrom(data, size);
    throughTheStore(std::string_view(reinterpret_cast<const char*>(data), size), edit);
    return 0;
}
