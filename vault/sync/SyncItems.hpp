#pragma once
// The short-lived object one sync step makes to push the vault store's pending changes
// to the sync service and pull what other Macs wrote, and what one run did. Every store
// change goes through the store's named sync paths; nothing here throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Task.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncItemsPage.hpp"
#include "vault/sync/SyncSession.hpp"

namespace halvo {

struct SyncItemsProgress {
  enum class Case { sending, receiving, resyncing };
  Case kind = Case::sending;
  std::int64_t count = 0;              // sending's operations, receiving's rows, resyncing's done
  std::optional<std::int64_t> total;   // resyncing
  bool operator==(const SyncItemsProgress&) const = default;
};

struct SyncBulkConfirmation {
  std::string kind;
  std::int64_t count = 0;
  bool operator==(const SyncBulkConfirmation&) const = default;
};

// The catalogue row of a served row that cannot be opened.
inline constexpr std::int64_t kSyncUnopenedRowFailure = 24;
// A served row that did not open: its failure stands until a copy of that item at this
// revision or later opens.
struct SyncUnopenedRow {
  Bytes itemId;
  std::uint64_t revision = 0;
  SyncFailure failure;
  bool operator==(const SyncUnopenedRow&) const = default;
};

struct SyncItemsResult {
  std::vector<VaultPushReport> pushes;
  std::int64_t pulledRows = 0;
  std::int64_t setAsideByResync = 0;
  std::vector<SyncFailure> problems;
  std::vector<SyncUnopenedRow> unopened;  // also among `problems`
  std::optional<SyncFailure> stopped;
  std::optional<SyncBulkConfirmation> needsBulkConfirmation;
  bool pulledToEnd = false;
  bool operator==(const SyncItemsResult&) const = default;
};

// Pages per push run, shared by both sending phases.
inline constexpr int kSyncPushPagesPerRun = 60;
// Requests per pull call, and rows asked for per request.
inline constexpr int kSyncPullRequestsPerCall = 50;
inline constexpr int kSyncPullPageRows = 500;
// The retry delay failed pushes and pulls name.
inline constexpr std::int64_t kSyncRetrySeconds = 120;

class SyncItems {
 public:
  using Progress = std::function<void(const SyncItemsProgress&)>;

  SyncItems(SyncSession session, std::shared_ptr<VaultStore> store)
      : session_(std::move(session)), store_(std::move(store)) {}

  // The caller's idea of how many rows a full resync lists; asked at each use.
  std::function<std::optional<std::int64_t>()> resyncTotalHint = [] { return std::optional<std::int64_t>(); };
  // The server's switch for syncing logins; asked once at the start of a push.
  std::function<platform::Task<bool>()> loginSwitch;

  const SyncSession& session() const { return session_; }
  VaultStore& store() const { return *store_; }

  platform::Task<SyncItemsResult> push(Progress progress = {});
  platform::Task<bool> pushPage(SyncItemsResult& result, Progress progress);
  platform::Task<void> pull(SyncItemsResult& result, Progress progress);

  std::vector<SyncFailure> problems(const VaultPushReport& report) const;
  SyncFailure pushFailure(const SyncCallResult& result) const;
  std::optional<SyncFailure> failure(platform::ByteView itemId, const VaultRefusedCopy& refused) const;

 private:
  platform::Task<bool> handleAnswer(SyncCallResult call, VaultPendingPush page, SyncItemsResult& result,
                                    Progress progress);
  platform::Task<bool> sendingPhase(SyncItemsResult& result, Progress progress, int& pages);
  // After resync_required: true when the pull may go on from the resync's cursor.
  bool startFullResync(const SyncCallResult& refused, std::uint64_t since, SyncItemsResult& result);
  std::uint64_t since() const;
  void stop(SyncItemsResult& result, SyncFailure failure, bool writeLine) const;

  SyncSession session_;
  std::shared_ptr<VaultStore> store_;
};

}  // namespace halvo
