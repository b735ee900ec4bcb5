// SPDX-License-Identifier: GPL-3.0-or-later
// A map of at most `capacity` entries that, to make room for a new one,
// forgets the entry used least recently (a look-up or an insertion uses
// an entry).  The program's look-up memories keep what is asked again and
// again this way, however many other keys pass through.
//
// A reference to a value stays valid until its entry is forgotten: by
// Clear, or by an Insert of another key into a full map that finds this
// entry the least recently used.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

template <class Key, class Value, class Hash = std::hash<Key>>
class LruMap {
 public:
  explicit LruMap(size_t capacity) : capacity_(capacity ? capacity : 1) {}
  LruMap(const LruMap &) = delete;
  LruMap &operator=(const LruMap &) = delete;

  size_t size() const { return index_.size(); }
  size_t capacity() const { return capacity_; }

  // The value of `key`, which becomes the most recently used; nullptr when
  // the key is not kept.
  Value *Find(const Key &key) {
    auto at = index_.find(key);
    if (at == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, at->second);
    return &at->second->second;
  }

  // Whether `key` is kept, without using it.
  bool Contains(const Key &key) const { return index_.count(key) != 0; }

  // The value of `key`, made (Value{}) when it was not kept, forgetting the
  // least recently used entry when the map is full; it becomes the most
  // recently used.  *made (when given) says whether it was made.
  Value &Insert(const Key &key, bool *made = nullptr) {
    auto at = index_.find(key);
    if (at != index_.end()) {
      if (made) *made = false;
      order_.splice(order_.begin(), order_, at->second);
      return at->second->second;
    }
    if (made) *made = true;
    if (index_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, Value{});
    index_.emplace(key, order_.begin());
    return order_.front().second;
  }

  // Forgets every entry.
  void Clear() {
    index_.clear();
    order_.clear();
  }

 private:
  size_t capacity_;
  std::list<std::pair<Key, Value>> order_;  // the most recently used first
  std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator, Hash> index_;
};
