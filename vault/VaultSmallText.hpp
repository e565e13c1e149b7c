#pragma once
// A text kept inline up to 24 bytes and on the heap beyond. Every clock stamp holds a
// device id of 22 characters, one more than std::string keeps inline, and an open reads
// tens of thousands of stamps; a peer may still send a device of any length.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace halvo {

class VaultSmallText {
 public:
  static constexpr std::size_t inlineCapacity = 24;

  VaultSmallText() noexcept : size_(0), store_{} {}
  VaultSmallText(std::string_view text) : store_{} { assign(text.data(), text.size()); }
  VaultSmallText(const char* text) : VaultSmallText(std::string_view(text)) {}
  VaultSmallText(const std::string& text) : VaultSmallText(std::string_view(text)) {}

  VaultSmallText(const VaultSmallText& other) : store_{} { assign(other.data(), other.size_); }
  VaultSmallText(VaultSmallText&& other) noexcept : store_{} { take(other); }
  VaultSmallText& operator=(const VaultSmallText& other) {
    if (this != &other) {
      VaultSmallText copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  VaultSmallText& operator=(VaultSmallText&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~VaultSmallText() { release(); }

  const char* data() const noexcept { return onHeap() ? store_.heap : store_.small; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  operator std::string_view() const noexcept { return {data(), size_}; }
  std::string str() const { return std::string(data(), size_); }

  friend bool operator==(const VaultSmallText& a, const VaultSmallText& b) noexcept {
    return a.size_ == b.size_ && std::memcmp(a.data(), b.data(), a.size_) == 0;
  }

 private:
  bool onHeap() const noexcept { return size_ > inlineCapacity; }
  void assign(const char* text, std::size_t size) {
    size_ = 0;
    char* to = store_.small;
    if (size > inlineCapacity) {
      to = new char[size];
      store_.heap = to;
    }
    if (size > inlineCapacity)
      std::memcpy(to, text, size);
    else
      copySmall(to, text, size);
    size_ = size;
  }
  void take(VaultSmallText& other) noexcept {
    size_ = other.size_;
    std::memcpy(&store_, &other.store_, sizeof store_);  // the pointer or the bytes, fixed size
    other.size_ = 0;
  }
  // Up to inlineCapacity bytes in at most two fixed-size copies, which need no call.
  static void copySmall(char* to, const char* from, std::size_t size) noexcept {
    if (size >= 16) {
      std::memcpy(to, from, 16);
      std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else {
      for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
    }
  }
  void release() noexcept {
    if (onHeap()) delete[] store_.heap;
  }

  std::size_t size_;
  union {
    char small[inlineCapacity];
    char* heap;
  } store_;
};

}  // namespace halvo
