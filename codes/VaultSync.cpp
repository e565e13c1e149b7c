/*
 * Translates between the sync screens and a VaultSyncEngine. The read methods work out their
 * values from the engine at each call, while the step methods are coroutines that await the engine
 * and turn its failures into CodesSyncFailure. Some steps come in pairs and must run in order:
 * turnOn() before finishTurnOn(), recover() before finishRecovery(), makeNewRecoveryKey() before
 * useNewRecoveryKey(); the second of each pair refuses when no key is held from the first. Changes
 * made here are announced through notify(), and changes() joins that signal with the engine's and
 * the store's so that a screen knows when to read again.
 */
#include "codes/VaultSync.hpp"

#include "codes/CodesSyncDiagnostics.hpp"
#include "codes/CodesSyncText.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncStepFiles.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

// The slot is built empty on the first call and handed out by reference, so start-up installs or
// removes the adapter by assigning to the result. Readers must expect null.
std::shared_ptr<VaultCodesSync>& currentCodesSync() {
  static std::shared_ptr<VaultCodesSync> slot;
  return slot;
}

namespace {

// Engine times are whole milliseconds and screen dates are seconds with a fraction, so 1500
// becomes 1.5. Dividing by 1000.0 rather than 1000 keeps that fraction.
CodesSyncDate dateOf(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

// Maps the joining side's view of its own request. The engine's approved step is shown as joining,
// since approval by the other Mac is not yet the end of the flow for this one.
CodesEnrollment enrollmentOf(const SyncEnrollmentView& view) {
  CodesEnrollment e;
  e.requestID = hexString(view.requestId);
  using V = SyncEnrollmentView::Step;
  using S = CodesEnrollment::Step;
  switch (view.step) {
    case V::requested: e.step = S::requested; break;
    case V::revealed: e.step = S::revealed; break;
    case V::confirmed: e.step = S::confirmed; break;
    case V::approved: e.step = S::joining; break;
  }
  // The words are handed on just for the two steps in which they are compared. For requested and
  // joining the field keeps its default, so a screen must look at the step before it reads the
  // words.
  if (e.step == S::revealed || e.step == S::confirmed) e.words = view.words;
  e.expiresAt = dateOf(view.expiresAt);
  return e;
}

using NoResult = VaultCodesSync::Result<>;

// For engine calls whose success carries no value. The failure is converted but not passed to
// refuse(), which is kept for refusals decided in this adapter.
NoResult fromEngine(const platform::Result<std::monostate, SyncFailure>& r) {
  if (!r) return std::unexpected(CodesSyncFailure::fromEngine(r.error()));
  return std::monostate{};
}

// A store refusal of a step on set-aside codes.
CodesSyncFailure fromStore(const VaultStoreError& error, const std::string& action) {
  using C = VaultStoreError::Case;
  // A failed cache write is a local saving problem, so it gets its own kind of failure instead of
  // an engine row. The action leads the text: "add back" gives "add back refused".
  if (error.kind == C::cacheWrite)
    return {CodesSyncFailure::SavingFailed{action + " refused", "cache write: " + error.text, ""}};
  // The store refuses this locally, yet the failure is built as an engine failure with row 25, so
  // the screens can treat it like the other failures that carry a row. Here the action is not
  // used: the text says push refused whichever step ran into the limit.
  if (error.kind == C::limitReached) {
    SyncFailure f;
    f.row = 25;
    f.sentence = "You've reached 5,000 codes, the most one account holds.";
    f.what = "push refused";
    f.why = "403 limit_items";
    return CodesSyncFailure::engine(std::move(f));
  }
  return CodesSyncFailure::unexpected(action + " refused", error.description());
}

// Builds the failure without logging it. Callers may still wrap it in refuse(), which writes
// nothing while core_ is null.
CodesSyncFailure noEngine(const std::string& what) {
  return CodesSyncFailure::unexpected(what + " refused", "sync is not running on this Mac");
}

}  // namespace

// The order of the checks is the precedence: no engine, then a running flow, then an account vault
// this Mac has not joined, then the engine's phase. Moving one changes what is shown when several
// hold at once.
CodesSyncState VaultCodesSync::state() const {
  if (!core_) return {CodesSyncState::Off{}};
  const VaultSyncEngine& e = *core_;
  // A flow the person follows wins over everything else.
  if (const auto& flow = e.flow()) {
    // Each get_if tests one alternative of the flow and returns a copy of it. An alternative not
    // listed here would fall through to the phase checks, so a new kind of flow needs its own
    // line.
    if (const auto* on = std::get_if<CodesTurnOnProgress>(&*flow)) return {*on};
    if (const auto* resuming = std::get_if<CodesResumeProgress>(&*flow)) return {*resuming};
    if (const auto* recovering = std::get_if<CodesRecoveryProgress>(&*flow)) return {*recovering};
    if (const auto* enrolling = std::get_if<SyncEnrollmentView>(&*flow)) return {enrollmentOf(*enrolling)};
  }
  using C = VaultStoreStatus::Case;
  const auto& status = e.store()->status();
  // Outside means that this Mac cannot open a vault yet, either because none was set up or because
  // its keys are missing. Together with a known account vault and an idle engine, it turns a plain
  // "off" into the offer to join. In the paused, on and removed phases the offer is not made.
  const bool outside = status.is(C::notSetUp) || status.is(C::keysMissing);
  using P = VaultSyncPhase::Case;
  const bool idle = e.phase().is(P::notStarted) || e.phase().is(P::off);
  if (outside && e.accountVault() && idle) return {CodesSyncState::AccountHasCodes{}};
  switch (e.phase().kind) {
    case P::removed: return {CodesSyncState::Removed{CodesSyncFailure::fromEngine(e.phase().failure)}};
    case P::notStarted:
    case P::off: return {CodesSyncState::Off{}};
    // Paused shares the status built below with on, so a paused engine still reports its Macs,
    // last sync and waiting changes.
    case P::paused:
    case P::on: break;
  }
  CodesSyncStatus on;
  // This Mac counts even while the trusted list is empty: 0 devices give 1, and 3 stay 3. The cast
  // makes both arguments of std::max the same type.
  on.macs = std::max<std::int64_t>(static_cast<std::int64_t>(e.trustedDevices().size()), 1);
  on.lastSyncedMs = e.lastSyncedAt();
  on.waiting = e.store()->unsentChangeCount();
  return {on};
}

// At most one problem is reported, by precedence: the engine's own failure, then a cancelled
// reset, then a pending reset without an execution time.
std::optional<CodesSyncFailure> VaultCodesSync::problem() const {
  if (!core_) return std::nullopt;
  const VaultSyncEngine& e = *core_;
  if (e.phase().is(VaultSyncPhase::Case::removed)) return std::nullopt;  // the state carries it
  // Compares the whole failure with the remembered one, so a different failure shows up at once
  // even if an earlier one was dismissed. A dismissed failure does not end the search: the reset
  // notes below can still be returned.
  if (e.problem() && dismissed_ != e.problem()) return CodesSyncFailure::fromEngine(*e.problem());
  if (e.resetCancelled()) {
    SyncFailure f;
    f.row = 61;
    f.sentence = "The reset was cancelled. Your codes are safe.";
    f.what = "reset cancelled";
    f.why = e.trustedDevices().empty() ? std::string("this Mac") : "by device " + shortHashHex(e.trustedDevices().front());
    return CodesSyncFailure::engine(std::move(f));
  }
  // Just the pending reset that has no execution time is told as a problem. One that has a time is
  // left to resetState(), which shows it as scheduled, so the two methods do not both report the
  // same reset.
  if (e.pendingReset() && !e.pendingReset()->executeAt) {
    SyncPendingReset when{e.pendingReset()->requestedAt, std::nullopt};
    return CodesSyncFailure::engine(when.explanation(e.environment().words));
  }
  return std::nullopt;
}

// Keeps the engine's order. Words are filled in for compared and the time of use for alreadyUsed;
// in the other steps those fields stay at their defaults.
std::vector<CodesApprovalRequest> VaultCodesSync::requests() const {
  std::vector<CodesApprovalRequest> out;
  if (!core_) return out;
  for (const auto& view : core_->approvals()) {
    CodesApprovalRequest r;
    // This hex text is what the screen later passes to review(), approve() or deny(), where
    // onRequest() parses it back into bytes.
    r.id = hexString(view.requestId);
    r.deviceName = view.model;
    r.requestedAt = dateOf(view.createdAt);
    using V = SyncApprovalView::Step;
    using S = CodesApprovalRequest::Step;
    switch (view.step) {
      case V::compared: r.step = S::compared; r.words = view.words; break;
      case V::alreadyUsed: r.step = S::alreadyUsed; r.at = dateOf(view.at); break;
      case V::listed: r.step = S::listed; break;
      case V::reviewing: r.step = S::reviewing; break;
      case V::changed: r.step = S::changed; break;
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Cancelled wins over scheduled, and scheduled over a link that was merely sent. A pending reset
// without an execution time does not match the second branch, so it shows as requested if a link
// address is known and otherwise leaves the default value.
CodesResetState VaultCodesSync::resetState() const {
  CodesResetState r;
  if (!core_) return r;
  const VaultSyncEngine& e = *core_;
  if (e.resetCancelled()) {
    r.kind = CodesResetState::Case::cancelled;
  } else if (e.pendingReset() && e.pendingReset()->executeAt) {
    r.kind = CodesResetState::Case::scheduled;
    r.requestedAt = dateOf(e.pendingReset()->requestedAt);
    r.executeAt = dateOf(*e.pendingReset()->executeAt);
  } else if (e.resetLinkSentTo()) {
    r.kind = CodesResetState::Case::requested;
    r.maskedEmail = *e.resetLinkSentTo();
  }
  return r;
}

std::vector<CodesDevice> VaultCodesSync::devices() const {
  std::vector<CodesDevice> out;
  if (!core_) return out;
  for (const auto& id : core_->trustedDevices()) {
    CodesDevice d;
    d.id = hexString(id);
    // True for the first entry alone, because out is still empty then. This relies on the engine
    // listing this Mac first; reordering or filtering the list before this point would put the
    // label on the wrong device.
    d.isThisMac = out.empty();
    d.name = d.isThisMac ? "This Mac" : "Another device";
    // The engine's last sync time describes this Mac, so the other devices are left without one.
    if (d.isThisMac && core_->lastSyncedAt()) d.lastSynced = dateOf(*core_->lastSyncedAt());
    out.push_back(std::move(d));
  }
  return out;
}

// Recovered is the one kind told apart; the rest are shown as an approval by "Another device",
// since no device name is read from the arrival here.
std::optional<CodesSyncArrival> VaultCodesSync::arrival() const {
  if (!core_ || !core_->arrival()) return std::nullopt;
  const auto& a = *core_->arrival();
  if (a.kind == VaultSyncArrival::Case::recovered) return CodesSyncArrival{CodesSyncArrival::Case::recovered, "", a.codes};
  return CodesSyncArrival{CodesSyncArrival::Case::approved, "Another device", a.codes};
}

// Answers from the engine's memory first and then from the pause record on disk, which can tell of
// a pause the engine does not currently report.
bool VaultCodesSync::turnedOffHere() const {
  if (!core_) return false;
  if (core_->pausedHere()) return true;
  const auto& store = *core_->store();
  // Without a ready store and a binding there are no ids to compare a record with, so the answer
  // is no.
  if (!store.status().is(VaultStoreStatus::Case::ready) || !store.binding()) return false;
  const auto& env = core_->environment();
  if (!env.logDisk) return false;
  const VaultBinding& b = *store.binding();
  auto read = SyncPauseRecord::read(*env.logDisk, env.logRoot, b.vaultId);
  // An unreadable record counts as off: a pause that may exist is honoured rather than ignored.
  if (read.kind == SyncFileRead<SyncPauseRecord>::Case::unreadable) return true;
  // Account, vault and device must all match. A record left by another account, or by an earlier
  // enrollment of this Mac under a different device id, does not count as a pause of the present
  // vault.
  return read.record && read.record->account == b.account && read.record->vaultId == b.vaultId &&
         read.record->deviceId == b.deviceId;
}

std::vector<CodesItem> VaultCodesSync::setAsideCodes() const {
  std::vector<CodesItem> out;
  if (!core_) return out;
  const VaultStore& store = *core_->store();
  if (!store.cache() || !store.cache()->setAside) return out;
  // A copy, so that sorting for display leaves the order in the store's cache alone.
  std::vector<VaultSetAsideItem> entries = *store.cache()->setAside;
  // Newest first, and stable, so entries set aside at the same moment keep their cache order.
  // Times 5, 9, 5 come out as 9, then the two fives as they stood.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const VaultSetAsideItem& a, const VaultSetAsideItem& b) { return a.setAsideAt > b.setAsideAt; });
  for (const auto& entry : entries) {
    const auto item = store.setAsideItem(entry.itemId);
    // An opened login is skipped silently, whereas an entry that yields neither a login nor a code
    // falls through to the placeholder. Both tests need the opened item, so an unopened login
    // cannot be told from a damaged code and is listed too.
    if (item && item->login()) continue;
    if (item && item->otp()) {
      out.push_back(CodesItem::of(*item));
      continue;
    }
    CodesItem placeholder;
    // The placeholder keeps the real id, so the screen can still name the entry to discard().
    placeholder.id = hexString(entry.itemId);
    placeholder.problem = CodesItem::Problem::damaged;
    out.push_back(std::move(placeholder));
  }
  return out;
}

std::string VaultCodesSync::diagnostics() const {
  if (!core_) return codesSyncReport({});
  return codesSyncReport(codesSyncReportFacts(*core_));
}

platform::Subscription VaultCodesSync::changes(std::function<void()> slot) {
  // One returned subscription has to stand for up to three connections. They live in a shared
  // vector that the closure below owns, and clearing it drops them together.
  auto held = std::make_shared<std::vector<platform::Subscription>>();
  held->push_back(own.connect(slot));
  // Connects to the engine and store present at this moment. A later setCore() does not move
  // existing subscriptions, so subscribe after the engine is set.
  if (core_) {
    held->push_back(core_->changes().connect(slot));
    if (core_->store()) held->push_back(core_->store()->changes().connect(slot));
  }
  return platform::Subscription([held] { held->clear(); });
}

// Returns the failure it was given, so that logging and refusing fit in one co_return. Failures
// coming back from the engine do not go through here.
CodesSyncFailure VaultCodesSync::refuse(CodesSyncFailure failure) const {
  if (core_) core_->log(failure.logLine());
  return failure;
}

platform::Task<VaultCodesSync::Result<CodesTurnOnStart>> VaultCodesSync::turnOn() {
  // The local shared_ptr keeps the engine alive across the awaits below, even if setCore()
  // replaces core_ meanwhile. The other coroutines that await the engine do the same.
  auto core = core_;
  if (!core) co_return std::unexpected(refuse(noEngine("turn on")));
  auto beginning = core->beginTurnOn();
  auto begun = co_await std::move(beginning);
  if (!begun) co_return std::unexpected(CodesSyncFailure::fromEngine(begun.error()));
  using C = VaultSyncEngine::TurnOnStart::Case;
  switch (begun->kind) {
    // Sync is not on yet at this point. The groups go to the screen to be written down, and
    // finishTurnOn() confirms them while the engine still holds the key.
    case C::key: {
      notify();
      CodesTurnOnStart start{CodesTurnOnStart::Case::newKey, {}};
      if (begun->key)
        for (const auto& group : begun->key->groups()) start.groups.push_back(group);
      co_return start;
    }
    case C::accountHasVault: notify(); co_return CodesTurnOnStart{CodesTurnOnStart::Case::joinsAccountVault, {}};
    case C::pausedHere: {
      // Off here by a pause record that still applies: on again, not a new vault.
      auto backOn = core->turnBackOn();
      auto turned = co_await std::move(backOn);
      if (!turned) co_return std::unexpected(CodesSyncFailure::fromEngine(turned.error()));
      notify();
      co_return CodesTurnOnStart{CodesTurnOnStart::Case::turnedBackOnHere, {}};
    }
    // Leaves the switch for the refusal below, the one outcome of beginTurnOn() that is turned
    // into a failure here.
    case C::alreadyOn: break;
  }
  co_return std::unexpected(refuse(CodesSyncFailure::unexpected("turn on refused", "sync is already on for this Mac")));
}

platform::Task<NoResult> VaultCodesSync::finishTurnOn() {
  auto core = core_;
  // Both conditions give the same refusal: without an engine there is no held key either.
  if (!core || !core->turnOnKeyHeld())
    co_return std::unexpected(refuse(CodesSyncFailure::unexpected("turn on refused", "no recovery key was made first")));
  auto confirming = core->confirmTurnOn();
  auto confirmed = co_await std::move(confirming);
  if (confirmed) notify();
  co_return fromEngine(confirmed);
}

// Announces the change even without an engine, so a screen that was showing the key reads the
// state again.
void VaultCodesSync::cancelTurnOn() {
  if (core_) core_->cancelTurnOn();
  notify();
}

platform::Task<NoResult> VaultCodesSync::turnOff() {
  auto core = core_;
  if (!core) co_return std::unexpected(refuse(noEngine("turn off")));
  auto turning = core->turnOff();
  auto turned = co_await std::move(turning);
  co_return fromEngine(turned);
}

platform::Task<NoResult> VaultCodesSync::startEnrollment() {
  auto core = core_;
  if (!core) co_return std::unexpected(refuse(noEngine("enrollment")));
  auto asking = core->askToJoin();
  auto asked = co_await std::move(asking);
  if (!asked) co_return std::unexpected(CodesSyncFailure::fromEngine(asked.error()));
  // Two layers of answer: the outer result says whether asking worked, the inner value whether
  // there was a vault to join. A false inner value is no engine failure, so the refusal is made
  // and logged here.
  if (!*asked)
    co_return std::unexpected(
        refuse(CodesSyncFailure::unexpected("enrollment refused", "the account has no codes on the server")));
  co_return std::monostate{};
}

platform::Task<NoResult> VaultCodesSync::continueEnrollment() {
  auto core = core_;
  if (!core) co_return std::unexpected(refuse(noEngine("enrollment")));
  auto confirming = core->confirmJoinWords();
  auto confirmed = co_await std::move(confirming);
  if (!confirmed) co_return std::unexpected(CodesSyncFailure::fromEngine(confirmed.error()));
  co_return std::monostate{};
}

// The three steps on another Mac's request share the id check and the engine's refusal.
platform::Task<NoResult> VaultCodesSync::onRequest(std::string text, RequestStep step) {
  auto core = core_;
  const std::string action = step == RequestStep::review    ? "approval review"
                             : step == RequestStep::approve ? "approval"
                                                            : "approval deny";
  // The id is checked before the engine, so malformed text gets the same refusal whether or not
  // sync is running.
  auto id = codesSyncScreenId(text);
  if (!id)
    co_return std::unexpected(
        refuse(CodesSyncFailure::unexpected(action + " refused", "the request id is not 16 bytes of hex")));
  if (!core) co_return std::unexpected(refuse(noEngine(action)));
  // Review is awaited on its own and its success value dropped. Approve and deny give results that
  // fromEngine() accepts, so they share the path below.
  if (step == RequestStep::review) {
    auto reviewing = core->reviewApproval(*id);
    auto reviewed = co_await std::move(reviewing);
    if (!reviewed) co_return std::unexpected(CodesSyncFailure::fromEngine(reviewed.error()));
    co_return std::monostate{};
  }
  auto deciding = step == RequestStep::approve ? core->approve(*id) : core->deny(*id);
  auto decided = co_await std::move(deciding);
  co_return fromEngine(decided);
}

// The text is moved into a by-value parameter of onRequest(), so the coroutine owns it and does
// not depend on the caller's string while suspended.
platform::Task<NoResult> VaultCodesSync::review(std::string requestId) {
  return onRequest(std::move(requestId), RequestStep::review);
}
platform::Task<NoResult> VaultCodesSync::approve(std::string requestId) {
  return onRequest(std::move(requestId), RequestStep::approve);
}
platform::Task<NoResult> VaultCodesSync::deny(std::string requestId) {
  return onRequest(std::move(requestId), RequestStep::deny);
}

platform::Task<NoResult> VaultCodesSync::removeDevice(std::string text) {
  auto core = core_;
  if (!core) co_return std::monostate{};
  // Only the exact lower-case text a screen was given names a Mac.
  std::optional<platform::Bytes> match;
  for (const auto& id : core->trustedDevices())
    if (hexString(id) == text) match = id;
  // A Mac that is no longer listed counts as removed, so repeating the request succeeds without
  // calling the engine. Having no engine is likewise a success here, unlike in most other steps.
  if (!match) co_return std::monostate{};
  auto removing = core->removeDevice(*match);
  auto removed = co_await std::move(removing);
  co_return fromEngine(removed);
}

platform::Task<NoResult> VaultCodesSync::cancelReset() {
  auto core = core_;
  if (!core) co_return std::unexpected(refuse(noEngine("cancel reset")));
  auto cancelling = core->cancelReset();
  auto cancelled = co_await std::move(cancelling);
  if (!cancelled) co_return std::unexpected(CodesSyncFailure::fromEngine(cancelled.error()));
  // Forgets the dismissal, so a failure the engine still reports becomes visible again after the
  // cancel.
  dismissed_.reset();
  notify();
  co_return std::monostate{};
}

platform::Task<NoResult> VaultCodesSync::startAgain(CodesSyncFailure shown) {
  auto core = core_;
  const SyncFailure* f = shown.engineFailure();
  // Row 65 is the failure that can name a saved step. It must also carry the startAgain action;
  // without it the step is refused before the engine is asked.
  if (f && f->row == 65) {
    if (f->action != SyncAction::startAgain)
      co_return std::unexpected(
          refuse(CodesSyncFailure::unexpected("start again refused", "that step was saved by a newer Halvo")));
    if (!core) co_return std::unexpected(refuse(noEngine("start again")));
    auto starting = core->startAgain(*f);
    auto started = co_await std::move(starting);
    if (started) notify();
    co_return fromEngine(started);
  }
  // The row is optional. Row 41 gives "row 41 names no saved step", and a failure without a row
  // gives "row none names no saved step".
  const auto row = shown.row();
  co_return std::unexpected(refuse(CodesSyncFailure::unexpected(
      "start again refused", "row " + (row ? std::to_string(*row) : std::string("none")) + " names no saved step")));
}

platform::Task<VaultCodesSync::Result<std::vector<std::string>>> VaultCodesSync::recover(std::string typed) {
  auto core = core_;
  // Parsing comes first, so a mistyped key is reported as a typo without involving the engine.
  auto key = parseTypedRecoveryKey(typed);
  if (!key) co_return std::unexpected(refuse(CodesSyncFailure{CodesSyncFailure::RecoveryKeyTypo{}}));
  if (!core) co_return std::unexpected(refuse(noEngine("recovery")));
  // A key left from an earlier attempt must not be shown for a new one. While the engine still
  // holds a recovery the key stays, and a second call returns the same groups the person may
  // already have written down.
  if (!core->recoveryHeld()) recoveryKey_.reset();
  auto checking = core->checkRecoveryKey(*key);
  auto checked = co_await std::move(checking);
  if (!checked) co_return std::unexpected(CodesSyncFailure::fromEngine(checked.error()));
  if (!recoveryKey_) {
    const auto& random = core->environment().random;
    // Takes 16 bytes from the environment's random source if one is set, otherwise from
    // randomData(). fromSecret() may yield nothing, hence the check that follows.
    recoveryKey_ = RecoveryKey::fromSecret(random ? random(16) : randomData(16));
  }
  if (!recoveryKey_)
    co_return std::unexpected(refuse(CodesSyncFailure::unexpected("recovery refused", "no new recovery key could be made")));
  notify();
  std::vector<std::string> groups;
  for (const auto& group : recoveryKey_->groups()) groups.push_back(group);
  co_return groups;
}

platform::Task<NoResult> VaultCodesSync::finishRecovery() {
  auto core = core_;
  if (!recoveryKey_ || !core)
    co_return std::unexpected(
        refuse(CodesSyncFailure::unexpected("recovery refused", "no new recovery key was made first")));
  auto recovering = core->recover(*recoveryKey_);
  auto recovered = co_await std::move(recovering);
  if (!recovered) {
    // Row 41: the join never committed, so the key just written down does not count.
    if (recovered.error().row == 41) recoveryKey_.reset();
    // After failures other than row 41 the key is kept, so finishRecovery() can be called again
    // with the key that was written down.
    co_return std::unexpected(CodesSyncFailure::fromEngine(recovered.error()));
  }
  recoveryKey_.reset();
  notify();
  co_return std::monostate{};
}

void VaultCodesSync::cancelRecovery() {
  // Dropping the key first means that a later finishRecovery() is refused until recover() has made
  // another.
  recoveryKey_.reset();
  if (core_) core_->cancelRecovery();
  notify();
}

std::vector<std::string> VaultCodesSync::makeNewRecoveryKey() {
  // Works without an engine too: the conditional then gives an empty function, whose lifetime the
  // const reference extends, and the next line falls back to randomData().
  const auto& random = core_ ? core_->environment().random : nullptr;
  // Each call replaces a key that was still waiting, so just the groups shown last can be put into
  // use. An empty list returned below means that no key was made.
  pendingKey_ = RecoveryKey::fromSecret(random ? random(16) : randomData(16));
  notify();
  std::vector<std::string> groups;
  if (pendingKey_)
    for (const auto& group : pendingKey_->groups()) groups.push_back(group);
  return groups;
}

platform::Task<NoResult> VaultCodesSync::useNewRecoveryKey() {
  auto core = core_;
  if (!pendingKey_)
    co_return std::unexpected(refuse(CodesSyncFailure::unexpected("new recovery key refused", "no new key was made first")));
  if (!core) co_return std::unexpected(refuse(noEngine("new recovery key")));
  // A copy, because pendingKey_ can be replaced or forgotten while the engine is awaited. The copy
  // is also what the comparison after the await uses to recognise the key that was sent.
  const RecoveryKey key = *pendingKey_;
  auto replacing = core->newRecoveryKey(key);
  auto replaced = co_await std::move(replacing);
  if (!replaced) co_return std::unexpected(CodesSyncFailure::fromEngine(replaced.error()));
  // Only the key that went up is forgotten; one made again meanwhile stays.
  if (pendingKey_ && pendingKey_->secret() == key.secret()) pendingKey_.reset();
  notify();
  co_return std::monostate{};
}

void VaultCodesSync::forgetNewRecoveryKey() {
  pendingKey_.reset();
  notify();
}

platform::Task<NoResult> VaultCodesSync::setUpAgain() {
  auto core = core_;
  if (!core) co_return std::unexpected(refuse(noEngine("set up again")));
  // A lambda rather than a stored bool, because the answer is needed twice: before clearing, to
  // see if there is anything to clear, and afterwards, to see if it worked.
  const auto keptCopy = [&] { return core->phase().is(VaultSyncPhase::Case::removed) && !core->phase().cleared; };
  if (!keptCopy()) {
    core->poke();
    co_return std::monostate{};
  }
  const VaultStore& store = *core->store();
  // Clearing would lose changes that have not reached the server, so both unsent changes and a
  // push still pending block it.
  if (store.unsentChangeCount() > 0 || (store.cache() && store.cache()->pendingPush))
    co_return std::unexpected(
        refuse(CodesSyncFailure::unexpected("set up again refused", "the removed copy still holds unsynced changes")));
  auto clearing = core->clearRemovedCopy();
  co_await std::move(clearing);
  // The phase decides whether the clearing succeeded, not a value returned by the call. If the
  // copy is still there the step is refused and the poke below is not reached.
  if (keptCopy())
    co_return std::unexpected(refuse(CodesSyncFailure::unexpected(
        "set up again refused", "clearing the removed copy did not finish, it retries next cycle")));
  core->poke();
  co_return std::monostate{};
}

platform::Task<NoResult> VaultCodesSync::deleteDamagedCodes() {
  auto core = core_;
  if (!core) co_return std::monostate{};
  VaultStore& store = *core->store();
  if (!store.cache() || !store.cache()->rotation) co_return std::monostate{};
  // Copied, since deleting a code may change the very list being walked.
  const std::vector<Bytes> ids = store.cache()->rotation->damaged;
  for (const auto& id : ids) {
    auto deleted = store.deleteDamagedCode(id);
    if (!deleted) co_return std::unexpected(CodesSyncFailure::fromEngine(core->syncHeld(deleted.error(), "delete damaged code")));
    // Poked after each deletion, so the ones already made are followed up even if a later one is
    // refused. With three ids and a refusal on the second, the first is deleted and poked for, and
    // the third is not tried.
    core->poke();
  }
  co_return std::monostate{};
}

platform::Task<NoResult> VaultCodesSync::addBack(std::string codeId) {
  auto core = core_;
  auto id = codesSyncScreenId(codeId);
  if (!id) co_return std::unexpected(refuse(CodesSyncFailure::unexpected("add back refused", "the code id is not 16 bytes of hex")));
  if (!core) co_return std::unexpected(refuse(noEngine("add back")));
  auto added = core->store()->addBack(*id);
  if (!added) co_return std::unexpected(fromStore(added.error(), "add back"));
  // A code put back is asked to sync straight away. discard() also ends in notify() but requests
  // no pass.
  core->poke();
  notify();
  co_return std::monostate{};
}

platform::Task<NoResult> VaultCodesSync::discard(std::string codeId) {
  auto core = core_;
  auto id = codesSyncScreenId(codeId);
  if (!id) co_return std::unexpected(refuse(CodesSyncFailure::unexpected("discard refused", "the code id is not 16 bytes of hex")));
  if (!core) co_return std::unexpected(refuse(noEngine("discard")));
  auto discarded = core->store()->discardSetAside(*id);
  if (!discarded) co_return std::unexpected(fromStore(discarded.error(), "discard"));
  notify();
  co_return std::monostate{};
}

platform::Task<NoResult> VaultCodesSync::resendConfirmation() {
  // A missing hook, no address and an empty address all lead to the same signed-out failure.
  const std::optional<std::string> address = email ? email() : std::nullopt;
  if (!address || address->empty())
    co_return std::unexpected(refuse(
        CodesSyncFailure::engine(SyncFailure::signedOut("confirmation link not sent", "no account signed in on this Mac"))));
  if (!resend)
    co_return std::unexpected(
        refuse(CodesSyncFailure::unexpected("confirmation link not sent", "no answer from the account server")));
  auto sending = resend(*address);
  const std::optional<std::int64_t> status = co_await std::move(sending);
  auto notSent = [&](std::string why) {
    return std::unexpected(refuse(CodesSyncFailure::unexpected("confirmation link not sent", std::move(why))));
  };
  if (!status) co_return notSent("no answer from the account server");
  // Just 200 counts as sent. Another success code such as 204 would be reported as "HTTP 204 from
  // the account server".
  if (*status == 200) {
    // The address itself never goes into the log.
    if (core_) core_->log("Halvo Codes: confirmation link sent again (to the account's address)");
    co_return std::monostate{};
  }
  if (*status == 429) co_return notSent("429 rate_limited");
  co_return notSent("HTTP " + std::to_string(*status) + " from the account server");
}

platform::Task<NoResult> VaultCodesSync::sendResetEmail() {
  auto core = core_;
  if (!core) co_return std::unexpected(noEngine("reset email"));
  auto sending = core->resetByEmail();
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(CodesSyncFailure::fromEngine(sent.error()));
  using Case = VaultSyncResetEmail::Case;
  // A successful call can still mean that nothing was sent, so the kind is checked. Notifying lets
  // the screen read resetState() again.
  if (sent->kind == Case::sent) {
    notify();
    co_return std::monostate{};
  }
  // Not logged here: the engine said why nothing was sent.
  if (sent->kind == Case::noCodesOnServer)
    co_return std::unexpected(CodesSyncFailure::unexpected("reset email not sent", "the account has no codes on the server"));
  // Already pending: said as the pending reset when the engine knows it.
  if (const auto& pending = core->pendingReset())
    co_return std::unexpected(CodesSyncFailure::engine(pending->explanation(core->environment().words)));
  co_return std::unexpected(CodesSyncFailure::unexpected("reset email not sent", "a reset is already pending"));
}

platform::Task<bool> VaultCodesSync::resume() {
  auto core = core_;
  if (!core) co_return false;
  auto resuming = core->resume();
  const bool resumed = co_await std::move(resuming);
  co_return resumed;
}

void VaultCodesSync::dismissProblem() {
  if (core_) {
    // Copies the optional, so dismissing while the engine reports nothing clears the earlier
    // dismissal. The reset notes are not part of the engine's problem and need their own call to
    // go away.
    dismissed_ = core_->problem();
    core_->clearResetNotes();
  }
  notify();
}

void VaultCodesSync::clearArrival() {
  if (core_) core_->dismissArrival();
  notify();
}

}  // namespace halvo
