/*
 * Keeps the posted activities and decides which one has the closed notch, which sits beside it and
 * when each leaves. post() checks the settings switch, replaces or adds by id, then arms or drops
 * the hold; end(), a hold that runs out and a switch turned off all remove through the same path.
 * Readers work out the live order on each call, so the stored list is not sorted. Timer callbacks
 * hold weak pointers, and hold timers carry a token so that a late one is ignored. Pausing freezes
 * holds and rotation together.
 */
#include "activity/LiveActivityCoordinator.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace ActivityPlacement {

std::string_view toString(ArrivalWait wait) {
  return wait == ArrivalWait::call ? "on a call" : "while the volume or brightness shows";
}

bool isWaitingArrival(const LiveActivity& activity) {
  // Drop's record tells whether it waits for the person: activity does not read records.
  const auto* drop = std::get_if<FeatureRecord<DropActivity>>(&activity.content.payload);
  // Asked of the FeatureRecord and not through as(), because the record's own function table
  // answers without the complete DropActivity type.
  return drop && drop->waitsForPerson();
}

// Gives what an arrival has to wait for, or nothing when no arrival is posted or nothing is in its
// way. A call outranks the volume or brightness display when both are up.
std::optional<ArrivalWait> arrivalWait(const std::vector<LiveActivity>& activities, Date at) {
  if (std::none_of(activities.begin(), activities.end(), isWaitingArrival)) return std::nullopt;
  const bool onCall = std::any_of(activities.begin(), activities.end(), [&](const LiveActivity& a) {
    // A meeting from 10:00 to 10:30 counts as a call at 10:00 but no longer at 10:30.
    if (const auto* m = a.content.as<Meeting>()) return m->inProgress(at);
    if (const auto* r = a.content.as<ActivityContent::QuorvoRecording>())
      return r->app == ActivityContent::QuorvoRecording::App::parlo;
    return false;
  });
  if (onCall) return ArrivalWait::call;
  const bool hud = std::any_of(activities.begin(), activities.end(), [](const LiveActivity& a) {
    const auto k = a.content.kind();
    return k == ActivityContent::Kind::volume || k == ActivityContent::Kind::brightness;
  });
  if (hud) return ArrivalWait::hud;
  return std::nullopt;
}

// Highest priority first, with the stable sort keeping list order among equals. While an arrival
// has to wait, arrivals move behind the rest: a waiting drop at 90, a meeting in progress at 50
// and a timer at 10 become meeting, timer, drop.
std::vector<LiveActivity> live(const std::vector<LiveActivity>& activities, Date at) {
  std::vector<LiveActivity> ordered = activities;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const LiveActivity& a, const LiveActivity& b) { return a.priority > b.priority; });
  if (!arrivalWait(ordered, at)) return ordered;
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const LiveActivity& a) { return !isWaitingArrival(a); });
  return ordered;
}

std::optional<LiveActivity> current(const std::vector<LiveActivity>& activities, int rotation,
                                    Date at) {
  if (activities.empty()) return std::nullopt;
  const auto order = live(activities, at);
  const bool waits = arrivalWait(activities, at).has_value();
  for (const auto& a : order) {
    if (!a.pinned) continue;
    // A pinned arrival loses its claim while it waits, or it would cover the very call or level it
    // waits for.
    if (waits && isWaitingArrival(a)) continue;
    return a;
  }
  const int n = static_cast<int>(order.size());
  // Brings the index into 0 to n - 1, as % keeps the sign: with n at 3, 4 gives 1 and -1 gives 2.
  // end() shortens the list before it resets the index, so a listener told of the change can still
  // read with the old one.
  const int index = ((rotation % n) + n) % n;
  return order[static_cast<std::size_t>(index)];
}

}  // namespace ActivityPlacement

namespace {
// Negative seconds count as 0.
platform::Clock::Duration secondsToDuration(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(std::max(s, 0.0)));
}
}  // namespace

// The seams keep a bare pointer to the loop, so the loop has to outlive their use.
LiveActivityCoordinator::Seams LiveActivityCoordinator::liveSeams(platform::RunLoop& loop) {
  platform::RunLoop* l = &loop;
  return {
      [l](double delay, std::function<void()> work) -> Cancel {
        auto item = l->after(secondsToDuration(delay), std::move(work));
        return [item]() mutable { item.cancel(); };
      },
      [l] { return l->clock().wallNow(); },
      [](const std::string& line) { platform::Log::line(line); },
      [l](double interval, std::function<void()> tick) -> Cancel {
        auto item = l->every(secondsToDuration(interval), std::move(tick));
        return [item]() mutable { item.cancel(); };
      },
  };
}

// The coordinator must be owned by a shared_ptr: its timers take weak_from_this(), which is empty
// without an owner, and their callbacks would then do nothing.
std::shared_ptr<LiveActivityCoordinator> LiveActivityCoordinator::make(Seams seams) {
  return std::shared_ptr<LiveActivityCoordinator>(new LiveActivityCoordinator(std::move(seams)));
}

LiveActivityCoordinator::LiveActivityCoordinator(Seams seams) : seams_(std::move(seams)) {}

// An equal list sends no notice, so posting an unchanged activity again is silent, though post()
// still restarts its hold.
void LiveActivityCoordinator::setActivities(std::vector<LiveActivity> list) {
  if (list == activities_.peek()) return;
  activities_.set(std::move(list));
  activitiesChanged_.emit();
}

void LiveActivityCoordinator::setRotationIndex(int index) {
  if (index == rotationIndex_) return;
  rotationIndex_ = index;
  rotationChanged_.emit();
}

// Answers the question and also records the refusal. refused_ limits the log line to one per id
// until the activity is allowed again, and parked_ keeps the latest refused copy for when the
// switch is turned on.
bool LiveActivityCoordinator::isAllowed(const LiveActivity& activity) {
  if (allows(activity.content.kind())) {
    refused_.erase(activity.id);
    parked_.erase(activity.id);
    return true;
  }
  if (refused_.insert(activity.id).second)
    logLine("Halvo activities: " + activity.id +
            " stays off the notch (its switch in Settings > Live activities is off)");
  // A timed activity is not parked, and it removes an older parked copy of the same id, so that
  // copy cannot return later.
  if (!activity.hold) parked_[activity.id] = activity;
  else parked_.erase(activity.id);
  return false;
}

void LiveActivityCoordinator::post(const LiveActivity& activity) {
  if (!isAllowed(activity)) return;
  auto list = activities_.peek();
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const LiveActivity& a) { return a.id == activity.id; });
  const bool replaced = it != list.end();
  // Replacing in place keeps the position among equal priorities and leaves the rotation running.
  if (replaced) *it = activity;
  else list.push_back(activity);
  setActivities(std::move(list));
  if (!replaced) {
    // Back to the front of the live order, which is not necessarily the newcomer.
    setRotationIndex(0);
    restartRotation();
  }
  // Each post starts the hold anew. A post without a hold cancels the timer of the earlier one,
  // which would otherwise end the activity.
  if (activity.hold) arm(activity.id, *activity.hold);
  else disarm(activity.id);
}

// Works whether the id is posted, parked or unknown. The parked copy goes too, so turning a switch
// on does not revive what has been ended; applySwitches() keeps it because it has just parked it.
void LiveActivityCoordinator::end(const std::string& id, bool keepParked) {
  if (!keepParked) parked_.erase(id);
  disarm(id);
  auto list = activities_.peek();
  const auto before = list.size();
  std::erase_if(list, [&](const LiveActivity& a) { return a.id == id; });
  const bool changed = list.size() != before;
  setActivities(std::move(list));
  if (changed) {
    setRotationIndex(0);
    restartRotation();
  }
}

ActivityOutcome LiveActivityCoordinator::perform(const ActivityAction& action,
                                                 const LiveActivity& activity) {
  ActivityOutcome outcome;
  // Matched by id alone, so a gesture on an earlier state of a posted activity still counts, and
  // the handler receives the state that was passed in.
  const bool posted = std::any_of(activities_.peek().begin(), activities_.peek().end(),
                                  [&](const LiveActivity& a) { return a.id == activity.id; });
  if (!posted) {
    outcome = ActivityOutcome::refused("the activity already left the notch");
  } else if (auto h = handlers_.find(activity.id); h != handlers_.end()) {
    const Handler handler = h->second;  // the handler may re-register
    outcome = handler(action, activity);
  } else {
    outcome = ActivityOutcome::refused("no provider answers it");
  }
  if (outcome.refusal)
    logLine("Halvo activities: " + action.logName() + " on " + activity.id + " did nothing (" +
            *outcome.refusal + ")");
  return outcome;
}

std::optional<LiveActivity> LiveActivityCoordinator::currentActivity() const {
  return ActivityPlacement::current(activities_.peek(), rotationIndex_, seams_.now());
}

// Follows live order, so a higher priority wins and a waiting arrival is asked after the others.
std::optional<NotchTab> LiveActivityCoordinator::urgentTab() const {
  for (const auto& a : ActivityPlacement::live(activities_.peek(), seams_.now()))
    if (a.urgentTab) return a.urgentTab;
  return std::nullopt;
}

// Activities come before music. The current one takes the wings, and the right circle goes to a
// waiting arrival, else to the next activity, else to music; the left stays empty. With a call in
// the wings, a timer posted and an arrival waiting, the circle shows the arrival although the
// timer precedes it in live order.
ClosedLayout LiveActivityCoordinator::closedLayout(MusicPresence music,
                                                   const MusicSidesPrefs& sides) const {
  const bool present = music == MusicPresence::playing || music == MusicPresence::paused;
  const bool hidden = sides.style == MusicSidesPrefs::Style::hidden;
  const bool musicShows = present && !hidden;
  const Date at = seams_.now();
  const auto current = ActivityPlacement::current(activities_.peek(), rotationIndex_, at);
  ClosedLayout layout;
  // Set before the branches so that a layout with an activity in the wings carries it as well.
  layout.hiddenMusic = present && hidden;
  if (current) {
    layout.wings = {ClosedLayout::Wings::Kind::activity, *current};
    const auto order = ActivityPlacement::live(activities_.peek(), at);
    std::optional<LiveActivity> side;
    if (ActivityPlacement::arrivalWait(activities_.peek(), at)) {
      for (const auto& a : order)
        if (a.id != current->id && ActivityPlacement::isWaitingArrival(a)) {
          side = a;
          break;
        }
    }
    if (!side) {
      for (const auto& a : order)
        if (a.id != current->id) {
          side = a;
          break;
        }
    }
    if (side) layout.right = ClosedLayout::Side{ClosedLayout::Side::Kind::activity, false, *side};
    else if (musicShows) layout.right = ClosedLayout::Side{ClosedLayout::Side::Kind::music, false, {}};
    return layout;
  }
  if (!musicShows) return layout;  // housing wings, no circles
  return ClosedLayout::music(sides);
}

// Turns the rotation to the activity's place in live order, which is the order current() indexes:
// in a, b, c, promoting c sets the index to 2.
bool LiveActivityCoordinator::promote(const std::string& id) {
  const auto order = ActivityPlacement::live(activities_.peek(), seams_.now());
  auto it = std::find_if(order.begin(), order.end(), [&](const LiveActivity& a) { return a.id == id; });
  if (it == order.end()) {
    logLine("Halvo activities: promote " + id + " did nothing (it is not live)");
    return false;
  }
  auto pinned = std::find_if(order.begin(), order.end(), [](const LiveActivity& a) { return a.pinned; });
  // The pinned activity would win over the index, so the call is refused; promoting the pinned one
  // itself is accepted.
  if (pinned != order.end() && pinned->id != id) {
    logLine("Halvo activities: promote " + id + " did nothing (" + pinned->id +
            " is pinned and owns the body)");
    return false;
  }
  setRotationIndex(static_cast<int>(it - order.begin()));
  // Gives the promoted activity a full turn of 4 seconds, not the rest of the running one.
  restartRotation();
  return true;
}

void LiveActivityCoordinator::restartRotation() {
  // The old timer stops before the tests below, so an early return leaves the rotation stopped.
  if (auto stop = std::exchange(stopRotation_, nullptr)) stop();
  if (activities_.peek().size() < 2 || holdsPaused_) return;
  if (std::any_of(activities_.peek().begin(), activities_.peek().end(), [](const LiveActivity& a) { return a.pinned; }))
    return;
  std::weak_ptr<LiveActivityCoordinator> weak = weak_from_this();
  stopRotation_ = seams_.repeating(4.0, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The size is read at each tick because the list changes, and the floor of 1 keeps an empty
    // list from causing a division by zero. Three activities go 0, 1, 2, 0.
    const int n = std::max<int>(1, static_cast<int>(self->activities_.peek().size()));
    self->setRotationIndex((self->rotationIndex_ + 1) % n);
  });
}

// Replaces an earlier hold for the id. During a pause the hold is only recorded, and resumeHolds()
// starts it.
void LiveActivityCoordinator::arm(const std::string& id, double hold) {
  if (auto it = expiries_.find(id); it != expiries_.end() && it->second.work) it->second.work();
  expiries_[id] = Expiry{std::max(hold, 0.0), std::nullopt, nullptr, nextToken_++};
  if (!holdsPaused_) start(id);
}

void LiveActivityCoordinator::start(const std::string& id) {
  auto it = expiries_.find(id);
  if (it == expiries_.end()) return;
  Expiry& e = it->second;
  if (e.work) e.work();
  // The new token makes an earlier callback for this id stale, even if it still runs after its
  // cancel.
  e.token = nextToken_++;
  e.armedAt = seams_.now();
  std::weak_ptr<LiveActivityCoordinator> weak = weak_from_this();
  const auto token = e.token;
  e.work = nullptr;
  auto cancel = seams_.schedule(e.remaining, [weak, id, token] {
    if (auto self = weak.lock()) self->expire(id, token);
  });
  // The schedule may run synchronously in odd hosts; look the expiry up again.
  if (auto again = expiries_.find(id); again != expiries_.end() && again->second.token == token)
    again->second.work = std::move(cancel);
}

void LiveActivityCoordinator::expire(const std::string& id, std::uint64_t token) {
  auto it = expiries_.find(id);
  if (it == expiries_.end() || it->second.token != token) return;
  end(id, false);
}

void LiveActivityCoordinator::disarm(const std::string& id) {
  auto it = expiries_.find(id);
  if (it == expiries_.end()) return;
  if (it->second.work) it->second.work();
  expiries_.erase(it);
}

// Calling this again during a pause only cancels a pending resume; the elapsed time is not taken
// off twice.
void LiveActivityCoordinator::pauseHolds() {
  if (auto cancel = std::exchange(pendingResume_, nullptr)) cancel();
  if (!holdsPaused_) {
    holdsPaused_ = true;
    const Date now = seams_.now();
    for (auto& [id, e] : expiries_) {
      if (auto work = std::exchange(e.work, nullptr)) work();
      e.token = nextToken_++;
      if (e.armedAt) {
        const double elapsed = std::chrono::duration<double>(now - *e.armedAt).count();
        // Rounded to whole milliseconds: a hold of 5 seconds paused after 2.0004 counts 2 as
        // elapsed and keeps 3.
        const double millis = std::round(elapsed * 1000.0) / 1000.0;
        e.remaining = std::max(0.0, e.remaining - millis);
        // An empty armedAt marks a hold that is not running, so paused time is not counted against
        // it.
        e.armedAt.reset();
      }
    }
  }
  if (auto stop = std::exchange(stopRotation_, nullptr)) stop();
}

// Waits 0.9 seconds before resuming. A further call starts the wait again, and pauseHolds() within
// it keeps everything frozen.
void LiveActivityCoordinator::resumeHoldsSoon() {
  if (!holdsPaused_) return;
  if (auto cancel = std::exchange(pendingResume_, nullptr)) cancel();
  std::weak_ptr<LiveActivityCoordinator> weak = weak_from_this();
  auto live = std::make_shared<bool>(true);
  auto cancel = seams_.schedule(0.9, [weak, live] {
    auto self = weak.lock();
    // live is shared with the cancel closure, so a callback that runs after being cancelled does
    // nothing.
    if (!self || !*live || !self->pendingResume_) return;
    self->pendingResume_ = nullptr;
    self->resumeHolds();
  });
  pendingResume_ = [live, cancel = std::move(cancel)] {
    *live = false;
    if (cancel) cancel();
  };
}

void LiveActivityCoordinator::resumeHolds() {
  if (auto cancel = std::exchange(pendingResume_, nullptr)) cancel();
  if (!holdsPaused_) return;
  holdsPaused_ = false;
  // The ids are copied first because start() can end a hold at once and erase it from expiries_
  // during the loop.
  std::vector<std::string> ids;
  for (const auto& [id, e] : expiries_) ids.push_back(id);
  for (const auto& id : ids) start(id);
  restartRotation();
}

// Following the same store again changes nothing, which avoids a second connection. The store is
// held weakly, and once it is gone all kinds are allowed.
void LiveActivityCoordinator::follow(const std::shared_ptr<ActivitySwitches>& switches) {
  if (!switches) return;
  if (followed_.lock() == switches) return;
  followed_ = switches;
  std::weak_ptr<ActivitySwitches> weakStore = switches;
  allows = [weakStore](ActivityContent::Kind kind) {
    auto store = weakStore.lock();
    if (!store) return true;
    using K = ActivityContent::Kind;
    switch (kind) {
      case K::download: return store->activityEnabled(ActivitySwitch::downloads);
      case K::volume:
      case K::brightness:
        // Volume and brightness share one switch, and replacing the system display allows both
        // even with that switch off.
        return store->replaceSystemHUD() || store->activityEnabled(ActivitySwitch::volume);
      case K::charging: return store->activityEnabled(ActivitySwitch::charging);
      case K::device: return store->activityEnabled(ActivitySwitch::devices);
      case K::meeting: return store->activityEnabled(ActivitySwitch::meetings);
      case K::timer: return store->activityEnabled(ActivitySwitch::timers);
      case K::taskDue: return store->activityEnabled(ActivitySwitch::reminders);
      default: return true;
    }
  };
  std::weak_ptr<LiveActivityCoordinator> weak = weak_from_this();
  // On the next turn: a settings store tells its change before it stores the value.
  switchesChanged_ = switches->changeNotice().connect([weak] {
    auto self = weak.lock();
    if (!self || !self->seams_.schedule) return;
    (void)self->seams_.schedule(0, [weak] {
      if (auto again = weak.lock()) again->applySwitches();
    });
  });
  // Also applied at once, since activities may have been posted before the store was followed.
  applySwitches();
}

// First takes off what is now switched off, then brings back parked activities whose switch is on.
// Both loops run over copies, because end() and post() change the list and the parked map.
void LiveActivityCoordinator::applySwitches() {
  const auto posted = activities_.peek();
  for (const auto& a : posted) {
    if (allows(a.content.kind())) continue;
    logLine("Halvo activities: " + a.id +
            " left the notch (its switch in Settings > Live activities is off)");
    refused_.insert(a.id);
    // Parked before end(), which is told to keep the parked copy; otherwise the activity could not
    // come back.
    if (!a.hold) parked_[a.id] = a;
    end(a.id, true);
  }
  const auto parkedNow = parked_;  // ordered by id
  for (const auto& [id, a] : parkedNow) {
    if (!allows(a.content.kind())) continue;
    parked_.erase(id);
    logLine("Halvo activities: " + id +
            " came back onto the notch (its switch in Settings > Live activities is on)");
    post(a);
  }
}

}  // namespace halvo
