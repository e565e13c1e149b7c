// The quick toggles store's Night Shift flip with its read-back and two failures, mute's
// read-back, and the counted watch that polls every 2 s only while someone watches.
#include <gtest/gtest.h>

#include "platform/tests/LogLines.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

// `accepts` is what the setter answers and `follows` is whether the display's own value moves. The
// third case sets them apart: the call succeeds, so only the read-back can tell that nothing
// changed. Each case builds its own store and log, so no failure or line carries over.
TEST(QuickTogglesStoreNightShift, TheReadBackIsPublishedAndEachFailureNamesItsCause) {
  struct Case {
    const char* what;
    bool accepts, follows;
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {"taken and followed", true, true, std::nullopt},
      {"refused", false, false, "the desktop refused the change"},
      {"taken, but the display kept its setting", true, false, "the display kept its setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::LogLines log;
    QuickTogglesStore store;
    bool on = false;
    store.backend.nightShift = [&] { return on; };
    store.backend.setNightShift = [&](bool to) {
      if (c.follows) on = to;
      return c.accepts;
    };
    // A failure is planted before the flip so that both outcomes show: success must clear it, and
    // a failed flip must replace its words and cause.
    store.failure.set(SurfaceFailure{"Controls", "earlier", "x", "y"});
    store.setNightShift(true);
    EXPECT_EQ(store.nightShift.peek(), c.follows);
    if (!c.why) {
      EXPECT_EQ(store.failure.peek(), std::nullopt) << "an earlier failure goes with the next flip";
      EXPECT_TRUE(log.lines.empty());
      // The success case has no `why`, and the checks below dereference it.
      continue;
    }
    ASSERT_TRUE(store.failure.peek());
    EXPECT_EQ(store.failure.peek()->why, *c.why);
    EXPECT_EQ(store.failure.peek()->sentence, "Night Shift didn't change on this Mac.");
    EXPECT_EQ(store.failedSwitch.peek(), QuickTogglesStore::Switch::nightShift);
    // Comparing the whole list also proves that a failed flip logs exactly one line.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Halvo Controls: turning Night Shift on failed (" + *c.why + ")"});
  }
}

TEST(QuickTogglesStoreWatch, ItPollsOnlyWhileWatchedAndCountsItsWatchers) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  QuickTogglesStore store;
  bool muted = false;
  store.backend.isMuted = [&] { return muted; };
  store.backend.toggleMute = [&] { muted = !muted; };
  store.toggleMute();
  EXPECT_TRUE(store.isMuted.peek()) << "mute publishes its read-back";
  // Counts only refreshes made inside this step, so one made by `startWatching` itself cannot pass
  // for a poll. The clock moves only here, to 1 ms past the 2 s interval.
  const auto polled = [&] {
    const int before = store.refreshes;
    clock.advance(2001ms);
    loop.runUntilIdle();
    return store.refreshes > before;
  };
  EXPECT_FALSE(polled()) << "nobody watches";
  const auto started = clock.now();
  store.startWatching(loop);
  store.startWatching(loop);
  // The second start leaves one deadline, counted from the first: due at 2 s, with the loop free
  // to sleep until 2.5 s.
  EXPECT_EQ(loop.nextTimerWake(), started + 2500ms) << "the poll may come half a second late";
  EXPECT_TRUE(polled());
  // Changed behind the store's back, not through `toggleMute`, so only a poll can bring it in.
  muted = false;
  EXPECT_TRUE(polled());
  EXPECT_FALSE(store.isMuted.peek()) << "the poll publishes what changed outside";
  store.stopWatching();
  EXPECT_TRUE(polled()) << "one watcher is left";
  store.stopWatching();
  // Two starts and three stops: the count goes 2, 1, 0 and stays at 0 instead of falling to -1.
  store.stopWatching();
  EXPECT_EQ(store.watchers(), 0);
  EXPECT_FALSE(polled());
}

TEST(QuickTogglesStoreSwitch, RawValuesAreTheCaseNames) {
  using Sw = QuickTogglesStore::Switch;
  EXPECT_EQ(QuickTogglesStore::allSwitches(), (std::vector<Sw>{Sw::dark, Sw::nightShift, Sw::trueTone, Sw::mute, Sw::desktopIcons}));
  for (Sw s : QuickTogglesStore::allSwitches())
    EXPECT_EQ(QuickTogglesStore::switchNamed(QuickTogglesStore::name(s)), s);
  EXPECT_EQ(QuickTogglesStore::name(Sw::mute), "mute");
  // The match is exact: another case, an added space, no text at all or a settings key that is no
  // switch gives nothing, not a default switch.
  for (std::string_view raw : {std::string_view("Mute"), std::string_view("night shift"), std::string_view(), Settings::keepAwake.key}) EXPECT_EQ(QuickTogglesStore::switchNamed(raw), std::nullopt);
}

// True Tone fails as Night Shift does, with its own words; the desktop icons show the asked
// value at once and never fail; a refresh reads every switch.
TEST(QuickTogglesStoreTrueToneAndIcons, TrueToneReadsBackAndTheIconsShowTheAskedValue) {
  platform::testing::LogLines log;
  QuickTogglesStore store;
  bool tone = false, iconsHidden = false;
  std::vector<bool> iconAsks;
  store.backend.trueToneAvailable = [] { return true; };
  store.backend.trueTone = [&] { return tone; };
  store.backend.setTrueTone = [](bool) { return false; };
  store.backend.desktopIconsHidden = [&] { return iconsHidden; };
  // Only notes what was asked and leaves `iconsHidden` false, so the asked value and the desktop's
  // own differ until the refresh at the end.
  store.backend.setDesktopIcons = [&](bool hidden) { iconAsks.push_back(hidden); };
  store.refresh();
  EXPECT_TRUE(store.trueToneAvailable.peek());
  store.setTrueTone(true);
  EXPECT_FALSE(store.trueTone.peek());
  ASSERT_TRUE(store.failure.peek());
  EXPECT_EQ(store.failure.peek()->sentence, "True Tone didn't change on this display.");
  EXPECT_EQ(store.failedSwitch.peek(), QuickTogglesStore::Switch::trueTone);
  EXPECT_EQ(log.lines.back(), "Halvo Controls: turning True Tone on failed (the desktop refused the change)");
  // The failure was True Tone's, yet flipping a different switch clears it.
  store.setDesktopIcons(true);
  EXPECT_EQ(store.failure.peek(), std::nullopt) << "the next flip clears the failure";
  EXPECT_TRUE(store.desktopIconsHidden.peek()) << "the asked value, before the desktop applied it";
  EXPECT_EQ(iconAsks, std::vector<bool>{true});
  store.refresh();
  EXPECT_FALSE(store.desktopIconsHidden.peek()) << "the next refresh shows what the desktop has";
}

}  // namespace
}  // namespace halvo
