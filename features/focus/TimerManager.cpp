/*
 * Runs one timer whose current part is either an end time (running) or a held remainder (paused).
 * start() sets that state, posts the countdown and then schedules the end on the loop. When the
 * end comes, phaseEnded() chimes and either advance() starts the next part or stop() clears the
 * run; wake() reaches the same path from the wall clock. The phase must be set before start(),
 * because start() posts it at once.
 */
#include "features/focus/TimerManager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

std::string trimmed(const std::string& text) { return std::string(platform::trimmed(text)); }

// Adding and toggling compare ignoring case by full folding, so "Éclair" and "éclair" are one
// target; cleaning a stored list drops repeats by their lower-cased form only, so "Straße" and
// "STRASSE" both stay there.
std::string folded(const std::string& text) { return platform::caseFolded(text); }

}  // namespace

TimerManager::TimerManager(std::function<double()> now) : TimerManager(Sources{std::move(now)}) {}

// life_ is a shared cell that points back at this timer. Loop callbacks hold it weakly, so they
// can tell whether the timer still exists.
TimerManager::TimerManager(Sources sources)
    : sources_(std::move(sources)), life_(std::make_shared<TimerManager*>(this)) {}

TimerManager::~TimerManager() {
  *life_ = nullptr;
  completion_.cancel();
}

void TimerManager::setOutlet(Outlet outlet) { outlet_ = std::move(outlet); }

// An end already past counts as 0, so a late call schedules an immediate end and not a negative
// wait.
double TimerManager::remainingNow() const {
  const auto c = countdown();
  return std::max(c.endsAt ? *c.endsAt - now() : c.heldRemaining, 0.0);
}

// Starting over a run is allowed: the old remainder and pause are dropped here, and
// scheduleCompletion() replaces the old pending end. The state is complete before the post, which
// reads it through countdown().
void TimerManager::start(double seconds) {
  duration = seconds;
  endDate = now() + seconds;
  pausedRemaining.reset();
  isPaused.set(false);
  isRunning.set(true);
  postActivity();
  scheduleCompletion();
}

void TimerManager::scheduleCompletion() {
  // At most one end may be pending. Without the cancel, the end of a replaced run would cut the
  // new one short.
  completion_.cancel();
  if (!sources_.loop) return;
  const double left = remainingNow();
  std::weak_ptr<TimerManager*> life = life_;
  completion_ = sources_.loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(left)),
                                     [life] {
                                       if (auto self = life.lock(); self && *self) (*self)->phaseEnded();
                                     });
}

// Ends the current part. The count goes up even without a chime callback, so chimes() tells how
// many parts ran to their end. Without a phase the run is a free countdown, and there is no next
// part.
void TimerManager::phaseEnded() {
  ++chimes_;
  if (sources_.chime) sources_.chime();
  if (const auto phase = pomodoroPhase.peek())
    advance(*phase);
  else
    stop();
}

void TimerManager::advance(Phase from) {
  double length = kWorkSeconds;
  switch (from) {
    case Phase::work: {
      const int done = completedSessions.peek() + 1;
      completedSessions.set(done);
      // done is 1, 2 or 3 for a short break; at 4 the remainder is 0 and the long break follows.
      const bool rest = done % kRoundsPerCycle == 0;
      pomodoroPhase.set(rest ? Phase::longBreak : Phase::shortBreak);
      length = rest ? kLongBreakSeconds : kShortBreakSeconds;
      break;
    }
    case Phase::shortBreak: pomodoroPhase.set(Phase::work); break;
    // Only the ticks and the session count are cleared, so the next cycle works on the same
    // targets.
    case Phase::longBreak:
      completedSessions.set(0);
      completedTargets.set({});
      pomodoroPhase.set(Phase::work);
      break;
  }
  start(length);
}

void TimerManager::pause() {
  if (!isRunning.peek() || isPaused.peek()) return;
  // Read before the end is dropped and the pause flag set: countdown() gives no end once paused,
  // and the remainder would come out as 0.
  pausedRemaining = remainingNow();
  endDate.reset();
  isPaused.set(true);
  completion_.cancel();
  postActivity();
}

void TimerManager::resume() {
  if (!isRunning.peek() || !isPaused.peek() || !pausedRemaining) return;
  // The end moves by the length of the pause: 30 s held means an end 30 s from now, however long
  // the pause was.
  endDate = now() + *pausedRemaining;
  pausedRemaining.reset();
  isPaused.set(false);
  postActivity();
  scheduleCompletion();
}

// Clears the run and its targets. It has no guard of its own, so the outlet's end is called even
// when the timer was idle; handle() refuses that case beforehand.
void TimerManager::stop() {
  completion_.cancel();
  completion_ = {};
  endDate.reset();
  pausedRemaining.reset();
  isPaused.set(false);
  isRunning.set(false);
  pomodoroPhase.set(std::nullopt);
  completedSessions.set(0);
  focusTargets.set({});
  completedTargets.set({});
  if (outlet_.end) outlet_.end();
}

void TimerManager::toggleTarget(const std::string& target) {
  const auto& list = focusTargets.peek();
  // The match is exact, unlike toggling(), so a text that differs only in case ticks nothing.
  if (std::find(list.begin(), list.end(), target) == list.end()) return;
  auto ticked = completedTargets.peek();
  // erase returns 0 when the target was not ticked, and then it is added.
  if (!ticked.erase(target)) ticked.insert(target);
  completedTargets.set(std::move(ticked));
}

void TimerManager::startCycle(const std::vector<std::string>& targets) {
  completedSessions.set(0);
  focusTargets.set(cleaned(targets, kTargetLimit));
  completedTargets.set({});
  pomodoroPhase.set(Phase::work);
  start(kWorkSeconds);
}

void TimerManager::startCountdown(double seconds, const std::vector<std::string>& targets) {
  pomodoroPhase.set(std::nullopt);
  completedSessions.set(0);
  focusTargets.set(cleaned(targets, kTargetLimit));
  completedTargets.set({});
  start(seconds);
}

// Goes straight to advance(), past the chime in phaseEnded(). Skipping a paused part also ends the
// pause, since start() clears it.
void TimerManager::skip() {
  const auto phase = pomodoroPhase.peek();
  if (!phase) return;
  completion_.cancel();
  advance(*phase);
}

void TimerManager::wake() {
  if (!isRunning.peek() || isPaused.peek() || !endDate) return;
  // Only one part ends per wake, however long the sleep was: the next part gets its full length
  // from now, not from the missed end.
  if (*endDate <= now()) {
    completion_.cancel();
    phaseEnded();
  } else {
    scheduleCompletion();
  }
}

// pause() and resume() ignore a call that does not fit the state; the same conditions are tested
// here first so that the caller gets a reason.
std::optional<std::string> TimerManager::handle(std::string_view action) {
  const bool running = isRunning.peek(), paused = isPaused.peek();
  if (action == "stop") {
    if (!running) return "no timer is running";
    stop();
    return std::nullopt;
  }
  if (action == "resume") {
    if (!running) return "no timer is running";
    if (!paused) return "the timer is already running";
    resume();
    return std::nullopt;
  }
  if (action == "pause") {
    if (!running) return "no timer is running";
    if (paused) return "the timer is already paused";
    pause();
    return std::nullopt;
  }
  return "a timer has no " + std::string(action);
}

TimerManager::Countdown TimerManager::countdown() const {
  Countdown c;
  c.phase = pomodoroPhase.peek();
  c.duration = duration;
  if (!isPaused.peek()) c.endsAt = endDate;
  c.heldRemaining = pausedRemaining.value_or(0);
  return c;
}

double TimerManager::fractionLeft(double at) const {
  // Before the first run the duration is 0; this form also catches NaN, so the division below is
  // sound.
  if (!(duration > 0)) return 0;
  const auto c = countdown();
  const double left = c.endsAt ? *c.endsAt - at : c.heldRemaining;
  if (!(left >= 0)) return 0;
  // A time before the start would give more than the whole, so the share is capped at 1.
  return std::min(left / duration, 1.0);
}

void TimerManager::postActivity() {
  if (outlet_.post) outlet_.post(countdown());
}

std::string TimerManager::format(double seconds) {
  // Infinity, NaN and negative values become 0 before the cast to an integer, which is undefined
  // for values it cannot hold.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // A microsecond of slack: clock arithmetic leaves whole seconds a hair above themselves.
  const auto s = static_cast<long long>(std::max(std::ceil(std::min(seconds, 1e15) - 1e-6), 0.0));
  char text[48];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return text;
}

double TimerManager::seconds(int hours, int minutes, int seconds) {
  // Each field is clamped alone and nothing carries over: 75 seconds become 59, not 1 minute 15.
  return std::clamp(hours, 0, 23) * 3600.0 + std::clamp(minutes, 0, 59) * 60.0 + std::clamp(seconds, 0, 59);
}

std::string TimerManager::statusTitle(bool running, bool paused, std::optional<Phase> phase, int completed) {
  if (!running) return "Ready";
  if (paused) return "Paused";
  if (!phase) return "Countdown";
  switch (*phase) {
    // completed counts finished rounds, so the current one is one more, held within 1 to 4.
    case Phase::work: return "Round " + std::to_string(std::min(std::max(completed, 0) + 1, kRoundsPerCycle)) + " of 4";
    case Phase::shortBreak: return "Break";
    case Phase::longBreak: return "Long break";
  }
  return "Ready";
}

std::string TimerManager::nextPartLine(std::optional<Phase> phase, int completed) {
  const int c = std::max(completed, 0);
  if (!phase) return "A free countdown, no rounds";
  switch (*phase) {
    // The same test as in advance(): with 3 rounds done, the current one is the fourth and a rest
    // follows.
    case Phase::work: return (c + 1) % kRoundsPerCycle == 0 ? "Then a 15-minute rest" : "Then a 5-minute break";
    case Phase::shortBreak: return "Then focus, round " + std::to_string(std::min(c + 1, kRoundsPerCycle)) + " of 4";
    case Phase::longBreak: return "Then a fresh cycle, round 1 of 4";
  }
  return "";
}

// Returns the list unchanged when the text is blank, the list is full or the text is already there
// under folding.
std::vector<std::string> TimerManager::adding(const std::string& typed, const std::vector<std::string>& list) {
  const std::string t = trimmed(typed);
  if (t.empty() || list.size() >= kTargetLimit) return list;
  const std::string key = folded(t);
  for (const auto& entry : list)
    if (folded(entry) == key) return list;
  auto out = list;
  out.push_back(t);
  return out;
}

// A match is removed under folding; otherwise the text goes through adding(), with its trimming
// and limit.
std::vector<std::string> TimerManager::toggling(const std::string& target, const std::vector<std::string>& list) {
  const std::string key = folded(target);
  for (auto it = list.begin(); it != list.end(); ++it)
    if (folded(*it) == key) {
      auto out = list;
      out.erase(out.begin() + (it - list.begin()));
      return out;
    }
  return adding(target, list);
}

std::vector<std::string> TimerManager::cleaned(const std::vector<std::string>& list, std::size_t limit) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& entry : list) {
    // The limit counts entries kept, so blanks and repeats use up no place.
    if (out.size() >= limit) break;
    std::string t = trimmed(entry);
    // The first spelling of a repeated target wins, and order is kept.
    if (t.empty() || !seen.insert(platform::lowercased(t)).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace halvo
