#include "cloud/CloudKeyCrypto.hpp"

#include "platform/UnicodeText.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "platform/crypto/Hpke.hpp"
#include "platform/crypto/Kdf.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"

namespace halvo {

std::string CloudKeyError::description() const {
  switch (kind) {
    case Case::item:
      return "the cloud.key vault item is " + detail;
    case Case::badId:
      return "an id is not 16 bytes";
    case Case::seal:
      return "AES-GCM seal failed";
    case Case::open:
      return "AES-GCM or HPKE open failed";
    case Case::badName:
      return "a name is not UTF-8";
    case Case::recoveryKey:
      return "the recovery public key is not a usable X25519 key";
  }
  return "AES-GCM or HPKE open failed";
}

namespace {
CloudKeyError error(CloudKeyError::Case c) { return CloudKeyError{c, {}}; }

platform::Bytes purposeKey(const CloudKey& key, platform::ByteView id, std::string_view label) {
  return platform::hkdfSha256(key.raw, id, lengthPrefixedUTF8(label), 32);
}

}  // namespace

std::optional<CloudKey> makeCloudKey(std::uint32_t epoch, platform::ByteView raw) {
  if (epoch == 0 || raw.size() != 32) return std::nullopt;
  return CloudKey{epoch, platform::Bytes(raw.begin(), raw.end())};
}

std::string cloudKeyText(const CloudKey& key) { return "CloudKey(epoch " + std::to_string(key.epoch) + ", redacted)"; }

CloudKeyResult<CloudKey> cloudKeyFromVaultJSON(const VaultJSON& object) {
  auto key = CloudKey::fromVaultJSON(object);
  if (!key) return std::unexpected(CloudKeyError{CloudKeyError::Case::item, std::string(sentence(key.error()))});
  return std::move(*key);
}

CloudKeyResult<platform::Bytes> cloudSeal(const CloudKey& key, platform::ByteView plaintext, platform::ByteView id,
                                          std::string_view label) {
  if (id.size() != kCloudIdBytes) return std::unexpected(error(CloudKeyError::Case::badId));
  auto box = platform::Aead::seal(platform::AeadAlgorithm::aes256Gcm, purposeKey(key, id, label), plaintext);
  if (!box) return std::unexpected(error(CloudKeyError::Case::seal));
  return std::move(*box);
}

CloudKeyResult<platform::Bytes> cloudOpen(const CloudKey& key, platform::ByteView box, platform::ByteView id,
                                          std::string_view label) {
  if (id.size() != kCloudIdBytes) return std::unexpected(error(CloudKeyError::Case::badId));
  if (box.size() < kCloudBoxOverhead) return std::unexpected(error(CloudKeyError::Case::open));
  auto plain = platform::Aead::open(platform::AeadAlgorithm::aes256Gcm, purposeKey(key, id, label), box);
  if (!plain) return std::unexpected(error(CloudKeyError::Case::open));
  return std::move(*plain);
}

CloudKeyResult<platform::Bytes> cloudSealName(const CloudKey& key, std::string_view name, platform::ByteView itemId) {
  return cloudSeal(key, viewOf(name), itemId, kCloudNameLabel);
}

std::optional<std::string> cloudOpenName(const CloudKey& key, std::string_view nameCt, std::string_view itemId) {
  auto box = base64URLDecode(nameCt);
  auto id = base64URLDecode(itemId);
  if (!box || !id) return std::nullopt;
  auto plain = cloudOpen(key, *box, *id, kCloudNameLabel);
  if (!plain) return std::nullopt;
  std::string name = platform::stringOf(*plain);
  if (!platform::isValidUTF8(name)) return std::nullopt;
  return name;
}

platform::Bytes cloudFileKey(const CloudKey& key, platform::ByteView salt) {
  return platform::hkdfSha256(key.raw, salt, lengthPrefixedUTF8(kCloudFileLabel), 32);
}

platform::Bytes cloudKeyCheck(const CloudKey& key, std::string_view uid) {
  return platform::hkdfSha256(key.raw, viewOf(uid), lengthPrefixedUTF8(kCloudCheckLabel), kCloudKeyCheckBytes);
}

platform::Bytes cloudRecoveryInfo(std::string_view uid) {
  platform::Bytes info = lengthPrefixedUTF8(kCloudRecoveryLabel);
  appendLengthPrefixed(info, uid);
  return info;
}

CloudKeyResult<platform::Bytes> cloudSealedToRecovery(const CloudKey& key, platform::ByteView publicKey, std::string_view uid) {
  if (publicKey.size() != 32 || !x25519KeyPassesCheck(publicKey)) return std::unexpected(error(CloudKeyError::Case::recoveryKey));
  auto recipient = platform::X25519PublicKey::fromRaw(publicKey);
  if (!recipient) return std::unexpected(error(CloudKeyError::Case::recoveryKey));
  platform::Bytes plaintext;
  appendBigEndian32(plaintext, key.epoch);
  plaintext.insert(plaintext.end(), key.raw.begin(), key.raw.end());
  auto sealed = platform::Hpke::seal(*recipient, cloudRecoveryInfo(uid), plaintext);
  if (!sealed) return std::unexpected(error(CloudKeyError::Case::seal));
  platform::Bytes envelope = std::move(sealed->encapsulatedKey);
  envelope.insert(envelope.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
  return envelope;
}

}  // namespace halvo
