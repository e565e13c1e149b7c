/*
 * Converts a cloud key to and from the JSON object the vault stores, and gives a phrase for each
 * way reading can fail. The writer encodes the raw bytes as base64url text; the reader checks
 * type, version, epoch and key in that order and returns the first failure as a value.
 */
#include "vault/CloudKey.hpp"

#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

VaultJSON CloudKey::vaultJSON() const {
  VaultJSON::Object o;
  addMember(o, "schema", VaultJSON::integer(1));
  addMember(o, "type", VaultJSON::text("cloud.key"));
  addMember(o, "v", VaultJSON::integer(1));
  addMember(o, "epoch", VaultJSON::integer(epoch));
  addMember(o, "key", VaultJSON::text(base64URLEncode(raw)));
  return VaultJSON::object(std::move(o));
}

std::string_view sentence(CloudKeyReadError error) {
  switch (error) {
    case CloudKeyReadError::otherType: return "of another type";
    case CloudKeyReadError::newerVersion: return "from a newer Halvo";
    case CloudKeyReadError::noEpoch: return "missing its epoch";
    case CloudKeyReadError::noKey: return "missing its key";
  }
  return "of another type";
}

platform::Result<CloudKey, CloudKeyReadError> CloudKey::fromVaultJSON(const VaultJSON& object) {
  const VaultJSON* type = object.member("type");
  if (type == nullptr || type->asString() == nullptr || *type->asString() != "cloud.key")
    return std::unexpected(CloudKeyReadError::otherType);
  const VaultJSON* v = object.member("v");
  // A missing or non-integer version also ends here, not only a higher one.
  if (v == nullptr || v->asInt() != 1) return std::unexpected(CloudKeyReadError::newerVersion);
  const VaultJSON* epoch = object.member("epoch");
  // The upper bound is 2^32 - 1, so the cast to 32 bits below cannot lose anything; 0 is refused.
  if (epoch == nullptr || !epoch->asInt() || *epoch->asInt() < 1 || *epoch->asInt() > 4294967295)
    return std::unexpected(CloudKeyReadError::noEpoch);
  const VaultJSON* key = object.member("key");
  std::optional<Bytes> raw;
  if (key != nullptr && key->asString() != nullptr) raw = base64URLDecode(*key->asString());
  // raw is still empty when the member is missing or not text, so one test covers those cases and
  // a wrong length.
  if (!raw || raw->size() != 32) return std::unexpected(CloudKeyReadError::noKey);
  return CloudKey{static_cast<std::uint32_t>(*epoch->asInt()), std::move(*raw)};
}

}  // namespace halvo
