#pragma once
// One opened item of the vault store: the plaintext kinds, plus the two kinds the store
// keeps for rows it holds but cannot read.
#include <cstdint>
#include <string>
#include <variant>

#include "platform/Bytes.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultRowState.hpp"

namespace halvo {

struct VaultNewerBlobVersion {
  std::uint8_t version = 0;
  bool operator==(const VaultNewerBlobVersion& o) const = default;
};

struct VaultDamagedItem {
  std::string detail;
  bool operator==(const VaultDamagedItem& o) const = default;
};

struct VaultLocalItem {
  using Content = std::variant<VaultOTPItem, PasswordsLoginItem, VaultDeviceLabel, CloudKey, VaultTombstone,
                               VaultUnsupportedItem, VaultNewerBlobVersion, VaultDamagedItem>;

  platform::Bytes id;
  std::uint64_t revision = 0;
  std::uint32_t epoch = 0;
  VaultRowState state = VaultRowState::live;
  Content content;

  static Content contentOf(VaultItemPlaintext plaintext) {
    return std::visit([](auto&& v) -> Content { return std::move(v); }, std::move(plaintext.content));
  }

  // A code or a login in the plain form this build writes, in the row's `state`, read
  // straight into `content`. False for anything else, refusals included, which
  // VaultItemPlaintext::read answers for; `content` may then hold a part read here.
  static bool readPlainInto(platform::ByteView bytes, VaultRowState state, Content& content);

  const VaultOTPItem* otp() const { return std::get_if<VaultOTPItem>(&content); }
  const PasswordsLoginItem* login() const { return std::get_if<PasswordsLoginItem>(&content); }
  const VaultTombstone* tombstone() const { return std::get_if<VaultTombstone>(&content); }

  friend bool operator==(const VaultLocalItem& a, const VaultLocalItem& b) = default;
};

}  // namespace halvo
