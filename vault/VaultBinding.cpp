/*
 * Derives an account's id and masked address from an e-mail, and converts vault bindings and log
 * heads to and from JSON. Reading is strict: a missing or out-of-range required member yields
 * none, not a half-filled value. VaultBinding also carries members it does not know from fromData
 * to json, so reading and rewriting a binding keeps them.
 */
#include "vault/VaultBinding.hpp"

#include <algorithm>
#include <climits>
#include <array>
#include <cctype>

#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {

VaultAccount VaultAccount::fromEmail(std::string_view email) {
  const std::string normal = platform::lowercased(platform::trimmed(email));
  Bytes digest = sha256(viewOf(normal));
  VaultAccount account;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  account.id = "e" + hexString(ByteView(digest.data(), 16));
#pragma GCC diagnostic pop
  std::size_t at = normal.find('@');
  // With no '@', or nothing before it, there is no first character and domain to show, so the
  // whole address is masked.
  if (at == std::string::npos || at == 0) {
    account.maskedEmail = "***";
  } else {
    // The first character, whole even when it takes several bytes.
    std::size_t first = 1;
    while (first < normal.size() && (static_cast<unsigned char>(normal[first]) & 0xC0) == 0x80) ++first;
    account.maskedEmail = normal.substr(0, first) + "***" + normal.substr(at);
  }
  return account;
}

VaultJSON VaultBinding::json() const {
  VaultJSON::Object o;
  addMember(o, "format", VaultJSON::integer(1));
  addMember(o, "account", VaultJSON::text(account));
  addMember(o, "maskedEmail", VaultJSON::text(maskedEmail));
  addMember(o, "vaultId", VaultJSON::text(base64URLEncode(vaultId)));
  addMember(o, "deviceId", VaultJSON::text(base64URLEncode(deviceId)));
  addMember(o, "epoch", VaultJSON::integer(epoch));
  addMember(o, "createdAt", VaultJSON::integer(createdAt));
  if (pinnedHead) {
    // JSON integers are signed here, so a larger seq is capped; the cast alone would turn it
    // negative, and fromData refuses a negative pinSeq.
    constexpr std::uint64_t maxSigned = 9223372036854775807ull;
    addMember(o, "pinSeq", VaultJSON::integer(static_cast<std::int64_t>(std::min(pinnedHead->seq, maxSigned))));
    addMember(o, "pinHash", VaultJSON::text(base64URLEncode(pinnedHead->hash)));
  }
  for (const auto& m : unknown) o.push_back(m);
  return VaultJSON::object(std::move(o));
}

std::optional<VaultBinding> VaultBinding::fromData(ByteView bytes) {
  auto value = VaultJSON::parse(bytes);
  if (!value || value->asObject() == nullptr) return std::nullopt;
  auto text = [&value](const char* key) -> const std::string* {
    const VaultJSON* v = value->member(key);
    return v ? v->asString() : nullptr;
  };
  auto integer = [&value](const char* key) -> std::optional<std::int64_t> {
    const VaultJSON* v = value->member(key);
    return v ? v->asInt() : std::nullopt;
  };
  // A missing format is an empty optional, which also compares unequal to 1, so it is refused as
  // well.
  if (integer("format") != 1) return std::nullopt;
  VaultBinding b;
  const std::string* account = text("account");
  const std::string* masked = text("maskedEmail");
  if (account == nullptr || account->empty() || masked == nullptr) return std::nullopt;
  b.account = *account;
  b.maskedEmail = *masked;
  // Both ids follow one rule: base64url text that decodes to exactly 16 bytes.
  for (auto [key, target] : {std::pair{"vaultId", &b.vaultId}, std::pair{"deviceId", &b.deviceId}}) {
    const std::string* t = text(key);
    auto id = t ? base64URLDecode(*t) : std::nullopt;
    if (!id || id->size() != 16) return std::nullopt;
    *target = std::move(*id);
  }
  auto epoch = integer("epoch");
  auto created = integer("createdAt");
  // The bounds make the cast to 32 bits below lossless, and epoch 0 is refused.
  if (!epoch || *epoch < 1 || *epoch > 4294967295 || !created || *created < 0 || *created > VaultJSON::maxInteger)
    return std::nullopt;
  b.epoch = static_cast<std::uint32_t>(*epoch);
  b.createdAt = *created;
  auto seq = integer("pinSeq");
  const std::string* hashText = text("pinHash");
  // Noted apart from hashText, which is also null when pinHash is there but is not text. Such a
  // member must fail the read, not pass for a binding without a pin.
  const bool hashPresent = value->member("pinHash") != nullptr;
  if (seq || hashPresent) {
    auto hash = hashText ? base64URLDecode(*hashText) : std::nullopt;
    // The pin is whole or absent: a seq without a hash, or a hash without a seq, rejects the
    // binding.
    if (!seq || *seq < 0 || !hash || hash->size() != 32) return std::nullopt;
    b.pinnedHead = SyncHead{static_cast<std::uint64_t>(*seq), std::move(*hash)};
  }
  static constexpr std::array<std::string_view, 9> known = {"format", "account", "maskedEmail", "vaultId", "deviceId",
                                                             "epoch",  "createdAt", "pinSeq",    "pinHash"};
  // Names that json() writes itself are left out, or they would appear twice when the binding is
  // written again. A new member of the format has to be added to this list too.
  for (const auto& m : *value->asObject())
    if (std::find(known.begin(), known.end(), m.first) == known.end()) b.unknown.push_back(m);
  return b;
}

VaultJSON SyncHead::json() const {
  return VaultJSON::object({{"seq", VaultJSON::integer(static_cast<std::int64_t>(std::min<std::uint64_t>(seq, INT64_MAX)))},
                            {"hash", VaultJSON::text(base64URLEncode(hash))}});
}

// Mirrors json(): the seq must not be negative and the hash must decode to 32 bytes. Other members
// are ignored and, unlike those of a binding, not kept.
std::optional<SyncHead> SyncHead::fromJSON(const VaultJSON& json) {
  if (!json.asObject()) return std::nullopt;
  const VaultJSON* seq = json.member("seq");
  const VaultJSON* hash = json.member("hash");
  auto seqValue = seq ? seq->asInt() : std::nullopt;
  auto hashBytes = hash && hash->asString() ? base64URLDecode(*hash->asString()) : std::nullopt;
  if (!seqValue || *seqValue < 0 || !hashBytes || hashBytes->size() != 32) return std::nullopt;
  return SyncHead{static_cast<std::uint64_t>(*seqValue), std::move(*hashBytes)};
}

}  // namespace halvo
