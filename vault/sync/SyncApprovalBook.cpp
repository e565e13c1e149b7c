/*
 * Turns the approval book into JSON text and back, judges whether its entries fit together, and
 * looks up, replaces and ages out entries. Reading goes from fromRecordJSON through entryFrom to a
 * Reader per entry, and one malformed entry fails the whole book. Parsing checks only the form of
 * the values; sizes, unique ids and what each step must hold are left to problem(), which neither
 * reading nor writing calls. Writing goes through entryJSON, which must use the same keys as
 * entryFrom.
 */
#include "vault/sync/SyncApprovalBook.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/EnumText.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base64.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncStoredRequestJSON.hpp"
#include "vault/sync/SyncTokenClaim.hpp"

namespace halvo {

// Written out member by member because the model compares by canonical equivalence, so a composed
// and a decomposed "é" count as equal. A new field must be added here by hand, or entries that
// differ in it alone compare equal.
bool SyncApprovalEntry::operator==(const SyncApprovalEntry& o) const {
  return requestId == o.requestId && commit == o.commit && platform == o.platform && platform::canonicallyEqual(model, o.model) &&
         step == o.step && nonceA == o.nonceA && headSeq == o.headSeq && headHash == o.headHash &&
         acceptRequest == o.acceptRequest && madeAt == o.madeAt && record == o.record && nonceN == o.nonceN &&
         logRequest == o.logRequest && denyRequest == o.denyRequest && decidedAt == o.decidedAt;
}

namespace {

using nlohmann::json;
using Step = SyncApprovalEntry::Step;

// A missing or null optional key gives nothing; a present one of the wrong form fails.
struct Reader {
  const json& object;
  // Set by any bad value and never cleared, so a caller can read several keys and test once. It is
  // also what tells a malformed optional value from an absent one, as both come back as nothing.
  bool failed = false;
  const json* optional(const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }
  const json* required(const char* key) {
    const json* v = optional(key);
    if (!v) failed = true;
    return v;
  }
  std::optional<Bytes> bytes(const json* v) {
    if (!v) return std::nullopt;
    auto decoded = v->is_string() ? platform::base64Decode(v->get<std::string>()) : std::nullopt;
    if (!decoded) failed = true;
    return decoded;
  }
  template <class I>
  std::optional<I> integer(const json* v) {
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) {
      failed = true;
      return std::nullopt;
    }
    if constexpr (std::is_unsigned_v<I>) {
      // The range is tested before the cast, which would otherwise wrap: a platform of 256 fails
      // here instead of becoming 0. A negative number is not held as unsigned and fails too.
      if (!v->is_number_unsigned() || v->get<std::uint64_t>() > std::numeric_limits<I>::max()) {
        failed = true;
        return std::nullopt;
      }
      return static_cast<I>(v->get<std::uint64_t>());
    } else {
      // The library holds non-negative parsed numbers as unsigned, so one above the signed maximum
      // has to be caught before it is read as signed.
      if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<I>::max())) {
        failed = true;
        return std::nullopt;
      }
      return static_cast<I>(v->get<std::int64_t>());
    }
  }
  std::optional<SyncStoredRequest> request(const json* v) {
    if (!v) return std::nullopt;
    auto r = syncStoredRequestFromJSON(*v);
    if (!r) failed = true;
    return r;
  }
};

std::optional<SyncApprovalEntry> entryFrom(const json& j) {
  if (!j.is_object()) return std::nullopt;
  Reader in{j};
  SyncApprovalEntry e;
  auto requestId = in.bytes(in.required("requestId"));
  auto commit = in.bytes(in.required("commit"));
  auto platform = in.integer<std::uint8_t>(in.required("platform"));
  const json* model = in.required("model");
  const json* step = in.required("step");
  auto madeAt = in.integer<std::int64_t>(in.required("madeAt"));
  // The failed test must come first: model and step are null when their keys are missing. Passing
  // it also guarantees that the optionals dereferenced below hold values.
  if (in.failed || !model->is_string() || !step->is_string()) return std::nullopt;
  auto stepValue = syncApprovalStepFromString(step->get<std::string>());
  if (!stepValue) return std::nullopt;
  e.requestId = std::move(*requestId);
  e.commit = std::move(*commit);
  e.platform = *platform;
  e.model = model->get<std::string>();
  e.step = *stepValue;
  e.madeAt = *madeAt;
  e.nonceA = in.bytes(in.optional("nonceA"));
  e.headSeq = in.integer<std::uint64_t>(in.optional("headSeq"));
  e.headHash = in.bytes(in.optional("headHash"));
  e.acceptRequest = in.request(in.optional("acceptRequest"));
  e.record = in.bytes(in.optional("record"));
  e.nonceN = in.bytes(in.optional("nonceN"));
  e.logRequest = in.request(in.optional("logRequest"));
  e.denyRequest = in.request(in.optional("denyRequest"));
  e.decidedAt = in.integer<std::int64_t>(in.optional("decidedAt"));
  if (in.failed) return std::nullopt;
  return e;
}

json entryJSON(const SyncApprovalEntry& e) {
  json j{{"requestId", platform::base64Encode(e.requestId)},
         {"commit", platform::base64Encode(e.commit)},
         {"platform", e.platform},
         {"model", e.model},
         {"step", toString(e.step)},
         {"madeAt", e.madeAt}};
  // Empty optionals write no key at all, which the reader takes as nothing, so an entry keeps its
  // absent fields over a round trip.
  auto bytes = [&](const char* key, const std::optional<Bytes>& b) {
    if (b) j[key] = platform::base64Encode(*b);
  };
  auto request = [&](const char* key, const std::optional<SyncStoredRequest>& r) {
    if (r) j[key] = syncStoredRequestJSON(*r);
  };
  bytes("nonceA", e.nonceA);
  if (e.headSeq) j["headSeq"] = *e.headSeq;
  bytes("headHash", e.headHash);
  request("acceptRequest", e.acceptRequest);
  bytes("record", e.record);
  bytes("nonceN", e.nonceN);
  request("logRequest", e.logRequest);
  request("denyRequest", e.denyRequest);
  if (e.decidedAt) j["decidedAt"] = *e.decidedAt;
  return j;
}

}  // namespace

// These texts are the stored form of the step. Changing one makes books that hold the old text
// unreadable, since entryFrom refuses an unknown step.
std::string_view toString(Step step) {
  switch (step) {
    case Step::reviewing: return "reviewing";
    case Step::accepted: return "accepted";
    case Step::compared: return "compared";
    case Step::approved: return "approved";
    case Step::denied: return "denied";
    case Step::abandoned: return "abandoned";
  }
  return "reviewing";
}

std::optional<Step> syncApprovalStepFromString(std::string_view text) {
  return platform::enumFromText(text, SyncApprovalEntry::kAllSteps, [](Step s) { return toString(s); });
}

// Gives the first fault found, with the entry's index, or nothing when the book holds together.
// The count is tested first, which also bounds the pairwise id comparison below to 32,640 pairs.
std::optional<std::string> SyncApprovalBook::problem() const {
  if (entries.size() > kSyncApprovalBookMaxEntries) return std::to_string(entries.size()) + " entries";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const std::string at = "entry " + std::to_string(i) + " ";
    if (e.requestId.size() != 16 || e.commit.size() != 32) return at + "ids";
    for (std::size_t k = 0; k < i; ++k)
      if (entries[k].requestId == e.requestId) return at + "ids";
    // The accept and deny paths are built from this entry's own id, so each stored request is
    // checked against the path of the entry that holds it.
    const std::string enroll = "/v1/enroll/" + base64URLEncode(e.requestId);
    if (e.nonceA) {
      if (e.nonceA->size() != 32 || !e.headHash || e.headHash->size() != 32 || !e.headSeq || !e.acceptRequest)
        return at + "acceptance record";
      if (auto p = syncStoredRequestProblem(*e.acceptRequest, enroll + "/accept")) return at + "accept: " + *p;
    } else if ((e.step != Step::denied && e.step != Step::abandoned) || e.acceptRequest) {
      return at + std::string(toString(e.step)) + " without a nonce";
    }
    if (e.step == Step::compared && (!e.record || !e.nonceN)) return at + "compared without the revealed values";
    if (e.logRequest)
      if (auto p = syncStoredRequestProblem(*e.logRequest, "/v1/log")) return at + "log: " + *p;
    if (e.denyRequest)
      if (auto p = syncStoredRequestProblem(*e.denyRequest, enroll + "/deny")) return at + "deny: " + *p;
  }
  return std::nullopt;
}

// The pointer leads into entries and is valid only until that vector changes; a put that appends
// may move every entry.
const SyncApprovalEntry* SyncApprovalBook::entry(platform::ByteView requestId) const {
  for (const auto& e : entries)
    if (std::ranges::equal(e.requestId, requestId)) return &e;
  return nullptr;
}

void SyncApprovalBook::put(SyncApprovalEntry e) {
  for (auto& held : entries)
    if (held.requestId == e.requestId) {
      held = std::move(e);
      return;
    }
  entries.push_back(std::move(e));
}

std::vector<SyncApprovalEntry> SyncApprovalBook::pruned(std::int64_t now) const {
  std::vector<SyncApprovalEntry> kept;
  for (const auto& e : entries) {
    // An age that does not fit in 64 bits counts as old when madeAt is far in the past,
    // young when it is far in the future.
    std::int64_t age = 0;
    const bool overflow = __builtin_sub_overflow(now, e.madeAt, &age);
    // An entry of exactly 7 days is dropped, as the test is strict. A madeAt later than now gives
    // a negative age and is kept. The step plays no part, so unfinished entries age out as well.
    const bool young = overflow ? e.madeAt > now : age < kSyncApprovalKeepMs;
    if (young) kept.push_back(e);
  }
  if (kept.size() <= kSyncApprovalBookMaxEntries) return kept;
  std::ranges::stable_sort(kept, {}, &SyncApprovalEntry::madeAt);
  // The sort puts the oldest first, so the surplus is cut from the front: of 300 young entries the
  // first 44 go. Without a surplus the book's own order is kept.
  kept.erase(kept.begin(), kept.end() - kSyncApprovalBookMaxEntries);
  return kept;
}

std::optional<std::string> SyncApprovalBook::recordJSON() const {
  // Made an array explicitly so that an empty book writes [] and not null, which fromRecordJSON
  // would refuse.
  json list = json::array();
  for (const auto& e : entries) list.push_back(entryJSON(e));
  try {
    return json{{"entries", std::move(list)}}.dump();
  } catch (const json::exception&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

std::optional<SyncApprovalBook> SyncApprovalBook::fromRecordJSON(std::string_view text) {
  // With exceptions turned off, text that does not parse gives a discarded value, which is not an
  // object and so ends in none.
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto list = j.find("entries");
  if (list == j.end() || !list->is_array()) return std::nullopt;
  SyncApprovalBook book;
  for (const auto& element : *list) {
    auto e = entryFrom(element);
    if (!e) return std::nullopt;
    book.entries.push_back(std::move(*e));
  }
  return book;
}

KeyStoreName syncApprovalBookName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId) {
  return {KeyStoreName::Kind::approvalRecords, account, Bytes(vaultId.begin(), vaultId.end()),
          Bytes(deviceId.begin(), deviceId.end()), std::nullopt, std::nullopt};
}

}  // namespace halvo
