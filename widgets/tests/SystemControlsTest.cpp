// The controls and batteries widgets: the four switches and what a tap reaches (nothing
// while arranging), the sound strip's next output, the whole mic name and each refused
// switch told, the recording line; the battery rings' order and tones, the Mac's lines;
// every size.
#include <gtest/gtest.h>

#include "widgets/system/BatteriesWidget.hpp"
#include "widgets/system/ControlsWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using Device = DeviceBatteryManager::Device;

struct ControlsFace : testing::WidgetsFixture {
  bool dark = false, muted = false, awake = false, night = false;
  int darkFlips = 0, haptics = 0;
  ControlsFace() {
    seams->haptic = [this] { ++haptics; };
    auto& b = feeds->toggles->backend;
    b.isDark = [this] { return dark; };
    b.toggleDark = [this](std::function<void()> done) {
      ++darkFlips;
      dark = !dark;
      done();
    };
    b.isMuted = [this] { return muted; };
    b.toggleMute = [this] { muted = !muted; };
    seams->keepAwake = [this] { return awake; };
    seams->setKeepAwake = [this](bool on) { awake = on; };
    seams->readSwitch = [this](ControlSwitch s) { return s == ControlSwitch::nightShift ? std::optional<bool>(night) : std::nullopt; };
    seams->writeSwitch = [this](ControlSwitch s, bool on) {
      if (s != ControlSwitch::nightShift) return false;
      night = on;
      return true;
    };
  }
  void outputs(std::vector<std::string> names, std::uint32_t current) {
    std::vector<AudioSwitcherStore::AudioDevice> list;
    for (std::size_t i = 0; i < names.size(); ++i) list.push_back({std::uint32_t(i + 1), names[i]});
    feeds->audio->outputs = list;
    feeds->audio->defaultOutput = current;
  }
};

TEST_F(ControlsFace, SwitchesReachTheirServicesButNotWhileArranging) {
  mount(WidgetKind::controls, WidgetSize::medium);
  for (const char* caption : {"Dark Mode", "Night Shift", "Keep awake", "Mute"}) EXPECT_TRUE(shows(caption)) << caption;
  h->tap(ui::test::byLabel("Dark Mode"));
  h->tap(ui::test::byLabel("Keep your Mac awake"));
  h->tap(ui::test::byLabel("Mute the sound"));
  h->tap(ui::test::byLabel("Night Shift"));
  settle();
  EXPECT_TRUE(dark);
  EXPECT_TRUE(awake);
  EXPECT_TRUE(muted);
  EXPECT_TRUE(night);
  EXPECT_EQ(h->get(ui::test::byLabel("Dark Mode")).value(), "On");
  EXPECT_EQ(haptics, 4);
  shot("controls-M-on");
  editing->set(true);
  settle();
  h->tap(ui::test::byLabel("Dark Mode"));
  h->tap(ui::test::byLabel("Keep your Mac awake"));
  settle();
  EXPECT_EQ(darkFlips, 1);
  EXPECT_TRUE(awake);
  EXPECT_EQ(haptics, 4) << "no haptic for a tap held back while arranging";
}

TEST_F(ControlsFace, ADarkModeChangeOnItsWayDimsItsDisc) {
  std::function<void()> answer;
  feeds->toggles->backend.toggleDark = [this, &answer](std::function<void()> done) {
    ++darkFlips;
    dark = !dark;
    answer = std::move(done);
  };
  mount(WidgetKind::controls, WidgetSize::medium);
  const auto disc = h->get(ui::test::byLabel("Dark Mode")).frame();
  // Inside the circle, clear of the glyph.
  auto fill = [&] { return h->pixel(disc.minX() + 6, disc.minY() + disc.height() / 2).r; };
  h->tap(ui::test::byLabel("Dark Mode"));
  settle();
  h->advance(0.6);
  EXPECT_NEAR(fill(), 0.6 + 0.4 * 20 / 255.0, 0.05) << "on, at 60 % while the desktop answers";
  h->tap(ui::test::byLabel("Dark Mode"));
  settle();
  EXPECT_EQ(haptics, 2) << "a busy disc still takes its tap";
  EXPECT_EQ(darkFlips, 1) << "the store waits for the change on its way";
  ASSERT_TRUE(answer);
  answer();
  settle();
  h->advance(0.6);
  EXPECT_NEAR(fill(), 1.0, 0.03);
  shot("controls-M-dark");
}

TEST_F(ControlsFace, TheSameSwitchRefusedAgainIsToldAgain) {
  // The desktop keeps the appearance and has no Night Shift: each tap clears the store's
  // failure and publishes the same one again within the same turn.
  feeds->toggles->backend.toggleDark = [this](std::function<void()> done) {
    ++darkFlips;
    done();
  };
  seams->writeSwitch = [](ControlSwitch, bool) { return false; };
  feeds->toggles->failure = SurfaceFailure{"Controls", "earlier", "before the face", "An earlier failure."};
  mount(WidgetKind::controls, WidgetSize::medium);
  EXPECT_TRUE(toasts.empty()) << "a failure already there when the face came is not told";
  for (int i = 0; i < 2; ++i) {
    h->tap(ui::test::byLabel("Dark Mode"));
    settle();
  }
  for (int i = 0; i < 2; ++i) {
    h->tap(ui::test::byLabel("Night Shift"));
    settle();
  }
  const std::vector<std::string> want{"Dark mode didn't change. Halvo needs to control System Events.",
                                      "Dark mode didn't change. Halvo needs to control System Events.",
                                      "Night Shift didn't change on this Mac.", "Night Shift didn't change on this Mac."};
  EXPECT_EQ(toasts, want);
  EXPECT_EQ(darkFlips, 2);
  EXPECT_FALSE(dark);
  EXPECT_EQ(h->get(ui::test::byLabel("Night Shift")).value(), "Off");
  // A failure published by someone else while the face is up is told once.
  feeds->toggles->failure = SurfaceFailure{"Controls", "later", "elsewhere", "A later failure."};
  feeds->toggles->failure = SurfaceFailure{"Controls", "later", "elsewhere", "A later failure."};
  EXPECT_EQ(toasts.back(), "A later failure.");
  EXPECT_EQ(toasts.size(), want.size() + 1);
  // The same face on a page built beside the shown one leaves the telling to that page.
  visible->set(false);
  settle();
  feeds->toggles->failure = SurfaceFailure{"Controls", "hidden", "elsewhere", "Told by the shown page."};
  EXPECT_EQ(toasts.size(), want.size() + 1);
}

// The system refuses the hold while the setting is on: the disc reads off, each refusal is
// told on the toasts, and a tap on the disc asks for the hold again, the setting untouched.
TEST_F(ControlsFace, ARefusedKeepAwakeReadsOffIsToldEachTimeAndATapAsksAgain) {
  platform::Published<std::optional<KeepAwakeRefusal>> refusal;
  int asked = 0;
  seams->keepAwakeRefused = [&] { return refusal.get(); };
  seams->askKeepAwakeAgain = [&] { ++asked; };
  awake = true;
  mount(WidgetKind::controls, WidgetSize::medium);
  const auto disc = ui::test::byLabel("Keep your Mac awake");
  EXPECT_EQ(h->get(disc).value(), "On");
  const std::string sentence = "Halvo couldn't keep your Mac awake.";
  refusal = KeepAwakeRefusal{1, sentence};
  settle();
  EXPECT_EQ(h->get(disc).value(), "Off") << "the Mac is not kept awake";
  EXPECT_EQ(toasts, std::vector<std::string>{sentence});
  shot("controls-M-keep-awake-refused");
  h->tap(disc);
  settle();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(awake) << "the setting stays on";
  refusal = KeepAwakeRefusal{2, sentence};
  settle();
  EXPECT_EQ(toasts, (std::vector<std::string>{sentence, sentence})) << "a repeat is told too";
  // Held at last: on, and a tap turns the setting off.
  refusal = std::nullopt;
  settle();
  EXPECT_EQ(h->get(disc).value(), "On");
  h->tap(disc);
  settle();
  EXPECT_FALSE(awake);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(toasts.size(), 2u);
}

// The setting written elsewhere (the Settings window, another face) redraws the disc at
// once, on every size; the face's watch goes with the face.
TEST_F(ControlsFace, KeepAwakeWrittenElsewhereRedrawsTheDisc) {
  platform::Signal<> settingsChanged;  // the settings store's change notice
  seams->watchKeepAwake = [&](std::function<void()> changed) { return settingsChanged.connect(std::move(changed)); };
  for (const auto size : {WidgetSize::small, WidgetSize::medium}) {
    SCOPED_TRACE(letter(size));
    awake = false;
    mount(WidgetKind::controls, size);
    const auto disc = ui::test::byLabel("Keep your Mac awake");
    EXPECT_EQ(h->get(disc).value(), "Off");
    awake = true;
    settingsChanged.emit();
    settle();
    EXPECT_EQ(h->get(disc).value(), "On");
    shot("controls-" + std::string(letter(size)) + "-keep-awake-from-settings");
    awake = false;
    settingsChanged.emit();
    settle();
    EXPECT_EQ(h->get(disc).value(), "Off");
    h.reset();
    EXPECT_EQ(settingsChanged.slotCount(), 0u) << "the watch outlived the face";
  }
}

TEST_F(ControlsFace, NextOutputWrapsAndARefusalIsToldOnceUntilItChanges) {
  outputs({"Speakers", "Headphones", "HDMI"}, 3);
  auto o = ControlsReading::outputs(*feeds->audio);
  EXPECT_EQ(o.next->name, "Speakers") << "from the last back to the first";
  EXPECT_EQ(ControlsReading::outputHint(o), "Switch to Speakers");
  outputs({"Speakers"}, 1);
  EXPECT_EQ(ControlsReading::outputHint(ControlsReading::outputs(*feeds->audio)), "The only output right now");
  outputs({"Speakers", "Headphones"}, 9);
  o = ControlsReading::outputs(*feeds->audio);
  EXPECT_FALSE(o.current);
  EXPECT_EQ(o.next->name, "Speakers");
  EXPECT_EQ(ControlsReading::outputHint(o), "Outputs land here as they connect.");
  EXPECT_EQ(ControlsReading::elapsed(-4), "0:00");
  EXPECT_EQ(ControlsReading::elapsed(3723), "1:02:03");

  // The same refusal twice: told once, the failure equal to the one already published.
  outputs({"Speakers", "Headphones"}, 1);
  // The bare store has no setter: every switch is refused.
  mount(WidgetKind::controls, WidgetSize::medium);
  ASSERT_TRUE(h->exists(ui::test::byLabel("Output: Speakers")));
  h->tap(ui::test::byLabel("Output: Speakers"));
  settle();
  h->tap(ui::test::byLabel("Output: Speakers"));
  settle();
  ASSERT_EQ(toasts.size(), 1u) << "an equal failure says nothing";
  EXPECT_FALSE(toasts[0].empty());
  // Another failure is a change and is told.
  feeds->audio->failure = SurfaceFailure{"Sound", "other", "elsewhere", "Another output refusal."};
  settle();
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[1], "Another output refusal.");

  // A long name is read whole; only its drawn line is cut.
  const std::string longName = "Studio monitors on the second USB audio interface in the back room, left pair";
  outputs({longName, "Headphones"}, 1);
  mount(WidgetKind::controls, WidgetSize::medium);
  EXPECT_TRUE(h->exists(ui::test::byLabel("Output: " + longName))) << h->tree();
}

// The mic line holds the input's whole name, cut only where it is drawn; with no input it
// says none.
TEST_F(ControlsFace, TheMicLineHoldsALongInputNameWhole) {
  outputs({"Speakers"}, 1);
  const std::string longName = "Conference microphone array on the second USB audio interface in the back room";
  ASSERT_GT(longName.size(), 60u);
  feeds->audio->inputs = std::vector<AudioSwitcherStore::AudioDevice>{{7, "Built-in"}, {8, longName}};
  feeds->audio->defaultInput = 8;
  mount(WidgetKind::controls, WidgetSize::medium);
  const auto line = h->find(ui::test::byText("Mic: " + longName));
  ASSERT_TRUE(line) << h->tree();
  EXPECT_TRUE(line.isTruncated()) << "the drawn line is cut to its room";
  EXPECT_TRUE(h->exists(ui::test::byLabel("Output: Speakers")));
  shot("controls-M-long-mic");
  feeds->audio->defaultInput = 0;
  mount(WidgetKind::controls, WidgetSize::medium);
  EXPECT_TRUE(shows("Mic: none"));
}

// Shown, every size reads the switches again every 2 s; gone, it stops.
TEST_F(ControlsFace, ASwitchFlippedElsewhereFollowsWhileShown) {
  seams->loop = &loop;
  for (const auto size : {WidgetSize::small, WidgetSize::medium}) {
    SCOPED_TRACE(letter(size));
    dark = false;
    feeds->toggles->refresh();
    mount(WidgetKind::controls, size);
    EXPECT_EQ(feeds->toggles->watchers(), 1);
    EXPECT_EQ(h->get(ui::test::byLabel("Dark Mode")).value(), "Off");
    dark = true;  // the desktop's own switch
    clock.advance(std::chrono::milliseconds(2100));
    h->advance(0.1);
    EXPECT_EQ(h->get(ui::test::byLabel("Dark Mode")).value(), "On");
    h.reset();
    EXPECT_EQ(feeds->toggles->watchers(), 0) << "the watch outlived the face";
  }
}

TEST_F(ControlsFace, WatchesTheSoundOnlyAboveSmallAndShowsARecording) {
  mount(WidgetKind::controls, WidgetSize::small);
  EXPECT_EQ(feeds->audio->watchers(), 0);
  EXPECT_FALSE(shows("Mute")) << "small has no captions";
  shot("controls-S");
  mount(WidgetKind::controls, WidgetSize::medium);
  EXPECT_EQ(feeds->audio->watchers(), 1);
  shot("controls-M");
  bool stopped = false;
  const double started = wallNow() - 65;
  services->recordingStartedAt = [started] { return std::optional<double>(started); };
  services->stopRecording = [&] { stopped = true; };
  mount(WidgetKind::controls, WidgetSize::wide);
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("Recording 1:0")));
  h->tap(ui::test::byText("Stop"));
  EXPECT_TRUE(stopped);
  shot("controls-W-recording");
  // The time stays on one line under the switches' captions, whole, at every size it shows.
  for (const auto size : {WidgetSize::large, WidgetSize::medium, WidgetSize::wide}) {
    mount(WidgetKind::controls, size);
    const auto line = h->get(ui::test::byTextContaining("Recording 1:0"));
    EXPECT_FALSE(line.isTruncated());
    EXPECT_LE(line.frame().height(), 15) << "one line";
    for (const auto& caption : {"Keep awake", "Night Shift"})
      EXPECT_GE(line.frame().minY(), h->get(ui::test::byText(caption)).frame().maxY() - 0.5) << caption;
  }
  mount(WidgetKind::controls, WidgetSize::large);
  shot("controls-L-recording");
  seams->toggles = nullptr;
  for (WidgetSize size : allowedSizes(WidgetKind::controls)) {
    mount(WidgetKind::controls, size);
    EXPECT_TRUE(shows("Halvo can't reach the switches here.")) << letter(size);
    shot("controls-" + std::string(letter(size)) + "-failed");
  }
}

Device device(std::string address, std::string name, DeviceBatteryManager::Kind kind) {
  Device d;
  d.address = std::move(address);
  d.name = std::move(name);
  d.kind = kind;
  return d;
}

TEST(BatteryRings, MacFirstThenLowestLowThenTheRest) {
  Device mouse = device("m", "Mouse", DeviceBatteryManager::Kind::mouse);
  mouse.single = 50;
  Device kbd = device("k", "Keyboard", DeviceBatteryManager::Kind::keyboard);
  kbd.single = 15;
  Device pods = device("p", "Buds", DeviceBatteryManager::Kind::airpods);
  pods.left = 10, pods.right = 30, pods.caseLevel = 80;
  Device pad = device("t", "Trackpad", DeviceBatteryManager::Kind::trackpad);
  pad.single = 90;
  const auto rings = BatteryRing::widgetRings(BatteryRing::MacBattery{19, false, false}, {mouse, kbd, pods, pad});
  ASSERT_EQ(rings.size(), 4u);
  EXPECT_EQ(rings[0].id, "mac");
  EXPECT_EQ(rings[0].tone, BatteryRing::Tone::low);
  EXPECT_EQ(rings[1].id, "p.buds");
  EXPECT_EQ(rings[1].level, 10);
  EXPECT_EQ(rings[2].id, "k");
  EXPECT_EQ(rings[3].id, "m");
  EXPECT_EQ(spokenBatteryRing(rings[0]), "This Mac, 19 percent, low");
  EXPECT_EQ(spokenBatteryRing(rings[1]), "Buds, buds, 10 percent, low");
  EXPECT_TRUE(BatteryRing::widgetRings({}, {}).empty());
  EXPECT_EQ(BatteryRing::widgetRings(BatteryRing::MacBattery{100, false, true}, {})[0].tone, BatteryRing::Tone::charged);
  EXPECT_EQ(BatteryRing::widgetRings(BatteryRing::MacBattery{40, true, true}, {})[0].tone, BatteryRing::Tone::charging);

  using S = BatteriesReading::Status;
  EXPECT_EQ(BatteriesReading::statusLines(50, true, true, "1h 5m"), (S{"Charging", "1h 5m to full"}));
  EXPECT_EQ(BatteriesReading::statusLines(100, false, true, "1h 5m"), (S{"Charged", std::nullopt}));
  EXPECT_EQ(BatteriesReading::statusLines(80, false, true, std::nullopt), (S{"Plugged in", std::nullopt}));
  EXPECT_EQ(BatteriesReading::statusLines(19, false, false, "2h 0m"), (S{"On battery", "2h 0m left"}));
}

struct BatteriesFace : testing::WidgetsFixture {};

TEST_F(BatteriesFace, ComingOnScreenStartsTheBluetoothWatchUnlessRefused) {
  for (auto answer : {DeviceBatteryManager::BluetoothAnswer::notAsked, DeviceBatteryManager::BluetoothAnswer::refused}) {
    int watches = 0;
    feeds->deviceBattery = std::make_shared<DeviceBatteryManager>(DeviceBatteryManager::Sources{
        .bluetoothAnswer = [answer] { return answer; }, .startBluetoothReaders = [&watches] { ++watches; }, .startReceiverReader = [] {}});
    feeds->deviceBattery->start();
    EXPECT_EQ(watches, 0) << "nothing asks for Bluetooth before a face shows";
    mount(WidgetKind::batteries, WidgetSize::medium);
    EXPECT_TRUE(feeds->deviceBattery->surfaceAsked());
    EXPECT_EQ(watches, answer == DeviceBatteryManager::BluetoothAnswer::refused ? 0 : 1);
    h.reset();
  }
  // Refused with nothing to show: the way to the privacy setting instead of Bluetooth's.
  seams->bluetoothAnswer = [] { return DeviceBatteryManager::BluetoothAnswer::refused; };
  feeds->power->batteryPercent = std::nullopt;
  std::vector<PermissionKind> asked;
  seams->openPrivacy = [&](PermissionKind k) {
    asked.push_back(k);
    return true;
  };
  for (WidgetSize size : allowedSizes(WidgetKind::batteries)) {
    mount(WidgetKind::batteries, size);
    EXPECT_TRUE(shows("Halvo can't see your Bluetooth devices.")) << letter(size);
    shot("batteries-" + std::string(letter(size)) + "-no-access");
  }
  mount(WidgetKind::batteries, WidgetSize::medium);
  editing->set(true);
  settle();
  h->tap(ui::test::byText("Open Privacy Settings"));
  EXPECT_TRUE(asked.empty()) << "held back while arranging";
  editing->set(false);
  settle();
  h->tap(ui::test::byText("Open Privacy Settings"));
  EXPECT_EQ(asked, std::vector<PermissionKind>{PermissionKind::bluetooth});
}

TEST_F(BatteriesFace, EverySizeEmptyAndWithRings) {
  feeds->deviceBattery = nullptr;
  for (WidgetSize size : allowedSizes(WidgetKind::batteries)) {
    const std::string s(letter(size));
    feeds->power->batteryPercent = std::nullopt;
    mount(WidgetKind::batteries, size);
    EXPECT_TRUE(shows("Nothing connected, and no battery here.")) << s;
    EXPECT_EQ(shows("Bluetooth Settings"), size != WidgetSize::small) << s;
    shot("batteries-" + s + "-empty");
    feeds->power->batteryPercent = 64;
    feeds->power->isCharging = true;
    settle();
    EXPECT_TRUE(h->exists(ui::test::byLabel("This Mac, 64 percent, charging"))) << s;
    EXPECT_EQ(shows("Charging"), size != WidgetSize::small) << s;
    shot("batteries-" + s);
    feeds->power->isCharging = false;
  }
}

// The time line comes from the face's own reading only, taken once each time the ring stack
// comes on screen with the lines: not from the health store's last one, and not again when
// the lines come back under a stack that stayed.
TEST_F(BatteriesFace, TheTimeLineIsTheFaceOwnReadingTakenWhenTheRingsShow) {
  feeds->power->batteryPercent = 64;
  feeds->power->isCharging = false;
  feeds->power->onACPower = false;
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  BatteryInfo published = BatteryInfo::noBattery();
  published.hasBattery = true;
  published.timeRemaining = "9h 9m";
  feeds->batteryHealth->info = published;
  seams->readHealth = nullptr;
  mount(WidgetKind::batteries, WidgetSize::medium);
  EXPECT_TRUE(shows("On battery"));
  EXPECT_FALSE(shows("9h 9m left")) << "no reading taken: no time line";

  int reads = 0;
  seams->readHealth = [&reads] {
    BatteryInfo info = BatteryInfo::noBattery();
    info.hasBattery = true;
    info.timeRemaining = std::to_string(++reads) + "h 0m";
    return info;
  };
  mount(WidgetKind::batteries, WidgetSize::medium);
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(shows("1h 0m left"));
  // Four rings hide the lines; back to one, the stack never left the screen.
  std::vector<Device> three;
  for (const char* a : {"A1", "A2", "A3"}) {
    Device d = device(a, a, DeviceBatteryManager::Kind::mouse);
    d.single = 50;
    three.push_back(d);
  }
  feeds->deviceBattery->devices = three;
  settle();
  EXPECT_FALSE(shows("On battery"));
  feeds->deviceBattery->devices = std::vector<Device>{};
  settle();
  EXPECT_TRUE(shows("1h 0m left"));
  EXPECT_EQ(reads, 1) << "the lines coming back take no new reading";
  shot("batteries-m-own-reading");

  // The stack coming on screen again reads again.
  mounted->set(false);
  settle();
  mounted->set(true);
  settle();
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(shows("2h 0m left"));
}

}  // namespace
}  // namespace halvo
