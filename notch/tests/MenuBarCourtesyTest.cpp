#include <gtest/gtest.h>

#include "notch/MenuBarCourtesy.hpp"

using namespace halvo;
using namespace halvo::MenuBarCourtesy;

TEST(MenuBarCourtesy, WhichScreensSitInTheMenuBar) {
  EXPECT_FALSE(sitsInMenuBar(DisplayKind::notched));
  EXPECT_FALSE(sitsInMenuBar(DisplayKind::builtInNotchHidden));
  EXPECT_TRUE(sitsInMenuBar(DisplayKind::builtInNoNotch));
  EXPECT_TRUE(sitsInMenuBar(DisplayKind::external));
}

TEST(MenuBarCourtesy, ReasonsInTheirOrder) {
  struct Case {
    bool inMenuBar;
    Conditions c;
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {true, {}, std::nullopt},
      {true, {.snapping = true, .panelOpen = true}, "a window is being snapped"},
      {true, {.panelOpen = true, .activityShowing = true}, "the panel is open"},
      {true, {.panelPeeks = true}, "the strip is in view"},
      {true, {.dragOverIsland = true, .activityShowing = true}, "something is being dragged onto it"},
      {true, {.activityShowing = true, .idleMusicShowing = true}, "an activity is showing"},
      {true, {.idleMusicShowing = true}, "the idle music is showing"},
      {true, {.idleStyleFull = true}, "the idle style is Full, always in view"},
      {true, {.activityShowing = true, .pointerAboveIsland = true}, std::nullopt},
      {true, {.dragOverIsland = true, .pointerAboveIsland = true}, "something is being dragged onto it"},
      {false, {.pressOnIslandHeld = true, .pointerOnIsland = true}, "a press on the island is still held"},
      {false, {.pointerOnIsland = true}, "the pointer is on the island"},
      {false, {.activityShowing = true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate(c.inMenuBar, c.c).takesReason, c.reason) << c.reason.value_or("through");
}

TEST(MenuBarCourtesy, OnlyADragCarryingContentCounts) {
  DragWatch watch;
  watch.press(7);
  EXPECT_FALSE(watch.dragged(7));  // moving a menu-bar item
  EXPECT_TRUE(watch.dragged(8));   // a file from the file manager
  EXPECT_TRUE(watch.dragged(8));
  watch.release();
  EXPECT_EQ(watch, DragWatch{});
  EXPECT_FALSE(watch.dragged(9));  // no press watched
  const platform::Rect island{100, 1000, 200, 32};
  EXPECT_TRUE(DragWatch::overIsland({95, 1010}, island));
  EXPECT_FALSE(DragWatch::overIsland({93, 1010}, island));
  EXPECT_FALSE(DragWatch::overIsland({150, 1010}, {}));
}

TEST(MenuBarCourtesy, LinesAndOtherMenus) {
  // A name is quoted as every log line quotes one: marks inside it become < and >.
  EXPECT_EQ(menuBarLine("DELL <2>", ClickPolicy::takes("the panel is open"), false),
            "Halvo hover: '\u2039DELL <2>\u203A' takes clicks: the panel is open");
  EXPECT_EQ(menuBarLine("a\u203Ab \u2039c", ClickPolicy::takes("the panel is open"), false),
            "Halvo hover: '\u2039a>b <c\u203A' takes clicks: the panel is open");
  EXPECT_EQ(menuBarLine("LG", ClickPolicy::passesThrough(), false),
            "Halvo hover: '\u2039LG\u203A' has no notch and Halvo is idle, so clicks pass through to the menu bar");
  EXPECT_EQ(menuBarLine("LG", ClickPolicy::passesThrough(), true),
            "Halvo hover: '\u2039LG\u203A' lets clicks through: the pointer is above the island (the menu bar's)");
  const platform::Rect island{100, 1000, 200, 32};
  EXPECT_TRUE(otherAppMenuOpen({{popUpMenuLevel, 42, {150, 900, 100, 120}}}, popUpMenuLevel, 7, island));
  EXPECT_FALSE(otherAppMenuOpen({{popUpMenuLevel, 7, {150, 900, 100, 120}}}, popUpMenuLevel, 7, island));
  EXPECT_FALSE(otherAppMenuOpen({{0, 42, {150, 900, 100, 120}}}, popUpMenuLevel, 7, island));
  EXPECT_FALSE(otherAppMenuOpen({{popUpMenuLevel, 42, {}}}, popUpMenuLevel, 7, island));
}
