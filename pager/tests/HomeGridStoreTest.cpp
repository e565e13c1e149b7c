/*
 * Checks how stage seats are read, repaired and written, using an in-memory user-defaults domain
 * so that real settings stay untouched. Saved bytes and flags are planted before a HomeGridStore
 * is built, because the store reads them as it is constructed. Results are then compared as
 * returned seats, as raw bytes under the stored keys and as captured log lines. The last test
 * leaves the store out and calls PinStore directly to turn older lists of tab names into tabs or
 * seats.
 */
#include <gtest/gtest.h>

#include "pager/HomeGridStore.hpp"
#include "platform/UserDefaults.hpp"
#include "TestLog.hpp"

using namespace halvo;
using T = NotchTab;

namespace {
// GoogleTest builds a new fixture for each test, so saves and log lines do not carry over from one
// to the next.
struct GridFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  pagertest::LogLines log;
  std::vector<HalvoMode> modes{HalvoMode::home(), HalvoMode::work(), HalvoMode::code()};
  // Writes the bytes as given, so a test can plant text that is not JSON at all.
  void rack(const std::string& id, const std::string& json) {
    defaults->set("rack.v2." + id, platform::Bytes(json.begin(), json.end()));
  }
  // A missing key and an empty value both come back as "".
  std::string stored(const std::string& key) {
    auto d = defaults->dataForKey(key);
    return d ? std::string(d->begin(), d->end()) : "";
  }
};
}  // namespace

TEST_F(GridFixture, WithoutSavesTheDefaultsShowAndNothingIsWritten) {
  for (bool fresh : {true, false}) {
    // A new domain for each pass keeps the flag and any write of the first pass out of the second.
    defaults = platform::UserDefaults::inMemory();
    defaults->set("install.freshInstall.v1", fresh);
    HomeGridStore grid(*defaults, modes);
    EXPECT_EQ(grid.seats(HalvoMode::home()), SeatGrid::defaultSeats("home", fresh));
    EXPECT_FALSE(defaults->object("rack.v2.home"));
    EXPECT_FALSE(defaults->object("loadout.v2.home"));
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(GridFixture, SavedStagesReadCleanedAndUnreadableOnesFallBack) {
  rack("home", "hello");
  // The prompter entry is read as quickAI, so the later quickAI is a duplicate and the first one's
  // 2x1 stays. Settings and the unknown "nope" are dropped without losing the rest of the list.
  rack("work", R"([{"tab":"prompter","w":2,"h":1},{"tab":"quickAI","w":1,"h":1},{"tab":"weather","w":4,"h":1},)"
               R"({"tab":"calendar","w":9,"h":5},{"tab":"settings","w":1,"h":1},{"tab":"nope","w":1,"h":1}])");
  rack("code", R"([{"tab":"todo","w":1}])");
  HomeGridStore grid(*defaults, modes);
  // These lines are expected before seats() is called.
  EXPECT_EQ(log.count("Halvo: rack.v2.home did not decode (5 bytes); reading the 4.x save or the default instead"), 1);
  EXPECT_EQ(log.count("Halvo: \u2039Home\u203A's stage is read from its 4.x save until the first edit: [\"nowPlaying 2x1\""), 1);
  EXPECT_EQ(grid.seats(HalvoMode::work()),
            (std::vector<Seat>{{T::quickAI, {2, 1}}, {T::weather, {2, 1}}, {T::calendar, {4, 1}}}));
  EXPECT_EQ(log.count("Halvo: weather was saved at 4x1, which it has no layout for; seated at 2x1"), 1);
  EXPECT_EQ(log.count("Halvo: calendar was saved at 9x5, which it has no layout for; seated at 4x1"), 1);
  EXPECT_EQ(grid.seats(HalvoMode::code()), SeatGrid::defaultSeats("code", true));  // an entry without "h"
  // Falling back must leave the unreadable save in place.
  EXPECT_EQ(stored("rack.v2.home"), "hello");
}

TEST_F(GridFixture, EditsRefuseAFourthRowAndKeepRackAndPinsInStep) {
  HomeGridStore grid(*defaults, {HalvoMode::work()});
  const auto work = HalvoMode::work();
  // Timer already sits in Work's default stage, and a tab can be seated only once.
  EXPECT_FALSE(grid.seat(T::timer, work));
  EXPECT_FALSE(grid.seat(T::settings, work));
  EXPECT_EQ(log.count("Halvo: refused to seat settings in \u2039Work\u203A: it is not an instrument"), 1);
  EXPECT_TRUE(grid.seat(T::weather, work));
  // rfind with position 0 is a starts-with test. The first edit writes the whole stage, default
  // seats included, not just the new one.
  EXPECT_EQ(stored("rack.v2.work").rfind(R"([{"h":1,"tab":"timer","w":1},{"h":1,"tab":"calendar")", 0), 0u);
  EXPECT_EQ(defaults->stringArrayForKey("loadout.v2.work")->back(), "weather");
  EXPECT_FALSE(grid.resize(T::weather, 4, 1, work));
  EXPECT_EQ(log.count("Halvo: weather has no 4x1 layout (it knows [1x1, 2x1, 1x2, 2x2])"), 1);
  EXPECT_TRUE(grid.resize(T::todo, 3, 1, work));
  // An index past the end means the last place. Repeating the move changes nothing, so it returns
  // false.
  EXPECT_TRUE(grid.move(T::timer, 99, work));
  EXPECT_EQ(grid.seats(work).back().tab, T::timer);
  EXPECT_FALSE(grid.move(T::timer, 99, work));
  // Fill the stage: twelve cells hold no thirteenth seat.
  std::vector<Seat> twelve;
  // Twelve 1x1 seats fill three rows of four cells exactly.
  for (T t : {T::nowPlaying, T::calendar, T::todo, T::notes, T::timer, T::weather, T::developer, T::codeHosting,
              T::hosts, T::glances, T::bluetooth, T::audioSwitcher})
    twelve.push_back({t, {1, 1}});
  grid.setSeats(twelve, work);
  const auto bytes = stored("rack.v2.work");
  EXPECT_FALSE(grid.seat(T::shelf, work));
  EXPECT_EQ(log.count("Halvo: \u2039Work\u203A is full: shelf would need a fourth row (12 seats already)"), 1);
  EXPECT_EQ(stored("rack.v2.work"), bytes);
  // Widening one seat to 2x1 would take 13 cells, so the size is refused even though nowPlaying
  // has that layout.
  EXPECT_FALSE(grid.resize(T::nowPlaying, 2, 1, work));
  EXPECT_EQ(log.count("Halvo: nowPlaying cannot be 2x1 in \u2039Work\u203A: a fourth row would be needed"), 1);
  // Cloud has no seat here, so removing it must not alter the save.
  grid.unseat(T::cloud, work);
  EXPECT_EQ(stored("rack.v2.work"), bytes);
  // A custom mode nobody seated reads empty until stored.
  EXPECT_TRUE(grid.seats(HalvoMode{"custom-1", "Gym", {}, false}).empty());
}

TEST(PinStoreTest, LoadoutsAndTheFourXMigration) {
  pagertest::LogLines log;
  using P = PinStore;
  // Clipboard and shelf together give one shelf, prompter becomes quickAI, and settings is
  // dropped.
  EXPECT_EQ(P::loadout(std::vector<std::string>{"clipboard", "shelf", "prompter", "settings"}, "work"),
            (std::vector<T>{T::shelf, T::quickAI}));
  std::vector<std::string> fifteen;
  for (int i = 0; i < 16; ++i)
    if (isInstrument(allNotchTabs[i])) fifteen.emplace_back(toString(allNotchTabs[i]));
  EXPECT_EQ(P::loadout(fifteen, "work").size(), 12u);
  // No saved list means the default, while a saved empty list is a choice and stays empty.
  EXPECT_EQ(P::loadout(std::nullopt, "work"), P::defaultLoadout("work"));
  EXPECT_TRUE(P::loadout(std::vector<std::string>{}, "work").empty());
  // Entries marked "side" go after the others, whatever their place in the list. A missing suffix
  // counts as main, and an entry without a tab name is skipped.
  EXPECT_EQ(P::parseLoadout({"timer:side", "calendar", "weather:main", ":side"}),
            (std::vector<T>{T::calendar, T::weather, T::timer}));
  EXPECT_FALSE(P::migrateLoadout(std::vector<std::string>{"calendar"}, std::nullopt, "home"));
  EXPECT_EQ(P::migrateLoadout(std::nullopt, std::vector<std::string>{"calendar", "quickToggles", "nowPlaying"}, "home"),
            SeatGrid::defaultSeats("home", false));
  const auto work = P::migrateLoadout(std::vector<std::string>{"todo", "calendar", "notes", "shelf", "timer"}, std::nullopt, "work");
  ASSERT_TRUE(work);
  EXPECT_EQ(work->size(), 5u);
  EXPECT_EQ(work->front().tab, T::todo);
  // Needs at least 14 instruments among the first 16 tabs. Two of the 14 do not fit the twelve
  // seats, which is the 2 in the log line.
  std::vector<std::string> fourteen(fifteen.begin(), fifteen.begin() + 14);
  EXPECT_EQ(P::migrateLoadout(fourteen, std::nullopt, "custom-1")->size(), 12u);
  EXPECT_EQ(log.count("Halvo: dropped 2 seat(s) from "), 1);
}
