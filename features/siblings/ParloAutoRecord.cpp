/*
 * Decides when the current calendar meeting deserves a countdown, and turns a countdown that runs
 * out into one record ask. evaluate() holds the decision; start(), settingChanged() and a
 * repeating timer drive it, and followTimer() decides after each whether that timer should exist.
 * A countdown lives in `pending` together with the scheduled work in `fireWork_`, and both leave
 * through dismissCountdown(). `handled_` keeps the keys of meetings already recorded or cancelled,
 * which is what prevents a second offer.
 */
#include "features/siblings/ParloAutoRecord.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "features/siblings/RecorderMonitors.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {
double sinceReference(platform::Clock::WallTime at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count() - platform::kSecondsFrom1970To2001;
}
}  // namespace

ParloAutoRecord::ParloAutoRecord(std::shared_ptr<ParloRecMonitor> monitor, Seams seams)
    : monitor_(std::move(monitor)), seams_(std::move(seams)) {}

ParloAutoRecord::~ParloAutoRecord() {
  timer_.cancel();
  fireWork_.cancel();
}

bool ParloAutoRecord::armedSetting(const platform::UserDefaults& defaults) {
  return Settings::read(defaults, Settings::autoRecordMeetings);
}

// The fraction is cut off, so a start 60.9 s after the reference gives "60". Meetings that start
// within the same second share a key, and a meeting moved to another time counts as a new one.
std::string ParloAutoRecord::meetingKey(Date start) {
  return std::to_string(static_cast<long long>(std::trunc(sinceReference(start))));
}

ParloAutoRecord::Date ParloAutoRecord::now() const {
  if (seams_.now) return seams_.now();
  return seams_.loop ? seams_.loop->clock().wallNow() : Date{};
}

// Having no monitor counts as idle, so the countdown can still run with the requestRecord seam
// alone.
bool ParloAutoRecord::monitorIdle() const {
  return !monitor_ || monitor_->state.peek().kind == BeaconState::Kind::idle;
}

void ParloAutoRecord::start() {
  started_ = true;
  evaluate();
  followTimer();
}

void ParloAutoRecord::settingChanged() {
  if (!started_) return;
  // A pending timer means evaluation is already under way; without one, the check runs at once
  // instead of waiting for the first tick.
  if (!timer_.isPending()) evaluate();
  followTimer();
}

void ParloAutoRecord::stop() {
  started_ = false;
  timer_.cancel();
  timer_ = {};
  dismissCountdown();
}

void ParloAutoRecord::followTimer() {
  // A running countdown keeps the timer alive too, so evaluate() can still withdraw it when the
  // meeting ends or changes.
  const bool wanted = started_ && seams_.loop && ((seams_.isArmed && seams_.isArmed()) || pending.peek());
  if (wanted == timer_.isPending()) return;
  if (!wanted) {
    timer_.cancel();
    timer_ = {};
    return;
  }
  // The timer belongs to this object, so its callback holds only a weak reference; a strong one
  // would keep the object alive through its own timer.
  std::weak_ptr<ParloAutoRecord> weak = weak_from_this();
  timer_ = seams_.loop->every(kEvaluateInterval, kEvaluateTolerance, [weak] {
    if (auto self = weak.lock()) {
      self->evaluate();
      self->followTimer();
    }
  });
}

void ParloAutoRecord::evaluate() {
  if (!monitorIdle()) {
    // A recording that began during the countdown settles that meeting, so its key is noted before
    // `pending` is cleared.
    if (const auto& p = pending.peek()) handled_.insert(p->meetingKey);
    dismissCountdown();
    return;
  }
  const Date at = now();
  const auto meeting = seams_.meeting ? seams_.meeting() : std::nullopt;
  // The start of the window is included and its end is not: a meeting from 10:00 to 10:30
  // qualifies from 09:58:00 until just before 10:30:00.
  const bool qualifies = meeting && at >= meeting->start - kLead && at < meeting->end;
  if (qualifies) {
    const std::string key = meetingKey(meeting->start);
    // Dismissing the other meeting's countdown empties `pending`, so the new meeting can begin its
    // own in this same pass.
    if (pending.peek() && pending.peek()->meetingKey != key) dismissCountdown();
    const bool armed = seams_.isArmed && seams_.isArmed();
    const bool installed = seams_.isInstalled && seams_.isInstalled();
    if (armed && installed && monitorIdle() && !pending.peek() && !handled_.contains(key)) {
      startCountdown(*meeting, key, at);
      return;
    }
  } else if (pending.peek()) {
    dismissCountdown();
  }
  pruneHandled(at);
}

void ParloAutoRecord::startCountdown(const Meeting& meeting, const std::string& key, Date at) {
  const Pending value{key, meeting.title, at + std::chrono::duration_cast<Date::duration>(kCountdown)};
  pending.set(value);
  if (seams_.post) seams_.post(value);
  std::weak_ptr<ParloAutoRecord> weak = weak_from_this();
  // The key travels with the work so that fire() can tell its own countdown from a later one.
  auto work = [weak, key] {
    if (auto self = weak.lock()) self->fire(key);
  };
  fireWork_.cancel();
  const double delay = std::chrono::duration<double>(kCountdown).count();
  if (seams_.schedule) fireWork_ = seams_.schedule(delay, std::move(work));
  else if (seams_.loop) fireWork_ = seams_.loop->after(kCountdown, std::move(work));
}

void ParloAutoRecord::fire(const std::string& key) {
  const auto& p = pending.peek();
  if (!p || p->meetingKey != key) return;
  if (!monitorIdle()) {
    // Parlo started by itself meanwhile: nothing to ask, and the meeting stays open.
    dismissCountdown();
    return;
  }
  // Marked before the dismissal, so an evaluation set off by the change of `pending` finds the
  // meeting already handled.
  handled_.insert(key);
  dismissCountdown();
  if (seams_.requestRecord) seams_.requestRecord();
  else if (monitor_) monitor_->requestRecord();
}

void ParloAutoRecord::cancel() {
  if (const auto& p = pending.peek()) handled_.insert(p->meetingKey);
  dismissCountdown();
}

void ParloAutoRecord::dismissCountdown() {
  fireWork_.cancel();
  fireWork_ = {};
  if (pending.peek()) pending.set(std::nullopt);
  // Runs even when nothing was pending, for example at every evaluation while Parlo records, so
  // the seam has to accept repeats.
  if (seams_.end) seams_.end();
}

void ParloAutoRecord::pruneHandled(Date at) {
  if (handled_.size() <= kHandledPruneAbove) return;
  // Keys are start times on the same scale, so age is a plain comparison: at 800000000 the limit
  // is 799978400, and that key goes while 799978401 stays.
  const double oldest = sinceReference(at) - std::chrono::duration<double>(kHandledKept).count();
  std::erase_if(handled_, [oldest](const std::string& key) {
    double start = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), start);
    // A key that spells no number is kept.
    if (error != std::errc{} || end != key.data() + key.size()) return false;
    return start <= oldest;
  });
}

std::optional<std::string> ParloAutoRecord::handleAction(std::string_view action,
                                                         const std::optional<std::string>& shownKey) {
  if (!shownKey) return "it is not the auto-record countdown";
  if (action != "cancel") return "the auto-record countdown has no " + std::string(action);
  if (!pending.peek()) return "no countdown is running";
  // A press can arrive from a countdown drawn earlier; comparing keys keeps it from cancelling the
  // meeting that replaced it.
  if (pending.peek()->meetingKey != *shownKey) return "the countdown it showed already gave way to another meeting's";
  cancel();
  return std::nullopt;
}

}  // namespace halvo
