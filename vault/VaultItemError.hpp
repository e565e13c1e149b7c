#pragma once
// The error of every reader and writer of item plaintexts, and the row states of the
// cache file that a plaintext is checked against.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/UnicodeText.hpp"
#include "vault/VaultHLC.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/VaultJSONView.hpp"
#include "vault/VaultRowState.hpp"
#include "platform/Result.hpp"

namespace halvo {


struct VaultItemError {
  enum class Kind { json, missing, invalid, tooLarge, stateMismatch, notAnObject };
  Kind kind = Kind::notAnObject;
  VaultJSONError jsonError;   // json
  std::string key;            // missing, invalid; the plaintext text for stateMismatch
  std::int64_t count = 0;     // tooLarge
  VaultRowState state = VaultRowState::live;  // stateMismatch

  static VaultItemError json(VaultJSONError e) { return {Kind::json, e, {}, 0, VaultRowState::live}; }
  static VaultItemError missing(std::string k) { return {Kind::missing, {}, std::move(k), 0, VaultRowState::live}; }
  static VaultItemError invalid(std::string k) { return {Kind::invalid, {}, std::move(k), 0, VaultRowState::live}; }
  static VaultItemError tooLarge(std::int64_t n) { return {Kind::tooLarge, {}, {}, n, VaultRowState::live}; }
  static VaultItemError stateMismatch(VaultRowState s, std::string text) {
    return {Kind::stateMismatch, {}, std::move(text), 0, s};
  }
  static VaultItemError notAnObject() { return {Kind::notAnObject, {}, {}, 0, VaultRowState::live}; }

  std::string description() const;
  bool operator==(const VaultItemError& o) const;
};

// Reading helpers shared by the records inside plaintexts.
namespace vaultread {
static_assert(std::endian::native == std::endian::little);  // names read as words
inline bool inTimeRange(std::int64_t v) { return v >= 0 && v <= VaultJSON::maxInteger; }

// A record's fixed list of ASCII names, found by their bytes: a tag of each name's
// length and three of its bytes is compared first, then two words that cover the rest.
template <std::size_t N>
class KeyIndex {
 public:
  constexpr explicit KeyIndex(const std::array<std::string_view, N>& keys) : keys_(keys) {
    for (std::size_t i = 0; i < N; ++i) {
      tags_[i] = tagOf(keys[i]);
      heads_[i] = wordAt(keys[i], 0);
      tails_[i] = wordAt(keys[i], tailStart(keys[i].size()));
    }
  }
  // The name's place in the list, or N. Records are written in the list's order, so the
  // search starts at `next`, the place after the last name found, and moves it on.
  std::size_t find(std::string_view name, std::size_t& next) const {
    const std::uint32_t tag = tagOf(name);
    const std::uint64_t head = wordAt(name, 0), tail = wordAt(name, tailStart(name.size()));
    std::size_t i = next < N ? next : 0;
    for (std::size_t k = 0; k < N; ++k) {
      if (tags_[i] == tag && heads_[i] == head && tails_[i] == tail &&
          (name.size() <= 16 || keys_[i] == name)) {
        next = i + 1;
        return i;
      }
      if (++i == N) i = 0;
    }
    return N;
  }
  std::string_view operator[](std::size_t i) const { return keys_[i]; }

 private:
  static constexpr std::uint32_t tagOf(std::string_view s) {
    if (s.empty()) return 0;
    auto byte = [&s](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
    return (static_cast<std::uint32_t>(s.size()) & 0xFF) | byte(0) << 8 | byte(s.size() - 1) << 16 |
           byte(s.size() / 2) << 24;
  }
  // Two words from the start and the end of a name, overlapping when it is short, so that
  // with the tag they cover every byte of a name of up to 16; none below 4 bytes, where
  // the tag covers them all.
  static constexpr std::size_t wordSize(std::size_t n) { return n >= 8 ? 8 : n >= 4 ? 4 : 0; }
  static constexpr std::size_t tailStart(std::size_t n) { return n - wordSize(n); }
  static constexpr std::uint64_t wordAt(std::string_view s, std::size_t from) {
    const std::size_t size = wordSize(s.size());
    std::uint64_t word = 0;
    if (std::is_constant_evaluated()) {
      for (std::size_t k = 0; k < size; ++k)
        word |= std::uint64_t{static_cast<unsigned char>(s[from + k])} << (8 * k);
    } else if (size == 8) {
      std::memcpy(&word, s.data() + from, 8);
    } else if (size == 4) {
      std::uint32_t half;
      std::memcpy(&half, s.data() + from, 4);
      word = half;
    }
    return word;
  }
  std::array<std::string_view, N> keys_;
  std::array<std::uint32_t, N> tags_{};
  std::array<std::uint64_t, N> heads_{};
  std::array<std::uint64_t, N> tails_{};
};

// The place of a name that is not ASCII but canonically equal to one of the list's names
// ("sort\u212Aey", with a KELVIN SIGN, is "sortKey"), or N: names compare as Unicode text.
// The lists' names are ASCII, so an ASCII name is one of them only by its bytes, looked
// for already.
template <std::size_t N, class Names>
std::size_t canonicalPlace(std::string_view name, const Names& names) {
  if (platform::isAscii(name)) return N;
  for (std::size_t i = 0; i < N; ++i)
    if (platform::canonicallyEqual(names[i], name)) return i;
  return N;
}

// The members of a record object that its reader knows, by their place in its KeyIndex.
// Over VaultJSON each is looked up by name as it is asked for (names match there by
// canonical equivalence); the flat view's names are ASCII and never repeat, so one pass
// over its members finds them all.
template <class JSON, std::size_t N>
class KnownMembers {
 public:
  KnownMembers(const JSON& object, const KeyIndex<N>& keys) : object_(object), keys_(keys) {}
  const JSON* operator[](std::size_t i) const { return object_.member(keys_[i]); }
  bool mayHaveOthers() const { return true; }

 private:
  const JSON& object_;
  const KeyIndex<N>& keys_;
};

template <std::size_t N>
class KnownMembers<VaultJSONView::Node, N> {
 public:
  KnownMembers(const VaultJSONView::Node& object, const KeyIndex<N>& keys) {
    if (const auto* members = object.asObject()) {
      std::size_t next = 0;
      for (const auto& [name, value] : *members) {
        std::size_t i = keys.find(name, next);
        if (i == N)
          others_ = true;
        else
          at_[i] = &value;
      }
    }
  }
  const VaultJSONView::Node* operator[](std::size_t i) const { return at_[i]; }
  bool mayHaveOthers() const { return others_; }

 private:
  std::array<const VaultJSONView::Node*, N> at_{};
  bool others_ = false;
};

// A record's "clock" object: members named by a field must be stamps; the others are kept
// as they are, in order.
template <std::size_t N, class FieldFromText, class JSON>
platform::Result<void, VaultItemError> readClocks(const JSON& clock, FieldFromText fieldFrom,
                                               std::array<std::optional<VaultHLCStamp>, N>& clocks,
                                               VaultJSON::Object& unknown) {
  const auto* members = clock.asObject();
  if (members == nullptr) return std::unexpected(VaultItemError::invalid("clock"));
  for (const auto& [key, value] : *members) {
    if (auto field = fieldFrom(key)) {
      auto& slot = clocks[static_cast<std::size_t>(*field)];
      bool read;
      if constexpr (std::is_same_v<JSON, VaultJSONView::Node>) {
        read = VaultHLCStamp::readInto(value, slot);
      } else {
        auto stamp = VaultHLCStamp::fromJSON(value);
        if (stamp) slot = std::move(*stamp);
        read = stamp.has_value();
      }
      if (!read) return std::unexpected(VaultItemError::invalid("clock." + std::string(key)));
    } else {
      unknown.emplace_back(std::string(key), toVaultJSON(value));
    }
  }
  return {};
}

// The members codes and logins read alike.

// "clock", when present: the record's fields by their names in `fieldKeys`.
template <class Field, std::size_t N, class JSON>
platform::Result<void, VaultItemError> readFieldClocks(const JSON* clock, const KeyIndex<N>& fieldKeys,
                                                    std::array<std::optional<VaultHLCStamp>, N>& clocks,
                                                    VaultJSON::Object& unknown) {
  if (clock == nullptr) return {};
  auto fieldFrom = [&fieldKeys, next = std::size_t{0}](std::string_view name) mutable -> std::optional<Field> {
    std::size_t i = fieldKeys.find(name, next);
    if (i == N) i = canonicalPlace<N>(name, fieldKeys);
    if (i == N) return std::nullopt;
    return static_cast<Field>(i);
  };
  return readClocks(*clock, fieldFrom, clocks, unknown);
}

inline bool isAsciiText(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// A stamp in milliseconds within the record's time range; none when absent or outside.
template <class JSON>
std::optional<std::int64_t> timeOf(const JSON* v) {
  if (v == nullptr) return std::nullopt;
  auto i = v->asInt();
  if (!i || !inTimeRange(*i)) return std::nullopt;
  return i;
}

// How a record treats an optional member written as null.
enum class NullMember { invalid, absent };

// Absent (or null, where the record takes null for absent) → left empty; a text within
// the limit in bytes → it; else invalid under the member's name.
template <class JSON>
platform::Result<void, VaultItemError> optionalText(const JSON* v, const char* key, std::size_t limitBytes,
                                                 std::string& into, NullMember null) {
  if (v == nullptr || (null == NullMember::absent && v->isNull())) return {};
  const auto* s = v->asString();
  if (s == nullptr || s->size() > limitBytes) return std::unexpected(VaultItemError::invalid(key));
  into.assign(s->data(), s->size());
  return {};
}

// "sortKey": ASCII within its limit in bytes.
template <class JSON>
platform::Result<void, VaultItemError> sortKey(const JSON* v, std::size_t limitBytes, std::string& into,
                                            NullMember null) {
  if (v == nullptr || (null == NullMember::absent && v->isNull())) return {};
  const auto* s = v->asString();
  if (s == nullptr || s->size() > limitBytes || !isAsciiText(*s)) return std::unexpected(VaultItemError::invalid("sortKey"));
  into.assign(s->data(), s->size());
  return {};
}

// "trashedAt": absent or null → not trashed; else a stamp.
template <class JSON>
platform::Result<void, VaultItemError> trashedAt(const JSON* v, std::optional<std::int64_t>& into) {
  if (v == nullptr || v->isNull()) return {};
  auto t = timeOf(v);
  if (!t) return std::unexpected(VaultItemError::invalid("trashedAt"));
  into = *t;
  return {};
}

// Members the record does not know are kept as they are, in order, to be written back. A
// known name in another canonical form is known: kept too, it would be written twice.
template <class JSON, class Members, std::size_t N>
void keepUnknownMembers(const JSON& object, const Members& members, const std::array<std::string_view, N>& known,
                        VaultJSON::Object& into) {
  if (!members.mayHaveOthers()) return;
  for (const auto& m : *object.asObject()) {
    const bool knownByBytes =
        std::any_of(known.begin(), known.end(), [&](std::string_view k) { return platform::sameBytes(k, m.first); });
    if (!knownByBytes && canonicalPlace<N>(m.first, known) == N) into.push_back(toVaultMember(m));
  }
}

// A record read whole through its readInto-style reader.
template <class Item, class JSON, class ReadInto>
platform::Result<Item, VaultItemError> readWhole(const JSON& object, ReadInto readInto) {
  platform::Result<Item, VaultItemError> out(std::in_place);
  if (auto read = readInto(object, *out); !read) out = std::unexpected(std::move(read.error()));
  return out;
}
}  // namespace vaultread

}  // namespace halvo
