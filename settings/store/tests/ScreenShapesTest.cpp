/*
 * Checks how saved screen shapes follow displays as they are plugged in, unplugged or given new
 * IDs, and which report lines and change notices result. Most tests drive a store over in-memory
 * defaults and collect its lines; one works on the shape book directly. Each call to
 * noteConnectedScreens is compared with the one before it, so the order of calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include "settings/store/SettingsStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;

namespace {
// The members are built in order: the store needs the clock, loop and defaults above it, and its
// sink writes into lines, so these must stay declared before it.
struct ShapesFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  std::shared_ptr<SettingsStore> store =
      SettingsStore::make(*defaults, loop, [this](const std::string& l) { lines.push_back(l); });
  const DisplayInfo builtIn{"B-77", "Built-in Retina Display", {0, 0, 1512, 982}, true};
  const DisplayInfo studio{"S-1", "Studio \u2039Display\u203A", {1512, 0, 2560, 1440}, false};

  // The book is a copy, so the change counts only once it is saved back.
  void setIsland(const DisplayInfo& d) {
    auto book = store->screenShapes();
    book.set(ScreenShape::island, d);
    store->saveScreenShapes(book);
  }
};
}  // namespace

TEST_F(ShapesFixture, ReconcilesAndReportsUnpluggedIslandsOnce) {
  // New screens use Notch without a line; nothing is saved for them.
  store->noteConnectedScreens({builtIn, studio});
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(defaults->stringForKey(Settings::screenShapesKey));

  setIsland(studio);
  const auto stored = defaults->stringForKey(Settings::screenShapesKey);
  store->noteConnectedScreens({builtIn, studio});
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(defaults->stringForKey(Settings::screenShapesKey), stored);

  EXPECT_TRUE(store->anyScreenIsIsland());
  store->noteConnectedScreens({builtIn});
  ASSERT_EQ(lines.size(), 1u);
  // The angle quotes inside the display's name come out as < and >, so the outer pair still marks
  // where the name begins and ends.
  EXPECT_EQ(lines[0], "Halvo Island: \u2039Studio <Display>\u203A unplugged. Its shape (Island) is kept for when it comes back.");
  store->noteConnectedScreens({builtIn, studio});
  store->noteConnectedScreens({builtIn});
  // Coming back and being unplugged again adds no second line for the same screen.
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(ShapesFixture, FirstLookAndNotchScreensReportNothingUnplugged) {
  store->noteConnectedScreens({builtIn});
  lines.clear();
  store->noteConnectedScreens({});  // the built-in one is a Notch: nothing to say
  EXPECT_TRUE(lines.empty());

  auto fresh = SettingsStore::make(*defaults, loop, [this](const std::string& l) { lines.push_back(l); });
  setIsland(builtIn);
  fresh->noteConnectedScreens({});  // first call of that store: never an unplugged line
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShapesFixture, DamagedShapesAndExternalStyle) {
  // Text that cannot be parsed reads as no Island at all and gives one line; the style reads
  // further down must add none, not even for an unknown style.
  defaults->set(Settings::screenShapesKey, "not json");
  EXPECT_FALSE(store->anyScreenIsIsland());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo Island: the saved screen shapes could not be read, so every screen uses Notch ("));

  EXPECT_EQ(store->externalNotchStyle(true), ExternalNotchStyle::pill);
  // With no style stored, this key decides together with the argument: full for true, still pill
  // for false.
  defaults->set(Settings::hiddenNotchDrawnKey, true);
  EXPECT_EQ(store->externalNotchStyle(true), ExternalNotchStyle::full);
  EXPECT_EQ(store->externalNotchStyle(false), ExternalNotchStyle::pill);
  // The capital makes this an unknown style, so the plain reader gives nothing and the other one
  // uses the same fallback as with no style stored.
  defaults->set(Settings::externalNotchStyleKey, "Full");
  EXPECT_EQ(store->externalNotchStyle(), std::nullopt);
  EXPECT_EQ(store->externalNotchStyle(false), ExternalNotchStyle::pill);
  store->setExternalNotchStyle(ExternalNotchStyle::hidden);
  EXPECT_EQ(store->externalNotchStyle(true), ExternalNotchStyle::hidden);
  EXPECT_EQ(lines.size(), 1u);
}

TEST(ScreenShapeBook, ComesBackWithANewID) {
  ScreenShapeBook book;
  // The entry is found again by its name although the ID differs, and it moves to the new key, so
  // OLD must be gone afterwards.
  book.entries["OLD"] = {"LG UltraFine", ScreenShape::island};
  const DisplayInfo lg{"NEW", "LG UltraFine", {0, 0, 10, 10}, false};
  auto lines = book.reconcile({lg});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("came back with a new ID"), std::string::npos);
  EXPECT_EQ(book.shape(lg), ScreenShape::island);
  EXPECT_EQ(book.entries.count("OLD"), 0u);
  EXPECT_EQ(ScreenShapeBook::decode(book.encoded(), {}), book);
  // A built-in screen has one fixed key, whatever its ID or name.
  EXPECT_EQ(ScreenShapeBook::screenKey(DisplayInfo{"X", "any", {}, true}), "builtIn");
}

// Screens coming and going that leave the saved shapes as they were are no change of a
// setting: what shows the screens follows the screens themselves.
TEST_F(ShapesFixture, AChangeOfScreensAloneSendsNoChangeNotice) {
  // Called before the listener is connected, so the first look at the screens stays out of the
  // count.
  store->noteConnectedScreens({builtIn, studio});
  int notices = 0;
  auto watch = store->objectWillChange().connect([&] { ++notices; });
  const auto saved = store->defaults().stringForKey(Settings::screenShapesKey);
  store->noteConnectedScreens({builtIn, studio});
  store->noteConnectedScreens({builtIn});
  store->noteConnectedScreens({builtIn, studio});
  ASSERT_EQ(store->defaults().stringForKey(Settings::screenShapesKey), saved);
  EXPECT_EQ(notices, 0);
}
