// The HUD's flashes and its volume watch on the manual clock: the settle window after a
// start, the change threshold, mute toggles, a key's change not flashed twice, polling
// when nothing can be listened to, and the notch's answer.
#include <gtest/gtest.h>

#include "activity/LiveActivityCoordinator.hpp"
#include "desktop/HUDManager.hpp"
#include "desktop/MediaKeys.hpp"
#include "platform/Log.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

struct HudFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<LiveActivityCoordinator> coordinator =
      LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  // The HUD manager owns the source and this pointer only observes it, so it must not be used
  // after hud is reset.
  platform::MemoryVolumeChangeSource* source = nullptr;
  std::shared_ptr<HUDManager> hud;
  std::optional<platform::AudioLevel> output = platform::AudioLevel{0.5, false};
  int posts = 0;
  platform::Subscription counting;

  HudFixture() {
    auto s = std::make_unique<platform::MemoryVolumeChangeSource>();
    source = s.get();
    hud = std::make_shared<HUDManager>(loop, coordinator, std::move(s));
    // The level is captured when the read is asked for but delivered through the loop, so a test
    // sees no new volume until the loop has run.
    hud->readVolume = [this](std::function<void(std::optional<platform::AudioLevel>)> done) {
      loop.post([done, level = output] { done(level); });
    };
    // Counts change signals sent while a volume activity is listed, not activities. Tests
    // therefore compare the number before and after a step.
    counting = coordinator->activitiesChanged().connect([this] {
      for (const auto& a : coordinator->activities())
        if (a.id == "hud.volume") ++posts;
    });
  }
  std::optional<ActivityContent::Level> shownVolume() const {
    for (const auto& a : coordinator->activities())
      if (const auto* v = std::get_if<ActivityContent::Volume>(&a.content.payload)) return v->value;
    return std::nullopt;
  }
  // The new level must be in place before the source signals, because the signal makes the watch
  // read it. Running the loop then delivers that read.
  void change(std::optional<platform::AudioLevel> to) {
    output = to;
    source->change();
    loop.runUntilIdle();
  }
};

TEST_F(HudFixture, TheWatchSettlesFirstThenFlashesRealChangesOnly) {
  hud->startVolumeWatch();
  loop.runUntilIdle();
  EXPECT_EQ(hud->lastVolume, 0.5f);
  // Within the first second a change is recorded, not shown.
  change(platform::AudioLevel{0.6, false});
  EXPECT_EQ(shownVolume(), std::nullopt);
  EXPECT_EQ(hud->lastVolume, 0.6f);
  // One millisecond past the first second, so changes from here on may be shown.
  clock.advance(1001ms);
  struct Case {
    const char* what;
    platform::AudioLevel to;
    bool flashes;
  };
  // The rows build on one another. From 0.6 to 0.601 is a step of 0.001 and stays silent; from
  // 0.601 to 0.6021 is 0.0011 and flashes. A mute toggle flashes at an unchanged level, and
  // repeating that state does not.
  const Case cases[] = {
      {"0.001 up: too small", {0.601, false}, false},
      {"0.0011 up from there", {0.6021, false}, true},
      {"muted at the same level", {0.6021, true}, true},
      {"nothing changed", {0.6021, true}, false},
  };
  for (const auto& c : cases) {
    const int before = posts;
    change(c.to);
    EXPECT_EQ(posts > before, c.flashes) << c.what;
  }
  ASSERT_TRUE(shownVolume());
  EXPECT_TRUE(shownVolume()->muted);
  // An unreadable output changes nothing.
  const auto kept = hud->lastVolume;
  change(std::nullopt);
  EXPECT_EQ(hud->lastVolume, kept);
}

TEST_F(HudFixture, AKeysChangeIsFlashedOnceAndTwoChangesLeaveOneActivity) {
  hud->startVolumeWatch();
  loop.runUntilIdle();
  clock.advance(1001ms);
  // The key handler records and posts first; the watch then sees the same level.
  hud->lastVolume = 0.7f;
  // Level and mute are both recorded, since a difference in either would count as a change when
  // the watch reads.
  hud->lastMuted = false;
  hud->showVolume(0.7f, false);
  const int afterKey = posts;
  change(platform::AudioLevel{0.7, false});
  // The watch reads 0.7 again and finds it equal to what the key recorded, so no second signal is
  // sent.
  EXPECT_EQ(posts, afterKey);
  change(platform::AudioLevel{0.8, false});
  int volumes = 0;
  for (const auto& a : coordinator->activities()) volumes += a.id == "hud.volume";
  // The second change reuses the id hud.volume and replaces the first activity, so flashes don't
  // pile up.
  EXPECT_EQ(volumes, 1);
  // The level passes through a float on its way, and 0.8f widened to double is about 0.80000001.
  // Comparing with plain 0.8 would fail.
  EXPECT_DOUBLE_EQ(shownVolume()->level, double(0.8f));
}

TEST_F(HudFixture, WithNothingToListenToNoTimerRunsAndAWakeReadsTheLevel) {
  std::vector<std::string> lines;
  platform::Log::setStderr(false);
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  // This has to be set before the watch starts, because that is when the source is asked to
  // listen.
  source->listens = false;
  hud->startVolumeWatch();
  hud->startVolumeWatch();
  // The second start does nothing while a watch is running: the source is started once and the
  // message is logged once.
  EXPECT_EQ(source->starts, 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Halvo HUD: the sound server's volume events cannot be heard; the volume is read on wake and on "
                       "a media key"),
            1);
  loop.runUntilIdle();
  // Nothing polls: a later change is not looked for.
  output = platform::AudioLevel{0.9, false};
  clock.advance(5s);
  loop.runUntilIdle();
  EXPECT_EQ(shownVolume(), std::nullopt);
  // The level is still the one read at the start, although the output has been 0.9 for five
  // seconds.
  EXPECT_EQ(hud->lastVolume, 0.5f);
  // A wake reads it again.
  hud->stopVolumeWatch();
  EXPECT_FALSE(hud->isWatchingVolume());
  // Stopping and starting again is how the test plays a wake: every start reads the level once,
  // even when nothing can be heard.
  hud->startVolumeWatch();
  loop.runUntilIdle();
  EXPECT_EQ(hud->lastVolume, 0.9f);
  platform::Log::setStderr(true);
}

TEST_F(HudFixture, FlashesOfEachKindAndTheNotchsAnswer) {
  platform::Signal<HUDManager::PowerEvent> power;
  platform::Signal<std::optional<ActivityImage>> screenshots;
  hud->start(&power, &screenshots);
  power.emit({80, true});
  // A screenshot without an image is still announced; its activity just has no thumbnail.
  screenshots.emit(std::nullopt);
  hud->showBrightness(0.25f);
  // Activities are copied out by id so that each can be checked without relying on their order in
  // the coordinator.
  std::map<std::string, LiveActivity> byID;
  for (const auto& a : coordinator->activities()) byID[a.id] = a;
  ASSERT_TRUE(byID.contains("hud.battery") && byID.contains("hud.screenshot") && byID.contains("hud.brightness"));
  EXPECT_EQ(byID["hud.battery"].priority, 90);
  EXPECT_EQ(byID["hud.battery"].hold, 2.8);
  EXPECT_EQ(byID["hud.screenshot"].priority, 95);
  EXPECT_EQ(std::get<ActivityContent::Screenshot>(byID["hud.screenshot"].content.payload).thumbnail, std::nullopt);
  EXPECT_EQ(byID["hud.brightness"].hold, 1.3);
  EXPECT_TRUE(byID["hud.brightness"].hoverOpens);

  const auto all = coordinator->activities();
  // The missing panel is given as the reason even though the brightness activity is listed. With a
  // panel, an id that isn't in the list was turned away, as hud.volume is here, and one that is
  // listed gives nullopt, meaning there is no reason to report.
  EXPECT_EQ(HUDManager::notchAnswer("hud.brightness", all, false), std::string(hud_reasons::noPanel));
  EXPECT_EQ(HUDManager::notchAnswer("hud.volume", all, true), std::string(hud_reasons::turnedAway));
  EXPECT_EQ(HUDManager::notchAnswer("hud.brightness", all, true), std::nullopt);
  // Gone, the HUD drops what still arrives.
  hud.reset();
  power.emit({10, false});
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The charger's plug events from a run of battery readings.
TEST(PowerPlugEvents, OneEventPerChangeOfMainsNeverForTheFirstReading) {
  struct Case {
    const char* what;
    std::vector<platform::BatteryState> readings;
    std::vector<std::pair<int, bool>> events;
  };
  // A battery found with its charge (or none when the charge cannot be read) and no battery.
  auto battery = [](std::optional<int> percent, bool charging, bool onAC) {
    // The last field says that a battery was found. It is set here even when the charge is
    // nullopt, which keeps an unreadable charge apart from having no battery.
    return platform::BatteryState{percent, charging, onAC, true};
  };
  const platform::BatteryState noBattery{std::nullopt, false, false};
  // Events follow onAC and not charging: battery(50, false, true) counts as plugged in. Each
  // carries the charge of the reading that changed the state. When that charge is unreadable no
  // event is sent, yet the state still moves, so on AC, off AC without a charge, then off AC at 49
  // gives nothing at all.
  const Case cases[] = {
      {"the first reading tells nothing", {battery(80, true, true)}, {}},
      {"unplugged at 64", {battery(64, true, true), battery(64, false, false)}, {{64, false}}},
      {"the same state twice tells once",
       {battery(64, true, true), battery(64, false, false), battery(63, false, false)},
       {{64, false}}},
      {"plugged in again",
       {battery(64, false, false), battery(64, true, true), battery(70, false, false)},
       {{64, true}, {70, false}}},
      {"a reading without a battery keeps the last plug state",
       {battery(50, false, true), noBattery, battery(49, false, false)},
       {{49, false}}},
      {"no battery at first: the next reading is the first",
       {platform::BatteryState{std::nullopt, false, true}, battery(40, false, false)},
       {}},
      {"unplugged while the charge cannot be read: told by nobody, and not later either",
       {battery(50, false, true), battery(std::nullopt, false, false), battery(49, false, false)},
       {}},
      {"a charge that cannot be read still moves the plug state",
       {battery(std::nullopt, false, true), battery(40, false, false)},
       {{40, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new object, as the plug state it remembers would otherwise make the next
    // row's first reading look like a change.
    PowerPlugEvents plugs;
    std::vector<std::pair<int, bool>> heard;
    auto told = plugs.events.connect([&](const HUDManager::PowerEvent& e) { heard.emplace_back(e.percent, e.pluggedIn); });
    for (const auto& r : c.readings) plugs.reading(r);
    // Comparing whole lists checks order and number as well, so an extra event fails the row just
    // as a missing one does.
    EXPECT_EQ(heard, c.events);
  }
}

}  // namespace
}  // namespace halvo
