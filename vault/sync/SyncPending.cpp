/*
 * Wraps a step record's JSON in the versioned envelope that goes into the key store, and reads
 * such bytes back. encode writes what decode accepts as current; decode begins with the
 * undecodable kind, so an early return that sets no other kind reports damage. The typed templates
 * in the header then parse the record text and run its own check.
 */
#include "vault/sync/SyncPending.hpp"

#include <nlohmann/json.hpp>

namespace halvo {

std::string SyncRecordDamage::text() const {
  switch (kind) {
    case Case::invalid: return "invalid " + reason;
    case Case::newerVersion: return "written by a newer Halvo (version " + std::to_string(version) + ")";
    case Case::undecodable: break;
  }
  return "undecodable";
}

namespace syncRecordCoding {

std::optional<Bytes> encode(std::string_view recordJSON, std::uint64_t rev) {
  auto record = nlohmann::json::parse(recordJSON, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  nlohmann::json envelope = nlohmann::json::object();
  envelope["record"] = std::move(record);
  envelope["rev"] = rev;
  envelope["v"] = 1;
  const std::string dumped = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  // Slashes are written escaped, as the stored records always were; JSON has "/" only
  // inside strings, so escaping every one is exact.
  std::string text;
  text.reserve(dumped.size());
  for (char c : dumped) {
    if (c == '/') text.push_back('\\');
    text.push_back(c);
  }
  return Bytes(text.begin(), text.end());
}

SyncStoredEnvelope decode(ByteView stored) {
  SyncStoredEnvelope out;
  const std::string text(stored.begin(), stored.end());
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return out;
  const auto v = json.is_object() ? json.find("v") : json.end();
  // Valid JSON that is no object, or has no integer "v", is passed on whole as a bare record;
  // fromRecordJSON then decides whether it is one.
  if (!json.is_object() || v == json.end() || !v->is_number_integer()) {
    out.kind = SyncStoredEnvelope::Case::bare;
    out.recordJSON = text;
    return out;
  }
  if (v->is_number_unsigned() && v->get<std::uint64_t>() >= 2) {
    out.kind = SyncStoredEnvelope::Case::newer;
    out.version = v->get<std::uint64_t>();
    return out;
  }
  // Only 0, 1 and negative values get here, so the signed read cannot overflow; 0 and -1 come back
  // undecodable.
  if (v->get<std::int64_t>() != 1) return out;
  out.version = 1;
  auto record = json.find("record");
  if (record == json.end() || !record->is_object()) return out;
  // A missing or null rev reads as 0, while a negative or fractional one makes the whole envelope
  // undecodable.
  if (auto rev = json.find("rev"); rev != json.end() && !rev->is_null()) {
    if (!rev->is_number_unsigned()) return out;
    out.rev = rev->get<std::uint64_t>();
  }
  out.recordJSON = record->dump();
  out.kind = SyncStoredEnvelope::Case::current;
  return out;
}

}  // namespace syncRecordCoding

KeyStoreName damagedCopyName(const KeyStoreName& name) {
  KeyStoreName copy = name;
  copy.slot = name.slot ? "damaged-" + *name.slot : std::string("damaged-record");
  return copy;
}

}  // namespace halvo
