#pragma once
// The due alerts: every 30 s the open to-dos whose due time passed less than two minutes
// ago peek on the closed notch, once per due time, with a sound. From the peek a to-do is
// dismissed, ticked done (the peek leaves 0.65 s later) or snoozed for ten minutes, after
// which it comes back only while it is still open and due. The notch's live activities
// are reached through `Alerts`, so this model stays below the notch. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/notes/RemindersStore.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::platform {
class SoundPlayer;
}

namespace halvo {

class DueAlertMonitor : public std::enable_shared_from_this<DueAlertMonitor> {
 public:
  enum class Completion { ticked, gone, refused };
  struct TaskDue {
    std::string reminderID, title;
    double due = 0;  // seconds since 1970
    std::string listName;
    bool operator==(const TaskDue&) const = default;
  };
  // The alert to post again, or why the to-do stays away.
  struct SnoozeReturn {
    std::optional<TaskDue> alertAgain;
    std::string staysAway;
    bool operator==(const SnoozeReturn&) const = default;
  };
  enum class Action { dismiss, completeTask, snooze, other };
  // The "task-due" live activity of the closed notch.
  struct Alerts {
    std::function<void(const TaskDue&)> post;
    std::function<void()> end;
    // The to-do the shown "task-due" activity is about; none when none shows.
    std::function<std::optional<std::string>()> shown;
  };
  struct Services {
    std::shared_ptr<RemindersStore> reminders;
    Alerts alerts;
    platform::RunLoop* loop = nullptr;
    std::function<double()> now;  // seconds since 1970
    // The desktop lets the task lists be read at all.
    std::function<bool()> authorized = [] { return true; };
    // The launch is under way: sounds play only then.
    std::function<bool()> launched = [] { return true; };
    platform::SoundPlayer* sounds = nullptr;
    std::function<void(const std::string&)> log = nullptr;
  };

  static constexpr const char* activityID = "task-due";
  static constexpr int priority = 78;
  static constexpr double holdSeconds = 10;
  static constexpr double passSeconds = 30;
  static constexpr double passToleranceSeconds = 5;  // how late a pass may come, so wake-ups coalesce
  static constexpr double dueWindowSeconds = 120;
  static constexpr double snoozeSeconds = 600;
  static constexpr double tickedEndSeconds = 0.65;
  static constexpr std::size_t alertedCap = 200;
  // The freedesktop theme's sound for an alarm that went off.
  static constexpr const char* sound = "alarm-clock-elapsed";

  static std::shared_ptr<DueAlertMonitor> make(Services services);
  ~DueAlertMonitor();

  // Replaceable: ticking, looking a to-do up, running work later.
  std::function<Completion(const std::string& id)> complete;
  std::function<std::optional<RemindersStore::Reminder>(const std::string& id)> reminder;
  std::function<void(std::function<void()> work, double seconds)> schedule;

  void start();
  void stop();
  void check();
  bool running() const { return running_; }
  // The user acted on the alert about `shown`; none when handled, else why not.
  std::optional<std::string> handle(Action action, const std::optional<TaskDue>& shown, const std::string& actionName);

  const std::set<std::string>& alerted() const { return alerted_; }
  static std::string alertKey(const RemindersStore::Reminder& r);
  static std::vector<RemindersStore::Reminder> dueNow(const std::vector<RemindersStore::Reminder>& all, double now);
  static SnoozeReturn snoozeReturn(const std::optional<RemindersStore::Reminder>& r, double now);

 private:
  explicit DueAlertMonitor(Services services);
  void post(const TaskDue& due);
  void endAfterTick(const std::string& id);
  void snooze(const std::string& id);
  void comeBack(const std::string& id, std::uint64_t token);
  void log(const std::string& line) const;

  Services services_;
  bool running_ = false;
  platform::WorkItem timer_;  // the repeating pass while running
  std::set<std::string> alerted_;
  std::map<std::string, std::uint64_t> snoozed_;
  std::uint64_t nextToken_ = 0;
};

}  // namespace halvo
