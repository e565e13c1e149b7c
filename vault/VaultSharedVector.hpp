#pragma once
// A sequence whose copies share their elements in fixed-size chunks: copying it copies a
// short list of chunk pointers, and a write copies only the chunk it lands in. The vault's
// rows live in one, so a change to one item never copies the other thousands.
//
// A chunk is changed in place only while this sequence is its one owner; a copy held on
// another thread (the cache writer's) keeps it shared, so it is never written under that
// thread. Each chunk can keep a text made from it (its encoded form), dropped on any write.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvo {

// No key: the sequence keeps no index.
struct VaultNoKey {};

// With a KeyOf (a function object giving an element's key as a std::string_view), the
// sequence also finds its first element of a key without a walk: an index of key to place,
// made on the first look, shared by copies, kept through appends and same-key
// replacements, and dropped on any other write.
template <class T, std::size_t ChunkSize = 64, class KeyOf = VaultNoKey>
class VaultSharedVector {
  struct Chunk {
    std::vector<T> items;
    mutable std::mutex textLock;
    mutable std::optional<std::string> text;
  };

 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = const T&;
  using const_reference = const T&;

  class const_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const { return (*chunks_)[chunk_]->items[pos_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++pos_ == (*chunks_)[chunk_]->items.size()) {
        ++chunk_;
        pos_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      auto before = *this;
      ++*this;
      return before;
    }
    const_iterator& operator--() {
      if (pos_ == 0) {
        --chunk_;
        pos_ = (*chunks_)[chunk_]->items.size();
      }
      --pos_;
      return *this;
    }
    const_iterator operator--(int) {
      auto before = *this;
      --*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.chunk_ == b.chunk_ && a.pos_ == b.pos_;
    }

   private:
    friend class VaultSharedVector;
    const_iterator(const std::vector<std::shared_ptr<Chunk>>* chunks, std::size_t chunk, std::size_t pos)
        : chunks_(chunks), chunk_(chunk), pos_(pos) {}
    const std::vector<std::shared_ptr<Chunk>>* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t pos_ = 0;
  };
  // Writes through it: the chunk it stands in is copied first unless this sequence is its
  // one owner, so walking it over a shared sequence copies what it passes.
  class iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    iterator() = default;
    reference operator*() const { return owner_->own(at_.chunk_)[at_.pos_]; }
    pointer operator->() const { return &**this; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      auto before = *this;
      ++at_;
      return before;
    }
    iterator& operator--() {
      --at_;
      return *this;
    }
    iterator operator--(int) {
      auto before = *this;
      --at_;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
    operator const_iterator() const { return at_; }

   private:
    friend class VaultSharedVector;
    iterator(VaultSharedVector* owner, const_iterator at) : owner_(owner), at_(at) {}
    VaultSharedVector* owner_ = nullptr;
    const_iterator at_;
  };
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  VaultSharedVector() = default;
  VaultSharedVector(std::initializer_list<T> items) {
    for (const auto& item : items) push_back(item);
  }
  explicit VaultSharedVector(std::vector<T> items) {
    for (auto& item : items) push_back(std::move(item));
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return const_iterator(&chunks_, 0, 0); }
  const_iterator end() const { return const_iterator(&chunks_, chunks_.size(), 0); }
  iterator begin() { return iterator(this, std::as_const(*this).begin()); }
  iterator end() { return iterator(this, std::as_const(*this).end()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }

  const T& operator[](std::size_t index) const {
    for (const auto& chunk : chunks_) {
      if (index < chunk->items.size()) return chunk->items[index];
      index -= chunk->items.size();
    }
    return chunks_.back()->items.back();  // out of range, as std::vector leaves it undefined
  }
  T& operator[](std::size_t index) {
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      if (index < chunks_[c]->items.size()) return own(c)[index];
      index -= chunks_[c]->items.size();
    }
    return back();
  }
  const T& back() const { return chunks_.back()->items.back(); }
  T& back() { return own(chunks_.size() - 1).back(); }
  const T& front() const { return chunks_.front()->items.front(); }

  void push_back(T item) {
    if (chunks_.empty() || chunks_.back()->items.size() >= ChunkSize) {
      auto chunk = std::make_shared<Chunk>();
      chunk->items.reserve(ChunkSize);
      chunks_.push_back(std::move(chunk));
    }
    ownKeepingIndex(chunks_.size() - 1).push_back(std::move(item));
    ++size_;
  }

  // The first element of the key, or null. Only with a KeyOf.
  const T* findByKey(std::string_view key) const
    requires(!std::is_same_v<KeyOf, VaultNoKey>)
  {
    auto at = placeOf(key);
    return at ? &chunks_[at->first]->items[at->second] : nullptr;
  }

  // Replaces the first element of the item's key; false when there is none.
  bool replaceByKey(T&& item)
    requires(!std::is_same_v<KeyOf, VaultNoKey>)
  {
    auto at = placeOf(KeyOf{}(item));
    if (!at) return false;
    ownKeepingIndex(at->first)[at->second] = std::move(item);
    return true;
  }

  // The first element that passes, or null.
  template <class Pred>
  const T* findIf(Pred&& pred) const {
    for (const auto& chunk : chunks_)
      for (const auto& item : chunk->items)
        if (pred(item)) return &item;
    return nullptr;
  }

  // Replaces the first element that passes (the item is moved from only then); false
  // when none does.
  template <class Pred>
  bool replaceFirst(Pred&& pred, T&& item) {
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const auto& items = chunks_[c]->items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (pred(items[i])) {
          bool sameKey = true;
          if constexpr (!std::is_same_v<KeyOf, VaultNoKey>) sameKey = KeyOf{}(items[i]) == KeyOf{}(item);
          if (!sameKey) index_.reset();
          ownKeepingIndex(c)[i] = std::move(item);
          return true;
        }
      }
    }
    return false;
  }

  // Removes every element that passes; chunks without one stay shared.
  template <class Pred>
  std::size_t eraseIf(Pred&& pred) {
    std::size_t removed = 0;
    for (std::size_t c = 0; c < chunks_.size();) {
      const auto& items = chunks_[c]->items;
      auto n = static_cast<std::size_t>(std::count_if(items.begin(), items.end(), pred));
      if (n == 0) {
        ++c;
        continue;
      }
      removed += n;
      index_.reset();  // places move
      if (n == items.size()) {
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
        continue;
      }
      auto& mine = own(c);
      mine.erase(std::remove_if(mine.begin(), mine.end(), pred), mine.end());
      ++c;
    }
    size_ -= removed;
    return removed;
  }

  void clear() {
    chunks_.clear();
    size_ = 0;
    index_.reset();
  }

  // ---- chunks, for encoders that keep a text per chunk ----
  std::size_t chunkCount() const { return chunks_.size(); }
  std::span<const T> chunk(std::size_t index) const { return chunks_[index]->items; }
  // Appends the chunk's kept text, made by make(chunk) the first time it is asked for. Safe from
  // several threads at once; a write to the chunk makes a chunk without one.
  template <class Make>
  void appendChunkText(std::size_t index, std::string& out, Make&& make) const {
    const Chunk& c = *chunks_[index];
    std::lock_guard lock(c.textLock);
    if (!c.text) c.text = make(std::span<const T>(c.items));
    out += *c.text;
  }

  // Element by element; chunks both share are equal without a look.
  friend bool operator==(const VaultSharedVector& a, const VaultSharedVector& b) {
    if (a.size_ != b.size_) return false;
    std::size_t ca = 0, pa = 0, cb = 0, pb = 0;
    while (ca < a.chunks_.size() && cb < b.chunks_.size()) {
      if (pa == 0 && pb == 0 && a.chunks_[ca] == b.chunks_[cb]) {
        ++ca, ++cb;
        continue;
      }
      if (!(a.chunks_[ca]->items[pa] == b.chunks_[cb]->items[pb])) return false;
      if (++pa == a.chunks_[ca]->items.size()) ++ca, pa = 0;
      if (++pb == b.chunks_[cb]->items.size()) ++cb, pb = 0;
    }
    return true;
  }

 private:
  // Where each key first stands, for the elements before `end`; later ones are appends.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  struct Index {
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>, KeyHash, std::equal_to<>> places;
    std::pair<std::size_t, std::size_t> end{0, 0};  // chunk and place the appends start at
    std::size_t size = 0;
  };

  std::optional<std::pair<std::size_t, std::size_t>> placeOf(std::string_view key) const {
    if (!index_) buildIndex();
    if (auto it = index_->places.find(key); it != index_->places.end()) return it->second;
    // The appends since the index was made: looked through, the index made again once they
    // are many, so a run of appends and looks stays linear.
    std::size_t tail = 0;
    std::optional<std::pair<std::size_t, std::size_t>> found;
    auto [c, p] = index_->end;
    while (c < chunks_.size()) {
      const auto& items = chunks_[c]->items;
      if (p >= items.size()) {
        ++c;
        p = 0;
        continue;
      }
      if (!found && KeyOf{}(items[p]) == key) found = std::pair(c, p);
      ++tail;
      ++p;
    }
    if (tail > 64 + index_->size / 8) buildIndex();
    return found;
  }

  void buildIndex() const {
    auto index = std::make_shared<Index>();
    index->places.reserve(size_);
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const auto& items = chunks_[c]->items;
      for (std::size_t p = 0; p < items.size(); ++p) index->places.emplace(std::string(KeyOf{}(items[p])), std::pair(c, p));
    }
    index->end = chunks_.empty() ? std::pair<std::size_t, std::size_t>(0, 0)
                                 : std::pair(chunks_.size() - 1, chunks_.back()->items.size());
    index->size = size_;
    index_ = std::move(index);
  }

  // The chunk's elements, to write through a path that may change a key: the index goes.
  std::vector<T>& own(std::size_t index) {
    index_.reset();
    return ownKeepingIndex(index);
  }

  // The chunk's elements, to write: copied first unless this sequence is its one owner.
  std::vector<T>& ownKeepingIndex(std::size_t index) {
    auto& chunk = chunks_[index];
    if (chunk.use_count() == 1) {
      // Pairs with the release of the last other owner, so its reads happen before our writes.
      std::atomic_thread_fence(std::memory_order_acquire);
      chunk->text.reset();
    } else {
      auto copy = std::make_shared<Chunk>();
      copy->items.reserve(ChunkSize);
      copy->items = chunk->items;
      chunk = std::move(copy);
    }
    return chunk->items;
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
  mutable std::shared_ptr<const Index> index_;  // with a KeyOf only; made on the first look
};

}  // namespace halvo
