#pragma once
// The services the stage's readings and tiles read, gathered once for every notch: the
// focus timer, the agent monitor and the music where the program has them; the processor,
// memory, disk and network from /proc and the battery from /sys while they are watched;
// and the least forms of the modules that have no service of their own yet.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "activity/LiveActivity.hpp"
#include "notch/ShellRootView.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/PeekReading.hpp"

namespace halvo {
class MusicManager;
class LiveActivityCoordinator;
class SystemMonitor;
class AudioSwitcherStore;
namespace platform {
class AudioOutput;
class DBus;
class DesktopSettings;
class Executor;
class RunLoop;
class UserDefaults;
}
}  // namespace halvo

namespace halvo::app {

// The glance's weather and battery, read so the glance redraws as either changes.
void addGlanceSkyAndPower(GlanceFacts& facts, const WeatherService* weather, const PowerMonitor* power);

struct StageFeedsGiven {
  std::shared_ptr<TimerManager> timer;
  std::shared_ptr<AgentMonitor> agents;
  std::function<PeekReading::MusicState()> music;
  platform::RunLoop* loop = nullptr;             // none: nothing is sampled
  std::filesystem::path proc = "/proc", sys = "/sys";
  std::function<void(const std::string&)> openURL;  // the meetings' Join
  std::shared_ptr<MeetingManager> meetings;         // none: a bare one (no calendars)
  std::shared_ptr<RemindersStore> reminders;        // none: a bare one (no task lists)
  std::shared_ptr<QuickNotesStore> quickNotes;      // none: a bare one (no file)
  std::shared_ptr<PowerMonitor> power;              // none: one of its own
  platform::AudioOutput* audio = nullptr;             // the sound server's outputs; none: no outputs
  platform::Executor* background = nullptr;           // where the sound server is asked
  std::function<bool()> isLive;                       // the live program: switches may change defaults
  platform::DesktopSettings* desktopSettings = nullptr;  // dark mode and Night Shift; none: they read off
  std::function<void(const AgentSession&)> jumpToSession;  // the agents tile's jump
  std::shared_ptr<HostsStore> hosts;                        // none: a store over nothing
  std::shared_ptr<ShelfManager> shelf;                      // none: no shelf (it reads empty)
  std::shared_ptr<ClipboardManager> clipboard;              // none: no clipboard history
  platform::DBus* systemBus = nullptr;                      // BlueZ's accessories; none: no Bluetooth levels
  // The family's sibling bus (the recorders' beacons and control words); none: no siblings heard.
  platform::DBus* sessionBus = nullptr;
  // Where the batteries' connect and low notices go; none: nowhere.
  std::function<void(const DeviceBatteryManager::Activity&)> postDeviceActivity;
  std::function<void(const std::string&)> endDeviceActivity;
  // The one weather model; none: a bare one that fetches nothing.
  std::shared_ptr<WeatherService> weather;
  // Where the recorders' activities show and their actions come from; none: nowhere.
  std::shared_ptr<LiveActivityCoordinator> activities;
  std::function<bool()> autoRecordArmed;  // "autoRecordMeetings"; none: off
  platform::UserDefaults* defaults = nullptr;  // where that switch is stored, for the tiles to follow
};

// The accessories' batteries: BlueZ's LE levels over the system bus (none: no Bluetooth),
// a Logitech receiver among the hidraw devices and the system's Bluetooth report, joined
// by the one manager; its activities go to `post` and `end`, the devices it sees to the
// memory file when given.
std::shared_ptr<DeviceBatteryManager> makeDeviceBatteries(platform::DBus* systemBus, platform::RunLoop& loop,
                                                         platform::Executor* background,
                                                         std::function<void(const DeviceBatteryManager::Activity&)> post,
                                                         std::function<void(const std::string&)> end,
                                                         std::optional<std::filesystem::path> memoryFile = std::nullopt);

// A batteries notice as the closed notch takes it.
LiveActivity deviceLiveActivity(const DeviceBatteryManager::Activity& activity);

// The sound server's outputs and inputs as the switcher asks them (off the loop): a
// device's name is its description, else the server's name; outside the live program
// (`isLive` none or false) a switch changes nothing and is refused.
AudioSwitcherStore::Backend soundBackend(platform::AudioOutput& audio, std::function<bool()> isLive);

// The stage's services over what is given. The power monitor reads nothing until its
// start (UPower where a system bus is given, else the battery's folder).
std::shared_ptr<PeekReading::Sources> makeStageFeeds(StageFeedsGiven given);
// What the now-playing reading takes of the music model.
PeekReading::MusicState musicReadingOf(const MusicManager& music);

// The machine's own first battery under <sys>/class/power_supply (never a peripheral's):
// percent and charging (its health is BatteryHealth's), and whether mains power feeds the
// machine: a mains supply online, else a battery that is not discharging.
struct BatteryReading {
  std::optional<int> percent;
  bool charging = false;
  bool hasBattery = false;
  bool onACPower = false;
};
BatteryReading readBattery(const std::filesystem::path& sys);


// Samples once at the first watcher and every second while watched.
void attachProcSampler(SystemMonitor& monitor, platform::RunLoop& loop, std::filesystem::path proc,
                       std::filesystem::path diskRoot = "/");

struct DesktopBuild;

// One focus timer for every notch's stage, on the loop's wall clock (the readings' time),
// chiming through the desktop's sounds; and its running round on the closed notch.
void wireFocusTimer(DesktopBuild& b);
// The stage's feeds over the desktop's services, and what the desktop keeps of them (the
// batteries, power, recorders, hosts, the notifications' follower and the assistant's store).
void wireStageFeeds(DesktopBuild& b);
// The stage's tiles: the music's own, then those over the stage's feeds.
void wireStageTiles(DesktopBuild& b);
// The glance's weather and battery beside its calendar.
void wireGlanceSkyAndPower(DesktopBuild& b);

}  // namespace halvo::app
