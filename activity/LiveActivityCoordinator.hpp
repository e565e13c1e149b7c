#pragma once
// The one queue of live activities the closed notch shows: orders them, rotates between
// them every 4 seconds, ends the ones whose hold ran out (holds pause while the pointer
// is over the notch), parks activities whose switch is off and routes actions to the
// feature that posted them. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activity/ActivitySwitch.hpp"
#include "activity/ClosedLayout.hpp"
#include "activity/LiveActivity.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class RunLoop;
}

namespace ActivityPlacement {

// Why Drop arrivals wait behind other activities.
enum class ArrivalWait { call, hud };
std::string_view toString(ArrivalWait wait);  // "on a call", "while the volume or brightness shows"

bool isWaitingArrival(const LiveActivity& activity);
std::vector<LiveActivity> live(const std::vector<LiveActivity>& activities, Date at);
std::optional<ArrivalWait> arrivalWait(const std::vector<LiveActivity>& activities, Date at);
std::optional<LiveActivity> current(const std::vector<LiveActivity>& activities, int rotation,
                                    Date at);

}  // namespace ActivityPlacement

class LiveActivityCoordinator : public std::enable_shared_from_this<LiveActivityCoordinator> {
 public:
  using Cancel = std::function<void()>;
  using Handler = std::function<ActivityOutcome(const ActivityAction&, const LiveActivity&)>;

  // The coordinator's ties to the clock, timers and log.
  struct Seams {
    // Runs work once after a delay in seconds (a negative one counts as 0).
    std::function<Cancel(double delay, std::function<void()> work)> schedule;
    std::function<Date()> now;
    std::function<void(const std::string& line)> log;
    // Starts a repeating timer; the result stops it.
    std::function<Cancel(double interval, std::function<void()> tick)> repeating;
  };

  // Timers on the loop, its clock's date and the system log.
  static Seams liveSeams(platform::RunLoop& loop);
  static std::shared_ptr<LiveActivityCoordinator> make(Seams seams);

  // Published state: a view that reads the list is rebuilt when it changes.
  const std::vector<LiveActivity>& activities() const { return activities_.get(); }
  int rotationIndex() const { return rotationIndex_; }
  bool holdsPaused() const { return holdsPaused_; }
  platform::Signal<>& activitiesChanged() { return activitiesChanged_; }
  platform::Signal<>& rotationChanged() { return rotationChanged_; }

  void post(const LiveActivity& activity);
  void end(const std::string& id, bool keepParked = false);
  bool isAllowed(const LiveActivity& activity);
  ActivityOutcome perform(const ActivityAction& action, const LiveActivity& activity);

  // Installs, for every id, a handler that holds the provider weakly.
  template <class P>
  void registerProvider(const std::vector<std::string>& ids, const std::shared_ptr<P>& provider,
                        std::function<ActivityOutcome(P&, const ActivityAction&,
                                                      const LiveActivity&)> handler) {
    for (const auto& id : ids) {
      std::weak_ptr<P> weak = provider;
      handlers_[id] = [weak, handler](const ActivityAction& a, const LiveActivity& l) {
        auto p = weak.lock();
        if (!p) return ActivityOutcome::refused("its provider has gone away");
        return handler(*p, a, l);
      };
    }
  }

  std::optional<LiveActivity> currentActivity() const;
  std::optional<NotchTab> urgentTab() const;
  ClosedLayout closedLayout(MusicPresence music, const MusicSidesPrefs& sides) const;
  bool promote(const std::string& id);

  void pauseHolds();
  void resumeHoldsSoon();
  void resumeHolds();

  // Ties admission to the switches and applies them at once.
  void follow(const std::shared_ptr<ActivitySwitches>& switches);
  // Who may show: replaced by follow().
  std::function<bool(ActivityContent::Kind)> allows = [](ActivityContent::Kind) { return true; };

  const std::map<std::string, LiveActivity>& parked() const { return parked_; }

 private:
  explicit LiveActivityCoordinator(Seams seams);

  struct Expiry {
    double remaining = 0;
    std::optional<Date> armedAt;
    Cancel work;
    std::uint64_t token = 0;
  };

  void setActivities(std::vector<LiveActivity> list);
  void setRotationIndex(int index);
  void restartRotation();
  void arm(const std::string& id, double hold);
  void start(const std::string& id);
  void expire(const std::string& id, std::uint64_t token);
  void disarm(const std::string& id);
  void applySwitches();
  void logLine(const std::string& line) const { seams_.log(line); }

  Seams seams_;
  platform::Published<std::vector<LiveActivity>> activities_;
  std::map<std::string, Expiry> expiries_;
  bool holdsPaused_ = false;
  int rotationIndex_ = 0;
  Cancel stopRotation_;
  std::map<std::string, Handler> handlers_;
  std::set<std::string> refused_;
  std::weak_ptr<ActivitySwitches> followed_;
  platform::Subscription switchesChanged_;
  std::map<std::string, LiveActivity> parked_;
  Cancel pendingResume_;
  std::uint64_t nextToken_ = 1;
  platform::Signal<> activitiesChanged_;
  platform::Signal<> rotationChanged_;
};

}  // namespace halvo
