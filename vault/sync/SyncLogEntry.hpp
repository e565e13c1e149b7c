#pragma once
// One signed entry of a vault's device log: what it says, its exact body bytes chained to
// the entry before by hash, its signatures, and the JSON it travels and is stored in.
// Decoding keeps the bytes received; nothing re-encodes a body from its fields.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncFormatError.hpp"

namespace halvo {

inline constexpr std::size_t kSyncEntryBodyMaxBytes = 8192;
inline constexpr std::uint32_t kSyncEntryRecordMaxBytes = 512;
inline constexpr std::uint32_t kSyncRotateMaxDevices = 20;
inline constexpr std::size_t kSyncEntryMaxSignatures = 4;

struct SyncEntrySignature {
  SyncParty signer;
  platform::Bytes sig;  // 64
  bool operator==(const SyncEntrySignature&) const = default;
};

struct SyncPayload {
  enum class Case { genesis = 1, addDevice, removeDevice, rotate, recoveryChange, reset };
  Case kind = Case::reset;
  std::uint8_t envelopeSuite = 1;         // genesis, rotate
  platform::Bytes RK, RSK;                // genesis, recoveryChange
  std::optional<SyncDeviceRecord> record;  // genesis, addDevice
  std::uint32_t epoch = 0;                // genesis's epoch, rotate's newEpoch
  platform::Bytes KC;                     // genesis, rotate
  std::uint8_t method = 1;                // addDevice
  platform::Bytes refId;                  // addDevice
  platform::Bytes deviceId;               // removeDevice
  std::uint8_t reason = 1;                // removeDevice, rotate
  std::vector<platform::Bytes> devices;   // rotate

  static SyncPayload genesis(std::uint8_t suite, platform::Bytes RK, platform::Bytes RSK, SyncDeviceRecord record,
                             std::uint32_t epoch, platform::Bytes KC);
  static SyncPayload addDevice(SyncDeviceRecord record, std::uint8_t method, platform::Bytes refId);
  static SyncPayload removeDevice(platform::Bytes deviceId, std::uint8_t reason);
  static SyncPayload rotate(std::uint32_t newEpoch, std::uint8_t suite, platform::Bytes KC, std::uint8_t reason,
                            std::vector<platform::Bytes> devices);
  static SyncPayload recoveryChange(platform::Bytes RK, platform::Bytes RSK);
  static SyncPayload reset();

  std::uint8_t type() const { return static_cast<std::uint8_t>(kind); }
  platform::Bytes bytes() const;
  static platform::Result<SyncPayload, SyncProtocolRefusal> parse(std::uint8_t type, platform::ByteView bytes);
  bool operator==(const SyncPayload&) const = default;
};

struct SyncEntryBody {
  platform::Bytes vaultId;
  std::uint64_t seq = 0;
  platform::Bytes prevHash;
  SyncPayload payload;
  std::uint64_t createdMs = 0;
  platform::Bytes bytes;
  platform::Bytes hash;

  // Assembles and hashes a new body.
  static SyncEntryBody make(platform::Bytes vaultId, std::uint64_t seq, platform::Bytes prevHash, SyncPayload payload,
                            std::int64_t createdMs);
  static platform::Result<SyncEntryBody, SyncProtocolRefusal> parse(platform::ByteView bytes);
  bool operator==(const SyncEntryBody&) const = default;
};

// LP("halvo/v1/log-sig") ‖ the body hash: 52 bytes.
platform::Bytes syncLogSignedMessage(platform::ByteView bodyHash);

struct SyncLogEntry {
  SyncEntryBody body;
  std::vector<SyncEntrySignature> signatures;

  static SyncLogEntry signed_(SyncEntryBody body,
                              const std::vector<std::pair<SyncParty, const platform::Ed25519PrivateKey*>>& signers);
  // The same, giving a failed signature back.
  static platform::Result<SyncLogEntry, platform::CryptoError> trySigned(
      SyncEntryBody body, const std::vector<std::pair<SyncParty, const platform::Ed25519PrivateKey*>>& signers,
      const SyncSigner& sign = {});
  VaultJSON json() const;
  static platform::Result<SyncLogEntry, SyncProtocolRefusal> fromJSON(const VaultJSON& json);
  platform::Bytes canonicalBytes() const;
  bool operator==(const SyncLogEntry&) const = default;
};

}  // namespace halvo
