#pragma once
// This Mac's binding to a vault and the account it belongs to, as the keyring stores them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

// A position in a vault's signed device log: the seq and body hash of its last entry.
struct SyncHead {
  std::uint64_t seq = 0;
  platform::Bytes hash;  // 32 bytes
  // {"seq", "hash"}: the hash in unpadded base64url.
  VaultJSON json() const;
  static std::optional<SyncHead> fromJSON(const VaultJSON& json);
  bool operator==(const SyncHead& o) const = default;
};

struct VaultAccount {
  std::string id;           // "e" + hex of the first 16 bytes of SHA-256 of the e-mail
  std::string maskedEmail;  // "j***@example.com"

  static VaultAccount fromEmail(std::string_view email);
  bool operator==(const VaultAccount& o) const = default;
};

struct VaultBinding {
  std::string account;
  std::string maskedEmail;
  platform::Bytes vaultId;
  platform::Bytes deviceId;
  std::uint32_t epoch = 1;
  std::int64_t createdAt = 0;
  std::optional<SyncHead> pinnedHead;
  VaultJSON::Object unknown;

  VaultJSON json() const;
  platform::Bytes data() const { return json().encoded(); }
  // None unless every member reads.
  static std::optional<VaultBinding> fromData(platform::ByteView bytes);

  friend bool operator==(const VaultBinding& a, const VaultBinding& b) { return a.json() == b.json(); }
};

}  // namespace halvo
