#pragma once
// The vault's hybrid logical clock and its stamps. Every write of a mutable field of an
// item carries a stamp; two copies merge field by field by comparing them.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "vault/VaultJSON.hpp"
#include "vault/VaultJSONView.hpp"
#include "vault/VaultSmallText.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct VaultHLCStamp {
  std::int64_t wall = 0;
  std::int64_t logical = 0;
  VaultSmallText device;

  VaultJSON json() const;
  // Exactly [wall, logical, device] with both integers in 0 … 2^53 − 1; else none.
  static std::optional<VaultHLCStamp> fromJSON(const VaultJSON& value);
  static std::optional<VaultHLCStamp> fromJSON(const VaultJSONView::Node& value);
  // The same made in place; false, leaving it as it was, when the value is not a stamp.
  static bool readInto(const VaultJSONView::Node& value, std::optional<VaultHLCStamp>& into);

  bool operator==(const VaultHLCStamp& other) const = default;
  // Wall, then logical, then the device as base64url bytes (or UTF-8 when it does not
  // decode), then the device's UTF-8 bytes.
  std::strong_ordering operator<=>(const VaultHLCStamp& other) const;
};

enum class VaultClockError { exhausted };

struct VaultHLC {
  std::int64_t wall = 0;
  std::int64_t logical = 0;

  platform::Result<VaultHLCStamp, VaultClockError> tick(std::int64_t now, const std::string& device);
  // Moves to the larger of (wall, logical) and the stamp's, without adding one.
  void absorb(const VaultHLCStamp& stamp);

  bool operator==(const VaultHLC& other) const = default;
};

}  // namespace halvo
