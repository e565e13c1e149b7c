/*
 * Builds the route values of the codes page, works out which phase it may show, and runs copying,
 * unlocking, removal and the fixes a failure offers. Notices from the vault and the lock reach
 * outsideChanged, which ticks outside_; phase and item read that tick, so their observers ask
 * again. A copy goes from copyCode either straight to copyNow or through a timer and
 * copyAfterWait. Asynchronous steps go through startStep, whose wrapper turns an exception into a
 * failure in stepThrew. Results come back as published state (problem, notice, copiedID, the
 * route) and not as return values. Steps and timers take shared or weak pointers to the model, so
 * it must be owned by a shared_ptr, as make arranges.
 */
#include "codes/CodesModel.hpp"

#include <cstdio>
#include <new>

#include "codes/CodesMath.hpp"

namespace halvo {

using Answer = CodesLock::Answer;

// ---- route and step values ----

CodesModel::ImportStep CodesModel::ImportStep::password(Path file, CodesFailure::Backup backup, bool wrong) {
  // Only the fields of this kind are filled and the rest keep their defaults. Equality compares
  // every field, so a leftover value would make two otherwise equal steps differ.
  ImportStep s;
  s.kind = Kind::password;
  s.file = std::move(file);
  s.backup = backup;
  s.wrong = wrong;
  return s;
}

CodesModel::ImportStep CodesModel::ImportStep::review(CodesImportPreview preview) {
  ImportStep s;
  s.kind = Kind::review;
  s.preview = std::move(preview);
  return s;
}

CodesModel::ImportStep CodesModel::ImportStep::inProgress(CodesImportProgress progress) {
  ImportStep s;
  s.kind = Kind::progress;
  s.progress = progress;
  return s;
}

CodesModel::ImportStep CodesModel::ImportStep::done(CodesImportOutcome outcome, std::optional<Path> file,
                                                    CodesImportPreview::Origin origin,
                                                    std::vector<std::string> differentKey) {
  ImportStep s;
  s.kind = Kind::done;
  s.outcome = std::move(outcome);
  // No file is stored as an empty path, which doneFile turns back into none.
  s.file = file.value_or(Path());
  s.origin = origin;
  s.differentKey = std::move(differentKey);
  return s;
}

CodesModel::Route CodesModel::Route::confirmDelete(std::string id) {
  Route r = of(Kind::confirmDelete);
  r.id = std::move(id);
  return r;
}

CodesModel::Route CodesModel::Route::edit(std::string id) {
  Route r = of(Kind::edit);
  r.id = std::move(id);
  return r;
}

CodesModel::Route CodesModel::Route::adding(AddStep step) {
  Route r = of(Kind::add);
  r.add = std::move(step);
  return r;
}

CodesModel::Route CodesModel::Route::importingStep(ImportStep step) {
  Route r = of(Kind::importing);
  r.importing = std::move(step);
  return r;
}

CodesModel::Route CodesModel::Route::settingUp(SetupStep step) {
  Route r = of(Kind::setup);
  r.setup = std::move(step);
  return r;
}

CodesModel::Route CodesModel::Route::exportingStep(ExportStep step) {
  Route r = of(Kind::exporting);
  r.exporting = std::move(step);
  return r;
}

CodesModel::Route CodesModel::Route::duplicates(CodesDuplicateGroup group) {
  Route r = of(Kind::duplicates);
  r.group = std::move(group);
  return r;
}

// ---- construction ----

CodesModel::CodesModel(std::shared_ptr<CodesVault> v, std::shared_ptr<CodesLock> l,
                       std::shared_ptr<CodesSecretPasteboard> p, Seams s)
    : vault(std::move(v)), lock(std::move(l)), pasteboard(std::move(p)), seams(std::move(s)) {}

std::shared_ptr<CodesModel> CodesModel::make(std::shared_ptr<CodesVault> vault, std::shared_ptr<CodesLock> lock,
                                             std::shared_ptr<CodesSecretPasteboard> pasteboard, Seams seams) {
  // The constructor is private, so std::make_shared cannot reach it and the pointer is built from
  // new.
  std::shared_ptr<CodesModel> model(
      new CodesModel(std::move(vault), std::move(lock), std::move(pasteboard), std::move(seams)));
  // The callbacks hold the model weakly. The model owns the vault and the lock, so a strong
  // pointer inside their signals would form a cycle and keep all of them alive.
  std::weak_ptr<CodesModel> weak = model;
  auto notify = [weak] {
    if (auto self = weak.lock()) self->outsideChanged();
  };
  // The vault may be null, which phase reports as noVault. The lock is used without a check here
  // and in phase, so it must be present.
  if (model->vault) model->watching.push_back(model->vault->changes().connect(notify));
  model->watching.push_back(model->lock->changes().connect(notify));
  return model;
}

// The tick is read with peek so that raising it does not itself count as observing it. It is
// raised before changes_ is emitted, so listeners of changes() run after the model's own observers
// were told.
void CodesModel::outsideChanged() {
  outside_ = outside_.peek() + 1;
  changes_.emit();
}

// ---- phase and items ----

CodesModel::Phase CodesModel::phase() const {
  (void)outside_.get();
  if (!vault) return {Phase::Kind::noVault, std::nullopt};
  CodesVaultState state = vault->state();
  switch (state.kind) {
    case CodesVaultState::Kind::unavailable:
      // An unavailable vault that gives no reason still yields a failure, so the screen has
      // something to say.
      return {Phase::Kind::unavailable, state.failure.value_or(CodesFailure::of(CodesFailure::Kind::noVault))};
    case CodesVaultState::Kind::notSetUp: return {Phase::Kind::notSetUp, std::nullopt};
    case CodesVaultState::Kind::loading: return {Phase::Kind::opening, std::nullopt};
    case CodesVaultState::Kind::ready: break;
  }
  // The lock counts only once the vault is ready: a vault that is loading or not set up shows that
  // state even while locked.
  if (lock->asks() && !lock->isUnlocked()) return {Phase::Kind::hidden, std::nullopt};
  return {Phase::Kind::codes, std::nullopt};
}

// Answers a copy, so the caller's item stays as it was when the vault changes later. An unknown id
// gives none.
std::optional<CodesItem> CodesModel::item(const std::string& id) const {
  (void)outside_.get();
  if (!vault) return std::nullopt;
  for (auto& it : vault->items())
    if (it.id == id) return it;
  return std::nullopt;
}

// ---- copying ----

void CodesModel::copyCode(const std::string& id) {
  // The codes phase also means the lock is open or does not ask, so nothing is copied while the
  // codes are hidden.
  if (phase().kind != Phase::Kind::codes || !vault) return;
  auto found = item(id);
  if (!found || found->problem) return;
  Date t = seams.now();
  auto reading = vault->reading(id, t);
  if (!reading) return;
  if (reading->validUntil) {
    double left = std::chrono::duration<double>(*reading->validUntil - t).count();
    // A code with 5 seconds or less to live is not copied; its successor is. With 3.2 s left the
    // timer is set for 3.25 s, and the extra 0.05 s puts the new reading past the change. With 12
    // s left, with no end time, or with the end already passed, the copy happens at once.
    if (left > 0 && left <= 5.0) {
      Date until = *reading->validUntil;
      waiting = Waiting{id, until};
      char line[160];
      std::snprintf(line, sizeof line,
                    "Halvo Codes: waiting %.1f s to copy item %s's next code (the current one ends first)", left,
                    CodesMath::shortHash(id).c_str());
      seams.log(line);
      std::weak_ptr<CodesModel> weak = weak_from_this();
      seams.schedule(left + 0.05, [weak, id, until] {
        if (auto self = weak.lock()) self->copyAfterWait(id, until);
      });
      return;
    }
  }
  // Copying at once also drops an earlier wait, so its timer finds nothing to do when it fires.
  waiting = std::nullopt;
  copyNow(id);
}

void CodesModel::copyAfterWait(const std::string& id, Date until) {
  const auto& w = waiting.peek();
  // Timers are not cancelled, so each one checks that its own wait still stands. Pressing item A
  // and then item B leaves B's wait, and A's timer returns here. Two presses on A within the same
  // period set two timers with equal values; the first clears the wait and the second stops, so A
  // is copied once.
  if (!w || w->id != id || w->until != until) return;
  waiting = std::nullopt;
  // Hidden meanwhile (the screen locked, the Mac slept): the code is not copied after all.
  if (phase().kind != Phase::Kind::codes) return;
  copyNow(id);
}

// Takes a fresh reading instead of being handed one, which is how a delayed copy gets the next
// code. It does not look at the phase itself: copyCode and copyAfterWait do so before calling.
void CodesModel::copyNow(const std::string& id) {
  if (!vault) return;
  auto reading = vault->reading(id, seams.now());
  if (!reading) return;
  // After a refusal copiedID is left alone and no copy is logged, so nothing claims that the code
  // was copied.
  if (pasteboard->copy(reading->current, "Codes") == CodesSecretPasteboard::Outcome::refused) {
    problem = CodesFailure::of(CodesFailure::Kind::copyRefused);
    return;
  }
  problem = std::nullopt;
  copiedID = id;
  seams.log("Halvo Codes: copied item " + CodesMath::shortHash(id) + " (concealed, this Mac only, " +
            CodesSecretPasteboard::logNote(pasteboard->clearChoice()) + ")");
  std::weak_ptr<CodesModel> weak = weak_from_this();
  seams.schedule(1.7, [weak, id] {
    auto self = weak.lock();
    // The mark is cleared only if it still names this item. If B is copied one second after A, A's
    // timer fires 0.7 s later and leaves B's mark standing.
    if (self && self->copiedID.peek() == id) self->copiedID = std::nullopt;
  });
}

// ---- unlocking and removal ----

platform::Task<void> CodesModel::unlock() {
  // Keeps the model alive while the coroutine is suspended, as the last outside owner may let go
  // before the answer comes.
  auto self = shared_from_this();
  Answer answer = co_await lock->unlock();
  // Only a refusal is shown. Cancelling clears the problem line just as success does.
  if (answer.kind == Answer::Kind::refused)
    problem = CodesFailure::unlockRefused(answer.reason, answer.said);
  else
    problem = std::nullopt;
}

void CodesModel::removeFromThisMac() {
  if (!vault || busy.peek()) return;
  startStep(runRemoval(), StepHolds::busy);
}

platform::Task<void> CodesModel::runRemoval() {
  auto self = shared_from_this();
  Answer answer = co_await lock->confirm("remove your 2FA codes from this Mac");
  // Cancelling ends the step silently, leaving an earlier problem on screen, while a refusal
  // replaces it.
  if (answer.kind == Answer::Kind::cancelled) co_return;
  if (answer.kind == Answer::Kind::refused) {
    problem = CodesFailure::unlockRefused(answer.reason, answer.said);
    co_return;
  }
  // A local owner keeps the vault alive across the wait below, whatever happens to the model's
  // field meanwhile.
  auto store = vault;
  if (!store) co_return;
  busy = true;
  CodesVault::Result<> removed = co_await store->removeFromThisMac();
  if (removed) {
    // Runs only once the vault has confirmed the removal. The pending undo names an item of the
    // removed store, so it goes too; on failure the route, the undo and the lock stay as they
    // were.
    lock->hide("removed from this Mac");
    undo = std::nullopt;
    setRoute(Route::list());
    notice = std::string("Authenticator was removed from this Mac.");
    seams.log("Halvo Codes: removed from this Mac by the person (Settings)");
  } else {
    problem = removed.error();
  }
  // Reached after success and after a returned error. An exception skips it, and stepThrew gives
  // busy back instead because the step was started with StepHolds::busy.
  busy = false;
}

// Whatever a step throws (memory running out as much as a fault) fails that step with a
// sentence, and what it held is let go, so the next step can run.
static platform::Task<void> codesStepAnswering(std::shared_ptr<CodesModel> model, platform::Task<void> task,
                                               CodesModel::StepHolds holds, std::optional<CodesModel::Route> onFailure,
                                               std::string failedWhat) {
  // Carries the exception out of the handler, so stepThrew runs after the catch block has ended.
  // The model parameter is a shared_ptr in the coroutine's frame and keeps the model alive until
  // then.
  std::exception_ptr thrown;
  try {
    co_await std::move(task);
  } catch (...) {
    thrown = std::current_exception();
  }
  if (!thrown) co_return;
  model->stepThrew(std::move(thrown), holds, std::move(onFailure), failedWhat);
}

void CodesModel::stepThrew(std::exception_ptr thrown, StepHolds holds, std::optional<Route> onFailure,
                           std::string_view failedWhat) {
  // Given back before anything else, so the model does not stay busy even if building the failure
  // below throws in turn.
  if (holds == StepHolds::busy) busy = false;
  // Built past the handler, once the step's frames are gone.
  CodesFailure failure = codesFailure(std::move(thrown), failedWhat);
  // The route changes before the problem is set, so the route-change handling cannot wipe the new
  // failure.
  if (onFailure) setRoute(std::move(*onFailure));
  // The screen says it; the steps' own lines are theirs to write.
  problem = failure;
}

void CodesModel::startStep(platform::Task<void> task, StepHolds holds, std::optional<Route> onFailure,
                           std::string_view failedWhat) {
  std::exception_ptr thrown;
  try {
    // The text is copied into a string because the coroutine can outlive the caller's view of it.
    seams.start(codesStepAnswering(shared_from_this(), std::move(task), holds, std::move(onFailure),
                                   std::string(failedWhat)));
  } catch (...) {
    thrown = std::current_exception();  // the step never started, so it cannot answer: it is answered here
  }
  // The route is left as it is: onFailure may already have been moved into the wrapper, so it is
  // not read again here.
  if (thrown) stepThrew(std::move(thrown), holds, std::nullopt, failedWhat);
}

// Tells its two cases apart by the vault alone. With a vault present it reports another running
// step without looking at busy, so it suits only callers that stopped for one of these two
// reasons.
void CodesModel::logIgnored(std::string_view step) {
  if (!vault)
    seams.log("Halvo Codes: " + std::string(step) + " was pressed but the codes are not open; nothing ran");
  else
    seams.log("Halvo Codes: " + std::string(step) + " was pressed while another step was running; nothing ran");
}

void CodesModel::perform(CodesFailure::Action action, CodesFailure failure) {
  using A = CodesFailure::Action;
  // The failure is taken by value, so clearing the problem here cannot empty the one the cases
  // below still read.
  problem = std::nullopt;
  switch (action) {
    case A::showFile:
      if (seams.system.reveal && seams.system.codesFolder) seams.system.reveal(seams.system.codesFolder());
      break;
    case A::openDownloadPage:
    case A::update:
      if (seams.system.open && seams.system.downloadPage) (void)seams.system.open(seams.system.downloadPage());
      break;
    case A::setUpThisMac: setRoute(Route::settingUp(SetupStep::Kind::intro)); break;
    case A::scanNext: pickWindow(); break;
    case A::tryAgain:
      // unlock does not set busy, so there is nothing to give back if it throws. For other kinds
      // of failure, trying again only clears the problem line.
      if (failure.kind == CodesFailure::Kind::unlockRefused) startStep(unlock(), StepHolds::nothing);
      break;
    case A::showIt:
      // The search is filled in before the list comes up, so the list opens narrowed to the code
      // that is already there.
      if (failure.kind == CodesFailure::Kind::alreadyAdded) query = failure.first;
      setRoute(Route::list());
      break;
    case A::openSystemSettings:
      openSettings(CodesSystem::Pane::screenRecording, "Privacy & Security > Screen Recording", "Screen Recording");
      break;
    case A::fixDateAndTime: openSettings(CodesSystem::Pane::dateAndTime, std::nullopt, "Date & Time"); break;
    case A::addAnyway: addAnyway(); break;
    case A::signIn:
      if (seams.accountPage) seams.accountPage();
      else seams.log("Halvo Codes: Sign in to it was pressed, but no settings window is here to open");
      break;
    // The screen that offers these carries them out.
    case A::showDetails:
    case A::tryAnother:
    case A::enterPassword:
    case A::edit:
    case A::chooseAnotherPlace:
    case A::merge:
    case A::keepBoth:
    case A::useThatChange:
    case A::keepMine: break;
  }
}

// "opened" only once the desktop's settings came up, and only for a pane that logs its opening;
// else the screen says why not.
void CodesModel::openSettings(CodesSystem::Pane pane, std::optional<std::string_view> logged, std::string_view shown) {
  // The seam answers none on success and a reason otherwise; a missing seam counts as a failure
  // with a reason of its own. The Date & Time fix passes no logged name, so its success leaves no
  // line while its failure still does.
  const auto why = seams.system.openSettings ? seams.system.openSettings(pane)
                                             : std::optional<std::string>("this desktop has no settings to open");
  if (!why) {
    if (logged) seams.log("Halvo Codes: opened " + std::string(*logged) + " for Halvo");
    return;
  }
  auto failure = CodesFailure::settingsNotOpened(std::string(shown), *why);
  // The line is written before the failure is moved into the problem field.
  seams.log(failure.logLine());
  problem = std::move(failure);
}

// Gives a preview only on the review screen and only while its batch lacks parts. With parts 1 and
// 3 of 3 read it answers the preview; once part 2 is in, missing() is empty and it answers none.
// The result is a copy, so it outlasts a change of route.
std::optional<CodesImportPreview> CodesModel::pendingBatchPreview() const {
  const Route& r = route();
  if (!r.isImporting(ImportStep::Kind::review)) return std::nullopt;
  const auto& batch = r.importing.preview.batch;
  if (!batch || batch->missing().empty()) return std::nullopt;
  return r.importing.preview;
}

std::vector<CodesFileType> CodesModel::importFileTypes(std::optional<CodesFailure::Backup> kind) {
  // No backup kind means an import that is not one of the named backups, so text files are offered
  // along with plain data.
  if (!kind) return {CodesFileType::plainText, CodesFileType::text, CodesFileType::data};
  switch (*kind) {
    case CodesFailure::Backup::aegis: return {CodesFileType::json, CodesFileType::data};
    case CodesFailure::Backup::twoFAS: return {CodesFileType::twoFAS, CodesFileType::json, CodesFileType::data};
    case CodesFailure::Backup::halvo: return {CodesFileType::halvoCodes};
  }
  // The switch returns for each kind it names; this covers a value outside them, so the function
  // still answers a list.
  return {CodesFileType::data};
}

}  // namespace halvo
