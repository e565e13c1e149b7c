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
#include <utility>
#include <string>
#include <vector>

namespace halvo {

template <class T, std::size_t ChunkSize = 64>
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
    own(chunks_.size() - 1).push_back(std::move(item));
    ++size_;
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
          own(c)[i] = std::move(item);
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
  // The chunk's elements, to write: copied first unless this sequence is its one owner.
  std::vector<T>& own(std::size_t index) {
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
};

}  // namespace halvo
