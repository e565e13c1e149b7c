/*
 * Decides at each open of a notch whether the passwords first run may come, and runs it from its
 * model's creation to its end. An open passes through `decideOn`, which builds the rule's moment
 * and, when nothing speaks against the card, calls `show` to make the model and start the browsers
 * watcher. `showingOn_`, `model_`, `drawn_` and `watcher_` describe one run: `show` sets them
 * together and `finish` clears them together. Calls that name a notch are compared with
 * `showingOn_` first, so another notch cannot end the run or answer for it. The free functions at
 * the end supply the computer's name and the sync step.
 */
#include "onboarding/cards/PasswordsFirstRunLive.hpp"

#include <unistd.h>

#include <fstream>

#include "codes/VaultSync.hpp"
#include "notch/NotchViewModel.hpp"
#include "passwords/firstrun/PasswordsFirstRunCard.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

PasswordsFirstRunLive::PasswordsFirstRunLive(platform::RunLoop& loop, platform::UserDefaults& defaults)
    : loop_(loop), memory_(defaults) {}

// The watcher holds only weak pointers to this object and its model, so asking it to stop is
// enough; nothing here waits for it to finish.
PasswordsFirstRunLive::~PasswordsFirstRunLive() {
  if (watcher_) watcher_->request_stop();
}

void PasswordsFirstRunLive::say(const std::string& line) const {
  if (s_.log)
    s_.log(line);
  else
    platform::Log::line(line);
}

void PasswordsFirstRunLive::log(const std::string& line) { say(line); }

PasswordsFirstRunRule::Moment PasswordsFirstRunLive::moment(const PasswordsFirstRunOpenFacts& facts, bool byHover) const {
  PasswordsFirstRunRule::Moment m;
  m.shown = memory_.shown();
  m.answer = memory_.answer();
  // An unset seam counts as no vault, and then neither counts nor titles are asked for and `codes`
  // keeps its default.
  m.vault = s_.vaultRunning && s_.vaultRunning();
  if (m.vault) {
    // The counts win when there are some; otherwise the number of titles stands in, so three
    // titles give `codes` 3.
    if (auto counts = s_.counts ? s_.counts() : std::nullopt)
      m.codes = counts->codes;
    else
      m.codes = s_.codeTitles ? static_cast<std::int64_t>(s_.codeTitles().size()) : 0;
  }
  // Until `launched` has been called, the first run counts as not over.
  m.firstRunOverAtLaunch = firstRunOverAtLaunch_.value_or(false);
  m.firstRunActive = facts.firstRunInProgress;
  m.tourHolds = facts.tourOnNotch;
  m.byHover = byHover;
  m.agentWaiting = facts.holder.agentsWant;
  m.busy = facts.holder.holder;
  m.otherDisplay = facts.shownOnAnotherNotch;
  return m;
}

CardVerdict PasswordsFirstRunLive::rule(const PasswordsFirstRunOpenFacts& facts) { return decideOn(facts, nullptr, false); }

CardVerdict PasswordsFirstRunLive::decideOn(const PasswordsFirstRunOpenFacts& facts,
                                            const std::shared_ptr<NotchViewModel>& panel, bool byHover) {
  const auto m = moment(facts, byHover);
  if (const auto skip = PasswordsFirstRunRule::skip(m)) return {false, skip->reason()};
  // A null panel ends here, before `lastSkip_` or the shown card is touched, which lets `rule` ask
  // without side effects on the run.
  if (!panel) return {false, "no notch to show it on"};
  // Forgetting the last line lets the same reason be logged again after this offer.
  lastSkip_.reset();
  const auto counts = s_.counts ? s_.counts() : std::nullopt;
  show(panel, counts.value_or(PasswordsCounts{}), s_.codeTitles ? s_.codeTitles() : std::vector<std::string>{});
  return {true, {}};
}

void PasswordsFirstRunLive::skipped(const std::string& reason, const NotchViewModel* panel) { noteSkip(reason, panel); }

void PasswordsFirstRunLive::yield(const std::string& reason) {
  auto panel = showingOn_.lock();
  openWentOn(reason, panel.get());
}

void PasswordsFirstRunLive::show(const std::shared_ptr<NotchViewModel>& panel, PasswordsCounts counts,
                                 std::vector<std::string> codeTitles) {
  // Ends any earlier run first, so its keys are released and its watcher stopped before the fields
  // are overwritten.
  finish();
  auto actions = s_.openers ? s_.openers(panel) : PasswordsFirstRunModel::Seams{};
  std::weak_ptr<PasswordsFirstRunLive> weakSelf = weak_from_this();
  std::weak_ptr<NotchViewModel> weakPanel = panel;
  // Replaces whatever `close` the openers gave. The model is owned here and keeps this closure, so
  // strong pointers would form a cycle. The keys are released through the panel as well as in
  // `finish`, which covers the case where this object is already gone.
  actions.close = [weakSelf, weakPanel] {
    if (auto vm = weakPanel.lock()) {
      vm->passwordsFirstRun.shown.set(false);
      vm->releaseSurfaceKeys(keysOwner());
    }
    if (auto self = weakSelf.lock()) self->finish();
  };
  if (!actions.log) actions.log = s_.log;
  auto facts = s_.facts ? s_.facts(counts, std::move(codeTitles)) : PasswordsFirstRunFacts{counts, std::move(codeTitles), {}, false, false};
  model_ = std::make_shared<PasswordsFirstRunModel>(memory_, std::move(facts), std::move(actions));
  showingOn_ = panel;
  // Stays false until `noteDrawn`; `openWentOn` uses it to tell a card that was seen from one that
  // was only chosen.
  drawn_ = false;
  watcher_ = platform::spawn(loop_, watch(weakSelf, model_, loop_));
}

platform::Task<void> PasswordsFirstRunLive::watch(std::weak_ptr<PasswordsFirstRunLive> live,
                                                  std::weak_ptr<PasswordsFirstRunModel> model, platform::RunLoop& loop) {
  while (true) {
    if ((co_await platform::currentStopToken()).stop_requested()) co_return;
    std::optional<platform::Task<std::optional<PasswordsBrowsersStatus>>> reading;
    platform::Clock::Duration every{};
    {
      // The strong pointers live only in this block. Held across the waits below, they would keep
      // a closed card's model alive until the next round.
      auto self = live.lock();
      auto m = model.lock();
      if (!self || !m || m->ended.peek()) co_return;
      every = std::chrono::duration_cast<platform::Clock::Duration>(self->s_.browsersEvery);
      if (self->s_.browsers) reading.emplace(self->s_.browsers());
    }
    if (reading) {
      auto status = co_await std::move(*reading);
      // The reading may have taken a while, so the stop request and the model are checked again
      // before the result is handed over. An empty status changes nothing, and the loop simply
      // sleeps and tries again.
      if ((co_await platform::currentStopToken()).stop_requested()) co_return;
      auto m = model.lock();
      if (!m || m->ended.peek()) co_return;
      if (status) m->updateBrowsers(*status);
    }
    if (!co_await platform::sleepFor(loop, every)) co_return;
  }
}

void PasswordsFirstRunLive::noteSkip(const std::string& reason, const NotchViewModel* panel) {
  // Only the notch the card belongs to says why it did not come; another notch's refusal
  // is neither kept nor logged.
  if (!panel || showingOn_.lock().get() != panel) return;
  std::string line = "Halvo Passwords: first run not offered (" + reason + ")";
  if (line == lastSkip_) return;
  say(line);
  lastSkip_ = std::move(line);
}

void PasswordsFirstRunLive::openWentOn(const std::string& surface, const NotchViewModel* panel) {
  if (!panel || !model_ || showingOn_.lock().get() != panel) return;
  if (drawn_) {
    // Putting it away closes the card, which drops the model: hold it meanwhile.
    const auto m = model_;
    if (!m->ended.peek()) m->putAway(surface);
  } else {
    // A card that was never drawn is not put away, so the model records no answer from this open.
    say("Halvo Passwords: first run not shown after all (this open went on to " + surface +
        "; it waits for the next open)");
  }
  finish();
}

NotchViewModel::SurfaceKeysOwner PasswordsFirstRunLive::keysOwner() {
  return {"passwordsFirstRun", "the passwords first run"};
}

void PasswordsFirstRunLive::finish() {
  // The keys go first, while `showingOn_` still names the notch that holds them. Calling this with
  // no run is harmless, which matters because `close`, `show` and `openWentOn` can each reach it.
  if (auto vm = showingOn_.lock()) vm->releaseSurfaceKeys(keysOwner());
  if (auto w = std::exchange(watcher_, std::nullopt)) w->request_stop();
  model_.reset();
  showingOn_.reset();
  drawn_ = false;
}

void PasswordsFirstRunLive::noteDrawn(const NotchViewModel* panel) {
  if (model_ && panel && showingOn_.lock().get() == panel) drawn_ = true;
}

std::shared_ptr<PasswordsFirstRunModel> PasswordsFirstRunLive::modelFor(const NotchViewModel* panel) const {
  if (!model_ || !panel || showingOn_.lock().get() != panel || !panel->passwordsFirstRun.shown.peek()) return nullptr;
  return model_;
}

bool PasswordsFirstRunLive::key(bool escape, const NotchViewModel* panel) {
  auto m = modelFor(panel);
  if (!m || m->ended.peek()) return false;
  // On the next turn: ending the run releases the keys whose handler is running now.
  std::weak_ptr<PasswordsFirstRunModel> weak = m;
  // Only a weak pointer is posted: if the run ends before the next turn, the key does nothing,
  // though it was already reported as taken.
  loop_.post([weak, escape] {
    auto model = weak.lock();
    if (!model) return;
    if (escape)
      model->putAway("Escape");
    else if (model->step.peek() == PasswordsFirstRunModel::Step::first)
      model->go(PasswordsFirstRunModel::Step::sync);
    else
      model->next();
  });
  return true;
}

std::string passwordsFirstRunComputerName(const std::string& machineInfo) {
  std::ifstream in(machineInfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
    // 16 is the length of `PRETTY_HOSTNAME=`. One matching pair of quotes is stripped, so
    // `PRETTY_HOSTNAME="Desk"` gives Desk, while a lone quote stays as it is.
    std::string value = line.substr(16);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // An empty name does not count; reading goes on, and a file that cannot be opened also ends at
    // the host name below.
    if (!value.empty()) return value;
  }
  char host[256] = {};
  // The last byte is left out of the size and stays zero, so a name cut to fit still ends
  // properly.
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) return host;
  return "This Mac";
}

void passwordsFirstRunOnThisDesktop(PasswordsFirstRunModel::Seams& seams) {
  seams.safariLive = false;
  seams.appleAutoFillLive = false;
  seams.openSafariSettings = nullptr;
  seams.openAppleAutoFill = nullptr;
}

PasswordsFirstRunSync passwordsFirstRunSyncOf(const VaultCodesSync* sync, const std::string& thisMac) {
  // No codes sync to ask (signed out, or sync not offered): the signed-out answer.
  if (!sync) return PasswordsFirstRunModel::syncFact(std::string("signedOut"), std::nullopt, {}, thisMac);
  // The state's case by its place in CodesSyncState::Case.
  static constexpr const char* names[] = {"accountHasCodes", "turningOn", "resuming", "enrolling", "recovering",
                                          "on",              "removed",   "off",      "signedOut"};
  // This checks only the number of names. Reordering the variant's cases needs the same reordering
  // above, since index 5 is sent as "on" whatever type stands there.
  static_assert(std::variant_size_v<CodesSyncState::Case> == std::size(names));
  const auto state = sync->state();
  std::vector<PasswordsFirstRunModel::SyncDevice> devices;
  for (const auto& d : sync->devices()) devices.push_back({d.name, d.isThisMac});
  return PasswordsFirstRunModel::syncFact(std::string(names[state.value.index()]), sync->email ? sync->email() : std::nullopt,
                                          devices, thisMac);
}

void passwordsFirstRunTurnOnSync(const std::function<void()>& begin, const std::function<void()>& closeCard,
                                 const std::function<bool()>& openCodes, const std::function<void(const std::string&)>& log) {
  if (!begin) {
    if (log) log("Halvo Passwords: Turn on sync did nothing (no sync in this build)");
    return;
  }
  if (closeCard) closeCard();
  // `begin` runs only once the codes page has opened. The card is closed by then, and stays closed
  // when the page could not open.
  if (openCodes && openCodes()) {
    begin();
    return;
  }
  if (log) log("Halvo Passwords: the codes did not open for sync (no notch is on a screen)");
}

}  // namespace halvo
