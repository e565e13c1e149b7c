#pragma once
// Signed delete authorisations and the tombstones that carry them. A received tombstone
// replaces an item only when its authorisation verifies against the row carrying it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "vault/VaultEd25519.hpp"
#include "vault/VaultItemError.hpp"
#include "vault/VaultJSON.hpp"
#include "platform/Result.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

struct VaultDeleteAuthError {
  enum class Kind { malformed, reason, revAboveRow, unknownSigner, signature, missing, notThirtyDays };
  Kind kind = Kind::missing;
  std::string text;          // malformed: the field; unknownSigner: sha256Hex of the signer
  std::int64_t reasonValue = 0;
  std::uint64_t rev = 0, row = 0;
  VaultEd25519::Refusal refusal = VaultEd25519::Refusal::equation;

  static VaultDeleteAuthError make(Kind k) {
    VaultDeleteAuthError e;
    e.kind = k;
    return e;
  }
  static VaultDeleteAuthError malformed(std::string field) {
    auto e = make(Kind::malformed);
    e.text = std::move(field);
    return e;
  }
  static VaultDeleteAuthError reason(std::int64_t n) {
    auto e = make(Kind::reason);
    e.reasonValue = n;
    return e;
  }
  static VaultDeleteAuthError revAboveRow(std::uint64_t rev, std::uint64_t row) {
    auto e = make(Kind::revAboveRow);
    e.rev = rev;
    e.row = row;
    return e;
  }
  static VaultDeleteAuthError unknownSigner(std::string hex) {
    auto e = make(Kind::unknownSigner);
    e.text = std::move(hex);
    return e;
  }
  static VaultDeleteAuthError signature(VaultEd25519::Refusal r) {
    auto e = make(Kind::signature);
    e.refusal = r;
    return e;
  }
  static VaultDeleteAuthError missing() { return make(Kind::missing); }
  static VaultDeleteAuthError notThirtyDays() { return make(Kind::notThirtyDays); }

  std::string description() const;
  bool operator==(const VaultDeleteAuthError& o) const;
};

struct VaultDeleteAuth {
  enum class Reason : std::uint8_t { purged = 1, confirmed = 2 };
  static constexpr std::int64_t thirtyDaysMs = 2592000000;

  Reason reason = Reason::confirmed;
  std::optional<std::int64_t> trashedAt;
  std::uint64_t rev = 0;
  Bytes by;   // 16-byte device id
  Bytes sig;  // 64 bytes, R ‖ S

  // The exact bytes the signature covers.
  Bytes signedBytes(ByteView vaultId, ByteView itemId, std::int64_t deletedAt) const;
  VaultJSON json() const;
  static platform::Result<VaultDeleteAuth, VaultDeleteAuthError> fromJSON(const VaultJSON& value);

  // Device id → the Ed25519 public key the store trusts for it, or none.
  using SignerLookup = std::function<std::optional<Bytes>(ByteView deviceId)>;
  platform::Result<void, VaultDeleteAuthError> verify(ByteView vaultId, ByteView itemId, std::uint64_t rowRevision,
                                                   std::int64_t deletedAt, const SignerLookup& signingKey) const;

  bool operator==(const VaultDeleteAuth& other) const = default;
};

std::optional<VaultDeleteAuth::Reason> deleteReasonFromRaw(std::int64_t raw);

struct VaultTombstone {
  std::int64_t deletedAt = 0;
  std::optional<VaultDeleteAuth> del;
  VaultJSON json;  // the whole object, unknown members included

  static VaultTombstone make(std::int64_t deletedAt, std::optional<VaultDeleteAuth> del);
  static platform::Result<VaultTombstone, VaultItemError> fromJSON(const VaultJSON& object);

  friend bool operator==(const VaultTombstone& a, const VaultTombstone& b) { return a.json == b.json; }
};

}  // namespace halvo
