// The agents' wiring reads the quota warnings' stored holds: a dictionary of numbers, else
// nothing at all; hands the warner its first usage only once the launch starts it; and
// posts the typist's presses and releases on the main loop one by one.
#include "app/AgentsWiring.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/TempDir.hpp"
#include "settings/store/SettingsStore.hpp"

namespace halvo {
namespace {

TEST(AgentsWiringWarnedUntil, KeepsADictionaryOfNumbersAndSetsAsideAnyOther) {
  platform::PlistDict dict;
  dict["zeruzi.five.80"] = platform::PlistValue(1'700'000'000.5);
  dict["codex.week.pace"] = platform::PlistValue(std::int64_t{1'700'000'100});
  const auto warned = AgentsWiring::warnedUntil(platform::PlistValue(dict));
  ASSERT_TRUE(warned);
  EXPECT_EQ(*warned, (std::map<std::string, double>{{"codex.week.pace", 1'700'000'100.0}, {"zeruzi.five.80", 1'700'000'000.5}}));
  // One entry of another type: the whole record is set aside.
  dict["zeruzi.five.95"] = platform::PlistValue(std::string("soon"));
  EXPECT_FALSE(AgentsWiring::warnedUntil(platform::PlistValue(std::move(dict))));
}

TEST(AgentsWiringWarnedUntil, NoDictionaryHoldsNothing) {
  EXPECT_FALSE(AgentsWiring::warnedUntil(platform::PlistValue(std::string("x"))));
  const auto empty = AgentsWiring::warnedUntil(platform::PlistValue(platform::PlistDict{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// The wiring is made before the program is live; the warner's first delivery waits for the
// launch's start, so the gate line is said and the ended holds are dropped then.
TEST(AgentsWiringQuota, TheFirstDeliveryWaitsForTheStart) {
  platform::testing::LogLines log;
  platform::testing::TempDir home;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  const double later =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + 86'400;
  platform::PlistDict held;
  held["zeruzi.weekly"] = platform::PlistValue(1'000.0);  // ended long ago
  held["codex.pace"] = platform::PlistValue(later);
  defaults->set("quota.warnedUntil", platform::PlistValue(held));
  AgentPaths paths;
  paths.homeDirectory = home / "home";
  paths.appSupport = home / "Halvo";
  AgentMonitor::Seams seams;
  seams.now = [] { return std::chrono::time_point_cast<AgentDate::duration>(std::chrono::system_clock::now()); };
  seams.schedule = [](double, std::function<void()>) {};
  seams.background = [](std::function<void()> w) { w(); };
  seams.mainQueue = [](std::function<void()> w) { w(); };
  AgentsWiring wiring(paths, loop, SettingsStore::make(*defaults, loop, [](const std::string&) {}), nullptr,
                      std::move(seams), nullptr);
  wiring.monitor().changed().emit();  // a change before the start delivers nothing either
  EXPECT_FALSE(log.mention("Quota+ warnings for"));
  EXPECT_EQ(defaults->object("quota.warnedUntil"), platform::PlistValue(held));

  wiring.startQuotaWarnings();
  EXPECT_TRUE(log.mention("Halvo Quota+ warnings for Zeruzi: on"));
  EXPECT_TRUE(log.mention("Halvo Quota+ warnings for Codex: on"));
  platform::PlistDict kept;
  kept["codex.pace"] = platform::PlistValue(later);
  EXPECT_EQ(defaults->object("quota.warnedUntil"), platform::PlistValue(kept));
}

// "agents.openQuestions.v1" is read by the settings store's reader: a stored 0 or 1 counts,
// and a value that is no switch is reported once and reads as the default (off).
TEST(AgentsWiringSettings, OpeningQuestionsOnArrivalReadsTheStoredSwitch) {
  platform::testing::TempDir home;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> reports;
  AgentPaths paths;
  paths.homeDirectory = home / "home";
  paths.appSupport = home / "Halvo";
  AgentMonitor::Seams seams;
  seams.schedule = [](double, std::function<void()>) {};
  seams.background = [](std::function<void()> w) { w(); };
  seams.mainQueue = [](std::function<void()> w) { w(); };
  AgentsWiring wiring(paths, loop, SettingsStore::make(*defaults, loop, [&](const std::string& l) { reports.push_back(l); }),
                      nullptr, std::move(seams), nullptr);
  auto opens = [&] { return wiring.monitor().opensQuestionsOnArrival(); };
  EXPECT_FALSE(opens());  // missing: off
  const std::pair<platform::PlistValue, bool> cases[] = {
      {platform::PlistValue(true), true},
      {platform::PlistValue(std::int64_t{1}), true},
      {platform::PlistValue(std::int64_t{0}), false},
      {platform::PlistValue(false), false},
  };
  for (const auto& [stored, on] : cases) {
    defaults->set(Settings::openQuestions.key, stored);
    EXPECT_EQ(opens(), on) << stored.debugDescription();
  }
  EXPECT_TRUE(reports.empty());
  defaults->set(Settings::openQuestions.key, platform::PlistValue(std::string("yes")));
  EXPECT_FALSE(opens());
  EXPECT_FALSE(opens());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(Settings::openQuestions.key), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("not on or off"), std::string::npos) << reports[0];
}

// The typist holds each key between its press and its release: both must reach the display
// apart, from the loop itself and from the typing queue's thread.
TEST(AgentsWiringTyping, PressesAndReleasesReachTheKeysApart) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryKeyPoster keys;
  MainLoopKeyPoster poster(keys, loop);
  using Event = platform::MemoryKeyPoster::Event;
  using Stroke = platform::MemoryKeyPoster::Stroke;
  const std::vector<Event> pressThenRelease{{true, Stroke{18, 0, 0}}, {false, Stroke{18, 0, 0}},
                                            {true, Stroke{0, 0, U'x'}}, {false, Stroke{0, 0, U'x'}}};

  EXPECT_TRUE(poster.postKeyDown(18));
  ASSERT_EQ(keys.events.size(), 1u);  // held: no release yet
  EXPECT_TRUE(poster.postKeyUp(18));
  EXPECT_TRUE(poster.postCharacterDown(U'x'));
  ASSERT_EQ(keys.events.size(), 3u);
  EXPECT_TRUE(poster.postCharacterUp(U'x'));
  EXPECT_EQ(keys.events, pressThenRelease);

  keys.events.clear();
  std::atomic<int> done{0};
  std::thread typist([&] {
    (void)poster.postKeyDown(18);
    (void)poster.postKeyUp(18);
    (void)poster.postCharacterDown(U'x');
    (void)poster.postCharacterUp(U'x');
    done = 1;
  });
  // Each call waits for the loop to post it; the loop runs until all four have come.
  EXPECT_TRUE(loop.runUntil([&] { return keys.events.size() == 4; }));
  typist.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(keys.events, pressThenRelease);
}

}  // namespace
}  // namespace halvo
