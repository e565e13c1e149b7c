#pragma once
// The trusted Mac's book of the join requests it takes up, one entry per request, kept
// as one durable step record per vault. An entry holds what this Mac committed to, what
// the new Mac revealed, and each request stored before it is sent.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/sync/SyncStoredRequest.hpp"

namespace halvo {

inline constexpr std::size_t kSyncApprovalBookMaxEntries = 256;
inline constexpr std::int64_t kSyncApprovalKeepMs = 604'800'000;  // 7 days

struct SyncApprovalEntry {
  enum class Step { reviewing, accepted, compared, approved, denied, abandoned };
  static constexpr std::array kAllSteps{Step::reviewing, Step::accepted, Step::compared,
                                        Step::approved,  Step::denied,   Step::abandoned};
  platform::Bytes requestId;  // 16
  platform::Bytes commit;     // 32
  std::uint8_t platform = 0;
  std::string model;
  Step step = Step::reviewing;
  std::optional<platform::Bytes> nonceA;  // with headSeq, headHash, acceptRequest
  std::optional<std::uint64_t> headSeq;
  std::optional<platform::Bytes> headHash;
  std::optional<SyncStoredRequest> acceptRequest;
  std::int64_t madeAt = 0;
  std::optional<platform::Bytes> record;
  std::optional<platform::Bytes> nonceN;
  std::optional<SyncStoredRequest> logRequest;
  std::optional<SyncStoredRequest> denyRequest;
  std::optional<std::int64_t> decidedAt;
  bool operator==(const SyncApprovalEntry&) const;  // the model by canonical equivalence
};

std::string_view toString(SyncApprovalEntry::Step step);
std::optional<SyncApprovalEntry::Step> syncApprovalStepFromString(std::string_view text);

struct SyncApprovalBook {
  static constexpr std::string_view kindLabel = "approval records";
  std::vector<SyncApprovalEntry> entries;

  std::optional<std::string> problem() const;
  const SyncApprovalEntry* entry(platform::ByteView requestId) const;
  // Replaces the entry of the same request at its place, else appends.
  void put(SyncApprovalEntry entry);
  // Entries younger than 7 days; beyond 256, the newest 256 ordered by madeAt.
  std::vector<SyncApprovalEntry> pruned(std::int64_t now) const;

  std::optional<std::string> recordJSON() const;
  static std::optional<SyncApprovalBook> fromRecordJSON(std::string_view text);
  bool operator==(const SyncApprovalBook&) const = default;
};

// Kind approvalRecords, this Mac's device id, no epoch, no slot.
KeyStoreName syncApprovalBookName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId);

}  // namespace halvo
