#pragma once
// KeyedCollection<Item>: the ordered items with text keys behind every
// collection object of the automation layer (string collection, line
// collections, board and link camera collections, the archive object).
// Positions count from 0; -1 appends. Not thread-safe: the owning object
// guards it with its lock.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexcore {

template <class Item>
class KeyedCollection {
public:
    struct Entry {
        Item item;
        std::u16string key;
    };

    size_t size() const { return entries_.size(); }
    bool validIndex(int64_t i) const { return i >= 0 && i < static_cast<int64_t>(entries_.size()); }
    const Item& item(size_t i) const { return entries_[i].item; }
    Item& item(size_t i) { return entries_[i].item; }
    const std::u16string& key(size_t i) const { return entries_[i].key; }
    const std::vector<Entry>& entries() const { return entries_; }

    // Inserts at position (-1 or the size: at the end); false for any other
    // position outside 0..size. index receives the position taken.
    bool insert(Item item, std::u16string key, int64_t position, size_t* index = nullptr) {
        if (position == -1) position = static_cast<int64_t>(entries_.size());
        if (position < 0 || position > static_cast<int64_t>(entries_.size())) return false;
        entries_.insert(entries_.begin() + position, Entry{std::move(item), std::move(key)});
        if (index) *index = static_cast<size_t>(position);
        return true;
    }
    bool remove(int64_t i) {
        if (!validIndex(i)) return false;
        entries_.erase(entries_.begin() + i);
        return true;
    }
    void clear() { entries_.clear(); }

    // Index of the first entry whose item satisfies pred, -1 when none.
    template <class Pred>
    int32_t findIf(Pred pred) const {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (pred(entries_[i].item)) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t findKey(std::u16string_view key) const {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) return static_cast<int32_t>(i);
        return -1;
    }

private:
    std::vector<Entry> entries_;
};

} // namespace vexcore
