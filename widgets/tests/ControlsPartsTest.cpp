// The controls seams and the parts the controls, batteries and focus faces share: which
// switch writes reach the desktop, refusals published and told each time, the haptic
// gate, Bluetooth's answer, the batteries' empty states, and a face clock that keeps no
// timer on a hidden page.
#include <gtest/gtest.h>

#include "kit/controls/KitHover.hpp"
#include "ui/Text.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/system/BatteriesWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;

// A desktop whose switches count the calls that reach them.
struct SwitchDesk {
  bool dark = false, muted = false, awake = false, night = false;
  bool nightTakes = true, iconsHidden = false;
  int darkCalls = 0, muteCalls = 0, nightCalls = 0, iconsCalls = 0;
  std::shared_ptr<QuickTogglesStore> toggles = std::make_shared<QuickTogglesStore>();
  ControlsSeams seams;
  SwitchDesk() {
    auto& b = toggles->backend;
    b.isDark = [this] { return dark; };
    b.toggleDark = [this](std::function<void()> done) {
      ++darkCalls;
      dark = !dark;
      done();
    };
    b.isMuted = [this] { return muted; };
    b.toggleMute = [this] {
      ++muteCalls;
      muted = !muted;
    };
    b.desktopIconsHidden = [this] { return iconsHidden; };
    b.setDesktopIcons = [this](bool hidden) {
      ++iconsCalls;
      iconsHidden = hidden;
    };
    toggles->refresh();
    seams.toggles = toggles;
    seams.keepAwake = [this] { return awake; };
    seams.setKeepAwake = [this](bool on) { awake = on; };
    seams.readSwitch = [this](ControlSwitch s) { return s == ControlSwitch::nightShift ? std::optional<bool>(night) : std::nullopt; };
    seams.writeSwitch = [this](ControlSwitch s, bool on) {
      if (s != ControlSwitch::nightShift) return false;
      ++nightCalls;
      if (nightTakes) night = on;
      return nightTakes;
    };
  }
};

TEST(ControlSwitches, OnlyAChangeReachesDarkAndMuteWhileTheOthersAlwaysWrite) {
  struct Case {
    ControlSwitch s;
    bool to;
    int dark, mute, night;
  };
  // Each starts from everything off.
  const Case cases[] = {
      {ControlSwitch::dark, false, 0, 0, 0},      {ControlSwitch::dark, true, 1, 0, 0},
      {ControlSwitch::mute, false, 0, 0, 0},      {ControlSwitch::mute, true, 0, 1, 0},
      {ControlSwitch::nightShift, false, 0, 0, 1}, {ControlSwitch::nightShift, true, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SwitchDesk d;
    ControlSwitches::set(c.s, d.seams, c.to);
    const std::string name(toString(c.s));
    EXPECT_EQ(d.darkCalls, c.dark) << name << " to " << c.to;
    EXPECT_EQ(d.muteCalls, c.mute) << name << " to " << c.to;
    EXPECT_EQ(d.nightCalls, c.night) << name << " to " << c.to;
    EXPECT_EQ(ControlSwitches::isOn(c.s, d.seams, false), c.to) << name << " reads back what it was set to";
    EXPECT_FALSE(d.toggles->failure.peek()) << name;
  }
  // Keep-awake answers the setting it is given, whatever the store holds.
  SwitchDesk d;
  d.dark = d.muted = true;
  d.toggles->refresh();
  EXPECT_TRUE(ControlSwitches::isOn(ControlSwitch::keepAwake, d.seams, true));
  EXPECT_FALSE(ControlSwitches::isOn(ControlSwitch::keepAwake, d.seams, false));
  ControlSwitches::set(ControlSwitch::keepAwake, d.seams, true);
  EXPECT_TRUE(d.awake);
}

// Hidden desktop icons are the store's: the tile reads what the store publishes and its tap
// goes to the store, which never fails.
TEST(ControlSwitches, TheDesktopIconsAreTheStores) {
  SwitchDesk d;
  ControlSwitches::set(ControlSwitch::desktopIcons, d.seams, true);
  EXPECT_EQ(d.iconsCalls, 1);
  EXPECT_TRUE(d.toggles->desktopIconsHidden.peek());
  EXPECT_TRUE(ControlSwitches::isOn(ControlSwitch::desktopIcons, d.seams, false));
  EXPECT_FALSE(d.toggles->failure.peek()) << "hiding the icons never fails";
  d.iconsHidden = false;
  d.toggles->refresh();
  EXPECT_FALSE(ControlSwitches::isOn(ControlSwitch::desktopIcons, d.seams, false)) << "the store's refresh is what shows";
}

TEST(ControlSwitches, ARefusedSwitchIsPublishedOnTheStoreAndClearedByTheNext) {
  SwitchDesk d;
  d.nightTakes = false;
  ControlSwitches::set(ControlSwitch::nightShift, d.seams, true);
  ASSERT_TRUE(d.toggles->failure.peek());
  EXPECT_EQ(d.toggles->failure.peek()->sentence, "Night Shift didn't change on this Mac.");
  EXPECT_EQ(d.toggles->failedSwitch.peek(), QuickTogglesStore::Switch::nightShift);
  EXPECT_FALSE(d.night) << "the widget shows what the desktop kept";
  // No True Tone at all on this display: it says so rather than that the flip failed.
  ControlSwitches::set(ControlSwitch::trueTone, d.seams, true);
  EXPECT_EQ(d.toggles->failure.peek()->sentence, "This display has no True Tone.");
  EXPECT_EQ(d.toggles->failedSwitch.peek(), QuickTogglesStore::Switch::trueTone);
  d.nightTakes = true;
  ControlSwitches::set(ControlSwitch::nightShift, d.seams, true);
  EXPECT_FALSE(d.toggles->failure.peek());
  EXPECT_TRUE(d.night);
}

// A pane's raw value is its case name and reads back to it; any other text gives none.
TEST(SystemSettingsPanes, RawValuesAreTheCaseNames) {
  using P = SystemSettingsPane;
  EXPECT_EQ(allSystemSettingsPanes(), (std::vector<P>{P::focus, P::wifi, P::bluetooth, P::sound, P::displays}));
  for (P p : allSystemSettingsPanes()) EXPECT_EQ(systemSettingsPaneNamed(toString(p)), p);
  EXPECT_EQ(systemSettingsPaneNamed("wifi"), P::wifi);
  for (std::string_view raw : {"Wifi", "wi-fi", "", "network"}) EXPECT_EQ(systemSettingsPaneNamed(raw), std::nullopt) << raw;
}

TEST(ControlsSeams, TheHapticPlaysEveryCallButOnlyWithHoverHapticsOn) {
  bool on = true;
  double t = 100;
  int played = 0;
  KitHooks::hoverHapticsEnabled = [&] { return on; };
  KitHooks::now = [&] { return t; };
  KitHooks::perform = [&](bool) { ++played; };
  Haptics::resetForTesting();
  ControlsSeams::playLevelChange();
  ControlsSeams::playLevelChange();  // no gap between two ticks of a control
  EXPECT_EQ(played, 2);
  EXPECT_EQ(Haptics::lastHapticAt(), 100);
  Haptics::playHover();  // within the gap after the tick: skipped
  EXPECT_EQ(played, 2);
  on = false;
  t = 200;
  ControlsSeams::playLevelChange();
  EXPECT_EQ(played, 2);
  EXPECT_EQ(Haptics::lastHapticAt(), 100) << "switched off: no time recorded";
  KitHooks::hoverHapticsEnabled = nullptr;
  KitHooks::now = nullptr;
  KitHooks::perform = nullptr;
  Haptics::resetForTesting();
}

// A screen reader hears the disc as a switch with its state, on or off alike.
TEST(ControlDiscs, AreReadAsTogglesWithTheirState) {
  for (const bool on : {true, false}) {
    test::Harness h(View(ControlDisc{Glyph::darkMode, on, "Dark Mode", false, [] {}}), Size{60, 60});
    h.advance(1);
    auto disc = h.get(test::byLabel("Dark Mode"));
    EXPECT_EQ(disc.value(), on ? "On" : "Off");
    EXPECT_TRUE(disc.traits() & AccessibilityTrait::toggle) << "the disc is not read as a toggle";
  }
}

TEST(ControlsSeams, BluetoothAnswerOfTheAuthorisation) {
  using A = DeviceBatteryManager::BluetoothAnswer;
  const std::pair<int, A> cases[] = {{0, A::notAsked}, {1, A::refused}, {2, A::refused}, {3, A::allowed}, {7, A::notAsked}, {-1, A::notAsked}};
  for (const auto& [authorization, answer] : cases) EXPECT_EQ(ControlsSeams::bluetoothAnswerOf(authorization), answer) << authorization;
}

TEST(BatteriesEmptyState, BluetoothSettingsUnlessBluetoothWasRefused) {
  ControlsSeams seams;
  std::vector<std::string> opened;
  seams.openPane = [&](SystemSettingsPane p) {
    opened.emplace_back(toString(p));
    return true;
  };
  seams.openPrivacy = [&](PermissionKind k) {
    opened.emplace_back(settingsAnchor(k));
    return true;
  };
  using A = DeviceBatteryManager::BluetoothAnswer;
  for (A answer : {A::allowed, A::notAsked, A::refused}) {
    seams.bluetoothAnswer = [answer] { return answer; };
    const auto s = BatteriesReading::emptyState(&seams);
    ASSERT_TRUE(s.action);
    s.action->perform();
    if (answer == A::refused) {
      EXPECT_EQ(s.kind, SurfaceState::Kind::needsPermission);
      EXPECT_EQ(s.sentence, "Halvo can't see your Bluetooth devices.");
      EXPECT_EQ(s.action->title, "Open Privacy Settings");
      EXPECT_EQ(opened.back(), settingsAnchor(PermissionKind::bluetooth));
    } else {
      EXPECT_EQ(s.kind, SurfaceState::Kind::empty);
      EXPECT_EQ(s.action->title, "Bluetooth Settings");
      EXPECT_EQ(opened.back(), "bluetooth");
    }
  }
  // No seams: the empty state still offers the settings, which only log that they did not open.
  const auto bare = BatteriesReading::emptyState(nullptr);
  ASSERT_TRUE(bare.action);
  bare.action->perform();
  EXPECT_EQ(bare.kind, SurfaceState::Kind::empty);
}

// A face clock showing its wall seconds, with the page's visibility under the test's hand.
struct ClockFace : testing::WidgetsFixture {
  struct Root {
    std::shared_ptr<platform::Published<bool>> visible;
    std::shared_ptr<const WidgetServices> services;
    bool second = false, ticking = true;
    View body(Ctx&) const {
      auto content = [](double now) { return View(Text(std::to_string(static_cast<long long>(now)))); };
      View clock = second ? View(SecondClock{ticking, content}) : View(FaceClock{1, content});
      return clock.env(kitenv::loopsVisible, visible->get()).env(widgetenv::services, services);
    }
  };
  // The seconds the clock shows, looked for up to 2 s behind now; -1 when none of them.
  long long shown() const {
    const auto now = static_cast<long long>(wallNow());
    for (long long t = now; t >= now - 2; --t)
      if (shows(std::to_string(t))) return t;
    return -1;
  }
  void mountClock(bool second, bool ticking) {
    h.reset();
    h = std::make_unique<test::Harness>(View(Root{visible, services, second, ticking}), Size{120, 40});
    monoAtMount = mono();
    settle();
  }
};

TEST_F(ClockFace, TicksOnAShownPageAndDrawsOnceOnAHiddenOne) {
  visible->set(false);
  mountClock(false, true);
  const long long atMount = shown();
  ASSERT_GE(atMount, 0);
  h->advance(5);
  EXPECT_TRUE(shows(std::to_string(atMount))) << "a hidden page's clock keeps the time of its render";
  visible->set(true);
  settle();
  h->advance(3);
  const long long later = shown();
  EXPECT_GE(later, atMount + 7) << "shown, it redraws on its own";
  h->advance(1);
  EXPECT_EQ(shown(), later + 1) << "once a second";

  // A second clock that is not ticking renders once, even on a shown page.
  mountClock(true, false);
  const long long once = shown();
  ASSERT_GE(once, 0);
  h->advance(4);
  EXPECT_TRUE(shows(std::to_string(once)));
  mountClock(true, true);
  const long long start = shown();
  h->advance(2);
  EXPECT_EQ(shown(), start + 2);
}

}  // namespace
}  // namespace halvo
