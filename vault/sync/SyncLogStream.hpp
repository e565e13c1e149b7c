#pragma once
// Reading the service's copy of a vault's log from a verified state: the page source, one
// page, the reads of the session, and the stream that checks the pinned entry, folds every
// later one and hands whole transaction groups to a sink.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Task.hpp"
#include "vault/sync/SyncLogState.hpp"
#include "vault/sync/SyncLogStore.hpp"
#include "vault/sync/SyncSession.hpp"

namespace halvo {

struct SyncLogPage {
  std::vector<VaultJSON> entries;
  SyncHead head;
  bool more = false;
};

struct SyncLogReader {
  std::function<platform::Task<std::optional<SyncLogPage>>(std::uint64_t since)> fetch;
  int maxPages = 64;
};

inline constexpr int kSyncLogPagesPerRead = 64;
// The retry delay a failed log read names.
inline constexpr std::int64_t kSyncRetrySecondsForLog = 120;

struct SyncLogStreamResult {
  enum class Case { complete, tampered, updateRequired, incomplete, sinkFailed };
  Case kind = Case::incomplete;
  std::optional<SyncLogState> state;  // complete, incomplete
  std::int64_t count = 0;             // complete, incomplete
  std::optional<std::uint64_t> receivedTo, head;  // incomplete
  std::string detail;                              // tampered, updateRequired
  std::optional<std::uint64_t> pinnedSeq, servedSeq;  // tampered
  SyncLogStoreError error;                            // sinkFailed
};

struct SyncLogStreamOutcome {
  SyncLogStreamResult result;
};

// Hands on one whole group, awaited; an error ends the stream. The stage sink writes the
// group on the store's lane and comes back to the stream's executor.
using SyncLogSink = std::function<platform::Task<std::optional<SyncLogStoreError>>(std::vector<SyncLogEntry>)>;
SyncLogSink syncLogStageSink(SyncLogStore& store, SyncLogStage& stage);
SyncLogSink syncLogListSink(std::vector<SyncLogEntry>& into);

platform::Task<SyncLogStreamOutcome> streamServerLog(SyncLogState from, SyncLogReader reader, SyncLogSink sink);

// GET /v1/log?vault=…&since=…: a page, or none after one logged line.
platform::Task<std::optional<SyncLogPage>> readLogPage(SyncSession session, platform::Bytes vaultId, std::uint64_t since);

struct SyncFirstEntry {
  enum class Case { entry, failed, none };
  Case kind = Case::none;
  std::optional<SyncLogEntry> entry;
  std::optional<SyncFailure> failure;
};
platform::Task<SyncFirstEntry> firstLogEntry(SyncSession session, platform::Bytes vaultId);

struct SyncWholeLog {
  SyncLogState state;
  std::vector<SyncLogEntry> entries;
};
// The vault's whole log from seq 0, every entry verified while folded; the failures are
// logged. op names the caller in them.
platform::Task<platform::Result<SyncWholeLog, SyncFailure>> readWholeLog(SyncSession session, platform::Bytes vaultId,
                                                                         std::string op);

// The live page source of one vault.
SyncLogReader syncLogReader(SyncSession session, platform::Bytes vaultId, int maxPages = kSyncLogPagesPerRead);

}  // namespace halvo
