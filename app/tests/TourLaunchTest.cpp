// The tour through the launched program: taken from the status menu, walked by real X
// input (open and close, a wheel page turn), skipped to You're set and ended with Done;
// and a quit in the middle of a new Mac's tour settled at the next launch.
#include "notch/TourRecord.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#undef Status  // Xlib's macro hides the tour record's

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;

class TourLaunch : public test::SettingsLaunchSuite {
 protected:
  // The tour as the running program last stored it.
  std::optional<TourRecord> stored() const {
    platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home.path)), nullptr);
    const auto dict = file.load();
    auto it = dict.find(std::string(TourRecord::kKey));
    if (it == dict.end()) return std::nullopt;
    return TourRecord::load(it->second, nullptr);
  }
  std::optional<platform::Bytes> storedData(const std::string& key) const {
    platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home.path)), nullptr);
    const auto dict = file.load();
    auto it = dict.find(key);
    if (it == dict.end() || !it->second.asData()) return std::nullopt;
    return *it->second.asData();
  }
  bool tourAt(TourRecord::Status status, std::optional<TourStep> step = std::nullopt) const {
    const auto r = stored();
    return r && r->status == status && (!step || r->step == *step);
  }
  bool waitTour(TourRecord::Status status, std::optional<TourStep> step = std::nullopt) const {
    return DesktopDriver::waitFor([&] { return tourAt(status, step); }, kChange);
  }
  // The coach card's window, once it shows.
  Window coach() const {
    const Window w = windowNamed("Halvo tour");
    return mapped(w) ? w : 0;
  }
  // The open panel's lowest dark row, read just inside its right edge.
  int panelBottom(int halfWidth) const {
    const int x = desk->width() / 2 + halfWidth - 12;
    int y = 60;
    while (y < desk->height() - 1 && desk->darkAt(x, y + 1)) ++y;
    return y;
  }
  void wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      DesktopDriver::waitFor([] { return false; }, 15ms);
    }
  }
  // Away from the island, and a click on the program below when moving away is not enough.
  bool closeByMovingAway(const IslandProbe& island) {
    desk->moveTo(640, 600);
    if (DesktopDriver::waitFor([&] { return !island.open(); }, 4s)) return true;
    desk->clickAt(640, 600);
    return DesktopDriver::waitFor([&] { return !island.open(); }, kChange);
  }
  std::string ended(test::LaunchedHalvo& halvo) {
    (void)halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
};

TEST_F(TourLaunch, ATourFromTheMenuIsWalkedByRealGesturesToYoureSetAndDone) {
  home.setDefaults({{"hasLaunchedBefore", true}, {"openOnHover.v5", false}});
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << ended(*halvo);
  ASSERT_TRUE(readMenu(menu));
  ASSERT_TRUE(menu.click("Take the tour"));
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::openClose)) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return coach() != 0; }, kChange)) << "no coach card\n" << ended(*halvo);
  const auto card = frameOf(coach());
  EXPECT_EQ(card[2], 320);
  EXPECT_EQ(card[1], 8);  // under the top of the screen
  // The card's own ground in its top padding.
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        const unsigned px = desk->pixelAt(card[0] + 160, card[1] + 9);
        return ((px >> 16) & 0xFF) < 30 && ((px >> 16) & 0xFF) > 12 && (px & 0xFF) > 14 && (px & 0xFF) < 32;
      },
      kChange));
  desk->screenshot("tour-step-1", 420, "tour");

  // Step 1: the notch opens and closes.
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(closeByMovingAway(island));
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::pages)) << ended(*halvo);
  desk->screenshot("tour-step-2", 420, "tour");

  // Step 2: a wheel turns the page of the open notch.
  ASSERT_TRUE(openIslandWithClick(island));
  desk->moveTo(island.midX(), 150);
  bool turned = false;
  for (int round = 0; round < 3 && !turned; ++round) {
    wheel(7, 12);
    turned = waitTour(TourRecord::Status::running, TourStep::editWidget);
  }
  ASSERT_TRUE(turned) << ended(*halvo);
  EXPECT_EQ(stored()->outcome(TourStep::pages), TourOutcome::done);
  ASSERT_TRUE(closeByMovingAway(island));
  desk->screenshot("tour-step-3", 420, "tour");

  // Next on the coach card skips steps 3 and 4; Finish ends step 5, whose card had no
  // sample question to answer, and You're set opens the notch.
  for (TourStep next : {TourStep::shelfDrop, TourStep::agentCard}) {
    ASSERT_NE(coach(), 0u);
    ASSERT_TRUE(settled(frameOf(coach())[0], frameOf(coach())[0] + 319, 8, 200));
    const auto at = frameOf(coach());
    desk->clickAt(at[0] + 320 - 18 - 30, at[1] + at[3] - 34);
    ASSERT_TRUE(waitTour(TourRecord::Status::running, next)) << ended(*halvo);
    desk->screenshot(std::string("tour-step-") + std::to_string(number(next)), 420, "tour");
  }
  ASSERT_TRUE(settled(frameOf(coach())[0], frameOf(coach())[0] + 319, 8, 200));
  const auto at = frameOf(coach());
  desk->clickAt(at[0] + 320 - 18 - 30, at[1] + at[3] - 34);
  ASSERT_TRUE(waitTour(TourRecord::Status::youreSet)) << ended(*halvo);
  EXPECT_EQ(stored()->outcome(TourStep::editWidget), TourOutcome::skipped);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open() && coach() == 0; }, kChange)) << ended(*halvo);
  ASSERT_TRUE(settled(desk->width() / 2 - 290, desk->width() / 2 + 290, 0, 300));
  desk->screenshot("tour-youre-set", 420, "tour");

  // Done, bottom right of the card.
  const int bottom = panelBottom(290);
  desk->moveTo(desk->width() / 2 + 290 - 60, bottom - 36);
  desk->clickAt(desk->width() / 2 + 290 - 60, bottom - 36);
  ASSERT_TRUE(waitTour(TourRecord::Status::finished)) << "bottom " << bottom << "\n" << ended(*halvo);
  EXPECT_EQ(stored()->ending, TourRecord::Ending::done);

  // The menu takes it again, and ends it from there.
  ASSERT_TRUE(menu.click("Take the tour"));
  ASSERT_TRUE(waitTour(TourRecord::Status::running, TourStep::openClose)) << ended(*halvo);
  ASSERT_TRUE(menu.click("Take the tour"));  // now "End the tour", the same item
  ASSERT_TRUE(waitTour(TourRecord::Status::finished)) << ended(*halvo);
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo tour: step 1 (openClose) done by the notch opened and closed"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo tour: step 2 (pages) done by a page was turned"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo tour: step 3 (editWidget) skipped by Next"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo tour: finished (done) with "), std::string::npos) << log;
  EXPECT_NE(log.find("left from the menu bar at step 1"), std::string::npos) << log;
}

TEST_F(TourLaunch, AQuitMidTourIsSettledAtTheNextLaunchAndDoneTurnsLoginOn) {
  const std::string before = R"([{"kind":"music","size":"M"},{"kind":"weather","size":"S"}])";
  const std::string stretched = R"([{"kind":"music","size":"L"},{"kind":"weather","size":"S"}])";
  const auto sample = home.path / "Tour" / "Halvo sample.txt";
  std::filesystem::create_directories(sample.parent_path());
  std::ofstream(sample) << "A sample file from the Halvo tour.\n";
  auto r = TourRecord::at(TourRecord::Status::running, TourRecord::Kind::newMac, TourStep::shelfDrop, 8e8);
  r.outcomes = {{"openClose", TourOutcome::done}, {"pages", TourOutcome::done}, {"editWidget", TourOutcome::done}};
  r.homeBefore = TourRecord::HomeBefore{"home", platform::Bytes(before.begin(), before.end())};
  r.samplePath = sample.string();
  home.setDefaults({{"hasLaunchedBefore", true},
                    {"openOnHover.v5", false},
                    {"spaces.v1.home", platform::PlistValue(platform::Bytes(stretched.begin(), stretched.end()))},
                    {std::string(TourRecord::kKey), platform::PlistValue(r.encode())}});
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(waitTour(TourRecord::Status::youreSet)) << ended(*halvo);
  EXPECT_EQ(storedData("spaces.v1.home"), platform::Bytes(before.begin(), before.end()));
  EXPECT_FALSE(std::filesystem::exists(sample));
  EXPECT_EQ(stored()->outcome(TourStep::shelfDrop), TourOutcome::skipped);
  EXPECT_FALSE(stored()->homeBefore || stored()->samplePath);
  // You're set opens the notch on its own.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << ended(*halvo);
  ASSERT_TRUE(settled(desk->width() / 2 - 290, desk->width() / 2 + 290, 0, 360));
  desk->screenshot("tour-youre-set-after-relaunch", 420, "tour");
  const int bottom = panelBottom(290);
  desk->clickAt(desk->width() / 2 + 290 - 60, bottom - 36);
  ASSERT_TRUE(waitTour(TourRecord::Status::finished)) << "bottom " << bottom << "\n" << ended(*halvo);
  EXPECT_EQ(stored()->ending, TourRecord::Ending::done);
  bool entry = false;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(home.path / "autostart", ec))
    entry = entry || f.path().extension() == ".desktop";
  EXPECT_TRUE(entry) << "no autostart entry";
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo tour: Home put back exactly as it was before the edit step (Halvo quit during the tour)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("; the tour ended there and You're set is owed"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo tour: finished (done) with 3 done and 2 skipped in "), std::string::npos) << log;
  EXPECT_NE(log.find(": open at login turned on"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
