#pragma once
// Insertion-ordered text-keyed map for the configuration tables: groups, tables and zones are
// listed (and dumped) in the order the archive gave them, and a replaced value keeps its place.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template <class V>
class OrderedTextMap {
public:
  // Stores value under key: a new key goes to the end, an existing one is replaced in place.
  void Set(const std::string& key, V value) {
    if (auto it = index_.find(key); it != index_.end()) {
      items_[it->second].second = std::move(value);
      return;
    }
    index_.emplace(key, items_.size());
    items_.emplace_back(key, std::move(value));
  }
  const V* Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  bool Contains(const std::string& key) const { return index_.count(key) != 0; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    index_.clear();
  }
  const std::vector<std::pair<std::string, V>>& Items() const { return items_; }

private:
  std::vector<std::pair<std::string, V>> items_;
  std::unordered_map<std::string, std::size_t> index_;
};

// One zone's content: group key -> table keys in archive order, table key -> table text.
struct ConfigZoneData {
  OrderedTextMap<std::vector<std::string>> groups;
  OrderedTextMap<std::string> texts;
};
