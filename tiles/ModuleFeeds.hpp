#pragma once
// The least forms of the module services the stage's readings and tiles read, until each
// module's own service exists: the published fields a reading or a tile needs, and the few
// calls the tiles make (a watcher count where a service works only while watched). Times
// are seconds since 1970 on the wall clock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/BatteryHealth.hpp"
#include "devices/DeviceBatteryManager.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "features/notes/RemindersStore.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "features/agents/TeamRules.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "features/assistant/ZeruziSession.hpp"
#include "features/codehost/CodeHostMonitor.hpp"
#include "features/hosts/HostsStore.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchTab.hpp"
#include "features/weather/WeatherService.hpp"
#include "platform/BatterySource.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "quorvokit/QuorvoApp.hpp"
#include "tiles/AudioSwitcherStore.hpp"
#include "ui/Geometry.hpp"

namespace halvo {

// The home page's reading of the next meeting.
struct MeetingReading {
  // A meeting that has not ended is urgent from this many seconds before its start.
  static constexpr double kUrgentLead = 600;
  std::string title, countdown;
  bool armed = false, canJoin = false;
  double start = 0;
  bool urgent = false;
  std::optional<std::string> joinURL;
  bool operator==(const MeetingReading&) const = default;

  static std::optional<MeetingReading> current(const MeetingManager& meetings, double at);
  // Events not all-day that end after `now` and start before tomorrow, by start.
  static std::vector<MeetingManager::EventInfo> todayEvents(const std::vector<MeetingManager::EventInfo>& events,
                                                           double now);
  static std::optional<MeetingManager::EventInfo> firstTomorrow(const std::vector<MeetingManager::EventInfo>& events,
                                                                double now);
  // "now", "in 5m", else the locale's short time (the abbreviated weekday first on another day).
  static std::string when(double start, double now);
  static std::string shortTime(double at);
  static double startOfDay(double at);
};

class PowerMonitor : public platform::Observable {
 public:
  platform::Published<std::optional<int>> batteryPercent;
  platform::Published<bool> isCharging{false};
  platform::Published<bool> onACPower{false};
  // Mirrors the low power mode followed since start.
  platform::Published<bool> shouldReduceAnimations{false};
  // The readings' source while it runs (UPower's, where the system has it).
  std::shared_ptr<platform::BatterySource> source;
  // How the readings start; run by the first start only (the launch's).
  std::function<void()> watch;
  // Reads the power sources again now (at a wake); none: nothing to read.
  std::function<void()> reread;
  // The main loop a low-power change is moved to before it touches the monitor.
  platform::RunLoop* loop = nullptr;
  // Starts the readings and follows `lowPowerMode` (none: the machine's). Once only: a
  // later call changes nothing, whatever it passes.
  void start(LowPowerMode* lowPowerMode = nullptr);
  // A reading without a battery (a desktop) says nothing of charging: the last value stays.
  // A battery whose charge could not be read still says whether it charges. Mains power is
  // read all the same.
  // Each reading publishes its values, changed or not, then goes to `readings`. Sources that
  // did not answer say only that no charge is known: the rest stays as it was.
  void apply(const platform::BatteryState& state) {
    batteryPercent.publish(state.percent);
    if (state.sourcesRead) {
      if (state.present || state.percent) isCharging.publish(state.charging);
      onACPower.publish(state.onACPower);
    }
    readings.emit(state);
  }
  // Every reading as it came: the charger's plug events are told from these.
  platform::Signal<platform::BatteryState> readings;

 private:
  void followLowPower();

  bool started_ = false;
  LowPowerMode* lowPowerMode_ = nullptr;
  platform::Tracking lowPowerTracking_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class BatteryHealthStore : public platform::Observable {
 public:
  using BatteryInfo = halvo::BatteryInfo;
  platform::Published<BatteryInfo> info{BatteryInfo::noBattery()};
  // Reads the internal battery; none set: no battery.
  std::function<BatteryInfo()> reader;
  BatteryInfo readBatteryInfo() const { return reader ? reader() : BatteryInfo::noBattery(); }
};

// The devices that report a level; lowest first when any is under `low` percent.
std::vector<DeviceBatteryManager::Device> deviceReadings(const std::vector<DeviceBatteryManager::Device>& devices,
                                                         int low);


// A service that works only while somebody watches it counts its watchers; the owner's
// `watch` runs on each start (to refresh) and `unwatched` when the last one stops.
class WatchCount {
 public:
  std::function<void()> watch, unwatched;
  void startWatching() {
    ++watchers_;
    if (watch) watch();
  }
  void stopWatching() {
    if (watchers_ == 0) return;
    if (--watchers_ == 0 && unwatched) unwatched();
  }
  int watchers() const { return watchers_; }

 private:
  int watchers_ = 0;
};

class SystemMonitor : public platform::Observable, public WatchCount {
 public:
  platform::Published<std::optional<double>> cpu;
  platform::Published<std::uint64_t> memoryUsed{0}, memoryTotal{0};
  platform::Published<std::int64_t> diskFree{0}, diskTotal{0};
  platform::Published<double> netDownKBs{0}, netUpKBs{0};
  // The last 32 samples of each, oldest first.
  platform::Published<std::vector<double>> netDownHistory, netUpHistory, cpuHistory, memoryHistory;
  double memoryFraction() const;
  double diskFraction() const;
};

class QuickTogglesStore : public platform::Observable {
 public:
  enum class Switch { dark, nightShift, trueTone, mute, desktopIcons };
  // The switch's raw value, its case name ("nightShift"), and back from exactly that text.
  static std::string_view name(Switch s);
  static std::optional<Switch> switchNamed(std::string_view raw);
  // Every switch, in the order they are declared.
  static const std::vector<Switch>& allSwitches();
  // The system calls; each absent one reads false and changes nothing.
  struct Backend {
    std::function<bool()> isDark;
    // Flips the appearance and calls back on the loop when the system has answered.
    std::function<void(std::function<void()> done)> toggleDark;
    // What went wrong when the appearance stayed, in this system's words (why, sentence);
    // absent: the appearance script's own words.
    std::function<std::pair<std::string, std::string>()> darkRefusal;
    std::function<bool()> isMuted;
    std::function<void()> toggleMute;
    // Asks for Night Shift; whether the desktop took the call (it is read back after).
    std::function<bool()> nightShift;
    std::function<bool(bool)> setNightShift;
    // True Tone as Night Shift, where the display has it.
    std::function<bool()> trueToneAvailable;
    std::function<bool()> trueTone;
    std::function<bool(bool)> setTrueTone;
    // Hides (true) or shows the desktop's icons; the change lands later, the next read has it.
    std::function<bool()> desktopIconsHidden;
    std::function<void(bool)> setDesktopIcons;
  };
  platform::Published<bool> isDark{false};
  platform::Published<bool> isMuted{false}, darkPending{false}, nightShift{false};
  platform::Published<bool> trueToneAvailable{false}, trueTone{false}, desktopIconsHidden{false};
  platform::Published<std::optional<SurfaceFailure>> failure;
  platform::Published<std::optional<Switch>> failedSwitch;
  Backend backend;
  int refreshes = 0;
  // The desktop's appearance notice, each one a refresh; held for the store's life.
  platform::Subscription appearance;
  // Reads every state again and publishes the changed ones.
  void refresh();
  void clearFailure();
  // Shows the flipped state at once and corrects it when the system did not follow; a
  // second call while one is pending does nothing.
  void toggleDark();
  // Asks for Night Shift and publishes the read-back; a refusal or a disagreeing read-back
  // is the Night Shift failure.
  void setNightShift(bool on);
  // The same for True Tone, with its own failure.
  void setTrueTone(bool on);
  // Publishes the asked value at once, not read back (the desktop applies it later); it
  // never fails.
  void setDesktopIcons(bool hidden);
  // Inverts the mute and publishes the read-back (mute never fails).
  void toggleMute();
  // Counted watchers: while one is counted the store reads everything again every 2 s,
  // each read up to half a second late so it can share a wake-up.
  static constexpr double kWatchSeconds = 2.0;
  static constexpr double kWatchToleranceSeconds = 0.5;
  void startWatching(platform::RunLoop& loop);
  void stopWatching();
  int watchers() const { return watchers_; }
  // Held weakly by a dark-mode change still on its way.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

 private:
  int watchers_ = 0;
  platform::WorkItem tick_;
};

// "%.1f MB/s" from 1024 KB/s on, else "%.0f KB/s"; a negative rate reads as 0.
std::string formatByteRate(double kilobytesPerSecond);
// The current value over the history's largest, within 0...1; 0 for a largest of 0.05 or less.
double historyFraction(const std::vector<double>& history, double current);

// A note's first non-empty line as noteLines gives it; "Note" when there is none.
std::string noteTitle(const std::string& text);
// The text's lines split at "\n", trimmed of spaces of every width (a no-break or an
// ideographic space too) and tabs, empty ones dropped, at most `limit`.
std::vector<std::string> noteLines(const std::string& text, std::size_t limit);

class NotificationMirror : public platform::Observable {
 public:
  struct State {
    // failed: the desktop would not let the mirror follow its notifications (`reason`
    // is the sentence for the user).
    enum class Kind { unavailable, off, failed, loaded } kind = Kind::off;
    std::string reason;
    bool operator==(const State&) const = default;
  };
  struct Item {
    std::string id, app, title, subtitle, body;
    double date = 0;
    bool operator==(const Item&) const = default;
  };
  platform::Published<State> state;
  platform::Published<std::vector<Item>> items;
  // The workspace's icon of an app; none set or none found: no icon.
  std::function<std::shared_ptr<const ui::ImageBitmap>(const std::string& bundleID)> iconLookup;
  // The workspace's name of an app; none set or none found: no name.
  std::function<std::optional<std::string>(const std::string& bundleID)> nameLookup;
  // The app's icon, asked of the workspace once per app (a missing one is remembered too).
  std::shared_ptr<const ui::ImageBitmap> icon(const std::string& bundleID);
  // The app's name as the workspace knows it now, without ".app"; else the identifier's
  // last dot-separated part.
  std::string appName(const std::string& bundleID) const;

 private:
  std::map<std::string, std::shared_ptr<const ui::ImageBitmap>> icons_;
};
// The last dot-separated part of a bundle identifier, or the identifier itself.
std::string appName(const std::string& bundleID);

}  // namespace halvo
