// Starting a damaged stored step again: every damaged record of the step's kind, in
// key-store order, each in its own lane, put back to a fresh start or set aside (its
// bytes kept beside it), then the state that kind owns brought in line and a pass run.
#include <set>

#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncApproval.hpp"
#include "vault/sync/SyncApprovalBook.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/sync/VaultSyncJoin.hpp"
#include "vault/sync/VaultSyncRecovery.hpp"
#include "vault/sync/VaultSyncTurnOn.hpp"

namespace halvo {

namespace {

// The damaged records of one record type under the given step names, for this account,
// in key-store order. One written by a newer Halvo is left for that Halvo to finish.
template <SyncPendingRecord R>
platform::Task<std::vector<KeyStoreName>> damagedStepNames(CodesKeyStore& keyStore, std::optional<VaultAccount> account,
                                                           KeyStoreName::Kind kind, std::set<std::string> slots) {
  std::vector<KeyStoreName> out;
  if (!account || slots.empty()) co_return out;
  auto listed = co_await keyStore.list(kind);
  if (listed.kind != KeyStoreResult<KeyStoreItems>::Case::found) co_return out;
  for (const auto& [text, bytes] : listed.value) {  // a map: already in text order
    auto name = KeyStoreName::parse(text, kind);
    if (!name || name->account != account->id || !name->slot || !slots.contains(*name->slot)) continue;
    auto read = decodePending<R>(bytes);
    if (read.kind != SyncStoredRead<R>::Case::damaged || !read.damage) continue;
    if (read.damage->kind == SyncRecordDamage::Case::newerVersion) continue;
    out.push_back(std::move(*name));
  }
  co_return out;
}

template <SyncPendingRecord R>
platform::Task<platform::Result<std::monostate, SyncFailure>> restartInLane(SyncLanes& lanes, SyncFlightGate& gate,
                                                                          SyncPendingContext context, KeyStoreName name,
                                                                          std::optional<R> fresh) {
  // Its failures carry the step's kind word as their detail.
  auto body = restartPending<R>(gate, context, name, std::string(R::kindLabel), std::move(fresh));
  auto queued = lanes.run<std::monostate>(name, std::move(body));
  auto restarted = co_await std::move(queued);
  co_return restarted;
}

// Each name in order, in its lane; the first failure ends it. The count handled.
template <SyncPendingRecord R>
platform::Task<platform::Result<std::int64_t, SyncFailure>> restartAll(SyncLanes& lanes, SyncFlightGate& gate,
                                                                       SyncPendingContext context,
                                                                       std::vector<KeyStoreName> names,
                                                                       std::function<std::optional<R>()> fresh) {
  std::int64_t handled = 0;
  for (auto& name : names) {
    auto restarting = restartInLane<R>(lanes, gate, context, std::move(name), fresh ? fresh() : std::nullopt);
    auto restarted = co_await std::move(restarting);
    if (!restarted) co_return std::unexpected(restarted.error());
    ++handled;
  }
  co_return handled;
}

// Every damaged record of one type under its step names, each started again in its lane.
template <SyncPendingRecord R>
platform::Task<platform::Result<std::int64_t, SyncFailure>> restartDamaged(SyncLanes& lanes, SyncFlightGate& gate,
                                                                           SyncPendingContext context,
                                                                           const VaultSyncEnvironment& env,
                                                                           KeyStoreName::Kind kind,
                                                                           std::set<std::string> slots,
                                                                           std::function<std::optional<R>()> fresh = {}) {
  auto namesWork = [&] { return damagedStepNames<R>(*env.keyStore, env.account, kind, slots); };
  auto names = co_await namesWork();
  auto all = restartAll<R>(lanes, gate, context, std::move(names), std::move(fresh));
  auto done = co_await std::move(all);
  co_return done;
}

// A token claim from its first step: a new token, a new challenge request.
SyncTokenClaimRecord freshTokenClaim(const std::function<Bytes(std::size_t)>& random) {
  auto draw = [&](std::size_t n) { return random ? random(n) : randomData(n); };
  SyncTokenClaimRecord r;
  r.token = draw(32);
  r.challengeRequest.opId = draw(16);
  r.challengeRequest.method = "POST";
  r.challengeRequest.path = "/v1/challenges";
  const std::string body = R"({"purpose":"token"})";
  r.challengeRequest.body = Bytes(body.begin(), body.end());
  r.challengeRequest.deviceAuth = false;
  return r;
}

}  // namespace

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::startAgainUnlogged(SyncFailure failure) {
  auto keep = shared_from_this();
  if (failure.row != 65 || !failure.pendingKind)
    co_return std::unexpected(
        SyncFailure::keychainRefused("start again: row " + std::to_string(failure.row) + " names no saved step", -50));
  const std::string kind = *failure.pendingKind;
  if (failure.action != SyncAction::startAgain)
    co_return std::unexpected(SyncFailure::keychainRefused(
        "start again: pending " + kind + " was written by a newer Halvo, update instead", -50));
  using K = KeyStoreName::Kind;
  const SyncPendingContext context{*env_.keyStore, log_};
  platform::Result<std::int64_t, SyncFailure> handled = 0;
  if (kind == SyncEnrollmentRecord::kindLabel) {
    auto restarting = restartEnrollments();
    handled = co_await std::move(restarting);
  } else if (kind == SyncTokenClaimRecord::kindLabel) {
    std::function<std::optional<SyncTokenClaimRecord>()> fresh = [random = env_.random] {
      return std::optional(freshTokenClaim(random));
    };
    auto restarting = restartDamaged<SyncTokenClaimRecord>(lanes_, gate_, context, env_, K::pendingRequest,
                                                           {"token-claim"}, std::move(fresh));
    handled = co_await std::move(restarting);
  } else if (kind == SyncApprovalBook::kindLabel) {
    auto restarting = restartApprovalBook();
    handled = co_await std::move(restarting);
  } else if (kind == SyncRecoveryRecord::kindLabel) {
    auto restarting = restartDamaged<SyncRecoveryRecord>(lanes_, gate_, context, env_, K::pendingJoin, {"recovery"});
    handled = co_await std::move(restarting);
  } else if (kind == SyncLogAppendRecord::kindLabel) {
    auto restarting =
        restartDamaged<SyncLogAppendRecord>(lanes_, gate_, context, env_, K::pendingRequest, {"log-append"});
    handled = co_await std::move(restarting);
  } else if (kind == SyncOneShotRecord::kindLabel) {
    auto restarting = restartDamaged<SyncOneShotRecord>(lanes_, gate_, context, env_, K::pendingRequest,
                                                        {"reset-email", "reset-cancel", "reset-signed"});
    handled = co_await std::move(restarting);
  } else if (kind == SyncVaultCreateRecord::kindLabel) {
    auto restarting =
        restartDamaged<SyncVaultCreateRecord>(lanes_, gate_, context, env_, K::pendingRequest, {"vault-create"});
    handled = co_await std::move(restarting);
  } else {
    co_return std::unexpected(SyncFailure::keychainRefused("start again: unknown step " + kind, -50));
  }
  if (!handled) co_return std::unexpected(handled.error());
  if (kind == SyncRecoveryRecord::kindLabel) {
    recovery_->drop();
    if (flow_ && std::holds_alternative<CodesRecoveryProgress>(*flow_)) setFlow(std::nullopt);
  }
  if (kind == SyncVaultCreateRecord::kindLabel) {
    turnOn_->dropKey();
    auto resumeTask = resumeAsCreator();
    auto resumed = co_await std::move(resumeTask);
    if (!resumed) co_return std::unexpected(resumed.error());
  }
  write("Halvo Codes: start again on pending " + kind + " (" + std::to_string(*handled) + " record(s) restarted)");
  if (problem_ && problem_->pendingKind == kind) setProblem(std::nullopt);
  poke();
  co_return std::monostate{};
}

// Each damaged request to join, in its lane, asked again from the start; the flow shows the
// new request.
platform::Task<platform::Result<std::int64_t, SyncFailure>> VaultSyncEngine::restartEnrollments() {
  auto namesWork = [this] {
    return damagedStepNames<SyncEnrollmentRecord>(*env_.keyStore, env_.account, KeyStoreName::Kind::pendingJoin,
                                                  {"enroll"});
  };
  const auto names = co_await namesWork();
  std::int64_t handled = 0;
  for (const auto& name : names) {
    const SyncSession s = accountSession();
    auto body = restartEnrollment(s, env_.account->id, name.vaultId, env_.deviceModel);
    const KeyStoreName lane = syncJoinLaneName(env_.account, "enroll", name.vaultId);
    auto queued = lanes_.run<SyncEnrollmentView>(lane, std::move(body));
    auto restarted = co_await std::move(queued);
    if (!restarted) co_return std::unexpected(restarted.error());
    ++handled;
    join_->restarted(name.vaultId);  // a poll of the damaged request that answers now is of the old one
    setFlow(VaultSyncFlow(*restarted));
  }
  co_return handled;
}

// The approvals' book rebuilt from the server's list, each request still listed set to
// abandoned: what this Mac had said about them was lost with the damaged record.
platform::Task<platform::Result<std::int64_t, SyncFailure>> VaultSyncEngine::restartApprovalBook() {
  // Sync is on here only with this Mac's keys and a whole device token.
  auto loading = loadContext();
  const auto loaded = co_await std::move(loading);
  if (!loaded || !loaded->hasToken)
    co_return std::unexpected(SyncFailure::keychainRefused("sync is not on for this Mac", -25300));
  const VaultBinding& binding = loaded->binding;
  const KeyStoreName book = syncApprovalBookName(binding.account, binding.vaultId, binding.deviceId);
  const SyncSession s = session(binding);
  auto body = restartApprovals(s, book);
  auto queued = lanes_.run<std::monostate>(book, std::move(body));
  auto restarted = co_await std::move(queued);
  if (!restarted) co_return std::unexpected(restarted.error());
  co_return 1;
}

}  // namespace halvo
