#pragma once
// After a key change: this Mac's envelopes opened into the new epoch's keys, the pages of
// items the service still holds under older epochs, and the bounded run that seals them
// again under the current key and sends them back, pass after pass, with its progress
// kept in the store's rotation state.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultCacheContents.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogState.hpp"
#include "vault/sync/SyncSession.hpp"

namespace halvo {

class VaultStore;

// Newest epoch first; an envelope not for this Mac or that does not open pauses sync.
platform::Task<platform::Result<std::vector<VaultKey>, SyncFailure>> fetchEnvelopes(const SyncSession& session,
                                                                                   platform::Bytes vaultId,
                                                                                   platform::Bytes deviceId,
                                                                                   const SyncDeviceKeys& keys,
                                                                                   const SyncLogState& state);

struct SyncOldItemsPage {
  std::vector<VaultRow> rows;  // ascending by base64url id
  std::int64_t total = 0;      // every item below the epoch, not only these
  bool more = false;
};

inline constexpr std::int64_t kSyncOldItemsPageRows = 100;

// GET /v1/items/old?below=…&limit=…[&after=…]; every failure logged once.
platform::Task<platform::Result<SyncOldItemsPage, SyncFailure>> oldItemsPage(const SyncSession& session,
                                                                            std::uint32_t below,
                                                                            std::optional<platform::Bytes> after,
                                                                            std::int64_t limit);

struct SyncRotationResult {
  bool finished = false;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::vector<SyncFailure> problems;
  std::optional<SyncFailure> stopped;
  bool operator==(const SyncRotationResult&) const = default;
};

inline constexpr int kSyncRotationPagesDefault = 120;
inline constexpr std::int64_t kSyncRotationDeferAttempts = 24;

struct SyncRotationProgress {
  std::int64_t moved = 0;
  std::int64_t total = 0;
  bool operator==(const SyncRotationProgress&) const = default;
};

class SyncRotationRun {
 public:
  SyncRotationRun(SyncSession session, std::shared_ptr<VaultStore> store)
      : session_(std::move(session)), store_(std::move(store)) {}
  int maxPages = kSyncRotationPagesDefault;
  // Called before every page and once after finishing (the recovery shows it).
  std::function<void(const SyncRotationProgress&)> progress;

  // On the store's thread; never fails: every failure ends up in the result.
  platform::Task<SyncRotationResult> run();

 private:
  SyncSession session_;
  std::shared_ptr<VaultStore> store_;
};

}  // namespace halvo
