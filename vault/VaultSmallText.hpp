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

  VaultSmallText() noexcept : size_(0) {}
  VaultSmallText(std::string_view text) { assign(text.data(), text.size()); }
  VaultSmallText(const char* text) : VaultSmallText(std::string_view(text)) {}
  VaultSmallText(const std::string& text) : VaultSmallText(std::string_view(text)) {}

  VaultSmallText(const VaultSmallText& other) { assign(other.data(), other.size_); }
  VaultSmallText(VaultSmallText&& other) noexcept { take(other); }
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
    if (size != 0) std::memcpy(to, text, size);
    size_ = size;
  }
  void take(VaultSmallText& other) noexcept {
    size_ = other.size_;
    if (other.onHeap())
      store_.heap = other.store_.heap;
    else if (size_ != 0)
      std::memcpy(store_.small, other.store_.small, size_);
    other.size_ = 0;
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
