/*
 * Decides whether the passwords first run may be offered, remembers how it ended, and drives its
 * cards from step to step. The skip rule walks a snapshot of the moment and returns the first
 * reason against an offer. The model moves `step` through go(), which next(), back() and the two
 * skips all use. finish(), putAway(), notNow() and openImport() end the run: each records an
 * answer, logs, and sets `ended`, after which the user's actions do nothing. Function seams are
 * tested before they are called, so a model with none still walks its steps and logs.
 */
#include "passwords/firstrun/PasswordsFirstRun.hpp"

#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {

using Answer = PasswordsFirstRunMemory::Answer;
using Step = PasswordsFirstRunModel::Step;

// Exactly 1 takes the singular; 0 takes the plural, as every larger number does.
std::string counted(std::int64_t n, const std::string& one, const std::string& many) {
  return PasswordsWidgetTexts::groupedCount(n) + " " + (n == 1 ? one : many);
}

std::string onOff(bool on) { return on ? "on" : "off"; }

// The version counts only while Safari is on. A version that differs in an off or unknown reading
// is no change, so it does not clear `safariOpened` in updateBrowsers().
bool sameSafari(const PasswordsBrowsersStatus::Safari& a, const PasswordsBrowsersStatus::Safari& b) {
  if (a.kind != b.kind) return false;
  return a.kind != PasswordsBrowsersStatus::Safari::Case::on || a.version == b.version;
}

// The unknown case breaks to the return after the switch, so each path gives a word. With no
// default, a compiler that checks enum switches can point here when a case is added.
std::string safariWord(const PasswordsBrowsersStatus::Safari& s) {
  using C = PasswordsBrowsersStatus::Safari::Case;
  switch (s.kind) {
    case C::on: return "on";
    case C::off: return "off";
    case C::unknown: break;
  }
  return "unreadable";
}

std::string chromeWord(const PasswordsBrowsersStatus::Chrome& c) {
  using C = PasswordsBrowsersStatus::Chrome::Case;
  switch (c.kind) {
    case C::on: return "on";
    case C::waiting: return "waiting";
    case C::notAdded: return "not added";
    case C::notInstalled: return "not installed";
    case C::unknown: break;
  }
  return "not heard from this run";
}

}  // namespace

// --- memory ----------------------------------------------------------------------------

std::string_view PasswordsFirstRunMemory::raw(Answer answer) {
  // These texts are what record() stores and fromRaw() reads back. Changing one makes an answer
  // already stored under the old text read as none.
  switch (answer) {
    case Answer::notNow: return "not now";
    case Answer::putAway: return "put away";
    case Answer::done: break;
  }
  return "done";
}

// Compares with raw() so the two cannot drift apart. A new Answer has to join this list, or it
// would be written and then read back as none. The match is exact: "Done" with a capital gives
// none.
std::optional<Answer> PasswordsFirstRunMemory::fromRaw(std::string_view text) {
  for (auto a : {Answer::notNow, Answer::putAway, Answer::done})
    if (raw(a) == text) return a;
  return std::nullopt;
}

std::optional<Answer> PasswordsFirstRunMemory::answer() const {
  const auto stored = defaults->stringForKey(answerKey);
  return stored ? fromRaw(*stored) : std::nullopt;
}

// Done is final: a run reopened later and put away leaves it in place. The other two replace each
// other, so "not now" followed by putAway() stores "put away". Unrecognised stored text reads as
// none and is overwritten.
void PasswordsFirstRunMemory::record(Answer a) const {
  const auto stored = answer();
  if (stored == Answer::done || stored == a) return;
  defaults->set(answerKey, std::string(raw(a)));
}

// A missing key counts as not shown.
bool PasswordsFirstRunMemory::shown() const { return defaults->boolForKey(shownKey).value_or(false); }

// --- rule ------------------------------------------------------------------------------

std::string PasswordsFirstRunRule::Skip::reason() const {
  // `answer` is read only for answered and `busy` only for busy, the same two that skip() fills.
  switch (kind) {
    case Kind::shown: return "it was already shown on this Mac; Settings › Passwords and codes offers it";
    case Kind::answered:
      return "it was already answered on this Mac (" +
             std::string(PasswordsFirstRunMemory::raw(answer.value_or(Answer::done))) + ")";
    case Kind::noVault: return "no Passwords vault is running";
    case Kind::noCodes: return "this Mac has no codes; Settings › Passwords and codes offers it";
    case Kind::firstRunNotOver: return "Halvo's first run was not over when this launch began; it waits for a later launch";
    case Kind::firstRunActive: return "Halvo's first run is under way";
    case Kind::tourHolds: return "the tour, its offer or You're set is on the notch; it waits for an open after it";
    case Kind::byHover: return "this open was a hover glance; it waits for an open somebody meant";
    case Kind::agentWaiting: return "an agent's question is waiting; it waits for the next open";
    case Kind::busy: return "this open already shows " + busy + "; it waits for the next open";
    case Kind::otherDisplay: break;
  }
  return "it is up on another display's notch";
}

// The order decides which reason is reported when several hold: with both `shown` and `busy` set,
// the result is shown. A default Moment gives noVault. One with a vault, 3 codes and
// firstRunOverAtLaunch, the rest left at default, gives none, so the offer may go ahead.
std::optional<PasswordsFirstRunRule::Skip> PasswordsFirstRunRule::skip(const Moment& m) {
  using K = Skip::Kind;
  auto plain = [](K kind) { return std::optional<Skip>(Skip{kind, std::nullopt, {}}); };
  if (m.shown) return plain(K::shown);
  // Each of the three answers stops the offer, "not now" included.
  if (m.answer) return Skip{K::answered, m.answer, {}};
  if (!m.vault) return plain(K::noVault);
  if (m.codes < 1) return plain(K::noCodes);
  if (!m.firstRunOverAtLaunch) return plain(K::firstRunNotOver);
  if (m.firstRunActive) return plain(K::firstRunActive);
  if (m.tourHolds) return plain(K::tourHolds);
  if (m.byHover) return plain(K::byHover);
  if (m.agentWaiting) return plain(K::agentWaiting);
  if (m.busy) return Skip{K::busy, std::nullopt, *m.busy};
  if (m.otherDisplay) return plain(K::otherDisplay);
  return std::nullopt;
}

// --- facts -----------------------------------------------------------------------------

PasswordsDeviceKind PasswordsFirstRunDevice::kindOf(std::string_view name) {
  // The words searched for are lower case, so the match depends on folding the name first. "Studio
  // MacBook" gives mac; "iPhone by the Mac" gives iPhone, because that word is tested first.
  const auto folded = platform::caseFolded(name);
  if (folded.find("iphone") != std::string::npos) return PasswordsDeviceKind::iPhone;
  if (folded.find("ipad") != std::string::npos) return PasswordsDeviceKind::iPad;
  if (folded.find("mac") != std::string::npos) return PasswordsDeviceKind::mac;
  return PasswordsDeviceKind::other;
}

// Fills only what the case uses: the account for on and signedOut, the other devices for on. The
// name of this Mac is filled in for every case.
PasswordsFirstRunSync PasswordsFirstRunModel::syncFact(const std::optional<std::string>& state,
                                                       std::optional<std::string> account,
                                                       const std::vector<SyncDevice>& devices,
                                                       const std::string& fallbackName) {
  PasswordsFirstRunSync s;
  s.thisMac = fallbackName;
  // The first device marked as this Mac names it; the fallback stays only when no device is
  // marked.
  for (const auto& d : devices)
    if (d.isThisMac) {
      s.thisMac = d.name;
      break;
    }
  using C = PasswordsFirstRunSync::Case;
  const std::string st = state.value_or("");
  // Four passing states are shown as one. A state name added to the codes sync and not listed in
  // this chain would be shown as off.
  if (st == "turningOn" || st == "resuming" || st == "enrolling" || st == "recovering") {
    s.kind = C::settingUp;
  } else if (st == "on") {
    s.kind = C::on;
    s.account = std::move(account);
    // No approval date is passed on here, so the card uses its undated text for these devices.
    for (const auto& d : devices)
      if (!d.isThisMac) s.others.push_back({d.name, PasswordsFirstRunDevice::kindOf(d.name), std::nullopt});
  } else if (st == "signedOut") {
    s.kind = C::signedOut;
    s.account = std::move(account);
  } else {
    s.kind = C::off;  // no sync, accountHasCodes, removed, off
  }
  return s;
}

// --- model -----------------------------------------------------------------------------

std::string_view PasswordsFirstRunModel::raw(Step s) {
  // The card also uses these texts as view ids, so they have to differ from one another.
  switch (s) {
    case Step::first: return "first";
    case Step::sync: return "sync";
    case Step::browsers: return "browsers";
    case Step::appleAutoFill: return "appleAutoFill";
    case Step::done: break;
  }
  return "done";
}

// updateBrowsers() compares the first reading with this, so a reading equal to it changes and logs
// nothing. With Chrome not added, its row stays hidden at first unless the store page is live or
// there is no Safari row.
PasswordsBrowsersStatus PasswordsFirstRunModel::neutralBrowsers() {
  PasswordsBrowsersStatus s;
  s.safari.kind = PasswordsBrowsersStatus::Safari::Case::unknown;
  s.chrome.kind = PasswordsBrowsersStatus::Chrome::Case::notAdded;
  s.autoFill = PasswordsBrowsersStatus::AutoFill::off;
  return s;
}

// `facts` is const: the counts, sync state and typing permission on the cards are those of this
// moment, and later changes need a new model.
PasswordsFirstRunModel::PasswordsFirstRunModel(PasswordsFirstRunMemory given, PasswordsFirstRunFacts known,
                                               Seams wiring)
    : facts(std::move(known)), memory(given), seams(std::move(wiring)) {}

void PasswordsFirstRunModel::log(const std::string& line) const {
  if (seams.log)
    seams.log(line);
  else
    platform::Log::line(line);
}

// finish(), putAway() and notNow() call this as their last step, once `ended` is set. A seam that
// calls back into the model then finds the run over, and nothing reads the model after it.
void PasswordsFirstRunModel::close() {
  if (seams.close) seams.close();
}

// May be called at each appearance of the card. The stored flag is written once, and
// `shownLogged_` keeps the log to one line per model, so a run opened again with a new model logs
// its own.
void PasswordsFirstRunModel::markShown() {
  if (!memory.shown()) memory.defaults->set(PasswordsFirstRunMemory::shownKey, true);
  if (shownLogged_) return;
  shownLogged_ = true;
  log("Halvo Passwords: first run shown (" + counted(facts.counts.codes, "code", "codes") + " in the vault, " +
      counted(facts.counts.logins, "login", "logins") + ")");
}

void PasswordsFirstRunModel::logSync() const {
  using C = PasswordsFirstRunSync::Case;
  switch (facts.sync.kind) {
    case C::on:
      // `others` leaves this Mac out, so 1 is added: two other devices log as "3 devices".
      log("Halvo Passwords: sync carries passwords (same account, keys and recovery key as codes; " +
          counted(static_cast<std::int64_t>(facts.sync.others.size()) + 1, "device", "devices") + ")");
      return;
    case C::off: log("Halvo Passwords: passwords stay on this Mac (sync off)"); return;
    case C::signedOut: log("Halvo Passwords: passwords stay on this Mac (signed out of the Halvo account)"); return;
    case C::settingUp:
      log("Halvo Passwords: sync carries passwords once it is set up (sync still setting up on this Mac)");
      return;
  }
}

// Guards every move: nothing happens once the run has ended, when the step is already up, or for
// the AutoFill step where the desktop has none. It does not check order, so a caller can jump to
// any other step.
void PasswordsFirstRunModel::go(Step to) {
  if (ended.peek() || step.peek() == to) return;
  if (to == Step::appleAutoFill && !seams.appleAutoFillLive) return;
  step.set(to);
  if (to == Step::sync) logSync();
  const auto& chrome = browsers.peek().chrome;
  // Covers a Chrome that was already waiting when the step opened; updateBrowsers() logs the same
  // line when the waiting begins while the step is up.
  if (to == Step::browsers && chrome.kind == PasswordsBrowsersStatus::Chrome::Case::waiting)
    log("Halvo Passwords: waiting for the Chrome extension (store tab open, Chrome " + chrome.version + ")");
}

// On the last step there is nowhere further to go, so it ends the run.
void PasswordsFirstRunModel::next() {
  switch (step.peek()) {
    case Step::first: return go(Step::sync);
    case Step::sync: return go(Step::browsers);
    case Step::browsers: return go(afterBrowsers());
    case Step::appleAutoFill: return go(Step::done);
    case Step::done: return finish();
  }
}

// The done step has no way back, and neither has the first.
void PasswordsFirstRunModel::back() {
  switch (step.peek()) {
    case Step::sync: return go(Step::first);
    case Step::browsers: return go(Step::sync);
    case Step::appleAutoFill: return go(Step::browsers);
    case Step::first:
    case Step::done: return;
  }
}

void PasswordsFirstRunModel::finish() {
  if (ended.peek()) return;
  memory.record(Answer::done);
  // The switches are read for the log line only. Without the seam it reports the struct's
  // defaults: offer, fill and save on, breach check off.
  const auto s = seams.switches ? seams.switches() : PasswordsSetupSwitches{};
  log("Halvo Passwords: set up (offer " + onOff(s.offer) + ", fill " + onOff(s.fill) + ", save " + onOff(s.save) +
      ", breach check " + onOff(s.breachCheck) + ")");
  ended.set(true);
  close();
}

// `why` goes into the log and nowhere else. The step's name is logged with it, so the line tells
// how far the walk got.
void PasswordsFirstRunModel::putAway(const std::string& why) {
  if (ended.peek()) return;
  memory.record(Answer::putAway);
  log("Halvo Passwords: first run put away at '" + std::string(raw(step.peek())) + "' (" + why +
      "; offered again from Settings › Passwords and codes)");
  ended.set(true);
  close();
}

void PasswordsFirstRunModel::notNow() {
  if (ended.peek()) return;
  memory.record(Answer::notNow);
  log("Halvo Passwords: first run put off (offered again from Settings › Passwords and codes)");
  ended.set(true);
  close();
}

// The step test keeps a late click from moving a run that has already left the browsers. The log
// leaves Safari out where the card has no row for it.
void PasswordsFirstRunModel::skipBrowsers() {
  if (ended.peek() || step.peek() != Step::browsers) return;
  const auto& b = browsers.peek();
  const std::string safari = showsSafariRow() ? "Safari " + safariWord(b.safari) + ", " : "";
  log("Halvo Passwords: browsers skipped on first run (" + safari + "Chrome " + chromeWord(b.chrome) + ")");
  go(afterBrowsers());
}

void PasswordsFirstRunModel::skipAppleAutoFill() {
  if (ended.peek() || step.peek() != Step::appleAutoFill) return;
  log("Halvo Passwords: Apple's AutoFill step skipped (Apple's popup may still show beside Halvo's)");
  go(Step::done);
}

void PasswordsFirstRunModel::openAppleAutoFill() {
  if (ended.peek()) return;
  const auto outcome = seams.openAppleAutoFill ? seams.openAppleAutoFill() : PasswordsAppleAutoFillOpen::nothing;
  // Published before logging, and overwritten by each try, so the card's row follows the latest
  // outcome: "Open again" after pane or settingsOnly, "Try again" after nothing. A missing seam
  // counts as nothing.
  appleAutoFillOpened.set(outcome);
  switch (outcome) {
    case PasswordsAppleAutoFillOpen::pane:
      log("Halvo Passwords: opened System Settings › General › AutoFill & Passwords (to turn off Apple's AutoFill)");
      return;
    case PasswordsAppleAutoFillOpen::settingsOnly:
      log("Halvo Passwords: opened System Settings, not AutoFill & Passwords (the pane's link was refused; the card "
          "says where to go)");
      return;
    case PasswordsAppleAutoFillOpen::nothing:
      log("Halvo Passwords: System Settings did not open (both links refused; the card says to open it from the "
          "Apple menu)");
      return;
  }
}

void PasswordsFirstRunModel::openSafariSettings() {
  if (ended.peek()) return;
  // Makes the row's button busy until updateBrowsers() sees Safari's status change.
  safariOpened.set(true);
  const auto& s = browsers.peek().safari;
  using C = PasswordsBrowsersStatus::Safari::Case;
  const std::string x = s.kind == C::off       ? "Safari extension off"
                        : s.kind == C::unknown ? "Safari extension state unreadable"
                                               : "Safari " + s.version;
  log("Halvo Passwords: opened Safari Settings › Extensions (" + x + ")");
  if (seams.openSafariSettings) seams.openSafariSettings();
}

// Does not mark Chrome as waiting itself; that arrives through updateBrowsers(). Only the log's
// wording depends on the status, and the seam is called either way.
void PasswordsFirstRunModel::openChromeStore() {
  if (ended.peek()) return;
  const auto& c = browsers.peek().chrome;
  if (c.kind == PasswordsBrowsersStatus::Chrome::Case::waiting)
    log("Halvo Passwords: opened the Chrome Web Store tab again (Chrome " + c.version + "; waiting for the extension)");
  else
    log("Halvo Passwords: opened the Chrome Web Store tab (Chrome extension not added)");
  if (seams.openChromeStore) seams.openChromeStore();
}

void PasswordsFirstRunModel::openChromeToCheck() {
  if (ended.peek()) return;
  log("Halvo Passwords: opened Chrome to check its extension (not heard from this run)");
  if (seams.openChrome) seams.openChrome();
}

void PasswordsFirstRunModel::openAccessibility() {
  if (ended.peek()) return;
  log("Halvo Passwords: opened Privacy & Security › Accessibility (typing logins needs it)");
  if (seams.openAccessibility) seams.openAccessibility();
}

// Hands over to the seam and leaves the step as it is; the run does not end here.
void PasswordsFirstRunModel::turnOnSync() {
  if (!ended.peek() && seams.turnOnSync) seams.turnOnSync();
}

void PasswordsFirstRunModel::signIn() {
  if (!ended.peek() && seams.signIn) seams.signIn();
}

// Recorded as done, since import is offered on the last card. Unlike finish() it does not call
// close(): what happens next is up to the import seam.
void PasswordsFirstRunModel::openImport() {
  if (ended.peek()) return;
  memory.record(Answer::done);
  log("Halvo Passwords: first run opened import (Import… on Ready)");
  ended.set(true);
  if (seams.openImport) seams.openImport();
}

void PasswordsFirstRunModel::updateBrowsers(const PasswordsBrowsersStatus& now) {
  // A copy, because set() replaces the published value and the comparisons further down need the
  // old one.
  const auto before = browsers.peek();
  if (now == before) return;
  browsers.set(now);
  using S = PasswordsBrowsersStatus::Safari::Case;
  using C = PasswordsBrowsersStatus::Chrome::Case;
  if (!sameSafari(before.safari, now.safari)) {
    // Any change in Safari's status ends the button's busy state, not only turning on.
    safariOpened.set(false);
    if (now.safari.kind == S::on)
      log("Halvo Passwords: Safari extension on (first message from it, Safari " + now.safari.version + ")");
  }
  const bool chromeSame = before.chrome.kind == now.chrome.kind && before.chrome.version == now.chrome.version;
  if (now.chrome.kind == C::on && !chromeSame)
    log("Halvo Passwords: Chrome extension on (first message from it, Chrome " + now.chrome.version + ")");
  // Logged only while the browsers step is up; go() logs it on entry for a wait that began
  // earlier.
  if (now.chrome.kind == C::waiting && !chromeSame && step.peek() == Step::browsers)
    log("Halvo Passwords: waiting for the Chrome extension (store tab open, Chrome " + now.chrome.version + ")");
}

// Hides the row in one situation: Safari's row is there, the store page is not live, and Chrome is
// not added or not installed, so the row could offer nothing to do.
bool PasswordsFirstRunModel::showsChromeRow() const {
  using C = PasswordsBrowsersStatus::Chrome::Case;
  const auto kind = browsers.get().chrome.kind;
  return !seams.safariLive || seams.chromeStoreLive || kind == C::on || kind == C::waiting || kind == C::unknown;
}

// The positions are fixed and only the total varies. Without the AutoFill step the browsers read
// "3 of 3", and "4 of 3" cannot come up in a walk because go() refuses that step.
std::optional<std::string> PasswordsFirstRunModel::progress(Step s, bool withAppleAutoFill) {
  int at = 0;
  switch (s) {
    case Step::first: at = 1; break;
    case Step::sync: at = 2; break;
    case Step::browsers: at = 3; break;
    case Step::appleAutoFill: at = 4; break;
    case Step::done: return std::nullopt;
  }
  return std::to_string(at) + " of " + (withAppleAutoFill ? "4" : "3");
}

}  // namespace halvo
