/*
 * Gathers the services that the stage's tiles and readings draw on into one PeekReading::Sources,
 * and wires that bundle into the desktop. makeStageFeeds takes the services it is given, puts bare
 * stores in place of several missing ones, and installs hooks that read /proc, /sys, UPower, the
 * sound server and the desktop's settings. wireFocusTimer has to run before wireStageFeeds, which
 * passes the timer on; the tile and glance wiring then build on the feeds made there. The hooks
 * keep raw pointers to the loop, buses, audio output and workspace, so those must outlive the
 * feeds. Stores are mostly captured weakly, because the hooks live inside the very stores they
 * update.
 */
#include "app/StageFeeds.hpp"

#include "tiles/recorders/SiblingRecorders.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/ClipboardWiring.hpp"
#include "app/DesktopBuild.hpp"
#include "app/AgentsWiring.hpp"
#include "app/AppDelegate.hpp"
#include "features/agents/TerminalJumper.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "features/focus/FocusActivity.hpp"
#include "features/siblings/ParloAutoRecord.hpp"
#include "activity/LiveActivityCoordinator.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/DBus.hpp"
#include "tiles/NotificationFollow.hpp"
#include "tiles/music/StageTiles.hpp"

#include "devices/BLEBatteryReader.hpp"
#include "features/weather/WeatherService.hpp"
#include "features/controls/DesktopSwitches.hpp"
#include "features/controls/SystemReadings.hpp"
#include "devices/BlueZCentral.hpp"
#include "devices/BluetoothManager.hpp"
#include "devices/ReceiverHIDReader.hpp"
#include "music/MusicManager.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/PowerSupplies.hpp"
#include "platform/ProcessStats.hpp"
#include "platform/RunLoop.hpp"
#include "quorvokit/QuorvoBus.hpp"
#include "quorvokit/QuorvoGraph.hpp"
#include "quorvokit/QuorvoSiblings.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/RecentMoments.hpp"

namespace halvo::app {

namespace {

// Used only where there is no system bus; with one, UPower's own announcements take the place of
// this poll.
constexpr double kBatteryPollSeconds = 30;

// A file that can't be opened gives an empty string rather than an error, so the parsers fed from
// here must cope with empty text.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Walks the supplies once, joining all the mains entries but taking only the first system battery,
// then settles the mains question after the loop, because the supplies may be listed in either
// order.
BatteryReading readBattery(const std::filesystem::path& sys) {
  BatteryReading r;
  // Left unset when no mains supply is listed, which is not the same as one listed and offline:
  // only the unset case falls back on the battery's status.
  std::optional<bool> mains;
  std::optional<std::string> batteryStatus;
  for (const auto& supply : platform::powerSupplies(sys)) {
    if (supply.isMains()) {
      // One online supply is enough. With two ports reading "0" and "1" the value goes false, then
      // true, and a further "0" leaves it true.
      mains = mains.value_or(false) || platform::powerSupplyText(supply.folder, "online") == "1";
      continue;
    }
    if (!supply.isSystemBattery() || r.hasBattery) continue;
    r.hasBattery = true;
    // An unreadable capacity leaves percent empty while hasBattery stays true, so a caller must
    // check both.
    if (auto c = platform::powerSupplyNumber(supply.folder, "capacity")) r.percent = static_cast<int>(*c);
    batteryStatus = platform::powerSupplyText(supply.folder, "status").value_or("");
    r.charging = batteryStatus == "Charging";
  }
  // With no mains entry, a machine without a battery counts as mains powered, and so does one
  // whose battery says "Full"; only "Discharging" gives false. With a mains entry the battery's
  // status has no say: offline is false even if the battery reports "Charging".
  r.onACPower = mains ? *mains : (!r.hasBattery || batteryStatus != "Discharging");
  return r;
}

// Installs the monitor's watch and unwatched hooks, which share one Baseline. The loop is captured
// by reference and the monitor by plain pointer, so the loop must outlive the hooks and the
// monitor must stay at the same address.
void attachProcSampler(SystemMonitor& monitor, platform::RunLoop& loop, std::filesystem::path proc,
                       std::filesystem::path diskRoot) {
  namespace readings = controls::SystemReadings;
  // The baselines of one watching period: the next period's first sample gives no load
  // and no rates. Held only by the monitor's own hooks, so letting the monitor go ends the
  // timer with it.
  struct Baseline {
    // Load and network rates come from the difference between two readings, so an empty value here
    // means there is nothing to compare with yet.
    std::optional<platform::CpuTicks> ticks;
    std::optional<readings::Counters> counters;
    // The loop's time in seconds when `counters` was taken; it means nothing while `counters` is
    // empty.
    double at = 0;
    platform::WorkItem timer;
    ~Baseline() { timer.cancel(); }
  };
  auto base = std::make_shared<Baseline>();
  // The pointer is used only from the monitor's hooks, or from a timer tick that has first locked
  // the Baseline those hooks own, so a tick can't reach a monitor that is gone.
  SystemMonitor* m = &monitor;
  // The physical memory, read once as the monitor is made.
  if (auto mem = platform::memoryInUse(slurp(proc / "meminfo"))) monitor.memoryTotal = mem->first;
  auto append = [](platform::Published<std::vector<double>>& history, double v) {
    history.modify([v](auto& h) { readings::appendCapped(h, v); });
  };
  // The baseline comes in as an argument and is not captured: the timer keeps a copy of this
  // function, and a captured shared pointer would make the Baseline own itself through its timer.
  auto sample = [m, proc, diskRoot, &loop, append](Baseline& period) {
    const double now = std::chrono::duration<double>(loop.clock().now().time_since_epoch()).count();
    if (auto t = platform::cpuTicks(slurp(proc / "stat"))) {
      // The first sample of a period only stores its ticks; the second gives the first load and
      // the first point of the history.
      if (period.ticks)
        if (auto load = platform::cpuLoad(*period.ticks, *t)) {
          m->cpu = load;
          append(m->cpuHistory, *load);
        }
      // Moves on even when no load could be worked out. If the stat file can't be read the older
      // ticks stay, and the next load covers the longer gap.
      period.ticks = t;
    }
    // A failed reading leaves the last figure standing, here and for the disk below.
    if (auto mem = platform::memoryInUse(slurp(proc / "meminfo"))) m->memoryUsed = mem->second;
    struct statvfs vfs {};
    if (::statvfs(diskRoot.c_str(), &vfs) == 0) {
      // The block counts are in units of f_frsize: 1,000,000 blocks of 4096 bytes make
      // 4,096,000,000 bytes.
      m->diskTotal = static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize);
      // f_bavail counts what ordinary users may still fill, so total minus free also includes the
      // blocks reserved for root.
      m->diskFree = static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize);
    }
    auto counters = readings::interfaceCounters(slurp(proc / "net" / "dev"));
    // A missing baseline and one with no interfaces are both passed over, so neither puts a point
    // in the histories.
    if (period.counters && !period.counters->empty())
      if (auto r = readings::rates(*period.counters, counters, now - period.at)) {
        m->netDownKBs = r->first;
        m->netUpKBs = r->second;
        append(m->netDownHistory, r->first);
        append(m->netUpHistory, r->second);
      }
    // Replaced only after the rates are taken, together with the time, so that the next difference
    // and its elapsed seconds belong to the same pair of samples.
    period.counters = std::move(counters);
    period.at = now;
    // Comes after memoryUsed is updated above, so the point belongs to this sample. It is added at
    // every sample, even when the memory reading failed.
    append(m->memoryHistory, m->memoryFraction());
  };
  monitor.watch = [base, sample, &loop, m] {
    // Only the watcher that brings the count to 1 starts the timer; a second finds 2 and returns,
    // so one timer serves them all.
    if (m->watchers() != 1) return;
    // Sampled at once so that memory and disk show without waiting for the first tick, and so that
    // this tick already has a baseline to compare with.
    sample(*base);
    // The timer is a member of the Baseline, so a strong pointer in its callback would keep both
    // alive for good.
    std::weak_ptr<Baseline> weak = base;
    const auto span = [](double seconds) {
      return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
    };
    base->timer = loop.every(span(readings::kSampleSeconds), span(readings::kSampleToleranceSeconds),
        [weak, sample] {
          if (auto period = weak.lock()) sample(*period);
        });
  };
  // Looks at no count itself, so it must be called only when the last watcher has left. Dropping
  // the ticks and counters keeps the unwatched gap from being averaged into the next period's
  // first load and rates.
  monitor.unwatched = [base] {
    base->timer.cancel();
    base->timer = {};
    base->ticks.reset();
    base->counters.reset();
  };
}

// The backend's functions keep a plain pointer to `audio`, which must outlive the store they are
// given to.
AudioSwitcherStore::Backend soundBackend(platform::AudioOutput& audio, std::function<bool()> isLive) {
  platform::AudioOutput* out = &audio;
  auto devices = [](const std::vector<platform::AudioSink>& list) {
    std::vector<AudioSwitcherStore::AudioDevice> named;
    for (const auto& d : list) named.push_back({d.id, d.description.empty() ? d.name : d.description, d.bluetooth});
    return named;
  };
  // Only the live program changes what the desktop plays through.
  auto mayChange = [isLive](const char* line) {
    // Asked at each switch and not once at the start, so the answer follows the program's present
    // state.
    if (isLive && isLive()) return true;
    platform::Log::line(line);
    return false;
  };
  AudioSwitcherStore::Backend b;
  b.outputs = [out, devices] { return devices(out->sinks()); };
  b.inputs = [out, devices] { return devices(out->sources()); };
  // No default gives 0 here and for the input, so a caller must not take 0 for a chosen device.
  b.defaultOutput = [out] { return out->defaultSink().value_or(0); };
  b.defaultInput = [out] { return out->defaultSource().value_or(0); };
  b.setOutput = [out, mayChange](std::uint32_t id) {
    if (!mayChange("Halvo Sound: the output left alone (not the live app)")) return AudioSwitcherStore::kUnsupported;
    return out->selectSink(id);
  };
  b.setInput = [out, mayChange](std::uint32_t id) {
    if (!mayChange("Halvo Sound: the microphone left alone (not the live app)")) return AudioSwitcherStore::kUnsupported;
    return out->selectSource(id);
  };
  b.listen = [out](std::function<void()> changed) { return out->watchDevices(std::move(changed)); };
  return b;
}

// Without a system bus the two BlueZ hooks stay unset and the hidraw receiver is the only source
// of levels set here. The loop is kept by address and must outlive the manager.
std::shared_ptr<DeviceBatteryManager> makeDeviceBatteries(platform::DBus* systemBus, platform::RunLoop& loop,
                                                         platform::Executor* background,
                                                         std::function<void(const DeviceBatteryManager::Activity&)> post,
                                                         std::function<void(const std::string&)> end,
                                                         std::optional<std::filesystem::path> memoryFile) {
  DeviceBatteryManager::Sources sources;
  if (memoryFile)
    sources.memory = std::make_shared<DeviceMemoryStore>(*memoryFile, [](const std::string& line) { platform::Log::line(line); });
  sources.loop = &loop;
  sources.background = background;
  if (systemBus) {
    // Only a recipe is handed over: the central is made when the manager calls for it, not while
    // the feeds are being put together.
    sources.makeCentral = [systemBus, &loop] { return BlueZCentral::make(*systemBus, loop); };
    // BlueZ's own tree stands in for the system's Bluetooth report.
    sources.readReport = [systemBus](std::function<void(std::vector<DeviceBatteryManager::Device>)> done) {
      BluetoothManager::readBatteryReport(*systemBus, std::move(done));
    };
  }
  sources.receiver = std::make_shared<ReceiverHIDReader>(hidrawReceiverOpener(loop), &loop);
  // Nothing here asks the user before Bluetooth is used: BlueZ's own policy decides.
  sources.bluetoothAnswer = [] { return DeviceBatteryManager::BluetoothAnswer::allowed; };
  sources.post = std::move(post);
  sources.end = std::move(end);
  return std::make_shared<DeviceBatteryManager>(std::move(sources));
}

// Copies the notice's fields across one by one, so a field added to the manager's device reaches
// the closed notch only when it is copied here too.
LiveActivity deviceLiveActivity(const DeviceBatteryManager::Activity& a) {
  // Indexed by the numeric value of the device's charge, so value 2 gives "charging". The order
  // must match that enum, and a new state needs an entry here or the index runs past the end.
  static constexpr const char* charges[] = {"unknown", "discharging", "charging", "full"};
  BatteryDevice d;
  d.address = a.device.address;
  d.name = a.device.name;
  d.kind = std::string(DeviceBatteryManager::rawValue(a.device.kind));
  d.symbol = a.device.symbol;
  d.left = a.device.left;
  d.right = a.device.right;
  d.caseLevel = a.device.caseLevel;
  d.single = a.device.single;
  d.chargeState = charges[static_cast<int>(a.device.charge)];
  LiveActivity out;
  out.id = a.id;
  out.priority = a.priority;
  // Low is the one event told apart; whatever else the manager posts shows as connected.
  out.content = ActivityContent::Device{
      d, a.event == DeviceBatteryManager::Activity::Event::low ? ActivityContent::Device::Event::low : ActivityContent::Device::Event::connected};
  out.urgentTab = NotchTab::bluetooth;
  out.hold = a.holdSeconds;
  return out;
}

// A null service leaves its facts as they came in, and so does a weather service with no reading
// yet. A power monitor overwrites both battery facts, even with an empty percent.
void addGlanceSkyAndPower(GlanceFacts& facts, const WeatherService* weather, const PowerMonitor* power) {
  if (weather)
    if (const auto& w = weather->weather.get()) facts.sky = GlanceFacts::Sky{w->temp, w->code, w->isDay};
  if (power) {
    facts.batteryPercent = power->batteryPercent.get();
    facts.charging = power->isCharging.get();
  }
}

// Moves out of `given` what is needed once and copies what later steps read again, such as the
// loop, the audio output and isLive. Without a loop the stores still exist, but the /proc sampler,
// the power hooks and the battery health reader are not attached.
std::shared_ptr<PeekReading::Sources> makeStageFeeds(StageFeedsGiven given) {
  auto s = std::make_shared<PeekReading::Sources>();
  s->music = std::move(given.music);
  s->timer = std::move(given.timer);
  s->agents = std::move(given.agents);
  s->jumpToSession = std::move(given.jumpToSession);
  s->defaults = given.defaults;
  s->meetings = given.meetings;
  // Only the bare manager made here gets openURL; one that was passed in keeps whatever it was set
  // up with.
  if (!s->meetings) {
    s->meetings = std::make_shared<MeetingManager>();
    s->meetings->openURL = given.openURL;
  }
  s->power = given.power ? given.power : std::make_shared<PowerMonitor>();
  if (given.loop) {
    s->deviceBattery = makeDeviceBatteries(given.systemBus, *given.loop, given.background, given.postDeviceActivity,
                                           given.endDeviceActivity,
                                           platform::Paths::fromEnvironment().applicationSupport() / "device-memory.json");
  } else {
    s->deviceBattery = std::make_shared<DeviceBatteryManager>();
  }
  s->shelf = std::move(given.shelf);
  s->clipboard = std::move(given.clipboard);
  // Without a loop the session bus is withheld as well, so the recorders are never wired to a bus
  // with no loop beside it.
  wireSiblingRecorders(*s, {.sessionBus = given.loop ? given.sessionBus : nullptr,
                            .loop = given.loop,
                            .background = given.background,
                            .activities = given.activities,
                            .armed = given.autoRecordArmed});
  s->system = std::make_shared<SystemMonitor>();
  s->reminders = given.reminders ? given.reminders : std::make_shared<RemindersStore>();
  s->toggles = std::make_shared<QuickTogglesStore>();
  const auto isLive = given.isLive;
  auto log = [](const std::string& l) { platform::Log::line(l); };
  if (auto* audio = given.audio) {
    // The sound server is never asked on the loop: the switch reads the last answer, asks
    // for a fresh one and publishes it when it lands; a flip shows at once and goes to the
    // server off the loop (the output's own loop-side path).
    struct MuteReading {
      bool muted = false;
      int flips = 0;        // an answer asked for before the latest flip is not taken
      int askedAt = -1;     // the flip count when the read under way was asked for
    };
    // Shared by the switch's hooks and the answers still under way, so an answer that lands late
    // still finds its counts.
    auto reading = std::make_shared<MuteReading>();
    // The store holds `ask` through its backend, so a strong pointer here would keep the store
    // alive through itself.
    std::weak_ptr<QuickTogglesStore> weakToggles = s->toggles;
    auto ask = [audio, reading, weakToggles] {
      // Lets one read run per flip count. With flips at 0 the first ask sets askedAt to 0 and a
      // second returns here. After a flip, flips is 1, so a new read may go out at once without
      // waiting for the old one.
      if (reading->askedAt == reading->flips) return;
      const int asked = reading->askedAt = reading->flips;
      audio->readLevel([reading, weakToggles, asked](std::optional<platform::AudioLevel> level) {
        // An answer asked for at 0 and landing when flips is 1 is dropped. It leaves askedAt
        // alone, since that may already belong to the newer read.
        if (asked != reading->flips) return;
        reading->askedAt = -1;
        // No level from the server reads as not muted.
        reading->muted = level && level->muted;
        if (auto toggles = weakToggles.lock()) toggles->isMuted.set(reading->muted);
      });
    };
    s->toggles->backend.isMuted = [reading, ask] {
      ask();
      return reading->muted;
    };
    s->toggles->backend.toggleMute = [audio, isLive, log, reading] {
      // A refused flip returns before touching the count or the reading, so the switch goes on
      // showing the real state.
      if (!isLive || !isLive()) return log("Halvo Controls: mute left alone (not the live app)");
      // Raised before the reading changes, so that a read already under way can't put the old
      // state back over the flip.
      ++reading->flips;
      reading->muted = !reading->muted;
      audio->setMuted(reading->muted);
    };
  }
  if (given.desktopSettings) {
    // Written to the desktop's settings, read back from them.
    auto switches = std::make_shared<controls::DesktopSwitches>(*given.desktopSettings, isLive, log);
    auto* loop = given.loop;
    s->toggles->backend.isDark = [switches] { return switches->isDark(); };
    // Shared between the toggle, which records whether the write was accepted, and the refusal
    // text, which picks its wording from it.
    auto darkTaken = std::make_shared<bool>(true);
    s->toggles->backend.toggleDark = [switches, loop, darkTaken](std::function<void()> done) {
      *darkTaken = switches->setDark(!switches->isDark());
      // With a loop, `done` runs on a later turn and not inside the toggle call; without one it
      // runs before the toggle returns.
      if (loop) loop->post(std::move(done));
      else done();
    };
    // Here the appearance is the desktop's color-scheme setting, not a script's.
    s->toggles->backend.darkRefusal = [darkTaken]() -> std::pair<std::string, std::string> {
      // Tells two failures apart: the write was turned down, or it was accepted and the setting
      // still reads as before.
      if (!*darkTaken)
        return {"the desktop's settings refused the new color scheme",
                "Dark mode didn't change. The desktop's settings refused the new color scheme."};
      return {"the desktop's settings took the new color scheme but still read the old one",
              "Dark mode didn't change. The desktop kept its color scheme."};
    };
    s->toggles->backend.nightShift = [switches] { return switches->nightShift(); };
    s->toggles->backend.setNightShift = [switches](bool on) { return switches->setNightShift(on); };
    // Where the desktop offers no icon setting this reads as not hidden, whatever the stored value
    // says.
    s->toggles->backend.desktopIconsHidden = [switches] {
      return switches->desktopIconsAvailable() && switches->desktopIconsHidden();
    };
    s->toggles->backend.setDesktopIcons = [switches](bool hidden) {
      (void)switches->setDesktopIconsHidden(hidden);  // not read back: the next refresh shows what the desktop took
    };
    // A change of the appearance anywhere (the desktop's own settings, another program)
    // shows at once, not at the next watched poll.
    // The refresh runs on the loop's next turn, not inside whoever announced the change.
    std::weak_ptr<QuickTogglesStore> weak = s->toggles;
    // The store holds its own subscription, so listening ends with the store; the callback keeps
    // only a weak pointer, or the two would hold each other.
    s->toggles->appearance = given.desktopSettings->changed().connect([weak, loop](const std::string& schema, const std::string& key) {
      if (schema != controls::DesktopSwitches::kInterface || key != "color-scheme") return;
      if (!loop) {
        if (auto toggles = weak.lock()) toggles->refresh();
        return;
      }
      loop->post([weak] {
        if (auto toggles = weak.lock()) toggles->refresh();
      });
    });
  }
  // Real readings from the start, not the store's false until someone watches it.
  s->toggles->refresh();
  s->notes = given.quickNotes ? given.quickNotes : std::make_shared<QuickNotesStore>();
  s->weather = given.weather ? given.weather : std::make_shared<WeatherService>();
  s->hosts = given.hosts ? given.hosts : std::make_shared<HostsStore>();
  // The switcher needs the loop, the audio output and the executor together; if one is missing it
  // gets the bare store.
  if (given.loop && given.audio && given.background)
    s->audio = std::make_shared<AudioSwitcherStore>(soundBackend(*given.audio, given.isLive), given.loop, given.background);
  else
    s->audio = std::make_shared<AudioSwitcherStore>();
  s->notifications = std::make_shared<NotificationMirror>();
  s->zeruzi = std::make_shared<ZeruziSession>();
  s->copilot = std::make_shared<CopilotStore>();
  s->batteryHealth = std::make_shared<BatteryHealthStore>();
  if (given.loop) {
    attachProcSampler(*s->system, *given.loop, given.proc);
    const auto sys = given.sys;
    // The readings start when the launch starts the power monitor, not as the feeds are made.
    std::weak_ptr<PowerMonitor> weakPower = s->power;
    // From here on a monitor passed in by the caller has its loop and its watch hook replaced,
    // just like one made here.
    s->power->loop = given.loop;
    if (auto* bus = given.systemBus) {
      // UPower tells each change itself: nothing is polled.
      s->power->watch = [weakPower, bus] {
        auto power = weakPower.lock();
        if (!power) return;
        // Stored in the monitor before it is started, because the monitor is what keeps the source
        // alive while its answers come in.
        power->source = platform::upowerBatterySource(*bus);
        power->source->start([weakPower](const platform::BatteryState& state) {
          if (auto p = weakPower.lock()) p->apply(state);
        });
        // Set only once watching has begun, since until then there is no source to refresh.
        power->reread = [weakPower] {
          if (auto p = weakPower.lock(); p && p->source) p->source->refresh();
        };
      };
    } else {
      // Reads the folder, applies the result and says whether there is a battery; a monitor that
      // is gone also gives false. The weak pointer matters because the repeating poll may outlast
      // the monitor.
      auto pollPower = [weakPower, sys] {
        auto power = weakPower.lock();
        if (!power) return false;
        const auto b = readBattery(sys);
        power->apply({b.percent, b.charging, b.onACPower, b.hasBattery});
        return b.hasBattery;
      };
      // Without a system bus the folder is all there is; the poll runs as long as the loop
      // (the feeds are made once for the program), and only on a machine with a battery:
      // without one nothing it reads can change.
      s->power->reread = [pollPower] { (void)pollPower(); };
      s->power->watch = [pollPower, loop = given.loop] {
        // The first reading is applied straight away, and its answer decides whether the repeating
        // poll is started at all.
        if (pollPower())
          loop->every(std::chrono::duration_cast<platform::Clock::Duration>(
                          std::chrono::duration<double>(kBatteryPollSeconds)),
                      [pollPower] { (void)pollPower(); });
      };
    }
    // The battery's folder under the smart battery's property names; one reader for
    // the program, so its no-health line is written once.
    auto health = std::make_shared<BatteryHealth::Reader>([](const std::string& line) { platform::Log::line(line); });
    if (auto* bus = given.systemBus) {
      // UPower's answer lands on the loop and serves the next reading: each reading asks anew.
      struct UPowerAnswer {
        // Empty until the first answer lands; until then the health reading has only the battery's
        // folder to go on.
        std::optional<BatteryHealth::Source> last;
        // Keeps hold of the call under way; the next ask puts its own in its place.
        platform::Subscription call;
        void ask(platform::DBus& b, const std::shared_ptr<UPowerAnswer>& self) {
          // The call is a member of this object, so its callback holds the object weakly to keep
          // it from owning itself.
          std::weak_ptr<UPowerAnswer> weak = self;
          call = BatteryHealth::readUPower(b, [weak](std::optional<BatteryHealth::Source> source) {
            if (auto me = weak.lock()) me->last = std::move(source);
          });
        }
      };
      auto upower = std::make_shared<UPowerAnswer>();
      // Asked once before anyone reads, so that the first reading may already have an answer to
      // join.
      upower->ask(*bus, upower);
      s->batteryHealth->reader = [sys, health, upower, bus] {
        auto info = health->read(BatteryHealth::joined(BatteryHealth::fromSysfsRoot(sys), upower->last));
        // Asked after the reading, so each reading uses an earlier answer: the first has the one
        // asked for at wiring, the second the one the first reading asked for, provided each has
        // landed by then.
        upower->ask(*bus, upower);
        return info;
      };
    } else {
      s->batteryHealth->reader = [sys, health] { return health->read(BatteryHealth::fromSysfsRoot(sys)); };
    }
  }
  return s;
}

// Takes the values as they stand at the moment of the call, so a caller has to ask again to see a
// later track or state.
PeekReading::MusicState musicReadingOf(const MusicManager& music) {
  PeekReading::MusicState m;
  m.hasActiveSession = music.hasActiveSession.get();
  const auto& snapshot = music.snapshot.get();
  m.title = snapshot.title;
  m.isPlaying = snapshot.isPlaying;
  m.artwork = music.artwork.get();
  m.albumAccentColor = music.albumAccentColor.get();
  return m;
}

// Must run before wireStageFeeds, which copies the timer made here into the feeds.
void wireFocusTimer(DesktopBuild& b) {
  auto& loop = b.loop;
  auto& given = b.given;
  {
    TimerManager::Sources timer{[&loop] { return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count(); },
                                &loop};
    // The freedesktop theme's completion sound stands for the end-of-part chime.
    if (auto* sounds = given.sounds)
      timer.chime = [sounds] {
        // Checked when a part ends and not when the timer is wired, so a program that is not live
        // at that moment stays silent.
        if (isLiveApp) sounds->play("complete");
      };
    b.seams.focusTimer = std::make_shared<TimerManager>(std::move(timer));
  }
  if (given.activities) b.d.focusActivity = std::make_shared<FocusActivity>(b.seams.focusTimer, given.activities);
}

// Needs the display to exist already, since its workspace is behind most of the seams set here. It
// fills a StageFeedsGiven, hands it to makeStageFeeds, then shares out parts of the result to the
// desktop and its services.
void wireStageFeeds(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& defaults = b.defaults;
  auto& given = b.given;
  auto& seams = b.seams;
  auto& services = b.services;
  StageFeedsGiven feeds;
  feeds.timer = seams.focusTimer;
  feeds.agents = given.agents ? given.agents->sharedMonitor() : nullptr;
  feeds.music = given.musicReading;
  feeds.loop = &loop;
  auto* desktopWorkspace = &d.display->workspace();
  seams.runningApps = [desktopWorkspace] {
    return ModeApps::running([desktopWorkspace] { return runningAppCandidates(*desktopWorkspace); });
  };
  seams.appsChanged = [desktopWorkspace](std::function<void()> changed) {
    return desktopWorkspace->applicationsChanged().connect(std::move(changed));
  };
  seams.installedApp = [desktopWorkspace](const std::string& id) { return installedAppEntry(*desktopWorkspace, id); };
  seams.appIcon = AppIconImages::source(d.appIcons);
  feeds.openURL = [desktopWorkspace](const std::string& url) { desktopWorkspace->open(url); };
  feeds.meetings = given.meetings;
  feeds.reminders = given.reminders;
  feeds.quickNotes = given.quickNotes;
  feeds.power = given.power;
  feeds.audio = given.audio;
  feeds.isLive = [] { return isLiveApp.load(); };
  // The desktop's settings are written through its settings service on the session bus:
  // without one the switches read off (and no bus is started on their behalf).
  if (given.sessionBus) {
    feeds.desktopSettings = &desktopGioSettings();
    // Kept by the desktop so that the portal goes on being followed after this function returns.
    d.desktopSettingsFollow = desktopGioSettings().followPortal(*given.sessionBus);
  }
  feeds.systemBus = given.systemBus;
  feeds.sessionBus = given.sessionBus;
  feeds.shelf = given.shelf;
  feeds.clipboard = given.clipboard;
  feeds.hosts = given.hosts;
  // A session's terminal comes forward through the program's one jump queue; a desktop
  // opened without one (in tests) makes its own, its window raised on the loop.
  std::shared_ptr<TerminalJumperQueue> ownJumper;
  if (!given.terminalJumps) {
    TerminalJumper::Seams jumps;
    jumps.tmuxPath = [] { return TerminalJumper::findTmux(); };
    jumps.activate = [desktopWorkspace, &loop](int pid) {
      // The process is checked at once because the queue needs a yes or no now; the window itself
      // is raised on the loop's later turn, so true means the request was posted, not that the
      // window is in front.
      if (!TerminalJumper::processRuns(pid)) return false;  // said as "is not running"
      loop.post([desktopWorkspace, pid] { desktopWorkspace->activate(pid); });
      return true;
    };
    jumps.log = [](const std::string& line) { platform::Log::line(line); };
    ownJumper = std::make_shared<TerminalJumperQueue>(std::move(jumps), b.offLoop);
  }
  // Holding ownJumper keeps a queue made here alive as long as the hook. With the program's queue
  // that pointer is null, and the program must keep its own queue alive.
  feeds.jumpToSession = [ownJumper, jumper = given.terminalJumps ? given.terminalJumps : ownJumper.get()](
                            const AgentSession& session) {
    // A session with no terminal target is left alone.
    if (session.termTarget) jumper->jump(*session.termTarget);
  };
  feeds.background = given.background;
  // The batteries' connect and low notices on the closed notch.
  if (std::weak_ptr<LiveActivityCoordinator> coordinator = given.activities; !coordinator.expired()) {
    // Set only when there is a coordinator; otherwise both notice functions stay empty. The weak
    // pointer lets the coordinator go before the battery manager does, and later notices are then
    // dropped.
    feeds.postDeviceActivity = [coordinator](const DeviceBatteryManager::Activity& a) {
      if (auto c = coordinator.lock()) c->post(deviceLiveActivity(a));
    };
    feeds.endDeviceActivity = [coordinator](const std::string& id) {
      if (auto c = coordinator.lock()) c->end(id, false);
    };
  }
  feeds.weather = given.weather;
  feeds.activities = given.activities;
  // Read from the settings at each call, so a changed switch counts without rewiring; `defaults`
  // must outlive the feeds.
  feeds.autoRecordArmed = [&defaults] { return ParloAutoRecord::armedSetting(defaults); };
  feeds.defaults = &defaults;
  // The given values are moved away here, so everything has to be set on `feeds` before this line.
  seams.moduleFeeds = makeStageFeeds(std::move(feeds));
  // A second hold on the same bundle, which wireGlanceSkyAndPower reads after the seams have been
  // handed on.
  b.feeds = seams.moduleFeeds;
  // Fills a slot that must already exist, so code holding the slot finds the recorder once the
  // feeds are made.
  if (seams.moduleFeeds) *b.parloSlot = seams.moduleFeeds->parloRec;
  if (seams.moduleFeeds) d.deviceBatteries = seams.moduleFeeds->deviceBattery;
  if (seams.moduleFeeds) d.power = seams.moduleFeeds->power;
  if (seams.moduleFeeds) d.vidloRec = seams.moduleFeeds->vidloRec, d.parloRec = seams.moduleFeeds->parloRec;
  if (seams.moduleFeeds) d.hosts = seams.moduleFeeds->hosts;
  followNotifications(b, *desktopWorkspace);
  // The assistant's one context store: the Zeruzi tile's and the drop bay's.
  if (seams.moduleFeeds) services.copilot = seams.moduleFeeds->copilot;
  if (seams.moduleFeeds) d.copilot = seams.moduleFeeds->copilot;
}

// Copies the feeds pointer out of the seams, so it must run after wireStageFeeds has set it and
// before the seams are handed on; earlier, the tiles would hold a null pointer and draw nothing
// from the feeds.
void wireStageTiles(DesktopBuild& b) {
  b.seams.tileFace = [own = b.given.tileFace, feeds = b.seams.moduleFeeds](NotchTab tab, TileSize size,
                                                                           const std::shared_ptr<NotchViewModel>& vm) {
    // The program's own face comes first, and an empty answer from it falls through to the stage's
    // tile for the same tab and size.
    if (own)
      if (auto v = own(tab, size, vm)) return v;
    return feeds ? stageTileFace(tab, size, *feeds, vm) : std::nullopt;
  };
}

// Wraps the glance function already in place, so that one must be set first. The old function is
// copied into the new one before the assignment; calling services.glance from inside would call
// itself without end.
void wireGlanceSkyAndPower(DesktopBuild& b) {
  // The pages' seams went to the pager with the feeds in them: the desktop's own hold on
  // them is read here.
  if (auto feeds = b.feeds)
    b.services.glance = [calendar = b.services.glance, weather = std::weak_ptr<WeatherService>(feeds->weather),
                         power = std::weak_ptr<PowerMonitor>(feeds->power)] {
      // With no calendar function the facts start out empty, and the weather and battery are still
      // added.
      GlanceFacts facts = calendar ? calendar() : GlanceFacts{};
      // The locked pointers last until the end of this statement, so both services stay alive for
      // the whole call; one that is already gone comes through as null and is passed over.
      addGlanceSkyAndPower(facts, weather.lock().get(), power.lock().get());
      return facts;
    };
}

}  // namespace halvo::app
