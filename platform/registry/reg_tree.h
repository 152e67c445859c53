#pragma once
// The registry store in memory: two root trees (local machine and current
// user) of keys holding named values. Names compare ASCII case-insensitively
// and keep the case they were created with; children are kept in that
// case-insensitive order, which is the enumeration order. Owned by the store
// (reg_store.h); not synchronised on its own.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_types.h"
#include "platform/text/utf.h"

namespace plat::reg {

struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return compareNoCase(a, b) < 0; }
};

enum class Root { Machine, User };

// A key's location: its root and the names below it ("SOFTWARE", "Classes").
struct KeyPath {
    Root root = Root::Machine;
    std::vector<std::u16string> parts;

    // "HKLM\SOFTWARE\Classes" as written in the store file.
    std::u16string text() const;
};

struct Node {
    std::map<std::u16string, std::unique_ptr<Node>, NoCaseLess> subkeys;
    std::map<std::u16string, RegValue, NoCaseLess> values;

    // The child with that name (any case), or nullptr.
    Node* child(std::u16string_view name) const;
};

class Tree {
public:
    Node& root(Root r) { return r == Root::Machine ? machine_ : user_; }
    const Node& root(Root r) const { return r == Root::Machine ? machine_ : user_; }

    // The key at path, or nullptr when it (or a parent) is absent.
    Node* find(const KeyPath& path);
    // The key at path, created with its missing parents. created (if given)
    // tells whether anything was created.
    Node* ensure(const KeyPath& path, bool* created = nullptr);
    // Removes the key at path with everything below it; false when absent or
    // when path is a root.
    bool remove(const KeyPath& path);

    void clear();

private:
    Node machine_;
    Node user_;
};

} // namespace plat::reg
