// Joining the account's vault from a new Mac: the request, the words once the trusted Mac
// accepted, the person's confirmation, or giving up; the pass looks for the answer and
// stores the join once it is approved. Each step on the request runs in its lane.
#include "vault/sync/VaultSyncJoin.hpp"

#include "vault/VaultStore.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncJoinStorage.hpp"
#include "vault/sync/SyncVaultStatus.hpp"

namespace halvo {

void VaultSyncJoin::endEnrollingFlow() {
  if (const auto& flow = steps_.flow(); flow && std::holds_alternative<SyncEnrollmentView>(*flow))
    steps_.setFlow(std::nullopt);
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncJoin::askStep() {
  using Asked = std::optional<SyncEnrollmentView>;
  auto keep = steps_.hold();
  if (!context_.env.account) co_return std::unexpected(SyncFailure::keychainRefused("join: not signed in", -25300));
  // A store that cannot join refuses before anything is asked of the server.
  auto readiness = steps_.joinReadiness("enrollment", std::nullopt);
  if (auto ready = co_await std::move(readiness); !ready) co_return std::unexpected(ready.error());
  const SyncSession s = steps_.accountSession();
  auto statusTask = vaultStatus(s);
  auto status = co_await std::move(statusTask);
  if (!status) co_return std::unexpected(status.error());
  // No vault to join (none, or reset): nothing is sent, and no vault is offered any more.
  if (status->kind != SyncVaultStatus::Case::active || !status->active) {
    steps_.setAccountVault(std::nullopt);
    co_return Asked{};
  }
  steps_.setAccountVault(status->active);
  const Bytes vaultId = status->active->vaultId;
  // An empty vault of this Mac's own goes first; one with codes stays until the join is stored.
  auto preparing = steps_.prepareOwnVault("enrollment", vaultId, false);
  if (auto prepared = co_await std::move(preparing); !prepared) co_return std::unexpected(prepared.error());
  auto enrollTask = enroll(s, context_.env.account->id, vaultId, context_.env.deviceModel);
  const KeyStoreName lane = syncJoinLaneName(context_.env.account, "enroll", vaultId);
  auto queued = context_.lanes.run<SyncEnrollmentView>(lane, std::move(enrollTask));
  auto view = co_await std::move(queued);
  if (!view) co_return std::unexpected(view.error());
  ++generation_;
  vault_ = vaultId;
  steps_.setFlow(VaultSyncFlow(*view));
  steps_.poke();  // the passes look for the trusted Mac's answer every 2 s from now, not in 10 min
  co_return Asked(std::move(*view));
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncJoin::checkStep() {
  auto keep = steps_.hold();
  if (!vault_ || !context_.env.account) co_return std::optional<SyncEnrollmentView>{};
  const SyncSession s = steps_.accountSession();
  auto checkTask = checkEnrollment(s, context_.env.account->id, *vault_);
  auto view = co_await std::move(checkTask);
  if (view && *view) steps_.setFlow(VaultSyncFlow(**view));
  co_return view;
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncJoin::confirmWordsStep() {
  auto keep = steps_.hold();
  // After a relaunch no vault is held yet: the stored enrollment names it.
  std::optional<Bytes> vault = vault_;
  if (!vault) {
    auto listing = steps_.pendingJoinVaults("enroll");
    auto listed = co_await std::move(listing);
    if (!listed.empty()) vault = listed.front();
  }
  // Nothing to confirm is said, not passed over as done.
  if (!vault || !context_.env.account) co_return std::unexpected(SyncFailure::enrollmentExpired(Bytes(16, 0)));
  const SyncSession s = steps_.accountSession();
  auto confirmTask = confirmEnrollmentWords(s, context_.env.account->id, *vault);
  const KeyStoreName lane = syncJoinLaneName(context_.env.account, "enroll", *vault);
  auto queued = context_.lanes.run<std::optional<SyncEnrollmentView>>(lane, std::move(confirmTask));
  auto view = co_await std::move(queued);
  if (!view) co_return view;
  if (!*view) co_return std::unexpected(SyncFailure::enrollmentExpired(Bytes(16, 0)));
  vault_ = *vault;
  steps_.setFlow(VaultSyncFlow(**view));
  steps_.poke();  // the pass stores the join once it is approved
  co_return view;
}

// Giving up the request: what this Mac shows goes at once, and the service hears of it
// after, in each vault's own lane.
void VaultSyncJoin::giveUp() {
  std::optional<Bytes> vault = std::move(vault_);
  vault_.reset();
  ++generation_;  // a poll's answer that arrives now is of the request given up
  endEnrollingFlow();
  platform::spawn(context_.loop, abandon(std::move(vault)));
}

// The vault given, or with none every vault with a stored request; one that fails leaves
// the others to go.
platform::Task<void> VaultSyncJoin::abandon(std::optional<Bytes> vault) {
  auto keep = steps_.hold();
  if (!context_.env.account) co_return;
  std::vector<Bytes> vaults;
  if (vault) {
    vaults.push_back(std::move(*vault));
  } else {
    auto listing = steps_.pendingJoinVaults("enroll");
    vaults = co_await std::move(listing);
  }
  for (const auto& vaultId : vaults) {
    const SyncSession s = steps_.accountSession();
    auto abandoning = abandonEnrollment(s, context_.env.account->id, vaultId);
    const KeyStoreName lane = syncJoinLaneName(context_.env.account, "enroll", vaultId);
    auto queued = context_.lanes.run<std::monostate>(lane, std::move(abandoning));
    // A vault whose request could not be given up is left as it is; the next one is still
    // given up.
    (void)co_await std::move(queued);
  }
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncJoin::storeApproved(Bytes vaultId,
                                                                                            VaultSyncCycle& out) {
  // This Mac's own codes stay beside the joined vault until they are brought in; an empty
  // own vault is made ready for the join before the service is asked for it.
  auto preparing = steps_.prepareOwnVault("store an approved join", vaultId, true);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(prepared.error());
  const KeyStoreName lane = syncJoinLaneName(context_.env.account, "enroll", vaultId);
  const SyncSession s = steps_.accountSession();
  auto joinTask = joinVault(s, context_.env.account->id, vaultId);
  auto joined = co_await context_.lanes.run<SyncJoinMaterial>(lane, std::move(joinTask));
  if (!joined) co_return std::unexpected(joined.error());
  auto storeTask = steps_.storeJoinMaterial(std::move(*joined), std::move(*prepared));
  auto stored = co_await std::move(storeTask);
  if (!stored) co_return std::unexpected(stored.error());
  auto clearTask = clearJoinedEnrollment(s, context_.env.account->id, vaultId);
  // A record left behind is cleared as a leftover by a later pass.
  (void)co_await context_.lanes.run<std::monostate>(lane, std::move(clearTask));
  vault_.reset();
  ++generation_;  // an older poll's answer is of the request now joined
  steps_.setAccountVault(std::nullopt);  // a device of a vault is offered none
  auto loading = steps_.loadContext();
  const auto context = co_await std::move(loading);
  if (context && context->hasToken) {
    auto syncTask = steps_.syncWithAccount(*context, out, true);
    co_await std::move(syncTask);
  }
  steps_.setFlow(std::nullopt);
  // On also when the account sync stopped early: this Mac is a device of the vault now.
  const VaultSyncPhase& phase = steps_.phase();
  if (phase.is(VaultSyncPhase::Case::notStarted) || phase.is(VaultSyncPhase::Case::off) || phase.is(VaultSyncPhase::Case::on))
    steps_.setPhase(VaultSyncPhase::on());
  steps_.setArrival(VaultSyncArrival::Case::approved);
  co_return std::monostate{};
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncJoin::ask() {
  auto keep = steps_.hold();
  auto body = askStep();
  auto done = co_await std::move(body);
  co_return done;
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncJoin::check() {
  auto keep = steps_.hold();
  if (!vault_) co_return std::optional<SyncEnrollmentView>{};
  const KeyStoreName lane = syncJoinLaneName(context_.env.account, "enroll", *vault_);
  auto body = checkStep();
  auto queued = context_.lanes.run<std::optional<SyncEnrollmentView>>(lane, std::move(body));
  auto done = co_await std::move(queued);
  co_return done;
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncJoin::confirmWords() {
  auto keep = steps_.hold();
  auto body = confirmWordsStep();
  auto done = co_await std::move(body);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncJoin::cancel() {
  giveUp();
  co_return std::monostate{};
}

// The pass's look at this Mac's request to join, asked in the request's lane.
platform::Task<void> VaultSyncJoin::continueInPass(Bytes vaultId, VaultSyncCycle& out) {
  if (!context_.env.account) co_return;
  const std::uint64_t generation = generation_;
  const auto sort = [this, generation, &out](const SyncFailure& f) {
    // The person asked again or gave up meanwhile: this answer is of the old request.
    if (generation != generation_) return;
    if (f.row == 9 || f.row == 10 || f.row == 65 || f.row == 72) {
      // Expired, refused, damaged, or a Mac that cannot take the join: the request ends.
      vault_.reset();
      endEnrollingFlow();
      out.problems.push_back(f);
    } else {
      out.stopped = f;
    }
  };
  const SyncSession s = steps_.accountSession();
  auto checking = checkEnrollment(s, context_.env.account->id, vaultId);
  const KeyStoreName lane = syncJoinLaneName(context_.env.account, "enroll", vaultId);
  auto queued = context_.lanes.run<std::optional<SyncEnrollmentView>>(lane, std::move(checking));
  auto view = co_await std::move(queued);
  if (!view) {
    sort(view.error());
    co_return;
  }
  if (generation != generation_) co_return;
  if (!*view) {
    vault_.reset();  // abandoned, denied or expired: nothing is left
    endEnrollingFlow();
    co_return;
  }
  vault_ = vaultId;
  steps_.setFlow(VaultSyncFlow(**view));  // the words, once the pass revealed them, reach the screens
  if ((*view)->step == SyncEnrollmentView::Step::approved) {
    auto storing = storeApproved(vaultId, out);
    auto stored = co_await std::move(storing);
    if (!stored) sort(stored.error());
    co_return;
  }
  // Waiting for the words or the approval: a request lives 15 minutes, so at the 10-minute
  // interval the approval would be seen only after the request expired and the join failed.
  out.nextInMs = 2'000;
}

}  // namespace halvo
