#pragma once
// The vault's own strict JSON: integers only (within ±(2^53 − 1)), no repeated keys,
// at most 32 levels, well-formed UTF-8, and exactly one compact written form. Its
// bytes are sealed, signed and hashed, so it never goes through a general JSON library.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct VaultJSONError {
  enum class Kind {
    unexpectedCharacter,
    notAnInteger,
    integerOutOfRange,
    trailingBytes,
    badEscape,
    controlCharacterInString,
    notUTF8,
    unexpectedEnd,
    duplicateKey,
    tooDeep,
  };
  Kind kind = Kind::unexpectedEnd;
  std::int64_t offset = 0;  // only for the first six kinds

  std::string description() const;
  bool operator==(const VaultJSONError& other) const {
    return kind == other.kind && (!hasOffset() || offset == other.offset);
  }
  bool hasOffset() const { return kind <= Kind::controlCharacterInString; }
};

class VaultJSON {
 public:
  using Array = std::vector<VaultJSON>;
  using Member = std::pair<std::string, VaultJSON>;
  using Object = std::vector<Member>;
  enum class Kind { boolean, integer, string, array, object, null };

  static constexpr std::int64_t maxInteger = 9007199254740991;  // 2^53 − 1

  VaultJSON() = default;  // null
  static VaultJSON null() { return VaultJSON(); }
  static VaultJSON boolean(bool value);
  static VaultJSON integer(std::int64_t value);
  static VaultJSON text(std::string value);
  static VaultJSON array(Array elements);
  static VaultJSON object(Object members);

  Kind kind() const;
  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  std::optional<bool> asBool() const;
  std::optional<std::int64_t> asInt() const;
  const std::string* asString() const;
  const Array* asArray() const;
  const Object* asObject() const;

  // The first member of that name (canonical equivalence) of an object, else null.
  const VaultJSON* member(std::string_view key) const;

  static platform::Result<VaultJSON, VaultJSONError> parse(platform::ByteView bytes);
  static platform::Result<VaultJSON, VaultJSONError> parse(std::string_view bytes);

  // Appends the compact form; never fails.
  void encode(platform::Bytes& into) const;
  platform::Bytes encoded() const;
  std::string encodedString() const;
  // The length of the compact form, counted without writing it.
  std::size_t encodedSize() const;
  // The length of a text's compact form, quotes and escapes included.
  static std::size_t encodedTextSize(std::string_view text);
  static std::size_t encodedIntegerSize(std::int64_t value);

  // Structural; texts by canonical equivalence, members in order.
  friend bool operator==(const VaultJSON& a, const VaultJSON& b);

 private:
  friend class VaultJSONReader;
  template <class... A>
  explicit VaultJSON(std::in_place_index_t<0>, A&&...) {}
  template <std::size_t I, class... A>
  explicit VaultJSON(std::in_place_index_t<I> at, A&&... args) : value_(at, std::forward<A>(args)...) {}

  // An object with whether all its member names are ASCII, so a lookup by an ASCII name
  // compares bytes only.
  struct ObjectBox {
    Object members;
    bool asciiNames = true;
  };
  std::variant<std::monostate, bool, std::int64_t, std::string, std::shared_ptr<const Array>,
               std::shared_ptr<const ObjectBox>>
      value_;
};

// Small builders for code that writes records member by member.
inline void addMember(VaultJSON::Object& object, std::string key, VaultJSON value) {
  object.emplace_back(std::move(key), std::move(value));
}

}  // namespace halvo
