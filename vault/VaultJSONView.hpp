#pragma once
// A strict JSON text read into one flat list of nodes whose strings point into the text,
// without an allocation per value. It takes only a plain part of what VaultJSON reads (no
// escapes, ASCII member names, no repeated names) and reads that exactly as VaultJSON
// does, so a record reader written for both can try this first and fall back to VaultJSON
// for everything else, its refusals included.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

class VaultJSONViewReader;

class VaultJSONView {
 public:
  class Node;

  // A container's members follow it in the list, each one's own members right after it,
  // so a step to the next member skips over the one before and everything inside it.
  class Members {
   public:
    std::size_t size() const { return count_; }

   protected:
    friend class VaultJSONView;
    friend class VaultJSONViewReader;
    static const Node* after(const Node* node);
    const Node* first_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t inside_ = 0;  // the nodes below the container, at every depth
  };

  class Array : public Members {
   public:
    class iterator {
     public:
      const Node& operator*() const { return *at_; }
      iterator& operator++() {
        at_ = after(at_);
        return *this;
      }
      bool operator==(const iterator& o) const { return at_ == o.at_; }

     private:
      friend class Array;
      explicit iterator(const Node* at) : at_(at) {}
      const Node* at_;
    };
    const Node& operator[](std::size_t i) const;
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(first_ + inside_); }
  };

  struct MemberRef {
    std::string_view first;
    const Node& second;
  };

  class Object : public Members {
   public:
    class iterator {
     public:
      MemberRef operator*() const;
      iterator& operator++() {
        at_ = after(at_);
        return *this;
      }
      bool operator==(const iterator& o) const { return at_ == o.at_; }

     private:
      friend class Object;
      explicit iterator(const Node* at) : at_(at) {}
      const Node* at_;
    };
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(first_ + inside_); }
  };

  class Node {
   public:
    Node() noexcept : integer_(0) {}
    bool isNull() const { return kind_ == VaultJSON::Kind::null; }
    std::optional<bool> asBool() const {
      return kind_ == VaultJSON::Kind::boolean ? std::optional<bool>(boolean_) : std::nullopt;
    }
    std::optional<std::int64_t> asInt() const {
      return kind_ == VaultJSON::Kind::integer ? std::optional<std::int64_t>(integer_) : std::nullopt;
    }
    const std::string_view* asString() const { return kind_ == VaultJSON::Kind::string ? &text_ : nullptr; }
    const Array* asArray() const { return kind_ == VaultJSON::Kind::array ? &array_ : nullptr; }
    const Object* asObject() const { return kind_ == VaultJSON::Kind::object ? &object_ : nullptr; }
    // Names are ASCII, so a name matches only byte for byte, as in VaultJSON.
    const Node* member(std::string_view key) const;
    VaultJSON toVaultJSON() const;

    std::string_view name() const { return {nameData_, nameSize_}; }  // for a member of an object

   private:
    friend class VaultJSONView;
    friend class VaultJSONViewReader;
    // Kept small: an item read writes about a hundred of them.
    VaultJSON::Kind kind_ = VaultJSON::Kind::null;
    std::uint32_t nameSize_ = 0;        // the member name, for a member of an object
    const char* nameData_ = nullptr;
    union {  // the one its kind uses
      std::int64_t integer_;
      bool boolean_;
      std::string_view text_;
      Array array_;
      Object object_;
    };
  };

  // Nothing when the text is not JSON or not of the plain part this reads.
  static std::optional<VaultJSONView> parse(platform::ByteView bytes);

  ~VaultJSONView();
  VaultJSONView(VaultJSONView&&) = default;
  VaultJSONView& operator=(VaultJSONView&&) = default;
  VaultJSONView(const VaultJSONView&) = delete;
  VaultJSONView& operator=(const VaultJSONView&) = delete;

  const Node& root() const { return nodes_[0]; }

 private:
  VaultJSONView() = default;
  friend class VaultJSONViewReader;
  // The root first, each container followed by its members; the first used_ of them are
  // the text's, the rest room for the next text read into a reused list.
  std::vector<Node> nodes_;
  std::size_t used_ = 0;
};

inline VaultJSONView::MemberRef VaultJSONView::Object::iterator::operator*() const { return {at_->name(), *at_}; }

inline const VaultJSONView::Node* VaultJSONView::Members::after(const Node* node) {
  std::uint32_t inside = node->kind_ == VaultJSON::Kind::array    ? node->array_.inside_
                         : node->kind_ == VaultJSON::Kind::object ? node->object_.inside_
                                                                  : 0;
  return node + 1 + inside;
}

inline const VaultJSONView::Node& VaultJSONView::Array::operator[](std::size_t i) const {
  const Node* at = first_;
  for (; i > 0; --i) at = after(at);
  return *at;
}

// The same values as VaultJSON, for code written once for both.
inline const VaultJSON& toVaultJSON(const VaultJSON& value) { return value; }
inline VaultJSON toVaultJSON(const VaultJSONView::Node& value) { return value.toVaultJSON(); }
inline VaultJSON::Member toVaultMember(const VaultJSON::Member& member) { return member; }
inline VaultJSON::Member toVaultMember(const VaultJSONView::MemberRef& member) {
  return {std::string(member.first), member.second.toVaultJSON()};
}

}  // namespace halvo
