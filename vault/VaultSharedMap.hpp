#pragma once
// An ordered map whose copies share their entries in leaves of sorted runs: copying it
// copies a short list of leaf pointers, and a write copies only the leaf it lands in. The
// vault store's item table and seen revisions live in one, so a change to one item never
// copies the table of the other thousands. Read like a std::map (find, at, iteration in
// key order); written through insert_or_assign, emplace, erase and operator[].
//
// A leaf is changed in place only while this map is its one owner, so a copy held on
// another thread is never written under it.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace halvo {

template <class K, class V, class Less = std::less<K>, std::size_t LeafSize = 8>
class VaultSharedMap {
  using Entry = std::pair<K, V>;
  using Leaf = std::vector<Entry>;
  using Leaves = std::vector<std::shared_ptr<Leaf>>;

 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = Entry;
  using size_type = std::size_t;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    const_iterator() = default;
    reference operator*() const { return (*(*leaves_)[leaf_])[pos_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++pos_ == (*leaves_)[leaf_]->size()) {
        ++leaf_;
        pos_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      auto before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.leaf_ == b.leaf_ && a.pos_ == b.pos_;
    }

   private:
    friend class VaultSharedMap;
    const_iterator(const Leaves* leaves, std::size_t leaf, std::size_t pos) : leaves_(leaves), leaf_(leaf), pos_(pos) {}
    const Leaves* leaves_ = nullptr;
    std::size_t leaf_ = 0;
    std::size_t pos_ = 0;
  };
  using iterator = const_iterator;

  VaultSharedMap() = default;
  VaultSharedMap(std::initializer_list<Entry> entries) {
    for (const auto& [k, v] : entries) insert_or_assign(k, v);
  }

  // The map of entries already in strictly ascending key order, cut straight into leaves
  // (a table being built). Entries out of order are inserted one by one instead, a later
  // one for a key replacing an earlier one.
  static VaultSharedMap fromSorted(std::vector<Entry> entries) {
    VaultSharedMap out;
    auto ascending = std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                       return !Less()(a.first, b.first);
                     }) == entries.end();
    if (!ascending) {
      for (auto& [k, v] : entries) out.insert_or_assign(std::move(k), std::move(v));
      return out;
    }
    out.leaves_.reserve((entries.size() + LeafSize - 1) / LeafSize);
    for (std::size_t first = 0; first < entries.size(); first += LeafSize) {
      auto last = std::min(entries.size(), first + LeafSize);
      auto leaf = std::make_shared<Leaf>();
      leaf->reserve(last - first);
      std::move(entries.begin() + static_cast<std::ptrdiff_t>(first),
                entries.begin() + static_cast<std::ptrdiff_t>(last), std::back_inserter(*leaf));
      out.leaves_.push_back(std::move(leaf));
    }
    out.size_ = entries.size();
    return out;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return const_iterator(&leaves_, 0, 0); }
  const_iterator end() const { return const_iterator(&leaves_, leaves_.size(), 0); }

  const_iterator find(const K& key) const {
    auto [leaf, pos, found] = locate(key);
    return found ? const_iterator(&leaves_, leaf, pos) : end();
  }
  bool contains(const K& key) const { return std::get<2>(locate(key)); }
  std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }
  const V& at(const K& key) const {
    auto [leaf, pos, found] = locate(key);
    if (!found) throw std::out_of_range("VaultSharedMap::at");
    return (*leaves_[leaf])[pos].second;
  }

  // True when it was added, false when it replaced a value.
  bool insert_or_assign(K key, V value) {
    auto [leaf, pos, found] = locate(key);
    if (found) {
      own(leaf)[pos].second = std::move(value);
      return false;
    }
    insertAt(leaf, pos, std::move(key), std::move(value));
    return true;
  }
  // Adds the entry unless the key is there already.
  bool emplace(K key, V value) {
    auto [leaf, pos, found] = locate(key);
    if (found) return false;
    insertAt(leaf, pos, std::move(key), std::move(value));
    return true;
  }
  V& operator[](const K& key) {
    auto [leaf, pos, found] = locate(key);
    if (!found) return insertAt(leaf, pos, key, V{});
    return own(leaf)[pos].second;
  }
  std::size_t erase(const K& key) {
    auto [leaf, pos, found] = locate(key);
    if (!found) return 0;
    auto& entries = own(leaf);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(pos));
    if (entries.empty()) leaves_.erase(leaves_.begin() + static_cast<std::ptrdiff_t>(leaf));
    --size_;
    return 1;
  }
  void clear() {
    leaves_.clear();
    size_ = 0;
  }

  // Entry by entry with `same` on the values; leaves both share are equal without a look.
  template <class Same>
  bool equalBy(const VaultSharedMap& o, Same&& same) const {
    if (size_ != o.size_) return false;
    std::size_t la = 0, pa = 0, lb = 0, pb = 0;
    while (la < leaves_.size() && lb < o.leaves_.size()) {
      if (pa == 0 && pb == 0 && leaves_[la] == o.leaves_[lb]) {
        ++la, ++lb;
        continue;
      }
      const auto& x = (*leaves_[la])[pa];
      const auto& y = (*o.leaves_[lb])[pb];
      if (Less()(x.first, y.first) || Less()(y.first, x.first) || !same(x.second, y.second)) return false;
      if (++pa == leaves_[la]->size()) ++la, pa = 0;
      if (++pb == o.leaves_[lb]->size()) ++lb, pb = 0;
    }
    return true;
  }
  friend bool operator==(const VaultSharedMap& a, const VaultSharedMap& b) {
    return a.equalBy(b, [](const V& x, const V& y) { return x == y; });
  }

 private:
  // The leaf and place of the key, or where it would go.
  std::tuple<std::size_t, std::size_t, bool> locate(const K& key) const {
    if (leaves_.empty()) return {0, 0, false};
    // Keys arriving in order (a table being built) go at the end without a search.
    if (Less()(leaves_.back()->back().first, key)) return {leaves_.size() - 1, leaves_.back()->size(), false};
    // The first leaf whose last key is not below the key; past the end: the last leaf.
    auto it = std::partition_point(leaves_.begin(), leaves_.end(),
                                   [&](const auto& leaf) { return Less()(leaf->back().first, key); });
    std::size_t leaf = static_cast<std::size_t>(it - leaves_.begin());
    if (leaf == leaves_.size()) return {leaf - 1, leaves_.back()->size(), false};
    const Leaf& entries = *leaves_[leaf];
    auto at = std::partition_point(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return Less()(e.first, key); });
    std::size_t pos = static_cast<std::size_t>(at - entries.begin());
    return {leaf, pos, !Less()(key, at->first)};
  }

  V& insertAt(std::size_t leaf, std::size_t pos, K key, V value) {
    ++size_;
    if (leaves_.empty()) {
      leaves_.push_back(std::make_shared<Leaf>());
      leaves_[0]->reserve(LeafSize);
    }
    auto& entries = own(leaf);
    entries.emplace(entries.begin() + static_cast<std::ptrdiff_t>(pos), std::move(key), std::move(value));
    if (entries.size() < 2 * LeafSize) return entries[pos].second;
    // Split a full leaf in two halves.
    auto upper = std::make_shared<Leaf>();
    upper->reserve(2 * LeafSize);
    std::move(entries.begin() + LeafSize, entries.end(), std::back_inserter(*upper));
    entries.resize(LeafSize);
    leaves_.insert(leaves_.begin() + static_cast<std::ptrdiff_t>(leaf) + 1, upper);
    return pos < LeafSize ? (*leaves_[leaf])[pos].second : (*upper)[pos - LeafSize].second;
  }

  // The leaf's entries, to write: copied first unless this map is its one owner.
  Leaf& own(std::size_t leaf) {
    auto& slot = leaves_[leaf];
    if (slot.use_count() == 1) {
      // Pairs with the release of the last other owner, so its reads happen before our writes.
      std::atomic_thread_fence(std::memory_order_acquire);
    } else {
      auto copy = std::make_shared<Leaf>();
      copy->reserve(2 * LeafSize);
      copy->assign(slot->begin(), slot->end());
      slot = std::move(copy);
    }
    return *slot;
  }

  Leaves leaves_;
  std::size_t size_ = 0;
};

}  // namespace halvo
