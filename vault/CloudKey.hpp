#pragma once
// The Cloud content key of one epoch, as the vault stores it in a "cloud.key" item.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "vault/VaultJSON.hpp"
#include "platform/Result.hpp"

namespace halvo {

// Why a vault item is no cloud key; its sentence follows "the cloud.key vault item is ".
enum class CloudKeyReadError { otherType, newerVersion, noEpoch, noKey };
std::string_view sentence(CloudKeyReadError error);

struct CloudKey {
  std::uint32_t epoch = 0;
  platform::Bytes raw;  // 32 bytes

  VaultJSON vaultJSON() const;
  static platform::Result<CloudKey, CloudKeyReadError> fromVaultJSON(const VaultJSON& object);

  bool operator==(const CloudKey& other) const = default;
};

}  // namespace halvo
