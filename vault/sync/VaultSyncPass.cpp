// One pass of the sync engine and its steps, in the order they run.
#include "vault/sync/VaultSyncPass.hpp"

#include <algorithm>

#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncApproval.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncRemoval.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/SyncRotation.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"
#include "vault/sync/VaultSyncApprovals.hpp"
#include "vault/sync/VaultSyncJoin.hpp"
#include "vault/sync/VaultSyncRecovery.hpp"
#include "vault/sync/VaultSyncTurnOn.hpp"

namespace halvo {

namespace {

// A lane runs results; the refresh answers a failure or none.
platform::Task<platform::Result<std::monostate, SyncFailure>> approvalsRefreshAsResult(
    platform::Task<std::optional<SyncFailure>> step) {
  auto failed = co_await std::move(step);
  if (failed) co_return std::unexpected(std::move(*failed));
  co_return std::monostate{};
}

// A stored one-shot request whose outcome the service's status already shows.
platform::Task<platform::Result<std::monostate, SyncFailure>> dropAnsweredRequest(std::shared_ptr<CodesKeyStore> keys,
                                                                                KeyStoreName name) {
  (void)co_await keys->deleteItem(name);
  co_return std::monostate{};
}

// A pending join of this account whose step a relaunch stopped after the join was stored:
// this Mac is a device of the vault already, so the record is cleared, not continued.
platform::Task<platform::Result<std::monostate, SyncFailure>> clearLeftoverJoin(SyncSession s, std::string account,
                                                                              Bytes vaultId, bool recovery) {
  if (recovery) {
    auto clearing = clearCommittedRecovery(s, std::move(account), std::move(vaultId));
    co_await std::move(clearing);
    co_return std::monostate{};
  }
  auto clearing = clearJoinedEnrollment(s, std::move(account), std::move(vaultId));
  auto cleared = co_await std::move(clearing);
  co_return cleared;
}

}  // namespace

platform::Task<void> VaultSyncEngine::Pass::run() {
  // A removal that was interrupted is finished before anything else, and ends the pass.
  {
    auto carrying = carryOutRemovals();
    auto carried = co_await std::move(carrying);
    if (carried) {
      if (*carried) out_.stopped = std::move(**carried);
      co_return;
    }
  }
  if (waitsThisPass()) co_return;
  auto locating = locate();
  co_await std::move(locating);
  if (context_ && context_->hasToken) {
    auto syncing = syncAsMember(*context_);
    co_await std::move(syncing);
    co_return;
  }
  auto outside = outsideVault();
  co_await std::move(outside);
}

bool VaultSyncEngine::Pass::waitsThisPass() {
  // Removed with the copy kept until the person takes the changes out: nothing to do.
  if (engine_.phase_.is(VaultSyncPhase::Case::removed) && !engine_.phase_.cleared) return true;
  // Turning on or recovering runs its own sync; the passes wait beside it.
  const auto& flow = engine_.flow_;
  if (flow && (std::holds_alternative<CodesTurnOnProgress>(*flow) || std::holds_alternative<CodesRecoveryProgress>(*flow))) {
    out_.nextInMs = 2'000;
    return true;
  }
  return false;
}

platform::Task<void> VaultSyncEngine::Pass::locate() {
  using S = VaultStoreStatus::Case;
  status_ = engine_.store_->status();
  if (status_.is(S::ready) || status_.is(S::keychainLocked) || status_.is(S::notSignedForKeychain) ||
      status_.is(S::keysMissing)) {
    auto loading = engine_.loadContext();
    context_ = co_await std::move(loading);
  }
}

platform::Task<void> VaultSyncEngine::Pass::syncAsMember(const Context& context) {
  engine_.setAccountVault(std::nullopt);  // the account's vault matters only outside one
  if (engine_.checkPauseRecord(context.binding)) {
    engine_.setPhase(VaultSyncPhase::off());  // the cycle shows why it could not be turned back on, if it could not
    co_return;
  }
  auto clearing = clearLeftoverJoins();
  co_await std::move(clearing);
  auto sync = syncWithAccount(context);
  co_await std::move(sync);
}

platform::Task<void> VaultSyncEngine::Pass::outsideVault() {
  if (engine_.pausedHere_) {
    engine_.pausedHere_ = false;  // only a device of a vault can be paused
    engine_.changes_.emit();
  }
  // The session is read as a request reads it, awaited: the loop never waits on the keychain.
  std::optional<std::string> token;
  if (engine_.env_.session) {
    auto reading = engine_.env_.session();
    token = co_await std::move(reading);
  }
  if (!token) {
    // Signed out: nothing here can reach the account.
    engine_.setPhase(VaultSyncPhase::off());
    engine_.setAccountVault(std::nullopt);
    co_return;
  }
  auto recovering = continueRecovery();
  if (co_await std::move(recovering)) co_return;
  auto enrolling = continueEnrollment();
  if (co_await std::move(enrolling)) co_return;
  if (context_) {
    engine_.setPhase(VaultSyncPhase::off());
    auto continuing = continueVaultCreate(*context_);
    co_await std::move(continuing);
    co_return;
  }
  // A Mac without codes of its own learns whether the account has a vault to join.
  using S = VaultStoreStatus::Case;
  if (status_.is(S::notSetUp) || status_.is(S::keysMissing)) {
    auto refreshing = engine_.refreshAccountVault();
    if (auto failed = co_await std::move(refreshing)) out_.problems.push_back(std::move(*failed));
  }
  engine_.setPhase(VaultSyncPhase::off());
}

// A recovery whose join was stored goes on after a relaunch without the typed key. True
// when there was one.
platform::Task<bool> VaultSyncEngine::Pass::continueRecovery() {
  auto listing = engine_.pendingJoinVaults("recovery");
  const std::vector<Bytes> recoveries = co_await std::move(listing);
  if (recoveries.empty()) co_return false;
  engine_.setPhase(VaultSyncPhase::off());
  auto continuing = engine_.recovery_->continueInPass(recoveries.front(), out_);
  co_await std::move(continuing);
  co_return true;
}

// A new Mac's request: once a trusted Mac approved it, the join is stored here. After a
// relaunch the stored request names its vault. True when there was one.
platform::Task<bool> VaultSyncEngine::Pass::continueEnrollment() {
  auto listing = engine_.pendingJoinVaults("enroll");
  const std::vector<Bytes> enrollments = co_await std::move(listing);
  std::optional<Bytes> enrolling = engine_.join_->enrollingVault();
  if (!enrolling && !enrollments.empty()) enrolling = enrollments.front();
  if (!enrolling) co_return false;
  // The join screens name the account's vault: it is known before the request is asked after.
  if (!engine_.accountVault_) {
    auto refreshing = engine_.refreshAccountVault();
    if (auto failed = co_await std::move(refreshing)) out_.problems.push_back(std::move(*failed));
  }
  engine_.setPhase(VaultSyncPhase::off());
  auto continuing = engine_.join_->continueInPass(*enrolling, out_);
  co_await std::move(continuing);
  co_return true;
}

// The removal records beside the logs, carried out in listing order: none when no record
// reads (the pass goes on), else the stop for the pass, which ends there. An unreadable one
// is left in place and said once.
platform::Task<std::optional<std::optional<SyncFailure>>> VaultSyncEngine::Pass::carryOutRemovals() {
  if (!engine_.env_.logDisk) co_return std::nullopt;
  auto records = SyncRemovalRecord::readAll(*engine_.env_.logDisk, engine_.env_.logRoot);
  bool anyReadable = false;
  for (const auto& [name, record] : records) {
    if (record) {
      anyReadable = true;
    } else if (memory_.unreadableRemovals.insert(name).second) {
      engine_.write("Halvo Codes: a removal record is unreadable (" + std::to_string(memory_.unreadableRemovals.size()) +
                    " so far); left in place, nothing deleted from it");
    }
  }
  if (!anyReadable) co_return std::nullopt;
  std::optional<SyncFailure> stop, shown;
  bool kept = false;
  for (const auto& [name, record] : records) {
    if (!record) continue;
    if (record->localVaultId) {
      // Leaving while keeping the codes: done, going on, or waiting for the codes to open.
      auto leaving = engine_.leaveWhenCodesOpen(*record);
      auto failed = co_await std::move(leaving);
      if (failed && !stop) stop = std::move(failed);
      continue;
    }
    SyncFailure own;
    own.row = static_cast<int>(record->row);
    own.sentence = record->sentence;
    own.action = record->action ? syncActionFromTitle(*record->action) : std::nullopt;
    own.what = record->what;
    own.why = record->why;
    own.tail = record->tail;
    auto clearing = engine_.clearStoredJoin(*record);
    SyncRemovalOutcome cleared = co_await std::move(clearing);
    if (!cleared.failures.empty() && !kept) {
      shown = std::move(own);
      if (!stop) stop = cleared.stop;
      kept = true;
    } else if (!shown) {
      shown = std::move(own);
    }
  }
  if (shown) {
    engine_.setPhase(VaultSyncPhase::removed(std::move(*shown), !kept));
  } else {
    engine_.setPhase(VaultSyncPhase::off());
  }
  co_return std::optional<std::optional<SyncFailure>>(std::move(stop));
}

// A device of a vault already: recovery and enrollment records left by a relaunch between
// storing the join and clearing its record are leftovers, found by their names. Continued,
// a stored recovery would be refused by the vault it joined, and every pass would stop there.
platform::Task<void> VaultSyncEngine::Pass::clearLeftoverJoins() {
  if (!engine_.env_.account) co_return;
  auto listing = engine_.listKeys(KeyStoreName::Kind::pendingJoin);
  const auto listed = co_await std::move(listing);
  if (listed.kind != KeyStoreResult<KeyStoreItems>::Case::found) co_return;
  for (const auto& [text, bytes] : listed.value) {
    const auto name = KeyStoreName::parse(text, KeyStoreName::Kind::pendingJoin);
    if (!name || name->account != engine_.env_.account->id || name->deviceId != Bytes(16, 0) ||
        (name->slot != "enroll" && name->slot != "recovery") || memory_.leftoverJoinsReported.contains(text))
      continue;
    const bool recovery = name->slot == "recovery";
    auto clearing = clearLeftoverJoin(engine_.accountSession(), engine_.env_.account->id, name->vaultId, recovery);
    auto queued = engine_.lanes_.run<std::monostate>(*name, std::move(clearing));
    auto cleared = co_await std::move(queued);
    if (!cleared) {
      memory_.leftoverJoinsReported.insert(text);
      continue;
    }
    auto readingLeft = engine_.readKey(*name);
    const auto left = co_await std::move(readingLeft);
    if (left.kind == KeyStoreResult<Bytes>::Case::notFound)
      engine_.write(std::string("Halvo Codes: leftover pending ") + (recovery ? "recovery" : "enrollment") + " cleared (vault " +
                    shortHashHex(name->vaultId) + ")");
    else
      memory_.leftoverJoinsReported.insert(text);  // still there, or unreadable: not again this run
  }
}

platform::Task<void> VaultSyncEngine::Pass::continueVaultCreate(Context context) {
  const VaultBinding& bound = context.binding;
  // A turn on stored its request and was stopped: it goes on without the key shown.
  auto readingCreation = engine_.holdsKey(engine_.creationName(bound));
  const bool creationStored = co_await std::move(readingCreation);
  if (creationStored) {
    auto resume = engine_.turnOn_->resumeInPass(bound);
    auto resumed = co_await std::move(resume);
    if (!resumed) {
      // A creation that cannot go on with the key shown dropped it, and says so; anything
      // else stops the pass.
      const int row = resumed.error().row;
      if (row == 69 || row == 30) {
        out_.problems.push_back(resumed.error());
      } else {
        out_.stopped = resumed.error();
      }
    }
    co_return;
  }
  // A start again that set a damaged creation step aside and was stopped before this Mac
  // took its vault up again: the kept copy says so. Left alone, the vault this Mac made
  // would read as another Mac's when sync is turned on again.
  auto readingDamaged = engine_.holdsKey(damagedCopyName(engine_.creationName(bound)));
  const bool damagedKept = co_await std::move(readingDamaged);
  if (!damagedKept) co_return;  // not a device of the account's vault: nothing to sync until sync is turned on
  auto resume = engine_.resumeAsCreator();
  auto resumed = co_await std::move(resume);
  if (!resumed) {
    out_.stopped = resumed.error();
    co_return;
  }
  auto readingAgain = engine_.holdsKey(syncDeviceTokenName(bound.account, bound.vaultId, bound.deviceId));
  const bool onAgain = co_await std::move(readingAgain);
  if (onAgain) {
    auto sync = syncWithAccount(context);
    co_await std::move(sync);
  }
}

// This Mac removed, as the signed log or the service's verified claim says: the copy kept
// while changes wait to go up, else the removal recorded and carried out.
platform::Task<void> VaultSyncEngine::Pass::recordRemoval(SyncFailure removed, VaultBinding binding) {
  out_.stopped = removed;
  const SyncRemovalRecord record = SyncRemovalRecord::make(binding, removed, std::nullopt, std::nullopt);
  // Counted before the phase moves: a screen that reads the phase must not see the copy as
  // one that is going away while changes still wait in it.
  if (engine_.store_->unsentChangeCount() > 0 || (engine_.store_->cache() && engine_.store_->cache()->pendingPush)) {
    // Changes that never went up: the copy stays until the person takes them out. The count
    // is every operation that waits in the outbox.
    engine_.pendingRemoval_ = record;
    engine_.setPhase(VaultSyncPhase::removed(removed, false));
    const std::size_t waiting = engine_.store_->cache() ? engine_.store_->cache()->outbox.size() : 0;
    engine_.write("Halvo Codes: copy kept until the person exports " + std::to_string(waiting) + " unsynced change(s) (row " +
                  std::to_string(removed.row) + ")");
    co_return;
  }
  // The cleanup writes the record before it deletes anything; one it could not write stays
  // pending here, and the notice is still what the person sees.
  auto clearTask = engine_.clearStoredJoin(record);
  SyncRemovalOutcome cleared = co_await std::move(clearTask);
  // A clearing that left something behind shows as a copy not cleared, and the record makes
  // the next pass try again.
  engine_.setPhase(VaultSyncPhase::removed(removed, cleared.failures.empty() && !cleared.stop));
  co_return;
}

// A push the service refused: a key change the log must bring first shows nothing, a
// removal is believed only when signed, anything else is the refusal itself.
platform::Task<std::optional<SyncFailure>> VaultSyncEngine::Pass::handleRefusedWrite(SyncFailure refusal,
                                                                                     VaultBinding binding) {
  if (refusal.serverCode == SyncServerErrorCode::rotation_required) {
    engine_.write("Halvo Codes: writes wait for a key change (rotation_required); the log goes first");
    co_return std::nullopt;
  }
  if (refusal.serverCode != SyncServerErrorCode::device_removed) co_return refusal;
  const SyncSession s = engine_.session(binding);
  {
    auto catchUp = engine_.launchLog(binding, s, false);
    auto launched = co_await std::move(catchUp);
    if (launched && isSelfRemoval(*launched, binding)) {
      auto keeping = engine_.keepCodesStep(binding);
      auto kept = co_await std::move(keeping);
      co_return kept;
    }
  }
  auto explain = explainRemoval(s, binding.vaultId, binding.deviceId);
  SyncFailure removed = co_await std::move(explain);
  if (removed.row == 7) {
    // Claimed by the service, signed by none of the account's Macs: held, nothing cleared.
    engine_.setPhase(VaultSyncPhase::paused(removed));
    co_return removed;
  }
  auto recording = recordRemoval(removed, binding);
  co_await std::move(recording);
  co_return out_.stopped ? out_.stopped : std::optional<SyncFailure>(removed);
}


platform::Task<VaultSyncEngine::Pass::LogVerdict> VaultSyncEngine::Pass::settleLog(Context context, SyncSession s,
                                                                                   SyncLogState state) {
  const VaultBinding& binding = context.binding;
  if (!state.headSeq) {
    // Not one entry of the log read yet (the read broke off first): nothing to judge this
    // Mac's place by, so no removal is concluded from it.
    co_return LogVerdict::stop(SyncFailure::logIncomplete("catch up"));
  }
  engine_.verified_ = state;
  // A reset of the vault, or a removal of this Mac by another device, as the verified log
  // signs it: this Mac's copy goes, whatever else the log says about it.
  if (auto notice = removalNotice(state, binding.deviceId, engine_.env_.words)) {
    auto recording = recordRemoval(*notice, binding);
    co_await std::move(recording);
    co_return LogVerdict::stop(std::move(*notice));
  }
  if (isSelfRemoval(state, binding)) {
    // This Mac left by its own entry: its codes stay here in a vault of its own.
    auto keeping = engine_.keepCodesStep(binding);
    co_return LogVerdict::left(co_await std::move(keeping));
  }
  // This Mac first, then the others in id order: the screens count and name them so. Set
  // before the append flight, so a flight that fails still leaves the list the log shows.
  std::vector<Bytes> trusted{binding.deviceId};
  for (const auto& id : state.sortedTrustedIds())
    if (id != binding.deviceId) trusted.push_back(id);
  engine_.trustedDevices_ = std::move(trusted);
  auto finishing = finishStoredAppend(context, s, state);
  if (auto finished = co_await std::move(finishing)) co_return std::move(*finished);
  if (auto refused = trustSigners(state)) co_return LogVerdict::stop(std::move(refused));
  auto taking = takeLogEpoch(context, state);
  if (auto failed = co_await std::move(taking)) co_return LogVerdict::stop(std::move(failed));
  // A rotation the log awaits (a Mac removed itself, or the Mac that removed another did
  // not finish): this Mac, trusted, appends it, then the pass goes on over the new log.
  if (state.awaitingRotation && state.trusted.contains(binding.deviceId)) {
    auto rotating = engine_.appendToVaultLog(binding, context.keys, state, std::nullopt, 1);
    if (auto failed = co_await std::move(rotating)) co_return LogVerdict::stop(std::move(failed));
  }
  co_return LogVerdict::carryOn();
}

// An append this Mac stored and did not see through (a relaunch came between): finished
// now as the one flight of its name, or its record would answer this Mac's next append in
// that one's place. None when there was nothing to finish and the log step goes on.
platform::Task<std::optional<VaultSyncEngine::Pass::LogVerdict>> VaultSyncEngine::Pass::finishStoredAppend(
    const Context& context, const SyncSession& s, const SyncLogState& state) {
  const VaultBinding& binding = context.binding;
  const KeyStoreName appendName = syncLogAppendName(binding.account, binding.vaultId, binding.deviceId);
  auto finishing = resumeLogAppend(s, state, appendName, binding.vaultId);
  auto finished = co_await runAsFlight<std::optional<SyncAppendOutcome>>(s.gate, appendName, "finish a stored append",
                                                                         std::move(finishing));
  if (!finished) co_return LogVerdict::stop(finished.error());
  if (!*finished || (*finished)->kind != SyncAppendOutcome::Case::committed) co_return std::nullopt;
  // Sent just now, or found in: its key goes in when newer, and the step runs again over
  // the log with it.
  if (const auto& newKey = (*finished)->newKey) {
    const auto& held = engine_.store_->key();
    const bool newer = held ? newKey->epoch() > held->epoch() : newKey->epoch() != 0;
    if (newer) {
      auto adoptTask = adoptSyncEpoch(engine_.store_, *newKey);
      if (auto adopted = co_await std::move(adoptTask); !adopted)
        co_return LogVerdict::stop(engine_.syncHeld(adopted.error(), "adopt epoch " + std::to_string(newKey->epoch())));
    }
    auto launching = engine_.launchLog(binding, s, true);
    if (auto launched = co_await std::move(launching); !launched) co_return LogVerdict::stop(launched.error());
  }
  auto again = settleAgain(context, s);
  co_return co_await std::move(again);
}

// Items are checked against every Mac the log ever trusted: a delete a Mac signed before it
// was removed still holds.
std::optional<SyncFailure> VaultSyncEngine::Pass::trustSigners(const SyncLogState& state) {
  platform::BytesMap<Bytes> signers;
  for (const auto& [id, record] : state.everTrusted) signers.emplace(id, record.DS);
  if (auto busy = engine_.store_->refuseIfBusy("trust device keys", true); !busy)
    return engine_.syncHeld(busy.error(), "trust device keys");
  if (auto trustedKeys = engine_.store_->trustDeviceKeys(std::move(signers)); !trustedKeys)
    return SyncFailure::storeFailure(trustedKeys.error(), "trust device keys");
  return std::nullopt;
}

// A key another Mac rotated to: this Mac's envelopes open it before anything is sent.
platform::Task<std::optional<SyncFailure>> VaultSyncEngine::Pass::takeLogEpoch(const Context& context,
                                                                               const SyncLogState& state) {
  const auto& store = *engine_.store_;
  const bool logNewer = store.key() ? store.key()->epoch() < state.epoch : state.epoch != 0;
  auto adopting = engine_.adoptLoggedEpochs(context.binding, context.keys, state);
  if (auto failed = co_await std::move(adopting)) co_return failed;
  // Without the log's key nothing this Mac seals would be taken, and rows of that epoch
  // would never open here: the pass stops and says which envelope is missing. A store
  // already at or ahead of the log has nothing to adopt and goes on.
  if (logNewer && (!store.key() || store.key()->epoch() != state.epoch)) {
    SyncFailure missing =
        SyncFailure::logMismatch(state.headSeq, state.headSeq, "no envelope for epoch " + std::to_string(state.epoch));
    engine_.write(missing.logLine());
    co_return missing;
  }
  co_return std::nullopt;
}

// The log launched again after this Mac appended to it, and the step run over it.
platform::Task<VaultSyncEngine::Pass::LogVerdict> VaultSyncEngine::Pass::settleAgain(Context context, SyncSession s) {
  const VaultBinding& binding = context.binding;
  // Each run clears the append it finished, so the next finds nothing stored and goes on.
  auto launching = engine_.launchLog(binding, s, true);
  auto launched = co_await std::move(launching);
  if (!launched) co_return LogVerdict::stop(launched.error());
  auto settling = settleLog(context, s, *launched);
  co_return co_await std::move(settling);
}

platform::Task<void> VaultSyncEngine::Pass::syncWithAccount(const Context& context, bool rotateInPass) {
  const VaultBinding& binding = context.binding;
  SyncSession s = engine_.session(binding);
  if (engine_.flow_ && std::holds_alternative<CodesResumeProgress>(*engine_.flow_)) engine_.resumingPass_ = true;
  // The pass needs the service's newest log: a healthy one is caught up.
  auto catchUp = engine_.launchLog(binding, s, true);
  auto launched = co_await std::move(catchUp);
  if (!launched) {
    // Shown through the phase alone; the next pass tries again at the normal interval.
    engine_.setPhase(VaultSyncPhase::paused(launched.error()));
    co_return;
  }
  auto settling = settleLog(context, s, *launched);
  const LogVerdict verdict = co_await std::move(settling);
  if (verdict.kind != LogVerdict::Case::carryOn) {
    out_.stopped = verdict.failure;
    co_return;
  }
  const SyncLogState state = *engine_.verified_;  // as the log step settled it
  auto pushing = pushAndPull(binding, s);
  const std::optional<bool> pulledToEnd = co_await std::move(pushing);
  if (!pulledToEnd) co_return;
  auto folding = foldStep(binding, *pulledToEnd);
  co_await std::move(folding);
  // Rows still sealed under an older key move to the current one, a few pages a pass.
  const auto& store = *engine_.store_;
  if (rotateInPass && (store.keysByEpoch().size() > 1 || (store.cache() && store.cache()->rotation))) {
    auto rotating = rotateStep(s);
    if (!co_await std::move(rotating)) co_return;
  }
  auto reading = readPendingReset(binding, s);
  co_await std::move(reading);
  // Only a Mac the log trusts sees the new Macs' requests.
  if (state.trusted.contains(binding.deviceId)) {
    auto listing = listApprovals(binding, s, state);
    co_await std::move(listing);
  }
  engine_.lastSyncedAt_ = engine_.env_.now ? engine_.env_.now() : 0;
  engine_.setPhase(engine_.pausedHere_ ? VaultSyncPhase::off() : VaultSyncPhase::on());
  engine_.changes_.emit();
}

// The push, then the pull: whether the pull reached the end, or none when a refused write
// ended the pass.
platform::Task<std::optional<bool>> VaultSyncEngine::Pass::pushAndPull(const VaultBinding& binding,
                                                                       const SyncSession& s) {
  auto items = std::make_shared<SyncItems>(s, engine_.store_);
  engine_.askLoginSwitch(*items, s);
  // A resuming pass counts what goes up and comes down for the flow the screens show.
  auto resume = std::make_shared<std::optional<CodesResumeProgress>>();
  if (engine_.flow_ && std::holds_alternative<CodesResumeProgress>(*engine_.flow_))
    *resume = std::get<CodesResumeProgress>(*engine_.flow_);
  auto sentSoFar = std::make_shared<std::int64_t>(0);
  std::weak_ptr<VaultSyncEngine> weak = engine_.weak_from_this();
  SyncItems::Progress noting = [weak, resume, sentSoFar](const SyncItemsProgress& event) {
    if (auto self = weak.lock()) self->noteResumeProgress(event, *resume, *sentSoFar);
  };
  auto run = items->push(std::move(noting));
  SyncItemsResult result = co_await std::move(run);
  out_.problems.insert(out_.problems.end(), result.problems.begin(), result.problems.end());
  // A row that did not open is not served again once the cursor passed it: its failure
  // stays until the store holds a copy of that item at that revision or later.
  for (const auto& row : result.unopened) memory_.unopened[row.itemId] = row;
  std::erase_if(memory_.unopened, [this](const auto& entry) {
    const auto held = engine_.store_->item(entry.first);
    return held && held->revision >= entry.second.revision;
  });
  for (const auto& [id, row] : memory_.unopened)
    if (std::find(out_.problems.begin(), out_.problems.end(), row.failure) == out_.problems.end())
      out_.problems.push_back(row.failure);
  if (result.stopped) {
    // Also a refusal with nothing to show ends the pass: what it waits for (a key change
    // the log brings) comes with the next.
    auto handling = handleRefusedWrite(*result.stopped, binding);
    out_.stopped = co_await std::move(handling);
    co_return std::nullopt;
  }
  co_return result.pulledToEnd;
}

// Once the account's codes are all here, this Mac's own codes are folded in.
platform::Task<void> VaultSyncEngine::Pass::foldStep(const VaultBinding& binding, bool pulledToEnd) {
  const VaultSyncEnvironment& env = engine_.env_;
  if (pulledToEnd) {
    auto folding = foldOwnVault(binding);
    FoldOutcome folded = co_await std::move(folding);
    if (folded.problem) out_.problems.push_back(std::move(*folded.problem));
    if (folded.broughtIn) out_.nextInMs = 2'000;
  } else if (env.logDisk && !SyncFoldRecord::readAll(*env.logDisk, env.logRoot).empty()) {
    // A pull that stopped short (a page cap, a long vault): the own codes wait for the
    // pass whose pull reaches the end, which comes soon rather than in ten minutes.
    out_.nextInMs = 2'000;
    engine_.write("Halvo Codes: this Mac's own codes wait for the rest of the account's codes to download");
  }
}

// A few pages of the rows still sealed under an older key; false when the rotation stopped the pass.
platform::Task<bool> VaultSyncEngine::Pass::rotateStep(const SyncSession& s) {
  SyncRotationRun rotation(s, engine_.store_);
  rotation.maxPages = kSyncRotationPagesPerPass;
  auto rotating = rotation.run();
  SyncRotationResult rotated = co_await std::move(rotating);
  out_.problems.insert(out_.problems.end(), rotated.problems.begin(), rotated.problems.end());
  out_.rotation = rotated;
  if (rotated.stopped) {
    out_.stopped = std::move(rotated.stopped);
    co_return false;
  }
  co_return true;
}

// A reset the account scheduled; a failed read changes nothing. The account's vault stays
// none: the screens offer it only to a Mac outside a vault.
platform::Task<void> VaultSyncEngine::Pass::readPendingReset(const VaultBinding& binding, const SyncSession& s) {
  auto statusTask = vaultStatus(s);
  auto status = co_await std::move(statusTask);
  if (!status) co_return;
  std::optional<SyncPendingReset> reset;
  if (status->kind == SyncVaultStatus::Case::active && status->active) reset = status->active->pendingReset;
  if (reset) {
    engine_.setPendingReset(std::move(reset));
  } else if (engine_.pendingReset_) {
    engine_.pendingReset_.reset();
    engine_.changes_.emit();
  }
  // A reset request a relaunch stopped after its answer keeps its record, and would answer
  // the next request of its kind with that old answer (a later reset then stays pending
  // while this Mac says it was cancelled). The status shows when one is done with: a
  // cancel once no reset is pending, an e-mail once one is.
  if (status->kind != SyncVaultStatus::Case::active) co_return;
  const KeyStoreName done = engine_.pendingReset_
                                ? syncResetEmailName(binding.account, binding.vaultId, binding.deviceId)
                                : syncResetCancelName(binding.account, binding.vaultId, binding.deviceId);
  auto readingDone = engine_.holdsKey(done);
  const bool answered = co_await std::move(readingDone);
  if (!answered) co_return;
  auto dropping = dropAnsweredRequest(engine_.env_.keyStore, done);
  auto queued = engine_.lanes_.run<std::monostate>(done, std::move(dropping));
  (void)co_await std::move(queued);
}

// The new Macs' requests, for the screens, in the approvals' lane so no button meets the
// pass there; a failure here is only listed.
platform::Task<void> VaultSyncEngine::Pass::listApprovals(const VaultBinding& binding, const SyncSession& s,
                                                          const SyncLogState& state) {
  auto refreshing = engine_.approvals_->refresh(binding, s, state);
  auto refreshed =
      engine_.lanes_.run<std::monostate>(approvalsLaneOf(binding), approvalsRefreshAsResult(std::move(refreshing)));
  if (auto done = co_await std::move(refreshed); !done) out_.problems.push_back(done.error());
  const auto& views = engine_.approvals_->views();
  if (std::any_of(views.begin(), views.end(),
                  [](const SyncApprovalView& v) { return v.step == SyncApprovalView::Step::reviewing; }))
    out_.nextInMs = 2'000;
}

// ---- this Mac's own vault folded into the joined one ----

// The fold records beside the log, each the journal of one own vault: its codes brought
// into the joined vault, the record marked merged, the own vault removed, the record last.
// This Mac's own vault, folded in: what it left beside its keys and cache first, then the
// vault itself as the fold record names it.
platform::Task<std::optional<SyncFailure>> VaultSyncEngine::Pass::removeOwnVault(SyncFoldRecord record) {
  SyncRemovalCleanup cleanup = engine_.removalCleanup();
  auto running = cleanup.run(record.account, record.localVaultId);
  SyncRemovalOutcome cleared = co_await std::move(running);
  if (cleared.stop) {
    std::string failures;
    for (const auto& f : cleared.failures) failures += (failures.empty() ? "" : "; ") + f;
    engine_.write("Halvo Codes: this Mac's own vault " + shortHashHex(record.localVaultId) + " not removed yet (" + failures +
                  "); tried again");
    co_return cleared.stop;
  }
  VaultBinding own;
  own.account = record.account;
  own.vaultId = record.localVaultId;
  own.deviceId = record.localDeviceId;
  own.epoch = record.localEpoch;
  auto* raw = engine_.store_.get();
  auto removing = [raw, own](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
    raw->removeVault(own, [done](VaultStore::Result<> r) { done(std::move(r)); });
  };
  auto removed = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(removing));
  if (!removed) co_return SyncFailure::ownVaultNotRemoved(removed.error());
  co_return std::nullopt;
}
platform::Task<VaultSyncEngine::Pass::FoldOutcome> VaultSyncEngine::Pass::foldOwnVault(VaultBinding binding) {
  FoldOutcome outcome;
  const VaultSyncEnvironment& env = engine_.env_;
  if (!env.logDisk) co_return outcome;
  for (auto& [fileName, read] : SyncFoldRecord::readAll(*env.logDisk, env.logRoot)) {
    const std::filesystem::path file = env.logRoot / fileName;
    if (!read) {
      if (engine_.saidOnce_.insert("fold " + fileName).second)
        engine_.write("Halvo Codes: a fold record is unreadable; left in place, nothing merged or deleted from it");
      continue;
    }
    SyncFoldRecord record = *read;
    if (record.account != binding.account) continue;
    const std::string own = shortHashHex(record.localVaultId);
    const std::string joined = shortHashHex(binding.vaultId);
    if (record.localVaultId == binding.vaultId) {
      (void)removeRecordFile(*env.logDisk, file);
      engine_.write("Halvo Codes: a fold record of vault " + own +
                    " was left from a join that never happened; removed, nothing else changed");
      continue;
    }
    const auto& bound = engine_.store_->binding();
    if (record.accountVaultId != binding.vaultId || !bound || bound->vaultId != binding.vaultId) continue;
    if (!record.isMerged()) {
      auto bringing = bringCodesIn(record, file, binding, outcome);
      const BringIn brought = co_await std::move(bringing);
      if (brought == BringIn::next) continue;
      if (brought == BringIn::stop) co_return outcome;
    }
    // Merged: the own vault goes, then its record.
    auto removing = removeOwnVault(record);
    if (auto failed = co_await std::move(removing)) {
      outcome.keep(std::move(*failed));
      co_return outcome;
    }
    const SyncRecordRemoval removal = removeRecordFile(*env.logDisk, file);
    if (removal.kind == SyncRecordRemoval::Case::stayed) {
      engine_.write("Halvo Codes: this Mac's own vault " + own + " is removed, its fold record stayed; removed on the next pass");
    } else if (removal.kind == SyncRecordRemoval::Case::folderSyncFailed) {
      engine_.write("Halvo Codes: fold record of vault " + own + " removed, the folder sync failed (" +
                    removal.error->description() + "); the next pass finds nothing left to do");
    }
    engine_.write("Halvo Codes: this Mac's own vault " + own + " removed; its codes are in vault " + joined);
  }
  co_return outcome;
}

// The own vault read, its codes brought into the joined vault and saved, the record marked
// merged: merged, on to the next record, or the fold stops here (its failure in the outcome).
platform::Task<VaultSyncEngine::Pass::BringIn> VaultSyncEngine::Pass::bringCodesIn(SyncFoldRecord& record,
                                                                                  const std::filesystem::path& file,
                                                                                  const VaultBinding& binding,
                                                                                  FoldOutcome& outcome) {
  const VaultSyncEnvironment& env = engine_.env_;
  const std::string own = shortHashHex(record.localVaultId);
  const std::string joined = shortHashHex(binding.vaultId);
  auto* raw = engine_.store_.get();
  const Bytes localId = record.localVaultId;
  auto reading = [raw, localId](platform::Completion<VaultOwnRead> done, std::stop_token) {
    raw->readOwnVault(localId, [done](VaultOwnRead r) { done(std::move(r)); });
  };
  VaultOwnRead ownRead = co_await platform::awaitCompletion<VaultOwnRead>(std::move(reading));
  using R = VaultOwnRead::Case;
  if (ownRead.kind == R::gone) {
    (void)removeRecordFile(*env.logDisk, file);
    engine_.write("Halvo Codes: this Mac's own vault " + own + " is gone (no keys, no file); nothing to bring into vault " +
                  joined);
    co_return BringIn::next;
  }
  if (ownRead.kind == R::unreadable) {
    SyncFailure f = SyncFailure::mergeStopped(record.localVaultId, ownRead.status.description());
    if (engine_.saidOnce_.insert("fold unreadable " + own).second) engine_.write(f.logLine());
    outcome.problem = std::move(f);  // a step that stops answers its own failure
    co_return BringIn::stop;
  }
  if (ownRead.kind == R::wait || !ownRead.vault) {
    using S = VaultStoreStatus::Case;
    const std::string step = "read this Mac's own vault";
    SyncFailure f = ownRead.status.is(S::keychainFailed)         ? SyncFailure::keychainRefused(step, ownRead.status.status)
                    : ownRead.status.is(S::keychainLocked)       ? SyncFailure::keychainLocked(step)
                    : ownRead.status.is(S::notSignedForKeychain) ? SyncFailure::keychainNotEntitled(step)
                                                                 : SyncFailure::flightBusy("vault");
    if (engine_.saidOnce_.insert("fold wait " + own + " " + ownRead.status.description()).second)
      engine_.write(f.logLine());
    outcome.problem = std::move(f);
    co_return BringIn::stop;
  }
  auto plan = engine_.store_->bringCodesIn(*ownRead.vault);
  if (!plan) {
    outcome.problem = engine_.syncHeld(plan.error(), "bring this Mac's codes in");
    co_return BringIn::stop;
  }
  if (!plan->isEmpty()) outcome.broughtIn = true;
  auto saving = [raw](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
    raw->requireSaved("bring this Mac's codes in", [done](VaultStore::Result<> r) { done(std::move(r)); });
  };
  auto saved = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(saving));
  if (!saved) {
    SyncFailure f = SyncFailure::localSaveFailed("codes not brought in yet", "cache write: " + saved.error().description(), "");
    engine_.write(f.logLine());
    outcome.problem = std::move(f);
    co_return BringIn::stop;
  }
  if (const auto setAside = plan->newSetAsideCount(); setAside > 0) {
    SyncFailure f = SyncFailure::mergeSetAside(setAside);
    engine_.write(f.logLine());
    outcome.keep(std::move(f));
  }
  if (plan->unplaced > 0) {
    if (engine_.saidOnce_.insert("fold unplaced " + own).second)
      engine_.write("Halvo Codes: " + std::to_string(plan->unplaced) + " set-aside code(s) of this Mac's own vault " + own +
                    " found no free id in vault " + joined + "; that vault stays, nothing deleted");
    co_return BringIn::next;
  }
  record.mergedInto = binding.vaultId;
  if (auto written = record.write(*env.logDisk, env.logRoot); !written) {
    SyncFailure f = SyncFailure::localSaveFailed("codes brought in, this Mac's own vault kept",
                                                 "fold record: " + written.error().description(), "");
    engine_.write(f.logLine());
    outcome.keep(std::move(f));
    co_return BringIn::next;
  }
  co_return BringIn::merged;
}

}  // namespace halvo
