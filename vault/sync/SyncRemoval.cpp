#include "vault/sync/SyncRemoval.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncKeyQueue.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncSession.hpp"

namespace halvo {

namespace {

// An entry's time for its sentence: within what a double carries exactly.
std::int64_t noticeTime(std::uint64_t atMs) {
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

platform::Task<SyncFailure> explainRemoval(const SyncSession& session, Bytes vaultId, Bytes deviceId) {
  std::vector<SyncLogEntry> ignored;
  SyncLogStreamOutcome outcome = co_await streamServerLog(SyncLogState(vaultId), syncLogReader(session, vaultId, 64),
                                                          syncLogListSink(ignored));
  const SyncLogStreamResult& r = outcome.result;
  std::optional<SyncRemoval> removal;
  if ((r.kind == SyncLogStreamResult::Case::complete || r.kind == SyncLogStreamResult::Case::incomplete) && r.state)
    if (auto it = r.state->removals.find(deviceId); it != r.state->removals.end()) removal = it->second;
  SyncFailure f;
  f.action = SyncAction::setUpThisMacAgain;
  if (!removal) {
    f.row = 7;
    f.sentence =
        "Halvo's server says this Mac was removed, but none of your devices signed that. Sync is paused to keep your "
        "codes safe.";
    f.action = SyncAction::copyDiagnostics;
    f.what = "removal refused";
    f.why = "server said device_removed, no signed entry";
  } else {
    const std::string date = session.words.text(noticeTime(removal->atMs), "d MMM");
    if (removal->reason == 4) {
      f.row = 43;
      f.sentence = "Your recovery key was used to set up \"another device\" on " + date +
                   ", which removed this Mac. Its copy was cleared. If that wasn't you, reset your codes by email now.";
      f.what = "device removed by recovery";
      f.why = "signed seq " + std::to_string(removal->seq) + ", reason 4";
    } else {
      f.row = 6;
      f.sentence = "\"another device\" removed this Mac from your codes on " + date + ". Its copy was cleared.";
      f.what = "device removed";
      f.why = "signed log entry seq " + std::to_string(removal->seq) + " by " + shortHashHex(removal->by);
    }
  }
  session.write(f);
  co_return f;
}

platform::Task<SyncRemovalOutcome> SyncRemovalCleanup::clear(SyncRemovalRecord record) {
  SyncRemovalOutcome out;
  const std::string vaultTag = shortHashHex(record.vaultId);
  const std::string local =
      record.localVaultId ? "; the codes are in local vault " + shortHashHex(*record.localVaultId) : std::string();
  const std::string subject = record.localVaultId ? "what is left of synced vault " + vaultTag
                                                  : "this Mac's copy of vault " + vaultTag;
  auto write = [&](const std::string& line) {
    if (log) log(line);
  };
  auto keychainStop = [&](auto kind, std::int32_t status, const std::string& what) {
    using C = decltype(kind);
    if (kind == C::locked) return SyncFailure::keychainLocked(what);
    if (kind == C::missingEntitlement) return SyncFailure::keychainNotEntitled(what);
    return SyncFailure::keychainRefused(what, status);
  };

  // The vault's step records: approval books, pending requests, setups and joins.
  struct Kind {
    KeyStoreName::Kind kind;
    const char* step;
  } kinds[] = {{KeyStoreName::Kind::approvalRecords, "approval records"},
               {KeyStoreName::Kind::pendingRequest, "pending requests"},
               {KeyStoreName::Kind::pendingJoin, "setups"}};
  auto clearSteps = [&] {
    for (const auto& k : kinds) {
      auto listed = keyStore.list(k.kind);
      if (listed.kind == KeyStoreResult<KeyStoreItems>::Case::notFound) continue;
      if (listed.kind != KeyStoreResult<KeyStoreItems>::Case::found) {
        out.failures.push_back(std::string(k.step) + ": OSStatus " + std::to_string(listed.status));
        out.stop = keychainStop(listed.kind, listed.status, "clear " + std::string(k.step));
        break;
      }
      for (const auto& [text, bytes] : listed.value) {
        auto name = KeyStoreName::parse(text, k.kind);
        if (!name || name->vaultId != record.vaultId || name->account != record.account) continue;
        auto deleted = keyStore.deleteItem(*name);
        if (deleted.kind == KeyStoreWriteResult::Case::done) continue;
        out.failures.push_back(std::string(k.step) + ": OSStatus " + std::to_string(deleted.status));
        out.stop = keychainStop(deleted.kind, deleted.status, "clear " + std::string(k.step));
        break;
      }
      if (out.stop) break;
    }
  };
  co_await onKeyQueue(keyQueue, std::move(clearSteps));

  if (!out.stop) {
    const auto folder = logRoot / ("sync-log-" + hexString(record.vaultId));
    if (int err = disk.removeTree(folder); err != 0) out.failures.push_back("sync log: " + std::string(std::strerror(err)));

    VaultBinding binding;
    binding.account = record.account;
    binding.vaultId = record.vaultId;
    binding.deviceId = record.deviceId;
    binding.epoch = record.epoch;
    // A named start: g++ 12 mishandles a lambda built inside the co_await expression.
    auto removing = [s = store, binding](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
      s->removeVault(binding, [done](VaultStore::Result<> r) { done(std::move(r)); });
    };
    VaultStore::Result<> removed = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(removing));
    if (!removed) out.failures.push_back("keys and cache: " + removed.error().description());
  }

  if (!out.failures.empty()) {
    std::string joined;
    for (const auto& f : out.failures) joined += (joined.empty() ? "" : "; ") + f;
    write("Halvo Codes: " + subject + " not fully cleared (" + joined + ")" + local +
          "; removal record kept, tried again");
    co_return out;
  }
  const auto file = stepFolder / SyncRemovalRecord::fileName(record.vaultId);
  disk.unlink(file);
  if (disk.exists(file)) {
    write("Halvo Codes: removal record of vault " + vaultTag + " stayed after the copy was cleared; removed on the next try");
  } else {
    write("Halvo Codes: " + subject + " cleared (approval records, pending requests and setups, log, keys and cache)" +
          local);
  }
  co_return out;
}

}  // namespace halvo
