#pragma once
// A service that says this Mac was removed is believed only when the signed log says so:
// the explanation reads the whole log and names the entry that removed it, or refuses.
// The cleanup clears what this Mac held of the vault (its pending steps, its sync log,
// its keys and cache) and deletes the removal record only when all of it is gone.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Task.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"

namespace halvo {

struct SyncSession;
class CodesKeyStore;
class VaultStore;

// Rows 43 (by the recovery key), 6 (by a Mac) or 7 (no signed entry); logged once.
platform::Task<SyncFailure> explainRemoval(const SyncSession& session, platform::Bytes vaultId,
                                           platform::Bytes deviceId);

struct SyncRemoval;
class SyncLogState;
// Row 29: the vault reset by the log's reset entry; the copy here goes with it.
SyncFailure resetNotice(const SyncRemoval& reset, const SyncWords& words);
// Rows 43 (by the recovery key) or 6 (by a Mac): this Mac's removal entry of the log.
SyncFailure deviceRemovalNotice(const SyncRemoval& removal, const SyncWords& words);
// What the verified log says of this Mac's place: its reset, or a removal of this Mac by
// another device; none when neither (a removal of this Mac by itself included).
std::optional<SyncFailure> removalNotice(const SyncLogState& state, const platform::Bytes& deviceId,
                                         const SyncWords& words);

struct SyncRemovalOutcome {
  std::vector<std::string> failures;  // "<step>: <reason>", in the order of the steps
  std::optional<SyncFailure> stop;    // the first failure: present exactly when failures is not empty
  bool operator==(const SyncRemovalOutcome&) const = default;
};

struct SyncRemovalCleanup {
  CodesKeyStore& keyStore;
  std::shared_ptr<VaultStore> store;
  std::filesystem::path logRoot;  // holds "sync-log-<hex vault id>" and the removal record files
  SyncLogDisk& disk;
  std::function<void(const std::string&)> log;
  // The log store's lane, where its folder is removed: the disk work (a folder of segments
  // unlinked and flushed) stays off the engine's loop. None: in place.
  platform::Executor* logQueue = nullptr;

  // Writes the record unless its file is there already; the failure to report when it cannot.
  std::optional<SyncFailure> saveRecord(const SyncRemovalRecord& record, const std::string& what,
                                        const std::string& tail) const;
  // The vault's pending-request and pending-join items of this account, whatever their device.
  platform::Task<SyncRemovalOutcome> clearPending(std::string account, platform::Bytes vaultId);
  // The whole removal: the record saved first, then every step, each whatever failed before.
  platform::Task<SyncRemovalOutcome> clear(SyncRemovalRecord record);
  // What a vault of this Mac's own leaves beside its keys and cache: its pending records and
  // its log folder, each step whatever failed before.
  platform::Task<SyncRemovalOutcome> run(std::string account, platform::Bytes vaultId);
};

}  // namespace halvo
