#pragma once
// Starts Parlo for the current calendar meeting without a press: armed ("autoRecordMeetings"),
// Parlo installed and idle, and the meeting 2 minutes from its start or running, it shows a
// 5-second countdown on the closed notch, then asks Parlo to record through the monitor's
// record ask. A recorded or cancelled meeting is not offered again. It evaluates every 2 s
// while armed or counting down; off and idle, no timer runs. Loop thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class ParloRecMonitor;

class ParloAutoRecord : public platform::Observable, public std::enable_shared_from_this<ParloAutoRecord> {
 public:
  using Date = platform::Clock::WallTime;
  // The countdown to recording a meeting; the app hands it to the notch as its payload.
  struct Pending {
    std::string meetingKey{};
    std::string title{};
    Date deadline{};
    bool operator==(const Pending&) const = default;
  };
  static constexpr std::chrono::seconds kEvaluateInterval{2};
  static constexpr std::chrono::milliseconds kEvaluateTolerance{500};
  static constexpr std::chrono::seconds kCountdown{5};
  static constexpr std::chrono::seconds kLead{120};         // before a meeting's start
  static constexpr std::chrono::seconds kHandledKept{21600};  // a handled key at least this long after its start
  static constexpr std::size_t kHandledPruneAbove = 8;      // keys held before any is pruned
  static constexpr std::string_view kSettingKey = Settings::autoRecordMeetings.key;

  struct Meeting {
    std::string title{};
    Date start{}, end{};
  };
  struct Seams {
    platform::RunLoop* loop = nullptr;                     // the evaluate timer; none: no timer
    std::function<std::optional<Meeting>()> meeting{};       // the current meeting; none: no meeting
    std::function<bool()> isArmed{};                         // none: off
    std::function<bool()> isInstalled{};                     // Parlo's; none: not installed
    std::function<Date()> now{};                             // none: the loop's wall clock
    // Runs work after a delay in seconds; none: on the loop.
    std::function<platform::WorkItem(double, std::function<void()>)> schedule{};
    std::function<void()> requestRecord{};                   // none: the monitor's record ask
    std::function<void(const Pending&)> post{};              // "parlo.autostart" shown
    std::function<void()> end{};                             // and ended
  };

  ParloAutoRecord(std::shared_ptr<ParloRecMonitor> monitor, Seams seams);
  ~ParloAutoRecord() override;

  platform::Published<std::optional<Pending>> pending;

  // A Boolean under "autoRecordMeetings" gives its value; anything else is off.
  static bool armedSetting(const platform::UserDefaults& defaults);
  // Whole seconds since 2001-01-01 UTC of `start`, as decimal text.
  static std::string meetingKey(Date start);

  // Evaluates at once, then every 2 s while armed or counting down.
  void start();
  // The arm switch may have moved: the timer follows it.
  void settingChanged();
  // At quit: no timer, no countdown.
  void stop();
  void cancel();
  void dismissCountdown();
  void evaluate();
  // An action on the countdown's activity, by its log name, with the key it showed: none
  // when acted, else why not.
  std::optional<std::string> handleAction(std::string_view action, const std::optional<std::string>& shownKey);

  const std::set<std::string>& handled() const { return handled_; }
  void markHandled(const std::string& key) { handled_.insert(key); }
  bool isEvaluating() const { return timer_.isPending(); }

 private:
  Date now() const;
  bool monitorIdle() const;
  void startCountdown(const Meeting& meeting, const std::string& key, Date at);
  void fire(const std::string& key);
  void pruneHandled(Date at);
  void followTimer();

  std::shared_ptr<ParloRecMonitor> monitor_;
  Seams seams_;
  bool started_ = false;
  platform::WorkItem timer_, fireWork_;
  std::set<std::string> handled_;
};

}  // namespace halvo
