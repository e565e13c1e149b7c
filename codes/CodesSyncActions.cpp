// What the person can do on the codes sync screens: the steps handed to perform, and the
// entry points that check the model, change it and start a step, a task or a delay.
#include <utility>

#include "codes/CodesSyncScreenModel.hpp"
#include "codes/CodesSyncText.hpp"

namespace halvo {

namespace {

using Step = CodesSyncModel::Step;
using Route = CodesSyncModel::Route;
using R = CodesSyncRoute::Case;

Route routeOf(R kind) {
  Route r;
  r.kind = kind;
  return r;
}
Route keyRoute(R kind, std::vector<std::string> groups) {
  Route r;
  r.kind = kind;
  r.key = CodesRecoveryKey{std::move(groups)};
  return r;
}

CodesSync::Result<> done() { return std::monostate{}; }

}  // namespace

// ---- steps ----

Step CodesSyncModel::turnOn() {
  // The sync's answer picks the next screen: back on closes the route, an account vault leads to
  // bringing the codes in, and a new key is shown with its groups carried in the route. In that
  // last case finishTurnOn completes the work later.
  auto starting = sync_->turnOn();
  auto start = co_await std::move(starting);
  if (!start) co_return std::unexpected(std::move(start.error()));
  using C = CodesTurnOnStart::Case;
  switch (start->kind) {
    case C::turnedBackOnHere: setRoute(std::nullopt); break;
    case C::joinsAccountVault: setRoute(routeOf(R::bringCodes)); break;
    case C::newKey: setRoute(keyRoute(R::turnOnKey, std::move(start->groups))); break;
  }
  co_return done();
}

Step CodesSyncModel::finishTurnOn() {
  auto finishing = sync_->finishTurnOn();
  auto finished = co_await std::move(finishing);
  if (!finished) {
    // The account got a vault meanwhile: this Mac's codes go in by bringing them.
    if (finished.error().row() != 30) co_return std::unexpected(std::move(finished.error()));
    // Dropped on this path too, or the next turning on would count as left and end without its
    // final screen.
    leftStages = false;
    setRoute(routeOf(R::bringCodes));
    co_return done();
  }
  // close() sets leftStages when the person leaves during the stages. The work still runs to its
  // end, but no final screen opens over wherever they went. Otherwise the screen gets the vault's
  // item count: 12 items give 12, no vault gives 0.
  if (!leftStages.peek()) {
    Route on = routeOf(R::syncOn);
    on.codes = codes_ && codes_->vault ? static_cast<std::int64_t>(codes_->vault->items().size()) : 0;
    setRoute(std::move(on));
  }
  leftStages = false;
  co_return done();
}

Step CodesSyncModel::turnOff() { return sync_->turnOff(); }

Step CodesSyncModel::join() { return sync_->startEnrollment(); }

Step CodesSyncModel::continueEnrollment() { return sync_->continueEnrollment(); }

Step CodesSyncModel::recover(std::string typed) {
  auto recovering = sync_->recover(std::move(typed));
  auto groups = co_await std::move(recovering);
  if (!groups) co_return std::unexpected(std::move(groups.error()));
  // Cleared only once the sync has accepted the key. After a failure the typed text stays, so it
  // can be corrected instead of entered again.
  typedKey = std::string();
  setRoute(keyRoute(R::recoveryKey, std::move(*groups)));
  co_return done();
}

Step CodesSyncModel::finishRecovery() { return sync_->finishRecovery(); }

Step CodesSyncModel::review(CodesApprovalRequest request) { return sync_->review(request.id); }

// The request is taken by value, so its id and name live in the coroutine while it waits, whatever
// happens to the caller's copy.
Step CodesSyncModel::approve(CodesApprovalRequest request) {
  auto approving = sync_->approve(request.id);
  auto approved = co_await std::move(approving);
  if (!approved) co_return approved;
  approvedName = request.deviceName;
  // A second approval meanwhile shows its own name for its own time.
  later(approvedShowing, [name = request.deviceName](CodesSyncModel& model) {
    // Approve "Air", then "Studio": Air's timer finds Studio showing and returns, and Studio's own
    // timer clears it.
    if (model.approvedName.peek() != name) return;
    model.approvedName = std::nullopt;
    model.announce();
  });
  co_return done();
}

Step CodesSyncModel::sendDeny(CodesApprovalRequest request) { return sync_->deny(request.id); }

Step CodesSyncModel::removeDevice(CodesDevice device) { return sync_->removeDevice(device.id); }

Step CodesSyncModel::makeKey() {
  // The key is only held for showing here; useNewRecoveryKey is the step that puts it into use.
  newKey = CodesRecoveryKey{sync_->makeNewRecoveryKey()};
  co_return done();
}

Step CodesSyncModel::useNewRecoveryKey() {
  auto using_ = sync_->useNewRecoveryKey();
  auto used = co_await std::move(using_);
  if (!used) co_return used;
  // Reached only on success. When the sync refuses, newKey stays, so the same key is still there
  // for another try.
  newKey = std::nullopt;
  newKeyInUse = true;
  co_return done();
}

Step CodesSyncModel::addBack(std::string codeId) { return sync_->addBack(std::move(codeId)); }

Step CodesSyncModel::discard(std::string codeId) { return sync_->discard(std::move(codeId)); }

Step CodesSyncModel::sendResetEmail() {
  auto sending = sync_->sendResetEmail();
  auto sent = co_await std::move(sending);
  if (!sent) co_return sent;
  // Read after the email went out, because the masked address comes from the sync's state. In any
  // other state than requested the route stays as it was.
  const auto reset = sync_->resetState();
  if (reset.kind == CodesResetState::Case::requested) {
    Route r = routeOf(R::resetSent);
    r.maskedEmail = reset.maskedEmail;
    setRoute(std::move(r));
  }
  co_return done();
}

Step CodesSyncModel::resendConfirmation() { return sync_->resendConfirmation(); }

Step CodesSyncModel::setUpAgain() { return sync_->setUpAgain(); }

Step CodesSyncModel::setUpAgainAndJoin() {
  auto setting = sync_->setUpAgain();
  auto set = co_await std::move(setting);
  // Enrollment is started only after a set-up that worked; a failed one is returned as this step's
  // own result.
  if (!set) co_return set;
  auto asking = sync_->startEnrollment();
  auto result = co_await std::move(asking);
  co_return result;
}

Step CodesSyncModel::deleteDamaged() { return sync_->deleteDamagedCodes(); }

Step CodesSyncModel::cancelReset() { return sync_->cancelReset(); }

Step CodesSyncModel::startAgain(CodesSyncFailure failure) { return sync_->startAgain(std::move(failure)); }

Step CodesSyncModel::tryNow() {
  // Nothing is awaited, so this step succeeds whatever comes of the try.
  sync_->poke();
  co_return done();
}

// ---- entry points ----

void CodesSyncModel::refresh() {
  // Someone who never turned sync off here gets the introduction first. After a turn-off here it
  // is skipped and turning on starts at once, unless a step is already running.
  if (!sync_->turnedOffHere()) return setRoute(routeOf(R::intro));
  if (!busy.peek()) perform(std::nullopt, turnOn());
}

// What closing means depends on the pane shown. During the stages of turning on, the work goes on
// and only leftStages is set, for finishTurnOn to read. Leaving a shown key instead gives up the
// operation it belongs to, and then the route is cleared.
void CodesSyncModel::close() {
  using P = Pane::Case;
  const auto shown = pane();
  if (shown && shown->kind == P::turnOnStages) {
    leftStages = true;
    return announce();
  }
  if (shown && shown->kind == P::turnOnKey) sync_->cancelTurnOn();
  if (shown && shown->kind == P::recoveryKey) sync_->cancelRecovery();
  setRoute(std::nullopt);
}

void CodesSyncModel::cancelTurnOn() {
  sync_->cancelTurnOn();
  // Unlike close(), this gives the turning on up, so the flag must not survive into the next one.
  leftStages = false;
  setRoute(std::nullopt);
}

void CodesSyncModel::askToJoin() {
  // While a step runs the whole request is ignored, and the current route stays too.
  if (busy.peek()) return;
  setRoute(std::nullopt);
  perform(std::nullopt, join());
}

namespace {

// A step run as a task of its own, outside perform: busy untouched, nothing shown.
platform::Task<void> drained(Step step) {
  auto result = co_await std::move(step);
  (void)result;
}

}  // namespace

void CodesSyncModel::wordsDiffer() {
  // A copy kept for the whole call: enrolling points into it, and must stay valid when the sync's
  // own state changes.
  const auto state = sync_->state();
  const auto* enrolling = std::get_if<CodesEnrollment>(&state.value);
  if (!enrolling) return;
  // Cancelled first, so no answer to the request given up is taken for the live one.
  const std::string requestID = enrolling->requestID;
  sync_->cancelEnrollment();
  // The failure carries a hash of the request id, not the id itself, since it is both logged and
  // shown.
  auto failure = CodesSyncFailure{CodesSyncFailure::WordsMismatchOnNew{codesSyncLogHash(requestID)}};
  log(failure.logLine());
  problem = std::move(failure);
  announce();
}

void CodesSyncModel::useRecoveryKeyInstead() {
  // A waiting enrollment is given up first, so the two ways of getting in don't run side by side.
  if (std::holds_alternative<CodesEnrollment>(sync_->state().value)) sync_->cancelEnrollment();
  typedKey = std::string();
  setRoute(routeOf(R::recoveryWhy));
}

// Judges the form alone, without asking the sync: a well-formed key can still be refused by
// recover.
CodesSyncModel::TypedKey CodesSyncModel::checkTypedRecoveryKey(std::string_view typed) {
  auto parsed = parseTypedRecoveryKey(typed);
  if (parsed) return TypedKey::wellFormed;
  return parsed.error().kind == RecoveryKey::ParseError::Kind::newerVersion ? TypedKey::newer : TypedKey::typo;
}

void CodesSyncModel::typedKeyRefused(CodesSyncFailure failure) {
  // busy is set by hand because no step runs through perform here. It keeps enterRecoveryKey from
  // taking another key until the delay is over, and the delayed function must clear it again, or
  // the entry points that check it would stay shut.
  busy = true;
  announce();
  later(typedKeyDelay, [failure = std::move(failure)](CodesSyncModel& model) {
    model.busy = false;
    model.log(failure.logLine());
    model.problem = failure;
    model.announce();
  });
}

void CodesSyncModel::enterRecoveryKey() {
  if (busy.peek()) return;
  switch (checkTypedRecoveryKey(typedKey.peek())) {
    case TypedKey::wellFormed: return perform(std::nullopt, recover(typedKey.peek()));
    case TypedKey::newer: return typedKeyRefused(CodesSyncFailure{CodesSyncFailure::RecoveryKeyNewer{}});
    case TypedKey::typo: return typedKeyRefused(CodesSyncFailure{CodesSyncFailure::RecoveryKeyTypo{}});
  }
}

// The mismatch line is logged before the denial is sent, so it is written even if sending fails. A
// request denied before its words were compared leaves no such line.
void CodesSyncModel::deny(const CodesApprovalRequest& request) {
  if (busy.peek()) return;
  // Words compared and then refused: someone may be trying to add a Mac. Logged, not shown.
  if (request.step == CodesApprovalRequest::Step::compared)
    log(CodesSyncFailure{CodesSyncFailure::WordsMismatchOnTrusted{codesSyncLogHash(request.id)}}.logLine());
  perform(std::nullopt, sendDeny(request));
}

void CodesSyncModel::removeMac(const CodesDevice& device) {
  // This Mac is never removed this way; the call is ignored without a message.
  if (busy.peek() || device.isThisMac) return;
  start(confirmThenPerform("remove a Mac from your 2FA codes", removeDevice(device)));
}

void CodesSyncModel::makeNewRecoveryKey() {
  if (busy.peek()) return;
  // Reset before the question is asked, so the notice about an earlier key is gone even if the
  // person then backs out.
  newKeyInUse = false;
  start(confirmThenPerform("make a new recovery key", makeKey()));
}

// The step is built by the caller before the question is asked, but goes to perform only on an
// allowed answer. Otherwise it is dropped unperformed.
platform::Task<void> CodesSyncModel::confirmThenPerform(std::string reason, Step step) {
  // With no lock to ask, the step is left out, not performed unconfirmed.
  if (!codes_ || !codes_->lock) co_return;
  auto lock = codes_->lock;
  auto asking = lock->confirm(std::move(reason));
  auto answer = co_await std::move(asking);
  using K = CodesLock::Answer::Kind;
  switch (answer.kind) {
    case K::allowed: perform(std::nullopt, std::move(step)); break;
    // Backing out is no failure, so nothing is logged or shown.
    case K::cancelled: break;
    case K::refused: {
      CodesSyncFailure failure{CodesSyncFailure::TouchIDRefused{answer.reason}};
      log(failure.logLine());
      problem = std::move(failure);
      announce();
      break;
    }
  }
}

// The failure's row decides what starting again means: 69 turns sync on afresh, 65 hands the
// failure to the sync's own startAgain, and the rest ask to join. While a step is running, none of
// the three starts anything.
void CodesSyncModel::startAgainAfter(const CodesSyncFailure& failure) {
  const auto row = failure.row();
  if (row == 69) {
    if (!busy.peek()) perform(std::nullopt, turnOn());
    return;
  }
  if (row == 65) {
    if (!busy.peek()) perform(std::nullopt, startAgain(failure));
    return;
  }
  askToJoin();
}

void CodesSyncModel::run(CodesSyncAction action, const CodesSyncFailure& failure) {
  // Cleared first, so the old failure is gone before the action can set a new one. The failure
  // passed in must therefore not be a reference into problem, because startAgainAfter still reads
  // it later.
  problem = std::nullopt;
  using A = CodesSyncAction;
  // Null without a codes model. Its functions may be unset as well, so the cases below check both
  // before calling.
  const CodesSystem* system = codes_ ? &codes_->seams.system : nullptr;
  switch (action) {
    case A::tryNow: start(drained(tryNow())); break;
    case A::signIn:
    case A::switchAccount:
      // The codes model's own road to the account page, which says when it is not in yet.
      if (codes_ && codes_->seams.accountPage) codes_->seams.accountPage();
      break;
    case A::sendLinkAgain: perform(std::nullopt, resendConfirmation()); break;
    case A::setUpThisMacAgain:
    case A::setUpAgain:
    case A::setUpAgainFromThisMac: perform(std::nullopt, setUpAgain()); break;
    case A::copyDiagnostics:
      if (seams_.copyPlain) seams_.copyPlain(sync_->diagnostics());
      copiedDiagnostics = true;
      log("Halvo Codes: diagnostics copied (hashes and counts only)");
      break;
    case A::useRecoveryKey: return useRecoveryKeyInstead();
    case A::approveFromAnotherMac: perform(std::nullopt, setUpAgainAndJoin()); break;
    case A::askAgain: return askToJoin();
    case A::deny: {
      auto requests = sync_->requests();
      // Acts on the first waiting request only; deny itself checks busy and logs a mismatch.
      if (!requests.empty()) deny(requests.front());
      break;
    }
    case A::edit:
    case A::tryAgain: break;  // the screens act on these themselves
    case A::update:
    case A::openDownloadPage:
      if (system && system->open && system->downloadPage) system->open(system->downloadPage());
      break;
    case A::showTheFile:
      if (system && system->reveal && system->codesFolder) system->reveal(system->codesFolder());
      break;
    case A::resetByEmail: return setRoute(routeOf(R::resetAsk));
    case A::removeFromThisMac:
      if (codes_) codes_->removeFromThisMac();
      break;
    case A::continueRecovery: return setRoute(routeOf(R::recoveryEntry));
    case A::cancel: return setRoute(std::nullopt);
    case A::showNewKey:
      // Showing the key means running the recovery again, which needs the typed key. If that is no
      // longer well formed, the field is emptied and the entry screen opens instead.
      if (checkTypedRecoveryKey(typedKey.peek()) == TypedKey::wellFormed) return enterRecoveryKey();
      typedKey = std::string();
      return setRoute(routeOf(R::recoveryEntry));
    case A::review: return setRoute(routeOf(R::setAside));
    case A::showDetails: detailsOpen = !detailsOpen.peek(); break;
    case A::deleteDamagedCode: perform(std::nullopt, deleteDamaged()); break;
    case A::cancelReset: perform(std::nullopt, cancelReset()); break;
    case A::startAgain: return startAgainAfter(failure);
    case A::chooseAnotherFile:
      // This leaves the sync screens: the route set is the codes model's, not this model's.
      if (codes_) codes_->setRoute(CodesModel::Route::importingStep(CodesModel::ImportStep::choose()));
      break;
    case A::bringCodesIn: return setRoute(routeOf(R::bringCodes));
  }
  // For the cases that break. Those that return have handed over to setRoute or another entry
  // point and skip this.
  announce();
}

// False also when there is no codes model, so true is returned only if the model reported the copy
// as done.
bool CodesSyncModel::copyKey(const CodesRecoveryKey& key) { return codes_ && codes_->copyRecoveryKey(key.groups); }

}  // namespace halvo
