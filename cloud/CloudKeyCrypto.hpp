#pragma once
// What is made from the Cloud content key: sealed boxes for names, wraps and folder
// lists, per-file keys, the key check the service compares, and the recovery envelope.
// Nothing is cached; the key bytes never reach a text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "vault/CloudKey.hpp"

namespace halvo {

inline constexpr std::string_view kCloudNameLabel = "halvo-cloud/v1/name";
inline constexpr std::string_view kCloudFileLabel = "halvo-cloud/v1/file";
inline constexpr std::string_view kCloudCheckLabel = "halvo-cloud/v1/check";
inline constexpr std::string_view kCloudRecoveryLabel = "halvo-cloud/v1/recovery";
inline constexpr std::string_view kCloudWrapLabel = "halvo-cloud/v1/wrap";
inline constexpr std::string_view kCloudManifestLabel = "halvo-cloud/v1/manifest";
inline constexpr std::size_t kCloudIdBytes = 16;
inline constexpr std::size_t kCloudBoxOverhead = 28;
inline constexpr std::size_t kCloudKeyCheckBytes = 16;

struct CloudKeyError {
  enum class Case { item, badId, seal, open, badName, recoveryKey };
  Case kind = Case::open;
  std::string detail;  // item
  std::string description() const;
  bool operator==(const CloudKeyError&) const = default;
};

template <class T>
using CloudKeyResult = platform::Result<T, CloudKeyError>;

// None for epoch 0 or a key that is not 32 bytes.
std::optional<CloudKey> makeCloudKey(std::uint32_t epoch, platform::ByteView raw);
// "CloudKey(epoch N, redacted)".
std::string cloudKeyText(const CloudKey& key);
CloudKeyResult<CloudKey> cloudKeyFromVaultJSON(const VaultJSON& object);

CloudKeyResult<platform::Bytes> cloudSeal(const CloudKey& key, platform::ByteView plaintext, platform::ByteView id,
                                          std::string_view label);
CloudKeyResult<platform::Bytes> cloudOpen(const CloudKey& key, platform::ByteView box, platform::ByteView id,
                                          std::string_view label);
CloudKeyResult<platform::Bytes> cloudSealName(const CloudKey& key, std::string_view name, platform::ByteView itemId);
// The opened name as text; none when it does not open or is not UTF-8.
std::optional<std::string> cloudOpenName(const CloudKey& key, std::string_view nameCt, std::string_view itemId);
platform::Bytes cloudFileKey(const CloudKey& key, platform::ByteView salt);
platform::Bytes cloudKeyCheck(const CloudKey& key, std::string_view uid);
platform::Bytes cloudRecoveryInfo(std::string_view uid);
CloudKeyResult<platform::Bytes> cloudSealedToRecovery(const CloudKey& key, platform::ByteView publicKey, std::string_view uid);

}  // namespace halvo
