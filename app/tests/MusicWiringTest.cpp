// The music's sound outputs as the wiring hands them to the manager: a switch the server
// refuses is a notice with its status, an output list that comes after the launch
// reaches the manager, and the level is followed over the output service's own watch while
// a view shows it or a notch's panel is open.
#include "app/MusicWiring.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "music/MusicSources.hpp"
#include "notch/NotchController.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"
#include "ui/Harness.hpp"
#include "settings/store/SettingsStore.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

struct MusicWiringOutputs : ::testing::Test {
  platform::RunLoop loop;
  platform::WorkerPool pool{1};
  platform::MemoryAudioOutput audio{loop};

  std::unique_ptr<MusicWiring> wire() {
    MusicWiring::Services s;
    s.loop = &loop;
    s.pool = &pool;
    s.audio = &audio;
    return std::make_unique<MusicWiring>(std::move(s));
  }
};

TEST_F(MusicWiringOutputs, ASwitchTheServerRefusesIsANoticeWithItsStatus) {
  audio.sinkList = {{0, "alsa_output.builtin", "Built-in Audio"}, {4, "bluez_sink.headset", "Headset", true}};
  audio.defaultID = 0;
  auto music = wire();
  auto& manager = *music->manager();
  std::optional<bool> switched;
  manager.switchOutput(4, "Headset", [&](bool ok) { switched = ok; });
  ASSERT_TRUE(loop.runUntil([&] { return switched.has_value(); }, 10s));
  EXPECT_TRUE(*switched);
  EXPECT_EQ(audio.defaultID, 4u);
  EXPECT_FALSE(manager.notice.peek());

  audio.switchRefusal = 17;
  switched.reset();
  manager.switchOutput(0, "Built-in Audio", [&](bool ok) { switched = ok; });
  ASSERT_TRUE(loop.runUntil([&] { return switched.has_value(); }, 10s));
  EXPECT_FALSE(*switched) << "a refused switch was reported as done";
  EXPECT_EQ(audio.defaultID, 4u);
  ASSERT_TRUE(manager.notice.peek());
  EXPECT_EQ(manager.notice.peek()->trouble, MusicTrouble::outputSwitch("Built-in Audio", 17));
}

// The music screen says a notice through the toasts it was handed (the notch it shows on),
// not another notch's.
TEST_F(MusicWiringOutputs, TheMusicScreenSaysItsNoticesThroughTheToastsItWasHanded) {
  audio.sinkList = {{0, "alsa_output.builtin", "Built-in Audio"}};
  audio.defaultID = 0;
  auto music = wire();
  std::vector<std::string> said;
  auto screen = music->screen(WidgetKind::music, [&](const std::string& text) { said.push_back(text); });
  ASSERT_TRUE(screen);
  ui::test::Harness h(*screen, {540, 300});
  h.settle();
  audio.switchRefusal = 17;
  std::optional<bool> switched;
  music->manager()->switchOutput(0, "Built-in Audio", [&](bool ok) { switched = ok; });
  ASSERT_TRUE(loop.runUntil([&] { return switched.has_value(); }, 10s));
  ASSERT_TRUE(loop.runUntil(
      [&] {
        h.settle();
        return !said.empty();
      },
      10s))
      << "the notice was not said on the screen's toasts";
  EXPECT_FALSE(music->screen(WidgetKind::weather, nullptr)) << "only the music kind has this screen";
}

TEST_F(MusicWiringOutputs, AListThatComesAfterTheLaunchReachesTheManager) {
  auto music = wire();
  auto& manager = *music->manager();
  EXPECT_TRUE(manager.outputs.devices().empty()) << "the server has said nothing yet";
  audio.sinkList = {{2, "alsa_output.usb", "USB Headset"}};
  audio.defaultID = 2;
  audio.announceChange();
  ASSERT_TRUE(loop.runUntil([&] { return !manager.outputs.devices().empty(); }, 10s))
      << "the list the server gave after the launch never reached the manager";
  EXPECT_EQ(manager.outputs.devices(), (std::vector<SoundDevice>{{2, "USB Headset"}}));
  EXPECT_EQ(manager.outputs.currentName(), "USB Headset");
}

// The level's changes come through the output service's own watch, the connection its
// questions use, and only while something follows the level: following it opens nothing
// of its own to the sound server.
TEST_F(MusicWiringOutputs, TheLevelIsFollowedOverTheOutputServicesOwnWatch) {
  audio.levelNow = platform::AudioLevel{0.3, false};
  auto music = wire();
  auto& manager = *music->manager();
  const int launchWatchers = audio.watchers();  // the output list's
  {
    auto follow = manager.followVolume();
    EXPECT_EQ(audio.watchers(), launchWatchers + 1);
    EXPECT_DOUBLE_EQ(manager.volume.peek(), 0.3);
    audio.levelNow = platform::AudioLevel{0.7, false};
    audio.announceChange();
    ASSERT_TRUE(loop.runUntil([&] { return manager.volume.peek() == 0.7; }, 10s))
        << "a level changed elsewhere never reached the manager";
  }
  EXPECT_EQ(audio.watchers(), launchWatchers) << "the last follow gone, the music listens no more";
  audio.levelNow = platform::AudioLevel{0.1, false};
  audio.announceChange();
  loop.runUntilIdle();
  EXPECT_DOUBLE_EQ(manager.volume.peek(), 0.7);
}

// Every notch's controller gets its own copy of the music's hook: the level is followed
// while any notch's panel is open, and one notch closing leaves another open one followed.
TEST_F(MusicWiringOutputs, EachNotchsOpenPanelHoldsItsOwnFollowOfTheLevel) {
  auto music = wire();
  NotchServices services;
  music->addTo(services);
  ASSERT_TRUE(services.musicFollowsOutputVolume);
  auto first = services.musicFollowsOutputVolume;
  auto second = services.musicFollowsOutputVolume;
  const int launchWatchers = audio.watchers();  // the output list's
  first(true);
  first(true);
  second(true);
  EXPECT_EQ(audio.watchers(), launchWatchers + 1) << "one listener for every open panel";
  EXPECT_TRUE(music->manager()->watchingVolume());
  first(false);
  EXPECT_TRUE(music->manager()->watchingVolume()) << "the second notch is still open";
  second(false);
  EXPECT_FALSE(music->manager()->watchingVolume()) << "the last panel closed";
  EXPECT_EQ(audio.watchers(), launchWatchers);
  second(false);  // closed from a peek, never opened
  first(true);
  EXPECT_TRUE(music->manager()->watchingVolume());
  first(false);
  EXPECT_FALSE(music->manager()->watchingVolume());
}

// "Music apps only" hides the browsers the desktop found (handed to the wiring), not only the
// well-known ones; a settings change applies to the last reading until the music stops, and
// none after.
// The desktop's browsers land after a reading was judged without them: it is judged again.
TEST_F(MusicWiringOutputs, BrowsersThatLandLaterJudgeTheLastReadingAgain) {
  auto defaults = platform::UserDefaults::inMemory();
  auto settings = SettingsStore::make(*defaults, loop);
  auto found = std::make_shared<platform::Published<std::set<std::string>>>();
  MusicWiring::Services s;
  s.loop = &loop;
  s.pool = &pool;
  s.settings = settings;
  s.browsers = [found] { return found->get(); };
  auto music = std::make_unique<MusicWiring>(std::move(s));
  auto& manager = *music->manager();
  settings->setMusicSources(MusicSourceFilter::musicAppsOnly);
  loop.runUntilIdle();
  MediaSnapshot clip = MediaSnapshot::empty();
  clip.title = "Clip";
  clip.hasSession = true;
  clip.isPlaying = true;
  clip.playbackRate = 1;
  clip.bundleID = "org.example.Surf";
  manager.receive(clip);
  EXPECT_TRUE(manager.hasActiveSession.peek()) << "not known as a browser yet";
  found->set({"org.example.Surf"});
  loop.runUntilIdle();
  EXPECT_FALSE(manager.hasActiveSession.peek()) << "the browsers landed and the playing clip was not judged again";
  music->stop();
  found->set({});
  loop.runUntilIdle();
  EXPECT_FALSE(manager.hasActiveSession.peek()) << "a landing after stop was applied";
}

TEST_F(MusicWiringOutputs, TheSourceRuleHoldsTheFoundBrowsersAndStopDropsTheSettingsWatch) {
  auto defaults = platform::UserDefaults::inMemory();
  auto settings = SettingsStore::make(*defaults, loop);
  MusicWiring::Services s;
  s.loop = &loop;
  s.pool = &pool;
  s.settings = settings;
  s.browsers = [] { return std::set<std::string>{"org.example.Surf"}; };
  auto music = std::make_unique<MusicWiring>(std::move(s));
  auto& manager = *music->manager();
  auto playing = [](std::string title, std::string app) {
    MediaSnapshot m = MediaSnapshot::empty();
    m.title = std::move(title);
    m.hasSession = true;
    m.isPlaying = true;
    m.playbackRate = 1;
    m.bundleID = std::move(app);
    return m;
  };
  settings->setMusicSources(MusicSourceFilter::musicAppsOnly);
  loop.runUntilIdle();
  EXPECT_TRUE(manager.sourceRule().browsers.contains("org.example.Surf"));
  manager.receive(playing("Clip", "org.example.Surf"));
  EXPECT_FALSE(manager.hasActiveSession.peek()) << "a browser the desktop found counted as a music app";
  manager.receive(playing("Song", "vlc"));
  EXPECT_TRUE(manager.hasActiveSession.peek());

  settings->setMusicSources(MusicSourceFilter::chosen);
  settings->setMusicSourceEnabled("vlc", false);
  loop.runUntilIdle();
  EXPECT_FALSE(manager.hasActiveSession.peek()) << "the rule change did not reach the last reading";
  settings->setMusicSources(MusicSourceFilter::all);
  loop.runUntilIdle();
  ASSERT_TRUE(manager.hasActiveSession.peek());

  music->stop();
  settings->setMusicSources(MusicSourceFilter::chosen);
  loop.runUntilIdle();
  EXPECT_TRUE(manager.hasActiveSession.peek()) << "a settings change after stop was applied";
}

}  // namespace
}  // namespace halvo
