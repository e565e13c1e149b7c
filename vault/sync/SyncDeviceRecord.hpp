#pragma once
// A device's public record (its keys and a proof that it holds them, bound to one vault),
// the token claim and recovery proof it signs for the sync server, and its key envelopes.
#include <cstdint>
#include <map>
#include <optional>

#include "platform/Bytes.hpp"
#include "platform/BytesOrder.hpp"
#include "platform/Result.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFormatError.hpp"

namespace halvo {

inline constexpr std::size_t kSyncDeviceRecordBytes = 162;

struct SyncDeviceRecord {
  platform::Bytes deviceId;  // 16
  std::uint8_t platform = 1;  // 1 a Mac; 2..4 carried unchanged
  std::uint8_t keySuite = 1;  // X25519 + Ed25519, raw 32-byte keys
  platform::Bytes DK;         // X25519 public agreement key
  platform::Bytes DS;         // Ed25519 public signing key
  platform::Bytes pop;        // signature by DS over the device-pop message
  platform::Bytes bytes;      // exactly as built or received

  // Parses without checking keys or the proof.
  static platform::Result<SyncDeviceRecord, SyncProtocolRefusal> parse(platform::ByteView bytes);
  // The keys' checks and the proof for this vault.
  platform::Result<void, SyncProtocolRefusal> verify(platform::ByteView vaultId) const;
  bool operator==(const SyncDeviceRecord&) const = default;
};

platform::Bytes syncDevicePopMessage(platform::ByteView vaultId, platform::ByteView deviceId, std::uint8_t platform,
                                     std::uint8_t keySuite, platform::ByteView DK, platform::ByteView DS);

// Both raw keys must be 32 bytes the crypto layer accepts.
std::optional<SyncDeviceKeys> makeSyncDeviceKeys(platform::ByteView agreementRaw, platform::ByteView signingRaw);
// Fails only when signing the proof fails.
platform::Result<SyncDeviceRecord, platform::CryptoError> proofOfPossession(const SyncDeviceKeys& keys,
                                                                            platform::ByteView vaultId,
                                                                            platform::ByteView deviceId,
                                                                            std::uint8_t platform = 1,
                                                                            const SyncSigner& sign = {});

// The signed message of a device token claim, and its JSON body.
platform::Bytes tokenClaimBytes(platform::ByteView vaultId, platform::ByteView deviceId, platform::ByteView challengeId,
                                platform::ByteView challenge, platform::ByteView tokenHash);
platform::Result<VaultJSON, platform::CryptoError> tokenClaim(const SyncDeviceKeys& keys, platform::ByteView vaultId,
                                                              platform::ByteView deviceId, platform::ByteView challengeId,
                                                              platform::ByteView challenge, platform::ByteView token,
                                                              const SyncSigner& sign = {});
// The message the recovery signing key signs to prove the recovery key.
platform::Bytes recoveryProofBytes(platform::ByteView vaultId, platform::ByteView challengeId,
                                   platform::ByteView challenge);

// What opening an envelope needs of the verified signed log.
struct SyncLogTrust {
  platform::BytesMap<SyncDeviceRecord> everTrusted;  // device id → record, removed ones too
  std::map<std::uint32_t, platform::Bytes> keyChecks;       // epoch → 32-byte key check
};

struct SyncEnvelopeError {
  enum class Case { suite, signature, noKeyCheck, malformed, unknownWrapper, hpke, keyCheck };
  Case kind = Case::malformed;
  std::int64_t number = 0;  // suite, noKeyCheck's epoch
  std::string text;         // signature's refusal, malformed's key
  std::string description() const;
  bool operator==(const SyncEnvelopeError&) const = default;
};

struct SyncEnvelope {
  std::uint32_t epoch = 1;
  SyncParty recipient;
  std::uint8_t suite = 1;  // HPKE X25519-HKDF-SHA256, HKDF-SHA256, ChaCha20-Poly1305
  platform::Bytes wrapper;  // sender's device id
  platform::Bytes enc;      // 32
  platform::Bytes ct;       // 48
  platform::Bytes sig;      // 64

  // The HPKE info.
  static platform::Bytes signedBytes(platform::ByteView vaultId, std::uint32_t epoch, const SyncParty& recipient);
  platform::Bytes signatureMessage(platform::ByteView vaultId) const;
  VaultJSON json() const;
  static platform::Result<SyncEnvelope, SyncEnvelopeError> fromJSON(const VaultJSON& json);

  // Seals `key` to a recipient's X25519 public key, signed by the sender.
  static platform::Result<SyncEnvelope, platform::CryptoError> seal(platform::ByteView vaultId, const VaultKey& key,
                                                                    const SyncParty& recipient,
                                                                    platform::ByteView recipientKey,
                                                                    const SyncDeviceKeys& sender,
                                                                    platform::ByteView senderDeviceId,
                                                                    const SyncSigner& sign = {});
  // Every check, every time: suite, wrapper trusted, signature, HPKE, key check.
  platform::Result<VaultKey, SyncEnvelopeError> open(platform::ByteView vaultId,
                                                     const platform::X25519PrivateKey& agreement,
                                                     const SyncLogTrust& state) const;
  bool operator==(const SyncEnvelope&) const = default;
};

}  // namespace halvo
