/*
 * Checks how a remembered display choice becomes the list of screens to show on, together with the
 * sentence that explains the outcome. A choice travels from stored text through read, which
 * consults the defaults, to resolve, which matches it against the connected displays by identifier
 * or by name. The same DisplayInfo values feed the geometry tests for the nearest display,
 * position words and labels, and the last tests build them from platform screens. The fixture
 * displays are shared constants, and two of them have the same name and no identifier so that a
 * match by name can be ambiguous.
 */
#include <gtest/gtest.h>

#include "notch/DisplayChoice.hpp"
#include "platform/Log.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

using namespace halvo;
using platform::Point;
using platform::Rect;

namespace {
DisplayInfo display(std::string uuid, std::string name, Rect frame, bool builtIn = false) {
  return DisplayInfo{std::move(uuid), std::move(name), frame, builtIn};
}
// The main display sits at the origin and y grows upwards. The three frames touch without
// overlapping: the left one ends at x 0, and the right one starts at 1512, where the built-in one
// ends.
const DisplayInfo builtInPanel = display("B-1", "Built-in Retina Display", {0, 0, 1512, 982}, true);
const DisplayInfo dellLeft = display("", "DELL U2720Q", {-1920, 0, 1920, 1080});
const DisplayInfo dellRight = display("", "DELL U2720Q", {1512, 0, 1920, 1080});
}  // namespace

TEST(DisplayChoice, StoredTextRoundTripsAndRejectsDamage) {
  // A name may contain the separator itself, as Studio|Display does, and must still come back
  // whole.
  for (const auto& c : {DisplayChoice::allDisplays(), DisplayChoice::builtIn(),
                        DisplayChoice::specific("U-1", "Studio|Display"), DisplayChoice::specific("", "LG")})
    EXPECT_EQ(DisplayChoice::fromStoredText(c.storedText()), c) << c.storedText();
  // A specific display needs the bar and at least one of identifier and name, so a bar with
  // nothing on either side is rejected. The keywords are case-sensitive.
  for (std::string_view bad : {"", "display:", "display:abc", "display:|", "ALL", "builtin"})
    EXPECT_EQ(DisplayChoice::fromStoredText(bad), std::nullopt) << bad;
  EXPECT_EQ(DisplayChoice::fromStoredText("display:|Only Name"), DisplayChoice::specific("", "Only Name"));
  // Only the first bar separates; later ones belong to the name, so U|a|b gives identifier U and
  // name a|b.
  EXPECT_EQ(DisplayChoice::fromStoredText("display:U|a|b"), DisplayChoice::specific("U", "a|b"));
  EXPECT_EQ(DisplayChoice::fromStoredText(std::nullopt), std::nullopt);
}

TEST(DisplayChoice, ReadFallsBackOnTheLegacySwitch) {
  auto defaults = platform::UserDefaults::inMemory();
  // With neither key set, the built-in display is the default.
  EXPECT_EQ(DisplayChoice::read(*defaults), DisplayChoice::builtIn());
  defaults->set(Settings::showOnAllDisplaysKey, true);
  EXPECT_EQ(DisplayChoice::read(*defaults), DisplayChoice::allDisplays());
  // The newer key wins although the old switch is still on.
  defaults->set(Settings::displayChoiceKey, "display:|LG");
  EXPECT_EQ(DisplayChoice::read(*defaults), DisplayChoice::specific("", "LG"));
  // Text that cannot be parsed counts as absent, so the old switch decides again. Reading leaves
  // that switch as it was, which the last check confirms.
  defaults->set(Settings::displayChoiceKey, "nonsense");
  EXPECT_EQ(DisplayChoice::read(*defaults), DisplayChoice::allDisplays());
  EXPECT_EQ(defaults->boolForKey(Settings::showOnAllDisplaysKey), true);
}

TEST(DisplayChoice, ResolvesWithAnExplanation) {
  const std::vector<DisplayInfo> three = {builtInPanel, dellLeft, dellRight};
  const DisplayInfo studio = display("S-9", "Studio Display", {1512, 0, 2560, 1440});
  struct Case {
    DisplayChoice choice;
    std::vector<DisplayInfo> connected;
    std::vector<std::string> ids;
    std::string explanation;
  };
  // When the chosen display is missing or ambiguous, the one at the origin stands in: X at 0,0 is
  // taken although another is listed before it. If none sits there, the first in the list serves.
  // A match by identifier uses the display's present name, so Old name is explained as Studio
  // Display. For a missing display the stored name is quoted, then the identifier, then the word
  // unnamed.
  const std::vector<Case> cases = {
      {DisplayChoice::allDisplays(), three, {"B-1", "DELL U2720Q@-1920,0", "DELL U2720Q@1512,0"}, "all displays (3 connected)"},
      {DisplayChoice::builtIn(), three, {"B-1"}, "the built-in display (Built-in Retina Display)"},
      {DisplayChoice::builtIn(), {dellRight, studio}, {"DELL U2720Q@1512,0"},
       "no built-in display is available; showing on DELL U2720Q instead"},
      {DisplayChoice::specific("S-9", "Old name"), {builtInPanel, studio}, {"S-9"}, "the display you chose (Studio Display)"},
      {DisplayChoice::specific("S-9", "Studio Display"), three, {"B-1"},
       "the display you chose (Studio Display) is not connected; showing on Built-in Retina Display instead"},
      {DisplayChoice::specific("S-9", ""), {dellRight, display("", "X", {0, 0, 100, 100})}, {"X@0,0"},
       "the display you chose (S-9) is not connected; showing on X instead"},
      {DisplayChoice::specific("", "DELL U2720Q"), three, {"B-1"},
       "2 displays are called DELL U2720Q, so the one you chose cannot be told apart; showing on Built-in Retina Display instead"},
      {DisplayChoice::specific("", "DELL U2720Q"), {builtInPanel, dellRight}, {"DELL U2720Q@1512,0"},
       "the display you chose (DELL U2720Q), matched by name (it has no stable identifier)"},
      {DisplayChoice::specific("", ""), {dellRight}, {"DELL U2720Q@1512,0"},
       "the display you chose (unnamed) is not connected; showing on DELL U2720Q instead"},
  };
  for (const auto& c : cases) {
    const auto r = c.choice.resolve(c.connected);
    // Identifiers are compared because two monitors here share a name; without a uuid, id() adds
    // the frame's origin and so tells them apart.
    std::vector<std::string> ids;
    for (const auto& d : r.displays) ids.push_back(d.id());
    EXPECT_EQ(ids, c.ids) << c.explanation;
    EXPECT_EQ(r.explanation, c.explanation);
  }
  for (const auto& choice : {DisplayChoice::allDisplays(), DisplayChoice::builtIn(), DisplayChoice::specific("S", "n")})
    EXPECT_EQ(choice.resolve({}).explanation, "no displays are connected");
}

TEST(DisplayChoice, IsChosenOnlyForAnUnambiguousMatch) {
  const auto byName = DisplayChoice::specific("", "DELL U2720Q");
  // With two displays of that name neither is marked as chosen, in line with resolve, which
  // refuses to guess. Once one of them is gone, the other matches.
  EXPECT_FALSE(byName.isChosen(dellLeft, {builtInPanel, dellLeft, dellRight}));
  EXPECT_FALSE(byName.isChosen(dellRight, {builtInPanel, dellLeft, dellRight}));
  EXPECT_TRUE(byName.isChosen(dellRight, {builtInPanel, dellRight}));
  EXPECT_TRUE(DisplayChoice::specific("B-1", "").isChosen(builtInPanel, {builtInPanel}));
  EXPECT_FALSE(DisplayChoice::allDisplays().isChosen(builtInPanel, {builtInPanel}));
}

TEST(DisplayInfo, NearestPositionsAndLabels) {
  const std::vector<DisplayInfo> one = {builtInPanel};
  // A frame's top edge is outside it: y 982 is 0 + 982, so no display contains the point, yet it
  // is still nearest to the one it touches.
  EXPECT_EQ(DisplayInfo::containing({100, 982}, one), nullptr);
  EXPECT_EQ(DisplayInfo::nearest({100, 982}, one)->id(), "B-1");
  const DisplayInfo above = display("A", "Above", {0, 982, 1512, 982});
  // Both frames are at distance 0 from the point, but the upper one starts at 982 and contains it,
  // so it wins although it is listed second.
  EXPECT_EQ(DisplayInfo::nearest({100, 982}, {builtInPanel, above})->id(), "A");
  // The right display ends at x 3432, 1568 points away, while the built-in one ends 3488 points
  // away.
  EXPECT_EQ(DisplayInfo::nearest({5000, 100}, {builtInPanel, dellRight})->id(), "DELL U2720Q@1512,0");
  EXPECT_EQ(DisplayInfo::nearest({0, 0}, {}), nullptr);

  const std::vector<DisplayInfo> all = {builtInPanel, dellLeft};
  EXPECT_EQ(dellLeft.positionText(all), "Left of the main display");
  EXPECT_EQ(builtInPanel.positionText(all), "Main display");
  // The larger offset decides the word: this frame lies 756 points to the right and 491 up, so it
  // counts as right.
  EXPECT_EQ(display("D", "Diag", {756, 491, 1512, 982}).positionText(all), "Right of the main display");
  EXPECT_EQ(display("M", "Mirror", {0, 0, 1512, 982}).positionText(all), "Mirrors the main display");
  EXPECT_EQ(display("L", "Low", {0, -982, 1512, 982}).positionText(all), "Below the main display");
  EXPECT_EQ(dellLeft.positionText({}), "Not connected");
  // The fraction is dropped from the identifier: -1920.5 becomes -1920, where rounding down would
  // give -1921.
  EXPECT_EQ(display("", "LG", {-1920.5, 0, 10, 10}).id(), "LG@-1920,0");

  EXPECT_EQ(DisplayInfo::labels({builtInPanel, dellLeft, dellRight}),
            (std::vector<std::string>{"Built-in Retina Display", "DELL U2720Q", "DELL U2720Q (2)"}));
}

// The screen under the pointer is the one that holds it, else the nearest: a pointer on a
// screen's top row, or beyond its far edge, still finds that screen, not the main one.
TEST(DisplayInfo, TheScreenUnderThePointerIsTheNearestOne) {
  const auto builtIn = platform::MemoryScreens::notchedBuiltIn();
  const auto external = platform::MemoryScreens::external();
  platform::MemoryScreens screens({builtIn, external});
  // The expected screens are held by reference, so both locals must outlive the table. A left edge
  // belongs to its screen, which is why the shared edge yields the external one.
  const struct {
    const char* what;
    Point at;
    const platform::Screen& expected;
  } cases[] = {
      {"inside the external screen", {2000, 500}, external},
      {"on the external screen's top row", {2000, external.frame.maxY()}, external},
      {"right of the external screen", {external.frame.maxX() + 400, 500}, external},
      {"on the built-in screen's top row", {100, builtIn.frame.maxY()}, builtIn},
      {"on the shared edge", {external.frame.minX(), 500}, external},
  };
  for (const auto& c : cases) {
    const auto screen = DisplayInfo::screenUnderPointer(screens, c.at);
    ASSERT_TRUE(screen) << c.what;
    EXPECT_EQ(screen->id, c.expected.id) << c.what;
  }
  EXPECT_FALSE(DisplayInfo::screenUnderPointer(platform::MemoryScreens{}, {0, 0}));
}

TEST(DisplayInfo, FromScreens) {
  platform::Log::setStderr(false);
  std::vector<std::string> lines;
  // The sink writes into lines by reference, so lines is declared first and destroyed last.
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  auto builtIn = platform::MemoryScreens::notchedBuiltIn();
  // A display number of 0 is treated as none, which leaves the uuid empty and logs one line. The
  // closing quote inside the name is replaced by a plain > so that it cannot be taken for the end
  // of the quoted name.
  builtIn.displayNumber = 0;
  builtIn.localizedName = "Odd \u203Aname";
  const auto info = DisplayInfo::fromScreen(builtIn);
  EXPECT_TRUE(info.uuid.empty());
  EXPECT_TRUE(info.isBuiltIn);  // the notch's inset tells
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Halvo display: the screen '\u2039Odd >name\u203A' has no NSScreenNumber, so it cannot be remembered by identifier");
  auto external = platform::MemoryScreens::external();
  // This screen does have a number but no identifier behind it, which leads to a different log
  // line and the same empty uuid.
  external.displayNumber = 7;
  external.id = "";
  EXPECT_TRUE(DisplayInfo::fromScreen(external).uuid.empty());
  EXPECT_EQ(lines.back(), "Halvo display: Core Graphics gave display 7 no UUID; falling back to its name");
  platform::Log::setStderr(true);
}
