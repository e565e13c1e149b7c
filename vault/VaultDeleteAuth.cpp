#include "vault/VaultDeleteAuth.hpp"

#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

std::string VaultDeleteAuthError::description() const {
  switch (kind) {
    case Kind::malformed: return "malformed " + text;
    case Kind::reason: return "reason " + std::to_string(reasonValue);
    case Kind::revAboveRow: return "rev " + std::to_string(rev) + " above row " + std::to_string(row);
    case Kind::unknownSigner: return "signer " + text + " not trusted";
    case Kind::signature: return "signature " + std::string(VaultEd25519::toString(refusal));
    case Kind::missing: return "missing";
    case Kind::notThirtyDays: return "reason 1 before 30 days";
  }
  return "missing";
}

bool VaultDeleteAuthError::operator==(const VaultDeleteAuthError& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::malformed:
    case Kind::unknownSigner: return text == o.text;
    case Kind::reason: return reasonValue == o.reasonValue;
    case Kind::revAboveRow: return rev == o.rev && row == o.row;
    case Kind::signature: return refusal == o.refusal;
    default: return true;
  }
}

std::optional<VaultDeleteAuth::Reason> deleteReasonFromRaw(std::int64_t raw) {
  if (raw == 1) return VaultDeleteAuth::Reason::purged;
  if (raw == 2) return VaultDeleteAuth::Reason::confirmed;
  return std::nullopt;
}

Bytes VaultDeleteAuth::signedBytes(ByteView vaultId, ByteView itemId, std::int64_t deletedAt) const {
  Bytes out;
  out.reserve(24 + 8 + vaultId.size() + itemId.size() + 25 + 20);
  appendLengthPrefixed(out, std::string_view("halvo/v1/delete-auth"));
  appendLengthPrefixed(out, vaultId);
  appendLengthPrefixed(out, itemId);
  appendBigEndian64(out, rev);
  out.push_back(static_cast<std::uint8_t>(reason));
  appendBigEndian64(out, static_cast<std::uint64_t>(trashedAt.value_or(0)));
  appendBigEndian64(out, static_cast<std::uint64_t>(deletedAt));
  appendLengthPrefixed(out, by);
  return out;
}

VaultJSON VaultDeleteAuth::json() const {
  VaultJSON::Object o;
  addMember(o, "reason", VaultJSON::integer(static_cast<std::int64_t>(reason)));
  addMember(o, "trashedAt", trashedAt ? VaultJSON::integer(*trashedAt) : VaultJSON::null());
  addMember(o, "rev", VaultJSON::integer(static_cast<std::int64_t>(rev)));
  addMember(o, "by", VaultJSON::text(base64URLEncode(by)));
  addMember(o, "sig", VaultJSON::text(base64URLEncode(sig)));
  return VaultJSON::object(std::move(o));
}

platform::Result<VaultDeleteAuth, VaultDeleteAuthError> VaultDeleteAuth::fromJSON(const VaultJSON& value) {
  using E = VaultDeleteAuthError;
  if (value.asObject() == nullptr) return std::unexpected(E::malformed("del"));
  VaultDeleteAuth auth;
  const VaultJSON* reason = value.member("reason");
  if (reason == nullptr || !reason->asInt()) return std::unexpected(E::malformed("reason"));
  auto r = deleteReasonFromRaw(*reason->asInt());
  if (!r) return std::unexpected(E::reason(*reason->asInt()));
  auth.reason = *r;

  const VaultJSON* trashed = value.member("trashedAt");
  if (trashed != nullptr && !trashed->isNull()) {
    auto t = trashed->asInt();
    if (!t || !vaultread::inTimeRange(*t)) return std::unexpected(E::malformed("trashedAt"));
    auth.trashedAt = *t;
  }

  const VaultJSON* rev = value.member("rev");
  if (rev == nullptr || !rev->asInt() || *rev->asInt() < 1) return std::unexpected(E::malformed("rev"));
  auth.rev = static_cast<std::uint64_t>(*rev->asInt());

  auto bytesOf = [&value](const char* key, std::size_t size) -> std::optional<Bytes> {
    const VaultJSON* member = value.member(key);
    if (member == nullptr || member->asString() == nullptr) return std::nullopt;
    auto bytes = base64URLDecode(*member->asString());
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
  };
  auto by = bytesOf("by", 16);
  if (!by) return std::unexpected(E::malformed("by"));
  auto sig = bytesOf("sig", 64);
  if (!sig) return std::unexpected(E::malformed("sig"));
  auth.by = std::move(*by);
  auth.sig = std::move(*sig);
  return auth;
}

platform::Result<void, VaultDeleteAuthError> VaultDeleteAuth::verify(ByteView vaultId, ByteView itemId,
                                                                  std::uint64_t rowRevision, std::int64_t deletedAt,
                                                                  const SignerLookup& signingKey) const {
  using E = VaultDeleteAuthError;
  if (rev < 1 || rev > rowRevision) return std::unexpected(E::revAboveRow(rev, rowRevision));
  if (!vaultread::inTimeRange(deletedAt)) return std::unexpected(E::malformed("deletedAt"));
  if (trashedAt && !vaultread::inTimeRange(*trashedAt)) return std::unexpected(E::malformed("trashedAt"));
  if (reason == Reason::purged) {
    if (!trashedAt || *trashedAt == 0 || deletedAt - *trashedAt < thirtyDaysMs)
      return std::unexpected(E::notThirtyDays());
  }
  std::optional<Bytes> key = signingKey ? signingKey(by) : std::nullopt;
  if (!key) return std::unexpected(E::unknownSigner(sha256Hex(by)));
  if (auto refusal = VaultEd25519::check(sig, signedBytes(vaultId, itemId, deletedAt), *key))
    return std::unexpected(E::signature(*refusal));
  return {};
}

VaultTombstone VaultTombstone::make(std::int64_t deletedAt, std::optional<VaultDeleteAuth> del) {
  VaultJSON::Object o;
  addMember(o, "schema", VaultJSON::integer(1));
  addMember(o, "type", VaultJSON::text("tombstone"));
  addMember(o, "deletedAt", VaultJSON::integer(deletedAt));
  if (del) addMember(o, "del", del->json());
  return VaultTombstone{deletedAt, std::move(del), VaultJSON::object(std::move(o))};
}

platform::Result<VaultTombstone, VaultItemError> VaultTombstone::fromJSON(const VaultJSON& object) {
  const VaultJSON* deleted = object.member("deletedAt");
  if (deleted == nullptr || !deleted->asInt()) return std::unexpected(VaultItemError::missing("deletedAt"));
  if (!vaultread::inTimeRange(*deleted->asInt())) return std::unexpected(VaultItemError::invalid("deletedAt"));
  VaultTombstone tombstone{*deleted->asInt(), std::nullopt, object};
  if (const VaultJSON* del = object.member("del")) {
    if (auto auth = VaultDeleteAuth::fromJSON(*del)) tombstone.del = std::move(*auth);
  }
  return tombstone;
}

}  // namespace halvo
