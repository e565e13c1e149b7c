#pragma once
// The Cloud content key of one epoch, as the vault stores it in a "cloud.key" item.
#include <cstdint>
#include <string>

#include "platform/Bytes.hpp"
#include "vault/VaultJSON.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct CloudKey {
  std::uint32_t epoch = 0;
  platform::Bytes raw;  // 32 bytes

  VaultJSON vaultJSON() const;
  // The error text is "the cloud.key vault item is " + the returned detail.
  static platform::Result<CloudKey, std::string> fromVaultJSON(const VaultJSON& object);

  bool operator==(const CloudKey& other) const = default;
};

}  // namespace halvo
