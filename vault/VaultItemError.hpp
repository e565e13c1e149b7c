#pragma once
// The error of every reader and writer of item plaintexts, and the row states of the
// cache file that a plaintext is checked against.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vault/VaultHLC.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/VaultJSONView.hpp"
#include "vault/VaultRowState.hpp"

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
inline bool inTimeRange(std::int64_t v) { return v >= 0 && v <= VaultJSON::maxInteger; }

// A record's "clock" object: members named by a field must be stamps; the others are kept
// as they are, in order.
template <std::size_t N, class FieldFromText, class JSON>
std::expected<void, VaultItemError> readClocks(const JSON& clock, FieldFromText fieldFrom,
                                               std::array<std::optional<VaultHLCStamp>, N>& clocks,
                                               VaultJSON::Object& unknown) {
  const auto* members = clock.asObject();
  if (members == nullptr) return std::unexpected(VaultItemError::invalid("clock"));
  for (const auto& [key, value] : *members) {
    if (auto field = fieldFrom(key)) {
      auto stamp = VaultHLCStamp::fromJSON(value);
      if (!stamp) return std::unexpected(VaultItemError::invalid("clock." + std::string(key)));
      clocks[static_cast<std::size_t>(*field)] = std::move(*stamp);
    } else {
      unknown.emplace_back(std::string(key), toVaultJSON(value));
    }
  }
  return {};
}
}  // namespace vaultread

}  // namespace halvo
