/*
 * Turns a signed vault reset or device removal into the notice the user sees, and deletes this
 * Mac's copy of a synced vault. The notices are built from replayed log state: removalNotice uses
 * a state the caller already holds, while explainRemoval reads the server's log afresh to check
 * its claim. Clearing saves a removal record first, works through the keychain items, log folder
 * and vault store, and unlinks the record once no step has failed. Failures gather in one
 * SyncRemovalOutcome instead of stopping the work. The run method is a smaller sweep of pending
 * records and log folder, with no removal record.
 */
#include "vault/sync/SyncRemoval.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncLogStore.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncSession.hpp"

namespace halvo {

namespace {

// An entry's time for its sentence: within what a double carries exactly.
std::int64_t noticeTime(std::uint64_t atMs) {
  // The limit is 2^53 - 1 = 9007199254740991. It also keeps the cast in range: an entry claiming
  // 2^64 - 1 would otherwise turn into -1, a time before 1970.
  constexpr std::uint64_t kLatestMs = (std::uint64_t(1) << 53) - 1;
  return static_cast<std::int64_t>(std::min(atMs, kLatestMs));
}

}  // namespace

SyncFailure resetNotice(const SyncRemoval& reset, const SyncWords& words) {
  SyncFailure f;
  f.row = 29;
  f.action = SyncAction::setUpAgain;
  f.what = "vault reset";
  f.why = "signed log entry seq " + std::to_string(reset.seq);
  f.sentence = "Your codes were reset from \"another device\" on " + words.text(noticeTime(reset.atMs), "d MMM") +
               ". This Mac's copy was cleared.";
  return f;
}

SyncFailure deviceRemovalNotice(const SyncRemoval& removal, const SyncWords& words) {
  SyncFailure f;
  f.action = SyncAction::setUpThisMacAgain;
  const std::string date = words.text(noticeTime(removal.atMs), "d MMM");
  // Reason 4 gets its own row and the advice to reset by email. Other values, unknown ones
  // included, fall to the general sentence, whose why also carries the short hash of the remover.
  if (removal.reason == 4) {
    f.row = 43;
    f.sentence = "Your recovery key was used to set up \"another device\" on " + date +
                 ", which removed this Mac. Its copy was cleared. If that wasn't you, reset your codes by email now.";
    f.what = "device removed by recovery";
    f.why = "signed seq " + std::to_string(removal.seq) + ", reason 4";
  } else {
    f.row = 6;
    f.sentence = "\"another device\" removed this Mac from your codes on " + date + ". Its copy was cleared.";
    f.what = "device removed";
    f.why = "signed log entry seq " + std::to_string(removal.seq) + " by " + shortHashHex(removal.by);
  }
  return f;
}

// The reset is tested first, so a state holding both a reset and a removal of this device gives
// the reset's notice. Nothing is logged here; the caller gets the failure or nullopt.
std::optional<SyncFailure> removalNotice(const SyncLogState& state, const Bytes& deviceId, const SyncWords& words) {
  if (state.reset) return resetNotice(*state.reset, words);
  const auto it = state.removals.find(deviceId);
  if (it == state.removals.end() || it->second.by == deviceId) return std::nullopt;  // none, or this Mac left itself
  return deviceRemovalNotice(it->second, words);
}

// Replays the log from an empty state, so the verdict doesn't rest on what this Mac had stored.
// The ids are taken by value because they must outlive the suspension; session is a reference and
// has to stay alive until the task ends.
platform::Task<SyncFailure> explainRemoval(const SyncSession& session, Bytes vaultId, Bytes deviceId) {
  std::vector<SyncLogEntry> ignored;
  SyncLogStreamOutcome outcome = co_await streamServerLog(SyncLogState(vaultId), syncLogReader(session, vaultId, 64),
                                                          syncLogListSink(ignored));
  const SyncLogStreamResult& r = outcome.result;
  std::optional<SyncRemoval> removal;
  // An incomplete read counts too: a removal found in the part that was read is enough to explain
  // the claim.
  if ((r.kind == SyncLogStreamResult::Case::complete || r.kind == SyncLogStreamResult::Case::incomplete) && r.state)
    if (auto it = r.state->removals.find(deviceId); it != r.state->removals.end()) removal = it->second;
  SyncFailure f;
  // The server's word alone doesn't become a removal notice: without an entry for this device the
  // result is row 7, which pauses sync and asks for diagnostics.
  if (!removal) {
    f.row = 7;
    f.sentence =
        "Halvo's server says this Mac was removed, but none of your devices signed that. Sync is paused to keep your "
        "codes safe.";
    f.action = SyncAction::copyDiagnostics;
    f.what = "removal refused";
    f.why = "server said device_removed, no signed entry";
  } else {
    f = deviceRemovalNotice(*removal, session.words);
  }
  session.write(f);
  co_return f;
}

namespace {

// The keychain failure for a key store's write-side answer, its why built from what.
SyncFailure keychainStop(const KeyStoreWriteResult& r, const std::string& what) {
  // Call this with a failed result: a done one would fall through to keychainRefused. That last
  // case is also the one that passes on the status.
  if (r.kind == KeyStoreWriteResult::Case::locked) return SyncFailure::keychainLocked(what);
  if (r.kind == KeyStoreWriteResult::Case::missingEntitlement) return SyncFailure::keychainNotEntitled(what);
  return SyncFailure::keychainRefused(what, r.status);
}

// "<step>: OSStatus <s>", "<step>: keychain locked (...)" and the like.
std::string keyStoreText(const std::string& step, const KeyStoreWriteResult& r) {
  // Borrows the keyring error's wording, so deletes made straight on the key store read like
  // failures from VaultKeyring.
  return VaultKeyringError{step, r}.description();
}

// The vault's log folder removed by its store, on the store's lane (in place without one).
platform::Task<SyncLogStoreResult<>> removeSyncLogFolderOnLane(platform::Executor* lane, std::filesystem::path root,
                                                               Bytes vaultId, SyncLogDisk& disk) {
  // The disk belongs to the caller, so the shared_ptr gets a deleter that does nothing; a default
  // one would free an object it doesn't own. The disk must outlive this task, and logStore stays
  // in the coroutine frame until the awaited removal is done.
  SyncLogStore logStore(std::move(root), std::move(vaultId), std::shared_ptr<SyncLogDisk>(&disk, [](SyncLogDisk*) {}), lane);
  auto removing = logStore.removeFolder();
  auto removed = co_await std::move(removing);
  co_return removed;
}

// Keeps failures and stop in step: stop is set as soon as failures has an entry. If a locked
// keychain is noted first and a log folder error second, failures holds both texts and stop stays
// the keychain one.
void note(SyncRemovalOutcome& out, std::string failure, SyncFailure stop) {
  out.failures.push_back(std::move(failure));
  if (!out.stop) out.stop = std::move(stop);
}

}  // namespace

// nullopt means the record was saved. A failure is logged here already, so the caller just returns
// it.
std::optional<SyncFailure> SyncRemovalCleanup::saveRecord(const SyncRemovalRecord& record, const std::string& what,
                                                          const std::string& tail) const {
  auto saved = record.save(disk, logRoot);
  if (saved) return std::nullopt;
  SyncFailure f = SyncFailure::localSaveFailed(what, "removal record: " + saved.error().description(), tail);
  if (log) log("Halvo Codes: " + f.what + " (" + f.why + ")");
  return f;
}

// The log folder is removed even if pending records failed, and both results end in the same
// outcome. vaultId is copied into the first call because the second still needs it.
platform::Task<SyncRemovalOutcome> SyncRemovalCleanup::run(std::string account, Bytes vaultId) {
  auto pending = clearPending(std::move(account), vaultId);
  SyncRemovalOutcome out = co_await std::move(pending);
  auto removingLog = removeSyncLogFolderOnLane(logQueue, logRoot, vaultId, disk);
  SyncLogStoreResult<> removedLog = co_await std::move(removingLog);
  if (!removedLog) {
    const std::string why = "sync log: " + removedLog.error().description();
    note(out, why, SyncFailure::localSaveFailed("this Mac's own vault not removed yet", why, ""));
  }
  co_return out;
}

platform::Task<SyncRemovalOutcome> SyncRemovalCleanup::clearPending(std::string account, Bytes vaultId) {
  SyncRemovalOutcome out;
  // An unset log must stay unset for the keyring: wrapped in the lambda it would look callable and
  // then call an empty target.
  const VaultKeyring keyring(keyStore, log ? VaultKeyring::LogLine([l = log](std::string line) { l(line); })
                                           : VaultKeyring::LogLine());
  const std::array<KeyStoreName::Kind, 2> kinds = {KeyStoreName::Kind::pendingRequest, KeyStoreName::Kind::pendingJoin};
  for (const auto kind : kinds) {
    const std::string kindText(toString(kind));
    auto names = co_await keyring.names(kind, account, vaultId);
    if (!names) {
      note(out, kindText + " records: " + names.error().description(),
           keychainStop(names.error().result, "clear " + kindText + " records: " + names.error().step));
      // A failed listing skips this kind alone; the other one is still tried.
      continue;
    }
    for (const auto& name : *names) {
      auto deleted = co_await keyStore.deleteItem(name);
      if (deleted.kind == KeyStoreWriteResult::Case::done) continue;
      // The slot tells records of one kind apart in the text: slot "recovery" gives a label ending
      // in "s-recovery".
      const std::string label = kindText + " " + (name.slot ? "s-" + *name.slot : std::string("(no slot)"));
      note(out, label + ": " + keyStoreText("delete", deleted), keychainStop(deleted, "clear " + label));
    }
  }
  co_return out;
}

// An outcome without failures means the copy is gone. Otherwise stop holds the first failure, and
// clear can be called again with the same record, repeating the steps from the start.
platform::Task<SyncRemovalOutcome> SyncRemovalCleanup::clear(SyncRemovalRecord record) {
  const std::string vaultTag = shortHashHex(record.vaultId);
  const std::string local =
      record.localVaultId ? "; the codes are in local vault " + shortHashHex(*record.localVaultId) : std::string();
  // With a local vault id the codes live on elsewhere, so the log speaks of leftovers and names
  // that vault instead of reporting a lost copy.
  const std::string subject = record.localVaultId ? "what is left of synced vault " + vaultTag
                                                  : "this Mac's copy of vault " + vaultTag;
  auto write = [&](const std::string& line) {
    if (log) log(line);
  };

  // Nothing goes before the record that lets an interrupted clearing be finished.
  if (auto unsaved = saveRecord(record, "copy not cleared", ", nothing deleted"))
    co_return SyncRemovalOutcome{{unsaved->why}, *unsaved};

  // From here every step runs whatever failed before it; stop keeps the first failure.
  SyncRemovalOutcome out;
  const KeyStoreName book{KeyStoreName::Kind::approvalRecords, record.account, record.vaultId, record.deviceId,
                          std::nullopt, std::nullopt};
  KeyStoreWriteResult bookDeleted = co_await keyStore.deleteItem(book);
  if (bookDeleted.kind != KeyStoreWriteResult::Case::done)
    note(out, "approval records: " + keyStoreText("delete", bookDeleted), keychainStop(bookDeleted, "clear approval records"));

  auto pending = clearPending(record.account, record.vaultId);
  SyncRemovalOutcome cleared = co_await std::move(pending);
  for (auto& f : cleared.failures) out.failures.push_back(std::move(f));
  // Runs after the approval records, so a failure there keeps its place as stop; if neither step
  // failed, stop remains empty.
  if (!out.stop) out.stop = std::move(cleared.stop);

  // The store's own removal, on its lane: the folder and its content, then the parent flushed.
  auto removingLog = removeSyncLogFolderOnLane(logQueue, logRoot, record.vaultId, disk);
  SyncLogStoreResult<> removedLog = co_await std::move(removingLog);
  if (!removedLog) {
    const std::string why = "sync log: " + removedLog.error().description();
    note(out, why, SyncFailure::localSaveFailed("copy not cleared", why, ""));
  }

  VaultBinding binding;
  binding.account = record.account;
  binding.vaultId = record.vaultId;
  binding.deviceId = record.deviceId;
  binding.epoch = record.epoch;
  // A named start: g++ 12 mishandles a lambda built inside the co_await expression.
  auto removing = [s = store, binding](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
    // The stop token is ignored, so cancelling doesn't reach the removal from here; the coroutine
    // resumes when done is called. The lambda holds its own copies of store and binding.
    s->removeVault(binding, [done](VaultStore::Result<> r) { done(std::move(r)); });
  };
  VaultStore::Result<> removed = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(removing));
  if (!removed) {
    const VaultStoreError& e = removed.error();
    const std::string why = "keys and cache: " + e.description();
    note(out, why,
         e.kind == VaultStoreError::Case::keychain ? keychainStop(e.keyring.result, "clear keys: " + e.keyring.step)
                                                   : SyncFailure::localSaveFailed("copy not cleared", why, ""));
  }

  // One failure is enough to keep the record on disk, since it is what a later try works from.
  if (!out.failures.empty()) {
    std::string joined;
    for (const auto& f : out.failures) joined += (joined.empty() ? "" : "; ") + f;
    write("Halvo Codes: " + subject + " not fully cleared (" + joined + ")" + local +
          "; removal record kept, tried again");
    co_return out;
  }
  // Unlinked last: a crash before this point leaves the record, and the clearing can be repeated.
  const auto file = logRoot / SyncRemovalRecord::fileName(record.vaultId);
  (void)disk.unlink(file);
  // Existence decides, not the unlink result, so a file already absent counts as removed. Flushing
  // the folder makes the unlink last through a power cut. A record that stays is logged but
  // doesn't turn the outcome into a failure.
  if (disk.exists(file)) {
    write("Halvo Codes: removal record of vault " + vaultTag + " stayed after the copy was cleared; removed on the next try");
  } else {
    (void)fullSyncFolder(disk, logRoot);
  }
  write("Halvo Codes: " + subject + " cleared (approval records, pending requests and setups, log, keys and cache)" + local);
  co_return out;
}

}  // namespace halvo
