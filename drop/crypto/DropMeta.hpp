#pragma once
// A sealed file's metadata: what its header carries, the rules every field meets, and
// its one compact JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drop/crypto/DropCryptoError.hpp"

namespace halvo {

class VaultJSON;

struct DropSender {
  std::string name;
  std::int64_t tag = 0;
  std::optional<std::string> color;
  bool operator==(const DropSender&) const = default;
};

struct DropMeta {
  static constexpr std::int64_t maxInteger = 9007199254740991;  // 2^53 - 1
  static constexpr std::size_t maxNameBytes = 255;
  static constexpr std::size_t maxTypeBytes = 127;
  static constexpr std::size_t maxSenderNameBytes = 32;
  static constexpr std::int64_t maxTag = 9999;
  static constexpr std::size_t maxThumbBytes = 2048;

  std::string name;
  std::int64_t size = 0;
  std::string type;
  DropSender from;
  std::optional<std::int64_t> modified;
  std::optional<std::string> thumb;
  std::optional<std::string> packing;
  std::optional<std::int64_t> realSize;

  bool operator==(const DropMeta&) const = default;

  // headerMalformed naming the first member that breaks its rule. Texts must also be
  // UTF-8, so nothing is sealed that the strict reader then refuses.
  DropCryptoResult<void> validate() const;
  VaultJSON json() const;
  static DropCryptoResult<DropMeta> fromJSON(const VaultJSON& json);
};

bool isThumbnailDataURL(std::string_view text);

}  // namespace halvo
