/*
 * Runs the guided tour as a state machine whose progress save() keeps both in memory and in the
 * user defaults. A tour begins by hand or from an offer, then events from the notch, widgets,
 * Shelf and agents pass a gate and reach complete(), which moves to the next step or to You're
 * set, and finish() closes the record. The Home snapshot and the sample file's path travel in that
 * record, so tidyUp() can undo them even after a relaunch. willChange_ is emitted ahead of the
 * observable values being set, and outside effects go through seams_.
 */
#include "notch/TourSession.hpp"

#include <cmath>
#include <cstdio>

#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {

// Built on the first call, so it does not depend on the order in which static objects are
// initialised.
PerPanel<TourSession>& registry() {
  static PerPanel<TourSession> table;
  return table;
}

std::string stepText(TourStep step) {
  std::string s = "step ";
  s += std::to_string(number(step));
  return s;
}

// "its offer", "a tour" or "You're set": what already stands in the way.
std::string underWay(TourRecord::Status s) {
  switch (s) {
    case TourRecord::Status::offered: return "its offer";
    case TourRecord::Status::running: return "a tour";
    case TourRecord::Status::youreSet: return "You're set";
    case TourRecord::Status::finished: break;
  }
  return "nothing";
}

}  // namespace

std::string_view sentence(HomeRestoreError e) {
  switch (e) {
    case HomeRestoreError::pageGone: return "the page is gone";
    case HomeRestoreError::notWritten: return "its saved layout could not be written back";
  }
  return "it could not be written back";
}

void TourSession::registerFor(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<TourSession> session) {
  registry().set(panel, std::move(session));
}

std::shared_ptr<TourSession> TourSession::of(const NotchViewModel* panel) {
  if (auto own = registry().find(panel)) return own;
  auto fresh = std::make_shared<TourSession>();
  // The new session is registered just when a live shared_ptr owns the panel. For a null or
  // unowned panel the caller holds the sole reference, and the next call returns a different
  // session.
  if (auto owner = panel ? std::const_pointer_cast<NotchViewModel>(panel->weak_from_this().lock()) : nullptr)
    registry().set(owner, fresh);
  return fresh;
}

TourSession::TourSession(platform::UserDefaults& defaults, TourSeams seams, Now now, Log log)
    : seams_(std::move(seams)) {
  attach(defaults, std::move(now), std::move(log));
}

// The defaults are kept by pointer, so they must outlive the session or be detached first. The log
// is set before the record is read because loading may report through it.
void TourSession::attach(platform::UserDefaults& defaults, Now now, Log log) {
  defaults_ = &defaults;
  now_ = std::move(now);
  log_ = std::move(log);
  readRecord();
}

void TourSession::detach(const platform::UserDefaults& defaults) {
  // A detach for a store that has since been replaced is ignored, so it cannot cut off the current
  // one.
  if (defaults_ != &defaults) return;
  defaults_ = nullptr;
  now_ = nullptr;
  log_ = nullptr;
  seams_ = TourSeams{};
  willChange_.emit();
  // Forgets the record in memory alone; defaults_ is already null and nothing is written, so the
  // stored record stays for the next attach.
  record_.set(std::nullopt);
  startedThisRun_ = false;
}

void TourSession::readRecord() {
  willChange_.emit();
  record_.set(TourRecord::load(defaults_ ? defaults_->object(TourRecord::kKey) : std::nullopt,
                               [this](const std::string& l) { log(l); }));
}

void TourSession::log(const std::string& line) const {
  if (log_)
    log_(line);
  else
    platform::Log::line(line);
}

// Raising the revision gives observers a changed value even when what changed sits in a plain
// field such as sawOpen_ or editDone_.
void TourSession::announce() {
  willChange_.emit();
  revision_.set(revision_.peek() + 1);
}

void TourSession::setLoginIntent(bool on) {
  if (on == loginIntent_.peek()) return;
  willChange_.emit();
  loginIntent_.set(on);
}

void TourSession::save(const TourRecord& record) {
  // Observers hear about real differences only, but the store is written on each call. Without
  // defaults the record lives in memory alone.
  if (record_.peek() != record) {
    willChange_.emit();
    record_.set(record);
  }
  if (defaults_) defaults_->set(TourRecord::kKey, platform::PlistValue(record.encode()));
}

std::optional<TourRecord::Status> TourSession::status() const {
  const auto& r = record_.get();
  return r ? std::optional(r->status) : std::nullopt;
}

bool TourSession::isNewMac() const {
  const auto& r = record_.get();
  return r && r->kind == TourRecord::Kind::newMac;
}

// True just while the edit step is live on Home, not paused and not yet done, and then for the
// first Home widget's kind alone.
bool TourSession::pointsAt(WidgetKind kind, bool onHome) const {
  const auto& r = record_.get();
  if (!onHome || !isRunning() || !startedThisRun_ || r->step != TourStep::editWidget || paused_.get() || editDone_)
    return false;
  return seams_.firstHomeWidget() == kind;
}

// For an external display that opens on hover this gives "Move your pointer to the top middle of
// this screen and rest a moment. Move away to close."
std::string TourSession::openCloseWords(DisplayKind kind, bool opensOnHover) {
  std::string place;
  switch (kind) {
    case DisplayKind::notched: place = "the notch"; break;
    case DisplayKind::builtInNotchHidden: place = "the top middle of the screen, where the camera is"; break;
    case DisplayKind::builtInNoNotch:
    case DisplayKind::external: place = "the top middle of this screen"; break;
  }
  std::string s;
  if (opensOnHover) {
    s = "Move your pointer to ";
    s += place;
    if (kind == DisplayKind::builtInNoNotch || kind == DisplayKind::external) s += " and rest a moment";
  } else {
    s = "Click ";
    s += place;
  }
  s += ".";
  s += " Move away to close.";
  return s;
}

bool TourSession::shouldShowWhatsNew(bool firstRunInProgress) const {
  // Any record, even a finished one, means the tour is already known here, so What's new stays
  // away.
  if (!tourAvailable || firstRunInProgress || record_.get()) return false;
  if (!defaults_) return false;
  if (Settings::read(*defaults_, Settings::tourWhatsNew)) return false;
  // A fresh install wrote when it was installed (earlier builds as a date): not an upgrade.
  const auto installed = defaults_->object(kInstalledAtKey);
  std::optional<double> at = installed ? installed->asNumber() : std::nullopt;
  // A date replaces the numeric reading. Only the sign matters below: a positive time marks a
  // fresh install, while a missing, zero or negative one counts as an upgrade.
  if (installed && installed->asDate()) at = std::chrono::duration<double>(installed->asDate()->time_since_epoch()).count();
  return !(at && *at > 0);
}

void TourSession::noteWhatsNewShown() {
  // Returns early once the flag is set, so repeated calls neither write nor log again.
  if (!defaults_ || Settings::read(*defaults_, Settings::tourWhatsNew)) return;
  defaults_->set(kWhatsNewKey, platform::PlistValue(true));
  log("Halvo tour: What's new shown on an upgraded Mac; it will not show again");
}

void TourSession::clearStepMarks() {
  sawOpen_ = false;
  sawClose_ = false;
  editDone_ = false;
}

bool TourSession::start(const std::string& source, DisplayKind display) {
  if (!tourAvailable) {
    std::string l = "Halvo tour: not started from ";
    l += source;
    l += "; the tour is off in this build";
    log(l);
    return false;
  }
  // A finished record may be replaced by a new tour. An offered, running or You're set record
  // blocks it, because overwriting it would lose a Home snapshot or sample path still to be
  // undone.
  if (const auto& r = record_.peek(); r && r->status != TourRecord::Status::finished) {
    std::string l = "Halvo tour: not started from ";
    l += source;
    l += "; one is already under way at ";
    l += r->status == TourRecord::Status::running ? stepText(r->step) : underWay(r->status);
    log(l);
    return false;
  }
  willChange_.emit();
  loginIntent_.set(true);
  std::string l = "Halvo tour: started from ";
  l += source;
  l += " (taken by hand, no setting is written, ";
  l += toString(display);
  l += ")";
  begin(display, TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::openClose,
                                secondsSince2001(now())),
        l);
  return true;
}

// Shared by both ways of starting. startedThisRun_ is set before the save so that observers woken
// by it already see a live tour. It clears the marks itself rather than calling enterStep(), since
// the first step has no baseline to capture.
void TourSession::begin(DisplayKind display, const TourRecord& record, const std::string& line) {
  willChange_.emit();
  kind_.set(display);
  paused_.set(false);
  startedThisRun_ = true;
  save(record);
  log(line);
  clearStepMarks();
  announce();
}

bool TourSession::showMeAround(DisplayKind display) {
  if (!isOffered()) return false;
  // Copying the offer keeps its kind, so a new Mac's tour still settles open at login at the end.
  // The start time is renewed, which leaves the wait on the offer out of the logged duration.
  TourRecord r = *record_.peek();
  r.status = TourRecord::Status::running;
  r.step = TourStep::openClose;
  r.startedAt = secondsSince2001(now());
  std::string l = "Halvo tour: Show me around on the offer; started (";
  l += r.kind == TourRecord::Kind::newMac ? "a new Mac" : "taken by hand";
  l += ", ";
  l += toString(display);
  l += ")";
  begin(display, r, l);
  return true;
}

// Takes the baselines that later events are compared with, so it must run before the user can act
// on the step. The closing announce() tells observers even if no record field changed.
void TourSession::enterStep(TourStep step) {
  clearStepMarks();
  switch (step) {
    case TourStep::openClose:
    case TourStep::pages: break;
    case TourStep::editWidget:
      sizesAtStart_ = seams_.homeSizes();
      // A snapshot already held is kept, because Home may have been altered since it was taken.
      // Saving it at once lets a relaunch put Home back.
      if (const auto& r = record_.peek(); r && !r->homeBefore)
        if (auto snapshot = seams_.homeBefore()) {
          TourRecord next = *r;
          next.homeBefore = std::move(snapshot);
          save(next);
        }
      break;
    case TourStep::shelfDrop:
      shelfAtStart_ = seams_.shelfPaths();
      // One sample is made and reused while it exists. Its path goes into the record because
      // sample_ does not survive a quit, and tidyUp() needs the path to remove the file.
      if (!sample_.peek())
        if (auto file = seams_.makeSample()) {
          willChange_.emit();
          sample_.set(file);
          if (const auto& r = record_.peek()) {
            TourRecord next = *r;
            next.samplePath = file->string();
            save(next);
          }
        }
      if (!sample_.peek()) log("Halvo tour: the sample file could not be made; the Shelf step takes any file instead");
      break;
    case TourStep::agentCard: {
      // Decides how the agent step ends: with agents connected the sample's buttons complete it
      // and Next counts as skipped; without them Next counts as done.
      const bool lives = seams_.agentsConnected();
      if (lives != livesSample_.peek()) {
        willChange_.emit();
        livesSample_.set(lives);
      }
      break;
    }
  }
  announce();
}

void TourSession::complete(TourStep step, TourOutcome outcome, const std::string& by) {
  const auto& r = record_.peek();
  // An event for a step the tour has already left stops here, so late or doubled calls cannot
  // record an outcome against the wrong step.
  if (!r || r->status != TourRecord::Status::running || r->step != step) return;
  const TourRecord next = r->recording(outcome);
  if (next == *r) return;
  save(next);
  std::string l = "Halvo tour: ";
  l += stepText(step);
  l += " (";
  l += toString(step);
  l += ") ";
  l += toString(outcome);
  l += " by ";
  l += by;
  log(l);
  // A skipped step is undone at once. After a done step the stretched widget or dropped file stays
  // until a later tidyUp(), such as the one when the notch closes.
  if (outcome == TourOutcome::skipped) {
    std::string why = stepText(step);
    why += " was skipped";
    tidyUp(true, why);
  }
  // Looked up afresh because tidyUp() may have saved again. Its status and step say where
  // recording the outcome has led.
  const auto& now = record_.peek();
  if (now && now->status == TourRecord::Status::youreSet)
    showYoureSet(true);
  else if (now)
    enterStep(now->step);
}

// The gate for user events. A running record left by an earlier launch fails on startedThisRun_,
// and a paused tour fails too, so using the notch to answer an agent does not advance a step.
bool TourSession::stepEventAllowed(TourStep step) const {
  const auto& r = record_.peek();
  return r && r->status == TourRecord::Status::running && startedThisRun_ && r->step == step && !paused_.peek();
}

void TourSession::notchOpened() {
  if (!stepEventAllowed(TourStep::openClose)) return;
  // Both marks are needed but in either order: if the step begins with the notch already open, the
  // close comes first and the next open completes it.
  sawOpen_ = true;
  if (sawClose_) complete(TourStep::openClose, TourOutcome::done, "the notch opened and closed");
}

void TourSession::notchClosed() {
  // Runs ahead of the gate so that a close tidies up at any step or while paused. Without force it
  // spares what the current step is still using.
  tidyUp(false, "the notch closed");
  if (!stepEventAllowed(TourStep::openClose)) return;
  sawClose_ = true;
  if (sawOpen_) complete(TourStep::openClose, TourOutcome::done, "the notch opened and closed");
}

void TourSession::chooseOpening(bool hover) {
  const auto& r = record_.peek();
  // Only a new Mac's tour started in this run may write the opening setting; a tour taken by hand
  // leaves it alone. Pausing is not checked, so the choice works while an agent is asking.
  if (!r || r->kind != TourRecord::Kind::newMac || r->status != TourRecord::Status::running || !startedThisRun_ ||
      r->step != TourStep::openClose)
    return;
  if (hover == seams_.opensOnHover()) return;
  seams_.setOpensOnHover(hover);
  std::string l = "Halvo tour: opens by ";
  l += hover ? "hovering" : "clicking";
  l += " (asked in step 1)";
  log(l);
  announce();
}

void TourSession::pageTurned() {
  if (stepEventAllowed(TourStep::pages)) complete(TourStep::pages, TourOutcome::done, "a page was turned");
}

void TourSession::widgetsChanged() {
  if (!stepEventAllowed(TourStep::editWidget) || editDone_) return;
  for (const auto& [kind, size] : seams_.homeSizes()) {
    auto before = sizesAtStart_.find(kind);
    // A widget missing from the baseline was added during the step and does not count; a known one
    // has to change size.
    if (before == sizesAtStart_.end() || before->second == size) continue;
    // Set before complete() so that a nested call ends at the guard above, and cleared again when
    // the next step is entered.
    editDone_ = true;
    complete(TourStep::editWidget, TourOutcome::done, "a widget was stretched");
    return;
  }
}

void TourSession::shelfChanged() {
  if (!stepEventAllowed(TourStep::shelfDrop)) return;
  const auto paths = seams_.shelfPaths();
  // With a sample, that file alone completes the step and other drops are ignored. Without one,
  // any path absent from the baseline does.
  if (const auto& file = sample_.peek()) {
    if (!paths.contains(file->string())) return;
    complete(TourStep::shelfDrop, TourOutcome::done, "the sample file was dropped on the Shelf");
    return;
  }
  bool fresh = false;
  for (const auto& p : paths) fresh = fresh || !shelfAtStart_.contains(p);
  if (fresh) complete(TourStep::shelfDrop, TourOutcome::done, "a file was dropped on the Shelf");
}

void TourSession::answerSample(const std::string& answer) {
  if (!stepEventAllowed(TourStep::agentCard) || !livesSample_.peek()) return;
  std::string by = "the sample's ";
  by += answer;
  by += " (nothing reached a terminal)";
  complete(TourStep::agentCard, TourOutcome::done, by);
}

void TourSession::next() {
  const auto& r = record_.peek();
  if (!r || r->status != TourRecord::Status::running || paused_.peek()) return;
  TourOutcome o = TourOutcome::skipped;
  // With no agents connected the card offers nothing to answer, so moving on is recorded as done
  // rather than skipped.
  if (r->step == TourStep::agentCard && !livesSample_.peek()) o = TourOutcome::done;
  complete(r->step, o, "Next");
}

void TourSession::agentAsking(bool asking) {
  const auto& r = record_.peek();
  // With no tour running there is nothing to hold, so a leftover pause is cleared whatever the
  // argument. Past this block the record exists and r can be dereferenced.
  if (!isRunning()) {
    if (paused_.peek()) {
      willChange_.emit();
      paused_.set(false);
    }
    return;
  }
  if (asking == paused_.peek()) return;
  if (asking) {
    // At the agent step a real question is the very thing being taught, so it completes the step
    // instead of pausing it.
    if (startedThisRun_ && r->step == TourStep::agentCard) {
      complete(TourStep::agentCard, TourOutcome::done, "a real agent's question (it counts as the sample)");
      return;
    }
    willChange_.emit();
    paused_.set(true);
    std::string l = "Halvo tour: paused at ";
    l += stepText(r->step);
    l += ", an agent is asking; the real card shows first";
    log(l);
  } else {
    willChange_.emit();
    paused_.set(false);
    std::string l = "Halvo tour: carries on at ";
    l += stepText(r->step);
    l += ", the agent's ask was answered";
    log(l);
  }
}

void TourSession::screenChanged(DisplayKind kind) {
  // The display kind is kept current even without a tour, but a change is logged only while one
  // runs.
  if (kind == kind_.peek()) return;
  willChange_.emit();
  kind_.set(kind);
  if (!isRunning()) return;
  std::string l = "Halvo tour: the tour's screen is now ";
  l += toString(kind);
  l += "; step 1's words follow it";
  log(l);
}

void TourSession::skipTour() {
  if (!isRunning()) return;
  const TourStep at = record_.peek()->step;
  // The names are gathered first, since skippingRest() fills in the outcomes they are picked by.
  std::string skipped;
  for (TourStep s : allTourSteps)
    if (!record_.peek()->outcome(s)) {
      if (!skipped.empty()) skipped += ", ";
      skipped += toString(s);
    }
  tidyUp(true, "Skip tour");
  // Read after tidyUp(), which may have saved a record without the snapshot and sample path.
  // Building on an earlier copy would bring those debts back.
  const auto& r = record_.peek();
  if (!r) return;
  save(r->skippingRest());
  std::string l = "Halvo tour: Skip tour at ";
  l += stepText(at);
  l += "; skipped ";
  l += skipped;
  log(l);
  showYoureSet(true);
}

void TourSession::leave(const std::string& place) {
  if (!isRunning()) return;
  const auto& r = record_.peek();
  // A tour taken by hand can end on the spot. A new Mac's goes on to You're set, where open at
  // login is settled.
  if (r->kind == TourRecord::Kind::onRequest) {
    std::string why = "left from ";
    why += place;
    why += " at ";
    why += stepText(r->step);
    finish(std::nullopt, TourRecord::Ending::left, why);
    return;
  }
  std::string l = "Halvo tour: left from ";
  l += place;
  l += " at ";
  l += stepText(r->step);
  l += "; You're set comes";
  log(l);
  skipTour();
}

void TourSession::coachCannotShow(const std::string& reason) {
  if (!isRunning()) return;
  const auto& r = record_.peek();
  std::string l = "Halvo tour: the coach card cannot show whole (";
  l += reason;
  l += "); the tour ends at ";
  l += stepText(r->step);
  log(l);
  if (r->kind == TourRecord::Kind::onRequest)
    finish(std::nullopt, TourRecord::Ending::left, "the coach card could not show whole");
  else
    skipTour();
}

void TourSession::finish(const std::optional<TourRecord>& fallback, TourRecord::Ending ending,
                         const std::string& reason) {
  tidyUp(true, "the tour ended");
  // Works on a copy, and the fallback serves only when no record is held.
  auto r = record_.peek() ? record_.peek() : fallback;
  if (!r) return;
  // A record that is already finished keeps its first ending, though it is still saved and logged
  // again.
  if (r->status != TourRecord::Status::finished) {
    r->status = TourRecord::Status::finished;
    r->ending = ending;
  }
  if (paused_.peek()) {
    willChange_.emit();
    paused_.set(false);
  }
  save(*r);
  const int done = r->doneCount();
  const double seconds = secondsSince2001(now()) - r->startedAt;
  std::string l = "Halvo tour: finished (";
  l += toString(ending);
  l += ") with ";
  l += std::to_string(done);
  l += " done and ";
  // Whatever is not done counts as skipped, including steps the tour did not reach.
  l += std::to_string(kTourStepCount - done);
  l += " skipped in ";
  l += std::to_string(std::isfinite(seconds) ? std::llround(seconds) : 0);
  l += " s: ";
  l += reason;
  log(l);
}

// ---- Handover, You're set, relaunch and put-back

bool TourSession::handOver(DisplayKind display, TourRecord::Status status, const char* refused) {
  // Refuses while an earlier tour is unfinished. On success startedThisRun_ is left alone: an
  // offer is not yet a tour, and begin() sets the flag when it becomes one.
  if (const auto& r = record_.peek(); r && r->status != TourRecord::Status::finished) {
    std::string l = refused;
    l += underWay(r->status);
    l += " is already under way";
    log(l);
    return false;
  }
  willChange_.emit();
  kind_.set(display);
  loginIntent_.set(true);
  paused_.set(false);
  save(TourRecord::at(status, TourRecord::Kind::newMac, TourStep::openClose, secondsSince2001(now())));
  return true;
}

bool TourSession::offerAfterFirstRun(DisplayKind display) {
  if (!handOver(display, TourRecord::Status::offered, "Halvo tour: not offered after the first run; ")) return false;
  std::string l = "Halvo tour: offered after the first run (";
  l += toString(display);
  l += "); it starts only on Show me around";
  log(l);
  // The offer is opened through the same seam as You're set; the status saved beforehand tells the
  // two apart.
  seams_.openYoureSet();
  return true;
}

bool TourSession::youreSetAfterFirstRun(DisplayKind display, const std::string& reason) {
  if (!handOver(display, TourRecord::Status::youreSet, "Halvo tour: You're set not owed again after the first run; "))
    return false;
  std::string l = "Halvo tour: ";
  l += reason;
  l += "; the first run goes straight to You're set";
  log(l);
  showYoureSet(true);
  return true;
}

void TourSession::resumeAfterLaunch(DisplayKind display) {
  // Only a record an earlier run left is settled; a tour started since the launch is not one.
  if (!record_.peek() || startedThisRun_) return;
  if (display != kind_.peek()) {
    willChange_.emit();
    kind_.set(display);
  }
  // Changes left by the interrupted run are undone before its status is settled, and the copy
  // below is taken afterwards so that saving it does not restore them.
  tidyUp(true, "Halvo quit during the tour");
  TourRecord r = *record_.peek();
  auto during = [&r] {
    std::string s = "Halvo quit during ";
    s += stepText(r.step);
    s += " (";
    s += toString(r.step);
    s += ")";
    return s;
  };
  switch (r.status) {
    case TourRecord::Status::offered:
      r.status = TourRecord::Status::youreSet;
      save(r);
      log("Halvo tour: Halvo quit with the tour offered; no tour, and You're set is owed");
      showYoureSet(true);
      break;
    case TourRecord::Status::running:
      // No interrupted step is taken up again: a tour taken by hand ends here, and a new Mac's
      // moves on to You're set.
      if (r.kind == TourRecord::Kind::onRequest) {
        finish(std::nullopt, TourRecord::Ending::left, during() + ", so a tour taken by hand ends");
      } else {
        save(r.skippingRest());
        log("Halvo tour: " + during() + "; the tour ended there and You're set is owed");
        showYoureSet(true);
      }
      break;
    case TourRecord::Status::youreSet:
      // Saved before the screen is shown, so a quit while it is up is already counted. The first
      // launch that finds You're set owed shows it again; the next ends the tour without applying
      // the login choice.
      if (r.cameBackAtLaunch != true) {
        r.cameBackAtLaunch = true;
        save(r);
        log("Halvo tour: You're set is still owed after a relaunch; it comes back this once");
        showYoureSet(true);
      } else {
        finish(std::nullopt, TourRecord::Ending::left,
               "Halvo quit again while You're set was owed after a relaunch; it comes back at most once, so it "
               "ends here with open at login untouched");
      }
      break;
    case TourRecord::Status::finished: break;
  }
}

void TourSession::offerNotNow() {
  if (!isOffered()) return;
  TourRecord r = *record_.peek();
  r.status = TourRecord::Status::youreSet;
  save(r);
  log("Halvo tour: Not now on the offer; no tour, You're set comes");
  showYoureSet(true);
}

void TourSession::offerPutAway() {
  if (!isOffered()) return;
  TourRecord r = *record_.peek();
  r.status = TourRecord::Status::youreSet;
  save(r);
  log("Halvo tour: the offer was put away without an answer; no tour, and You're set waits for the next open");
  // Unlike Not now, this leaves the notch as it is; the status is saved, so You're set is still
  // owed.
  showYoureSet(false);
}

// Does not change the status itself, so callers save the record first. It lifts any pause, since
// an agent's ask must not hold this screen.
void TourSession::showYoureSet(bool open) {
  if (paused_.peek()) {
    willChange_.emit();
    paused_.set(false);
  }
  const auto& r = record_.peek();
  std::string l = "Halvo tour: You're set (";
  l += std::to_string(r ? r->doneCount() : 0);
  l += " of ";
  l += std::to_string(kTourStepCount);
  l += " done)";
  log(l);
  if (open) seams_.openYoureSet();
}

// Acts on a new Mac alone and returns the wording for the finish log. The setting is written only
// when the tick differs from the row's current state; a row awaiting approval or a move to
// Applications is reported and left untouched.
std::string TourSession::applyLoginIntent() {
  if (!isNewMac()) return "taken by hand, open at login untouched";
  const bool tick = loginIntent_.peek();
  switch (seams_.loginRow()) {
    case TourLoginRow::needsApproval: return "open at login waits for approval in Login Items";
    case TourLoginRow::moveFirst: return "open at login waits until Halvo runs from Applications";
    case TourLoginRow::off:
      if (!tick) return "open at login left off (unticked)";
      return seams_.setLaunchAtLogin(true) ? "open at login turned on" : "open at login refused by macOS (Login Items offered)";
    case TourLoginRow::on:
      if (tick) return "open at login was already on";
      return seams_.setLaunchAtLogin(false) ? "open at login turned off" : "macOS refused to turn open at login off";
  }
  return "open at login untouched";
}

void TourSession::youreSetDone() {
  if (!isYoureSet()) return;
  // The login choice is applied while the arguments are evaluated, so its result is known before
  // the record is closed.
  finish(std::nullopt, TourRecord::Ending::done, applyLoginIntent());
}

void TourSession::youreSetPutAway() {
  if (!isYoureSet()) return;
  finish(std::nullopt, TourRecord::Ending::left, isNewMac() ? putAwayLoginSummary() : "taken by hand");
}

std::string TourSession::putAwayLoginSummary() {
  if (!youreSetOnScreenSince) return "open at login left off (You're set was never on screen)";
  const double s = std::chrono::duration<double>(now() - *youreSetOnScreenSince).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", s);
  // Putting the screen away counts as accepting the tick only if it was up long enough to be read.
  // The comparison uses the exact time, while the log shows one decimal.
  if (s >= kSeenOnScreenSeconds) {
    std::string out = applyLoginIntent();
    out += " (put away after ";
    out += text;
    out += " s on screen)";
    return out;
  }
  std::string out = "open at login left off (put away after ";
  out += text;
  out += " s on screen, under ";
  out += std::to_string(static_cast<int>(kSeenOnScreenSeconds));
  out += " s)";
  return out;
}

void TourSession::tidyUp(bool force, const std::string& reason) {
  const auto& current = record_.peek();
  if (!current) return;
  // A copy, because the calls below and the final save can change the record that current refers
  // to.
  TourRecord r = *current;
  const bool running = r.status == TourRecord::Status::running;
  // An unforced call during an unfinished edit step keeps the snapshot. Once complete() has moved
  // the record to another step this is false, and the next close of the notch puts Home back.
  const bool homeHeld = running && r.step == TourStep::editWidget && !editDone_;
  const bool sampleHeld = running && r.step == TourStep::shelfDrop && !r.outcome(TourStep::shelfDrop);
  bool changed = false;
  if (r.homeBefore && (force || !homeHeld)) {
    // Editing ends first so that it is not still open on a layout about to be replaced.
    seams_.endEditing();
    const auto before = *r.homeBefore;
    // A put-back that fails is dropped without a word and never tried again: the snapshot
    // goes either way and Home stays as the tour left it.
    if (seams_.restoreHome(before.pageID, before.stored)) {
      std::string l = "Halvo tour: Home put back exactly as it was before the edit step (";
      l += reason;
      l += ")";
      log(l);
    }
    r.homeBefore.reset();
    changed = true;
  }
  if (r.samplePath && (force || !sampleHeld)) {
    if (seams_.removeSample(std::filesystem::path(*r.samplePath))) {
      std::string l = "Halvo tour: the sample file was taken off the Shelf and deleted (";
      l += reason;
      l += ")";
      log(l);
    }
    // The path is dropped whether or not removal succeeded, so it is tried once. Clearing sample_
    // as well makes a later Shelf step create a new file instead of waiting for a deleted one.
    r.samplePath.reset();
    if (sample_.peek()) {
      willChange_.emit();
      sample_.set(std::nullopt);
    }
    changed = true;
  }
  // One save covers both undo steps, and a call that undid nothing writes nothing.
  if (changed) save(r);
}

// Once Home has been rebuilt the snapshot describes an outdated layout. Dropping it keeps a later
// tidyUp() from overwriting the new one; the sample file is not affected.
void TourSession::homeRebuilt(const std::string& reason) {
  const auto& current = record_.peek();
  if (!current || !current->homeBefore) return;
  TourRecord r = *current;
  r.homeBefore.reset();
  save(r);
  std::string l = "Halvo tour: Home was rebuilt (";
  l += reason;
  l += ") while the tour still owed it a put-back; the put-back is dropped, so Home stays as built";
  log(l);
}

bool TourSession::homePutBackOwed() const {
  const auto& r = record_.get();
  return r && r->homeBefore.has_value();
}

}  // namespace halvo
