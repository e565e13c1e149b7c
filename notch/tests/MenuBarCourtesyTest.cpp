/*
 * Checks the rules that decide whether the island takes clicks or lets them through to the menu
 * bar, and the log lines that report the decision. Plain condition flags go in and a reason, or
 * none, comes out. Separate checks cover the inputs behind such flags: which displays count,
 * whether a drag carries content, and whether another program's menu is open on the screen or over
 * the island.
 */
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
  // A reason of nullopt means clicks pass through. Rows that set two flags fix which reason wins,
  // as snapping does over an open panel.
  struct Case {
    bool inMenuBar;
    Conditions c;
    std::optional<std::string> reason;
  };
  // With the pointer above the island, a showing activity or an open panel gives way, but a drag
  // onto it still takes clicks. Off the menu bar, a showing activity alone is no reason.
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
      {false, {.panelOpen = true}, "the panel is open"},
      {false, {.panelOpen = true, .pointerAboveIsland = true}, std::nullopt},
      {false, {.activityShowing = true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate(c.inMenuBar, c.c).takesReason, c.reason) << c.reason.value_or("through");
}

TEST(MenuBarCourtesy, OnlyADragCarryingContentCounts) {
  DragWatch watch;
  // The watch keeps the number seen at the press. A drag counts only once the number differs from
  // it: 7 after 7 is no content, 8 after 7 is.
  watch.press(7);
  EXPECT_FALSE(watch.dragged(7));  // moving a menu-bar item
  EXPECT_TRUE(watch.dragged(8));   // a file from the file manager
  EXPECT_TRUE(watch.dragged(8));
  watch.release();
  EXPECT_EQ(watch, DragWatch{});
  EXPECT_FALSE(watch.dragged(9));  // no press watched
  // The island's left edge is at x 100. A point 5 to its left still counts and one 7 to its left
  // does not, so there is a small margin; an empty island accepts no point.
  const platform::Rect island{100, 1000, 200, 32};
  EXPECT_TRUE(DragWatch::overIsland({95, 1010}, island));
  EXPECT_FALSE(DragWatch::overIsland({93, 1010}, island));
  EXPECT_FALSE(DragWatch::overIsland({150, 1010}, {}));
}

TEST(MenuBarCourtesy, LinesAndOtherMenus) {
  // A name is quoted as every log line quotes one: marks inside it become < and >.
  EXPECT_EQ(menuBarLine("DELL <2>", ClickPolicy::takes("the panel is open"), false),
            "Halvo hover: '\u2039DELL <2>\u203A' takes clicks: the panel is open");
  // Only the outer pair of quote marks survives, so the end of a name in the log stays
  // unambiguous.
  EXPECT_EQ(menuBarLine("a\u203Ab \u2039c", ClickPolicy::takes("the panel is open"), false),
            "Halvo hover: '\u2039a>b <c\u203A' takes clicks: the panel is open");
  EXPECT_EQ(menuBarLine("LG", ClickPolicy::passesThrough(), false),
            "Halvo hover: '\u2039LG\u203A' has no notch and Halvo is idle, so clicks pass through to the menu bar");
  // The last argument changes the wording when clicks pass through, telling a pointer above the
  // island from an idle one.
  EXPECT_EQ(menuBarLine("LG", ClickPolicy::passesThrough(), true),
            "Halvo hover: '\u2039LG\u203A' lets clicks through: the pointer is above the island (the menu bar's)");
}

// Menus are told by their window type. A typed menu anywhere on the screen holds the peek;
// an untyped pop-up only where the notch draws; over the island, both only there.
TEST(MenuBarCourtesy, OtherProgramsMenusOverTheScreenAndOverTheIsland) {
  // Heights grow upward here: the island spans 948 to 982 and so touches the screen's top, as does
  // the panel's frame.
  const platform::Rect screen{0, 0, 1512, 982};
  const platform::Rect notchArea{316, 300, 880, 682};  // the panel's frame
  const platform::Rect island{656, 948, 200, 34};
  struct Case {
    const char* what;
    int layer;
    platform::Rect bounds;
    int ownerPID;
    std::optional<double> alpha;
    bool onScreen, overIsland;
  };
  namespace WindowLayer = platform::WindowLayer;
  // The pop-up below the island spans heights 820 to 940 and stops short of the island at 948, so
  // it counts for the screen only. The typed menu at the left edge ends at x 200, outside the
  // notch area that starts at 316, yet still counts because it is typed.
  const Case cases[] = {
      {"a typed menu over the island", WindowLayer::popUpMenu, {700, 900, 200, 100}, 7, {}, true, true},
      {"a typed menu at the screen's left edge", WindowLayer::popUpMenu, {0, 600, 200, 380}, 7, {}, true, false},
      {"a typed menu on another screen", WindowLayer::popUpMenu, {1600, 600, 200, 380}, 7, {}, false, false},
      {"our own typed menu", WindowLayer::popUpMenu, {700, 900, 200, 100}, 1, {}, false, false},
      {"an empty typed menu", WindowLayer::popUpMenu, {700, 900, 0, 0}, 7, {}, false, false},
      {"an untyped pop-up below the island, where the notch draws", WindowLayer::untypedPopUp, {560, 820, 160, 120}, 7,
       {}, true, false},
      {"an untyped pop-up over the island", WindowLayer::untypedPopUp, {700, 940, 200, 100}, 7, {}, true, true},
      {"a tool's 1x1 untyped window far away", WindowLayer::untypedPopUp, {1500, 10, 1, 1}, 7, {}, false, false},
      {"a transparent untyped window over the island", WindowLayer::untypedPopUp, {700, 950, 50, 20}, 7, 0.0, false,
       false},
      {"an ordinary window over the island", WindowLayer::normal, {700, 940, 200, 100}, 7, {}, false, false},
  };
  for (const auto& c : cases) {
    platform::WindowInfo w;
    w.layer = c.layer;
    w.bounds = c.bounds;
    w.ownerPid = c.ownerPID;
    // Alpha may be absent, and such a window still counts; an alpha of 0 rules it out even over
    // the island.
    w.alpha = c.alpha;
    // The 1 is our own process id, so windows owned by 1 are ignored and those owned by 7 belong
    // to another program.
    EXPECT_EQ(otherAppMenuOpen({w}, 1, screen, notchArea), c.onScreen) << c.what;
    EXPECT_EQ(otherAppMenuOverIsland({w}, 1, island), c.overIsland) << c.what;
  }
}
