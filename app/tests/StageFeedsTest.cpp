// The stage's feeds from this machine: the processor, memory and network counters read
// from /proc texts, the battery from /sys, and the sampler that runs only while the system
// monitor is watched.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/StageFeeds.hpp"
#include "features/controls/DesktopSwitches.hpp"
#include "features/controls/SystemReadings.hpp"
#include "devices/tests/BlueZTestTree.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "tiles/DevicesTile.hpp"
#include "ui/Harness.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/Clock.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/tests/StandInSockets.hpp"
#include "tiles/ModuleFeeds.hpp"

using namespace halvo;
using namespace halvo::app;

namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char pattern[] = "/tmp/halvo-stagefeeds-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  void write(const std::filesystem::path& rel, const std::string& text) const {
    std::filesystem::create_directories((path / rel).parent_path());
    std::ofstream(path / rel) << text;
  }
};

TEST(StageFeeds, BatteryFromPowerSupplies) {
  TempDir sys;
  EXPECT_FALSE(readBattery(sys.path).hasBattery) << "a desktop";
  sys.write("class/power_supply/AC/type", "Mains\n");
  sys.write("class/power_supply/BAT0/type", "Battery\n");
  sys.write("class/power_supply/BAT0/capacity", "57\n");
  sys.write("class/power_supply/BAT0/status", "Charging\n");
  sys.write("class/power_supply/BAT0/cycle_count", "412\n");
  sys.write("class/power_supply/BAT0/energy_full", "43500000\n");
  sys.write("class/power_supply/BAT0/energy_full_design", "50000000\n");
  const auto b = readBattery(sys.path);
  EXPECT_TRUE(b.hasBattery);
  EXPECT_EQ(b.percent, 57);
  EXPECT_TRUE(b.charging);
  sys.write("class/power_supply/BAT0/status", "Discharging\n");
  EXPECT_FALSE(readBattery(sys.path).charging);
  // Mains power: the mains supply's own word, else a battery that is not discharging.
  struct Case {
    const char* online;  // none: no mains supply listed
    const char* status;
    bool onAC;
  };
  const Case cases[] = {{"1\n", "Not charging\n", true}, {"0\n", "Discharging\n", false}, {"1\n", "Discharging\n", true},
                        {nullptr, "Full\n", true},          {nullptr, "Discharging\n", false}};
  for (const auto& c : cases) {
    TempDir box;
    if (c.online) {
      box.write("class/power_supply/AC/type", "Mains\n");
      box.write("class/power_supply/AC/online", c.online);
    }
    box.write("class/power_supply/BAT0/type", "Battery\n");
    box.write("class/power_supply/BAT0/status", c.status);
    EXPECT_EQ(readBattery(box.path).onACPower, c.onAC) << (c.online ? c.online : "no mains") << " " << c.status;
  }
  EXPECT_TRUE(readBattery(TempDir().path).onACPower) << "a desktop runs on mains";
}

// A mouse's battery is listed beside the machine's: it is never read as the machine's.
TEST(StageFeeds, APeripheralsBatteryIsNotTheMachines) {
  const auto mouse = [](const TempDir& sys, const std::string& name) {
    const std::pair<const char*, const char*> files[] = {
        {"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "15\n"}, {"status", "Discharging\n"}};
    for (const auto& [file, text] : files)
      sys.write("class/power_supply/" + name + "/" + file, text);
  };
  TempDir desktop;
  mouse(desktop, "hidpp_battery_0");
  const auto d = readBattery(desktop.path);
  EXPECT_FALSE(d.hasBattery);
  EXPECT_EQ(d.percent, std::nullopt);
  EXPECT_TRUE(d.onACPower) << "a desktop runs on mains";

  TempDir laptop;
  mouse(laptop, "AAA_mouse");  // listed first
  laptop.write("class/power_supply/BAT1/type", "Battery\n");
  laptop.write("class/power_supply/BAT1/capacity", "80\n");
  laptop.write("class/power_supply/BAT1/status", "Charging\n");
  const auto l = readBattery(laptop.path);
  EXPECT_EQ(l.percent, 80);
  EXPECT_TRUE(l.charging);
}

// The battery's health from the folder, with the time left that only UPower knows; the
// first reading already has UPower's answer, asked as the feeds are made.
TEST(StageFeeds, BatteryHealthJoinsUPowersTimeLeft) {
  TempDir sys;
  sys.write("class/power_supply/BAT0/type", "Battery\n");
  sys.write("class/power_supply/BAT0/capacity", "42\n");
  sys.write("class/power_supply/BAT0/status", "Discharging\n");
  sys.write("class/power_supply/BAT0/energy_full", "45000000\n");
  sys.write("class/power_supply/BAT0/energy_full_design", "50000000\n");
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  platform::InMemoryDBus bus(loop);
  for (const auto& [name, value] : std::vector<std::pair<const char*, platform::DBusValue>>{
           {"Type", platform::DBusValue(std::uint32_t{2})}, {"TimeToEmpty", platform::DBusValue(std::int64_t{7500})}})
    bus.setProperty("org.freedesktop.UPower", "/org/freedesktop/UPower/devices/DisplayDevice",
                    "org.freedesktop.UPower.Device", name, value);
  StageFeedsGiven given;
  given.loop = &loop;
  given.sys = sys.path;
  given.systemBus = &bus;
  auto feeds = makeStageFeeds(given);
  loop.runUntilIdle();
  const auto info = feeds->batteryHealth->readBatteryInfo();
  EXPECT_EQ(info.healthPercent, 90);
  EXPECT_EQ(info.timeRemaining, "2h 5m");
}

// The power monitor reads nothing while the feeds are made (the notches come first); the
// launch's start reads the battery, from UPower or else the folder, and a second start
// changes nothing.
TEST(StageFeeds, ThePowerMonitorReadsOnlyOnceStarted) {
  for (const bool overBus : {true, false}) {
    SCOPED_TRACE(overBus ? "UPower" : "the battery's folder");
    TempDir sys;
    sys.write("class/power_supply/BAT0/type", "Battery\n");
    sys.write("class/power_supply/BAT0/capacity", "57\n");
    sys.write("class/power_supply/BAT0/status", "Charging\n");
    platform::ManualClock clock;
    platform::RunLoop loop(clock);
    platform::InMemoryDBus bus(loop);
    const std::string device = "/org/freedesktop/UPower/devices/DisplayDevice";
    for (const auto& [name, value] : std::vector<std::pair<const char*, platform::DBusValue>>{
             {"Percentage", platform::DBusValue(57.0)},
             {"State", platform::DBusValue(std::uint32_t{1})},
             {"IsPresent", platform::DBusValue(true)}})
      bus.setProperty("org.freedesktop.UPower", device, "org.freedesktop.UPower.Device", name, value);
    bus.setProperty("org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery",
                    platform::DBusValue(false));
    StageFeedsGiven given;
    given.loop = &loop;
    given.sys = sys.path;
    if (overBus) given.systemBus = &bus;
    auto feeds = makeStageFeeds(given);
    loop.runUntilIdle();
    clock.advance(std::chrono::seconds(60));
    loop.runUntilIdle();
    EXPECT_EQ(feeds->power->batteryPercent.peek(), std::nullopt) << "read before the launch started it";
    EXPECT_FALSE(feeds->power->source);

    feeds->power->start();
    loop.runUntilIdle();
    EXPECT_EQ(feeds->power->batteryPercent.peek(), std::optional<int>(57));
    EXPECT_TRUE(feeds->power->isCharging.peek());
    EXPECT_EQ(static_cast<bool>(feeds->power->source), overBus);
    const auto* source = feeds->power->source.get();
    feeds->power->start();
    EXPECT_EQ(feeds->power->source.get(), source) << "a second start made a second source";
    // A wake reads again at once, whichever source is read.
    ASSERT_TRUE(feeds->power->reread);
    sys.write("class/power_supply/BAT0/capacity", "55\n");
    bus.setProperty("org.freedesktop.UPower", device, "org.freedesktop.UPower.Device", "Percentage", platform::DBusValue(55.0));
    feeds->power->reread();
    loop.runUntilIdle();
    EXPECT_EQ(feeds->power->batteryPercent.peek(), std::optional<int>(55)) << "the wake's reading";

    if (overBus) continue;
    // The folder is polled from the start on.
    sys.write("class/power_supply/BAT0/capacity", "56\n");
    clock.advance(std::chrono::seconds(30));
    loop.runUntilIdle();
    EXPECT_EQ(feeds->power->batteryPercent.peek(), std::optional<int>(56));
  }
}

// A /proc of 1000 kB with 750 in use, one idle CPU tick count and one quiet interface.
void writeSmallProc(TempDir& proc) {
  proc.write("stat", "cpu 100 0 100 800 0 0 0 0\n");
  proc.write("meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\n");
  proc.write("net/dev", "eth0: 0 0 0 0 0 0 0 0 0\n");
}

TEST(StageFeeds, TheSamplerRunsOnlyWhileWatched) {
  TempDir proc;
  writeSmallProc(proc);
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  SystemMonitor monitor;
  attachProcSampler(monitor, loop, proc.path, proc.path);
  EXPECT_EQ(monitor.memoryUsed.peek(), 0u) << "nothing is read before a watcher";
  EXPECT_EQ(monitor.memoryTotal.peek(), 1000u * 1024) << "the physical memory is known from the start";
  proc.write("meminfo", "MemTotal: 2000 kB\nMemAvailable: 1250 kB\n");
  monitor.startWatching();
  EXPECT_EQ(monitor.memoryUsed.peek(), 750u * 1024);
  EXPECT_EQ(monitor.memoryTotal.peek(), 1000u * 1024) << "and never sampled again";
  EXPECT_EQ(monitor.cpu.peek(), std::nullopt) << "one tick reading gives no load yet";
  // Sampled every 2 s, each up to half a second late, so its wake-ups coalesce.
  ASSERT_TRUE(loop.nextTimerDeadline() && loop.nextTimerWake());
  EXPECT_EQ(*loop.nextTimerDeadline() - clock.now(), std::chrono::seconds(2));
  EXPECT_EQ(*loop.nextTimerWake() - *loop.nextTimerDeadline(), std::chrono::milliseconds(500));
  proc.write("stat", "cpu 400 0 100 900 0 0 0 0\n");
  proc.write("net/dev", "eth0: 2048 0 0 0 0 0 0 0 0\n");
  clock.advance(std::chrono::seconds(2));
  loop.runUntilIdle();
  ASSERT_TRUE(monitor.cpu.peek());
  EXPECT_NEAR(*monitor.cpu.peek(), 0.75, 1e-9);
  EXPECT_NEAR(monitor.netDownKBs.peek(), 1.0, 1e-9) << "2048 bytes over 2 s";
  EXPECT_EQ(monitor.netDownHistory.peek().size(), 1u);
  EXPECT_EQ(monitor.memoryHistory.peek(), (std::vector<double>{0.75, 0.75})) << "one fraction per sample";
  monitor.startWatching();
  monitor.stopWatching();
  monitor.stopWatching();
  proc.write("stat", "cpu 900 0 100 900 0 0 0 0\n");
  clock.advance(std::chrono::seconds(3));
  loop.runUntilIdle();
  EXPECT_NEAR(*monitor.cpu.peek(), 0.75, 1e-9) << "no sampling after the last watcher left";
}

// The sampling timer holds the monitor weakly: a monitor let go while watched takes its
// timer with it.
TEST(StageFeeds, AMonitorLetGoWhileWatchedEndsItsSampling) {
  TempDir proc;
  writeSmallProc(proc);
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto monitor = std::make_unique<SystemMonitor>();
  attachProcSampler(*monitor, loop, proc.path, proc.path);
  monitor->startWatching();
  ASSERT_TRUE(loop.nextTimerDeadline()) << "watched, it samples";
  monitor.reset();
  EXPECT_FALSE(loop.nextTimerDeadline()) << "no timer outlives its monitor";
  const auto firings = loop.timerFirings();
  clock.advance(std::chrono::seconds(4));
  loop.runUntilIdle();
  EXPECT_EQ(loop.timerFirings(), firings);
}

// A fake /proc of 16 GiB with 8.2 in use: the usage text, the rates of two interfaces
// (one of them reset, which adds nothing), histories of at most 32, the chart's floor.
TEST(StageFeeds, TheMonitorOnAFakeProcKeeps32SamplesAndReadsAsTheViewsShowIt) {
  namespace readings = controls::SystemReadings;
  TempDir proc;
  const std::uint64_t totalKB = 16ull * 1024 * 1024, usedKB = std::uint64_t(8.2 * 1024 * 1024);
  proc.write("stat", "cpu 100 0 100 800 0 0 0 0\n");
  proc.write("meminfo", "MemTotal: " + std::to_string(totalKB) + " kB\nMemAvailable: " +
                            std::to_string(totalKB - usedKB) + " kB\n");
  proc.write("net/dev", "  eth0: 1000 0 0 0 0 0 0 0 500\n wlan0: 900000 0 0 0 0 0 0 0 0\n    lo: 5 0 0 0 0 0 0 0 5\n");
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  SystemMonitor monitor;
  attachProcSampler(monitor, loop, proc.path, proc.path);
  monitor.startWatching();
  EXPECT_EQ(readings::usageText(std::int64_t(monitor.memoryUsed.peek()), std::int64_t(monitor.memoryTotal.peek()),
                                readings::CountStyle::memory, "."),
            "8.2 of 16 GB");
  // eth0 moves 4 KiB down and 2 KiB up in 2 s; wlan0 was reset.
  proc.write("net/dev", "  eth0: 5096 0 0 0 0 0 0 0 2548\n wlan0: 10 0 0 0 0 0 0 0 0\n");
  clock.advance(std::chrono::seconds(2));
  loop.runUntilIdle();
  EXPECT_EQ(readings::rate(monitor.netDownKBs.peek(), "."), (readings::Rate{"2", "KB/s"}));
  EXPECT_EQ(readings::rate(monitor.netUpKBs.peek(), "."), (readings::Rate{"1", "KB/s"}));
  for (int i = 0; i < 40; ++i) {
    clock.advance(std::chrono::seconds(2));
    loop.runUntilIdle();
  }
  EXPECT_EQ(monitor.memoryHistory.peek().size(), 32u);
  EXPECT_EQ(monitor.netDownHistory.peek().size(), 32u);
  EXPECT_EQ(monitor.netDownHistory.peek().back(), 0.0) << "nothing moved since";
  EXPECT_GE(readings::chartTop(monitor.memoryHistory.peek()), 60);
  monitor.stopWatching();
  const auto before = monitor.memoryHistory.peek();
  proc.write("meminfo", "MemTotal: 100 kB\nMemAvailable: 1 kB\n");
  clock.advance(std::chrono::seconds(10));
  loop.runUntilIdle();
  EXPECT_EQ(monitor.memoryHistory.peek(), before) << "no timer runs unwatched";
}

TEST(StageFeeds, SoundDevicesAreReadOffTheLoopFollowedAndSwitchedOnlyWhenLive) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  platform::MemoryAudioOutput audio(loop);
  audio.sinkList = {{1, "alsa_output.pci", "Built-in Audio"}, {2, "bluez_sink.buds", "", true}};
  audio.sourceList = {{7, "alsa_input.pci", "Built-in Mic"}};
  audio.defaultID = 1;
  audio.defaultSourceID = 7;
  bool live = false;
  AudioSwitcherStore store(soundBackend(audio, [&] { return live; }), &loop, &loop);
  store.startWatching();
  loop.runUntilIdle();
  ASSERT_EQ(store.outputs.peek().size(), 2u);
  EXPECT_EQ(store.outputs.peek()[0].name, "Built-in Audio");
  EXPECT_EQ(store.outputs.peek()[1], (AudioSwitcherStore::AudioDevice{2, "bluez_sink.buds", true}))
      << "no description: the server's name; its bus carried";
  EXPECT_EQ(store.inputs.peek(), (std::vector<AudioSwitcherStore::AudioDevice>{{7, "Built-in Mic"}}));
  EXPECT_EQ(store.defaultInput.peek(), 7u);
  EXPECT_EQ(audio.watchers(), 1) << "the server's changes are heard while watched";

  // A device arriving is heard without another watcher.
  audio.sinkList.push_back({3, "hdmi", "HDMI"});
  audio.announceChange();
  loop.runUntilIdle();
  EXPECT_EQ(store.outputs.peek().size(), 3u);

  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  store.setDefaultDevice(2);
  loop.runUntilIdle();
  EXPECT_EQ(audio.defaultID, 1u) << "outside the live program nothing is changed";
  ASSERT_TRUE(store.failure.peek());
  EXPECT_EQ(store.failure.peek()->why, "CoreAudio status 1970171760");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo Sound: the output left alone (not the live app)"), lines.end());

  live = true;
  bool answered = false;
  store.setDefaultDevice(2, false, [&](bool ok) { answered = ok; });
  loop.runUntilIdle();
  EXPECT_TRUE(answered);
  EXPECT_EQ(audio.defaultID, 2u);
  EXPECT_EQ(store.defaultOutput.peek(), 2u);
  EXPECT_FALSE(store.failure.peek());
  store.setDefaultDevice(9);
  loop.runUntilIdle();
  EXPECT_EQ(store.failure.peek()->sentence, "The Mac didn't switch the output to device 9.") << "a sink the server does not know";
  store.stopWatching();
  EXPECT_EQ(audio.watchers(), 0);
}

// A real sound server, when one answers here: its lists and defaults agree with each other.
// Asked off the loop, where a question waits for the server (on the loop it answers from
// what is known).
TEST(StageFeeds, ARealSoundServerWhenOneAnswers) {
  platform::RunLoop loop;
  platform::WorkerPool pool(1);
  auto audio = platform::makePulseAudioOutput(loop, pool);
  const auto offLoop = [](auto question) { return std::async(std::launch::async, question).get(); };
  const auto sinks = offLoop([&] { return audio->sinks(); });
  const auto current = offLoop([&] { return audio->defaultSink(); });
  if (sinks.empty() && !current) GTEST_SKIP() << "no sound server answers here";
  for (const auto& source : offLoop([&] { return audio->sources(); }))
    EXPECT_EQ(source.name.find(".monitor"), std::string::npos) << source.name;
  if (current) {
    EXPECT_TRUE(std::any_of(sinks.begin(), sinks.end(), [&](const auto& s) { return s.id == *current; }));
    EXPECT_EQ(offLoop([&] { return audio->selectSink(*current); }), 0) << "the default again is taken";
  }
}

// The quick toggles' mute never waits for the server: a refresh publishes the reading when
// it lands, a flip shows at once and reaches the output, and a reading asked for before the
// flip does not undo it when it lands after.
TEST(StageFeeds, TheTogglesMuteReadsWhenTheAnswerLandsAndAFlipIsNotUndoneByAnOlderReading) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  platform::MemoryAudioOutput audio(loop);
  audio.levelNow = platform::AudioLevel{0.4, true};
  StageFeedsGiven given;
  given.loop = &loop;
  given.audio = &audio;
  given.isLive = [] { return true; };
  auto feeds = makeStageFeeds(std::move(given));
  auto& toggles = *feeds->toggles;
  toggles.refresh();
  EXPECT_EQ(audio.reads, 1);
  EXPECT_FALSE(toggles.isMuted.peek()) << "nothing is known before the answer lands";
  loop.runUntilIdle();
  EXPECT_TRUE(toggles.isMuted.peek());

  // A refresh's reading still on its way when the user flips the switch.
  toggles.refresh();
  toggles.toggleMute();
  EXPECT_FALSE(toggles.isMuted.peek()) << "the flip shows at once";
  EXPECT_FALSE(audio.levelNow->muted);
  loop.runUntilIdle();
  EXPECT_FALSE(toggles.isMuted.peek()) << "the older reading undid the flip";
  toggles.toggleMute();
  loop.runUntilIdle();
  EXPECT_TRUE(audio.levelNow->muted);
  EXPECT_TRUE(toggles.isMuted.peek());
}

// The toggles against a sound server that takes the connection and never answers, while
// the Controls screen refreshes them: no refresh or flip waits for the server on the loop,
// and the server is asked over one connection.
TEST(StageFeeds, TheTogglesNeverWaitOnTheLoopForASoundServerThatDoesNotAnswer) {
  auto stuck = platform::testing::SilentListener::tcp();
  ASSERT_TRUE(stuck);
  platform::testing::ScopedVariable at("PULSE_SERVER", stuck->soundAddress());
  platform::RunLoop loop;
  platform::WorkerPool pool(2);
  auto audio = platform::makePulseAudioOutput(loop, pool);
  StageFeedsGiven given;
  given.loop = &loop;
  given.audio = audio.get();
  given.background = &pool;
  given.isLive = [] { return true; };
  auto feeds = makeStageFeeds(std::move(given));
  auto& toggles = *feeds->toggles;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    toggles.refresh();
    toggles.toggleMute();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(platform::AudioOutput::kQuestionMilliseconds / 2))
      << "a refresh or a flip waited for the server on the loop";
  EXPECT_LE(stuck->accepted(), 1);
}

}  // namespace

// The devices tile's levels from BlueZ on an in-memory system bus through the one
// batteries manager: nothing is asked of the bus before it starts; then the connected
// accessories are read, listed as devices, kept up to date by BlueZ's changes, and a level
// falling to 20 % tells the notch once.
namespace {

using namespace halvo::bluez_test;
using halvo::platform::DBusArgs;
using halvo::platform::DBusError;
using halvo::platform::DBusMessage;

TEST(StageFeeds, BluetoothLevelsReachTheDevicesTile) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop};
  auto mouseLevel = std::make_shared<std::uint8_t>(25);
  bus.handle("org.bluez", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", [mouseLevel](const DBusMessage&) {
    const auto answer = tree({
        {"/org/bluez/hci0", {{"org.bluez.Adapter1", {{"Powered", DBusValue(true)}}}}},
        {"/org/bluez/hci0/dev_01",
         {{"org.bluez.Device1", {{"Address", "AA:01"}, {"Name", "MX Keys"}, {"Connected", DBusValue(true)}, {"UUIDs", strings({full("1812")})}}},
          {"org.bluez.Battery1", {{"Percentage", DBusValue(std::uint8_t(77))}}}}},
        {"/org/bluez/hci0/dev_02",
         {{"org.bluez.Device1", {{"Address", "AA:02"}, {"Name", "Mouse"}, {"Connected", DBusValue(true)}, {"UUIDs", strings({full("180f")})}}},
          {"org.bluez.Battery1", {{"Percentage", DBusValue(*mouseLevel)}}}}},
    });
    return platform::Result<DBusArgs, DBusError>(DBusArgs{answer});
  });
  std::vector<DeviceBatteryManager::Activity> posted;
  auto manager = makeDeviceBatteries(
      &bus, loop, nullptr, [&posted](const DeviceBatteryManager::Activity& a) { posted.push_back(a); }, [](const std::string&) {});
  loop.runUntilIdle();
  EXPECT_TRUE(bus.calls().empty()) << "nothing is asked before the manager starts";

  manager->start();
  loop.runUntilIdle();
  const auto devices = manager->devices.get();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "MX Keys");
  EXPECT_EQ(devices[0].single, 77);
  EXPECT_EQ(devices[1].single, 25);
  EXPECT_TRUE(posted.empty());

  // The tree's own level is the one shown: the minute's read brings its change.
  *mouseLevel = 9;
  bus.deliver(DBusMessage{.sender = "org.bluez", .path = "/org/bluez/hci0/dev_02", .interface = "org.freedesktop.DBus.Properties",
                          .member = "PropertiesChanged",
                          .args = {DBusValue("org.bluez.Battery1"), DBusValue::dictionary({{"Percentage", DBusValue::variant(std::uint8_t(9))}}),
                                   strings({})}});
  loop.runUntilIdle();
  clock.advance(DeviceBatteryManager::refreshInterval);
  loop.runUntilIdle();
  EXPECT_EQ(manager->devices.get().at(1).single, 9);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, "device.low");
  EXPECT_EQ(posted[0].device.name, "Mouse");

  ui::test::Harness h(ui::View(DevicesTile{TileSize{2, 1}, manager}).frame(180, 80).background(ui::Color::black(1)), {180, 80});
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("MX Keys")));
  EXPECT_TRUE(h.exists(ui::test::byText("9%")));
  const auto out = halvo::platform::testing::artifactFolder("devices");
  EXPECT_TRUE(h.writePNG((out / "devices-tile-bluetooth.png").string()));
}

// A desktop whose settings take a write and still read the old value.
struct DeafDesktopSettings final : platform::DesktopSettings {
  std::optional<Value> read(std::string_view, std::string_view) const override { return Value(std::string("default")); }
  std::vector<std::string> keys(std::string_view) const override { return {"color-scheme"}; }
  bool write(std::string_view, std::string_view, const Value&) override { return true; }
};

// The toggles hold real readings from the start, and the desktop's appearance notice
// refreshes them at once, with no one watching.
TEST(StageFeeds, TheTogglesReadAtOnceAndFollowTheDesktopsAppearance) {
  platform::MemoryDesktopSettings settings;
  using S = controls::DesktopSwitches;
  settings.set(S::kInterface, "color-scheme", platform::DesktopSettings::Value(std::string("prefer-dark")));
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  StageFeedsGiven given;
  given.loop = &loop;
  given.isLive = [] { return true; };
  given.desktopSettings = &settings;
  auto feeds = makeStageFeeds(std::move(given));
  auto& toggles = *feeds->toggles;
  EXPECT_TRUE(toggles.isDark.peek()) << "not read at creation";
  EXPECT_EQ(toggles.watchers(), 0);
  const int before = toggles.refreshes;
  settings.set(S::kInterface, "color-scheme", platform::DesktopSettings::Value(std::string("default")));
  EXPECT_EQ(toggles.refreshes, before) << "refreshed inside the notice, not on the loop's next turn";
  loop.runUntilIdle();
  EXPECT_FALSE(toggles.isDark.peek()) << "the appearance notice did not refresh the toggles";
  // Another key of the desktop's settings is no appearance change.
  settings.set(S::kNightLight, "night-light-enabled", platform::DesktopSettings::Value(true));
  EXPECT_EQ(toggles.refreshes, before + 1);
}

// When the appearance stays, the toggles say what failed on this desktop: its settings
// refused the color scheme, or took it and kept the old one; never a script's permission.
TEST(StageFeeds, ADarkModeThatStaysSaysWhatTheDesktopDid) {
  platform::MemoryDesktopSettings refusing;
  refusing.set(controls::DesktopSwitches::kInterface, "color-scheme", platform::DesktopSettings::Value(std::string("default")));
  refusing.acceptsWrites = false;
  DeafDesktopSettings deaf;
  struct Case {
    platform::DesktopSettings* settings;
    const char* why;
    const char* sentence;
  };
  const Case cases[] = {
      {&refusing, "the desktop's settings refused the new color scheme",
       "Dark mode didn't change. The desktop's settings refused the new color scheme."},
      {&deaf, "the desktop's settings took the new color scheme but still read the old one",
       "Dark mode didn't change. The desktop kept its color scheme."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    platform::ManualClock clock;
    platform::RunLoop loop(clock);
    StageFeedsGiven given;
    given.loop = &loop;
    given.isLive = [] { return true; };
    given.desktopSettings = c.settings;
    auto feeds = makeStageFeeds(std::move(given));
    auto& toggles = *feeds->toggles;
    platform::testing::LogLines log;
    toggles.toggleDark();
    loop.runUntilIdle();
    EXPECT_FALSE(toggles.isDark.peek());
    ASSERT_TRUE(toggles.failure.peek());
    EXPECT_EQ(toggles.failure.peek()->sentence, c.sentence);
    EXPECT_EQ(log.lines.back(), std::string("Halvo Controls: turning dark mode on failed (") + c.why + ")");
  }
}

}  // namespace
