/*
 * Walks and edits the two root trees: find follows a KeyPath one part at a time, ensure does the
 * same while creating missing nodes, and remove detaches a whole subtree from its parent's map.
 */
#include "platform/registry/reg_tree.h"

namespace plat::reg {

std::u16string KeyPath::text() const {
    std::u16string s = root == Root::Machine ? u"HKLM" : u"HKCU";
    for (const auto& p : parts) {
        s.push_back(u'\\');
        s += p;
    }
    return s;
}

Node* Node::child(std::u16string_view name) const {
    auto it = subkeys.find(name);
    return it == subkeys.end() ? nullptr : it->second.get();
}

Node* Tree::find(const KeyPath& path) {
    Node* n = &root(path.root);
    for (const auto& p : path.parts) {
        n = n->child(p);
        if (n == nullptr) return nullptr;
    }
    return n;
}

Node* Tree::ensure(const KeyPath& path, bool* created) {
    // created becomes true when any level is added: ensure(HKLM\A\B) with only A present creates B
    // and sets it.
    if (created != nullptr) *created = false;
    Node* n = &root(path.root);
    for (const auto& p : path.parts) {
        Node* c = n->child(p);
        if (c == nullptr) {
            auto fresh = std::make_unique<Node>();
            c = fresh.get();
            n->subkeys.emplace(p, std::move(fresh));
            if (created != nullptr) *created = true;
        }
        n = c;
    }
    return n;
}

bool Tree::remove(const KeyPath& path) {
    // A root has no parent map to be erased from, so it cannot be removed.
    if (path.parts.empty()) return false;
    KeyPath parentPath{path.root, {path.parts.begin(), path.parts.end() - 1}};
    Node* parent = find(parentPath);
    if (parent == nullptr) return false;
    auto it = parent->subkeys.find(std::u16string_view(path.parts.back()));
    if (it == parent->subkeys.end()) return false;
    // Erasing the unique_ptr frees the whole subtree; Node pointers into it from find or ensure
    // must not be used afterwards.
    parent->subkeys.erase(it);
    return true;
}

void Tree::clear() {
    // Assigning empty nodes drops all children and values of both roots.
    machine_ = Node{};
    user_ = Node{};
}

} // namespace plat::reg
