// A shelf menu on a private Xvfb: a separator between groups is drawn as a line (one at an
// end or beside another is not), a submenu's parent opens its
// entries as a menu of their own, and the chosen entry runs once.
#include <gtest/gtest.h>
// gtest first: Xlib's None and Bool macros would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desktop/DesktopFiles.hpp"
#include "desktop/ShelfDesktop.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "platform/Log.hpp"
#include "platform/Panel.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/tests/XvfbDesktop.hpp"
#include "platform/x11/X11Display.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

// The Shelf's folder chooser is the desktop's one chooser's folder panel; without a
// chooser no folder is chosen.
TEST(ShelfDesktopChooser, AFolderIsChosenThroughTheDesktopsChooser) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto memory = std::make_shared<MemoryDesktopFiles>();
  memory->answer = "/home/ada/Sorted";
  for (const bool withChooser : {true, false}) {
    SCOPED_TRACE(withChooser ? "with a chooser" : "without one");
    ShelfDesktop desktop({&loop, nullptr, nullptr, nullptr, nullptr, nullptr, withChooser ? memory : nullptr});
    ShelfDesk desk({}, {});
    desktop.bind(desk);
    std::optional<std::optional<std::filesystem::path>> answer;
    desk.chooseFolder("Move here", [&answer](std::optional<std::filesystem::path> folder) { answer = folder; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, withChooser ? std::optional<std::filesystem::path>("/home/ada/Sorted") : std::nullopt);
  }
  EXPECT_EQ(memory->asked, (std::vector<MemoryDesktopFiles::Ask>{{"folder", "Choose a folder", {}, {}}}));
}

TEST(ShelfDesktopMenus, ASeparatorBetweenGroupsIsDrawnAndASubmenuParentIsMarked) {
  const ShelfMenuItem open{"Open", [] {}, {}}, link{"Copy link", [] {}, {}};
  const ShelfMenuItem convert{"Convert to", {}, {{"PNG", [] {}, {}}}};
  const auto gap = ShelfMenuItem::separator();
  struct Case {
    const char* what;
    ShelfMenu menu;
    std::vector<std::string> titles;
    std::vector<bool> linesAfter;  // by entry shown
  };
  const std::vector<Case> cases{
      {"between two groups", {open, gap, convert}, {"Open", "Convert to \u203a"}, {true, false}},
      {"before Copy link", {open, convert, gap, link}, {"Open", "Convert to \u203a", "Copy link"}, {false, true, false}},
      {"at either end", {gap, open, gap}, {"Open"}, {false}},
      {"two in a row", {open, gap, gap, link}, {"Open", "Copy link"}, {true, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shelfMenuTitles(c.menu), c.titles) << c.what;
    EXPECT_EQ(shelfMenuLinesAfter(c.menu), c.linesAfter) << c.what;
  }
}

// "Other…" reaches every program however many there are: no menu holds more rows than
// the cap, and each program, once, answers with its own entry.
TEST(ShelfDesktopMenus, EveryProgramCanBeChosenFromOther) {
  constexpr std::size_t cap = ShelfDesktop::kOtherProgramsShown;
  for (const std::size_t count : {std::size_t{1}, cap, cap + 1, 3 * cap + 5}) {
    SCOPED_TRACE(count);
    std::vector<ShelfDesk::App> apps;
    for (std::size_t i = 0; i < count; ++i) apps.push_back({"app" + std::to_string(i) + ".desktop", "Program " + std::to_string(i)});
    std::vector<std::filesystem::path> answered;
    const auto menu = otherProgramsMenu(apps, [&](std::optional<std::filesystem::path> p) { answered.push_back(p.value_or("none")); });
    std::vector<std::string> reached;
    const ShelfMenu* page = &menu;
    while (page) {
      ASSERT_LE(page->size(), cap);
      const ShelfMenu* next = nullptr;
      for (const auto& item : *page) {
        if (!item.submenu.empty()) {
          EXPECT_EQ(item.title, "More programs");
          EXPECT_EQ(&item, &page->back()) << "the way on is the last row";
          next = &item.submenu;
          continue;
        }
        reached.push_back(item.title);
        item.fire();
      }
      page = next;
    }
    ASSERT_EQ(reached.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(reached[i], apps[i].name) << "in the desktop's order";
      EXPECT_EQ(answered[i], apps[i].id);
    }
  }
}

// A menu opened at the pointer near a screen's edge moves to stay wholly inside that
// screen's work area, on whichever screen the pointer is.
TEST(ShelfDesktopMenus, AMenuAtTheScreensEdgeStaysInsideThatScreen) {
  const platform::Screen builtIn = platform::MemoryScreens::notchedBuiltIn(), external = platform::MemoryScreens::external();
  struct Case {
    const char* where;
    platform::Point pointer;
    platform::Rect screen;  // the work area the menu keeps to
  } cases[] = {
      {"the built-in's bottom right corner", {builtIn.frame.maxX() - 4, 4}, builtIn.visibleFrame},
      {"the external's right edge", {external.frame.maxX() - 4, 600}, external.visibleFrame},
      {"the built-in's right edge, beside the external", {builtIn.frame.maxX() - 4, 500}, builtIn.visibleFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    platform::RunLoop loop;
    platform::MemoryWindowSystem windows;
    platform::MemoryPointerMonitor pointer;
    platform::MemoryScreens screens({builtIn, external});
    pointer.moveTo(c.pointer);
    ShelfDesktop desktop({&loop, &windows, &pointer, nullptr, nullptr, &screens});
    desktop.show({{"Open", [] {}, {}}, {"Open with a program whose name runs long", [] {}, {}}, {"Copy link", [] {}, {}}});
    loop.runUntilIdle();
    const PopUpMenuPanel* panel = desktop.menuPanel();
    ASSERT_TRUE(panel && panel->isOpen());
    const platform::Rect menu = panel->frame();
    EXPECT_GE(menu.minX(), c.screen.minX());
    EXPECT_LE(menu.maxX(), c.screen.maxX());
    EXPECT_GE(menu.minY(), c.screen.minY());
    EXPECT_LE(menu.maxY(), c.screen.maxY());
  }
}

TEST(ShelfDesktopMenus, ASubmenuOpensInItsParentsPlaceAndItsEntryRunsOnce) {
  platform::Log::setStderr(false);
  {
    platform::RunLoop loop;
    halvo::test::XvfbDesktop xvfb;
    if (xvfb.missing) GTEST_SKIP() << halvo::test::XvfbDesktop::kMissingSentence;
    ASSERT_TRUE(xvfb.open(loop));
    Display* other = XOpenDisplay(xvfb.server.display.c_str());
    ASSERT_TRUE(other);
    auto key = [&](KeySym k) {
      XTestFakeKeyEvent(other, XKeysymToKeycode(other, k), True, CurrentTime);
      XTestFakeKeyEvent(other, XKeysymToKeycode(other, k), False, CurrentTime);
      XSync(other, False);
    };
    XTestFakeMotionEvent(other, -1, 200, 200, CurrentTime);
    XSync(other, False);
    {
      ShelfDesktop desktop({&loop, &xvfb->windows(), &xvfb->pointer(), nullptr, nullptr});
      std::vector<std::string> ran;
      desktop.show({{"Open", [&] { ran.push_back("Open"); }, {}},
                    ShelfMenuItem::separator(),
                    {"Convert to", {}, {{"PNG", [&] { ran.push_back("PNG"); }, {}}, {"JPEG", [&] { ran.push_back("JPEG"); }, {}}}}});
      const PopUpMenuPanel* panel = desktop.menuPanel();
      ASSERT_TRUE(panel);
      auto shown = [&] { return panel->isOpen() && panel->panel()->isVisible(); };
      ASSERT_TRUE(loop.runUntil(shown, 5s));
      // The line between the groups takes its own height in the open menu.
      EXPECT_DOUBLE_EQ(panel->panel()->frame().height(),
                       2 * popUpMenuRowHeight + popUpMenuSeparatorHeight + 2 * popUpMenuInset);
      key(XK_Up);  // the last entry: the submenu's parent
      ASSERT_TRUE(loop.runUntil([&] { return panel->highlight() == 1; }, 5s));
      key(XK_Up);  // over the separator's line to the first entry
      ASSERT_TRUE(loop.runUntil([&] { return panel->highlight() == 0; }, 5s));
      key(XK_Down);
      ASSERT_TRUE(loop.runUntil([&] { return panel->highlight() == 1; }, 5s));
      key(XK_Return);
      // The submenu, in a new panel with nothing highlighted.
      ASSERT_TRUE(loop.runUntil([&] { return shown() && panel->highlight() == -1; }, 5s));
      EXPECT_TRUE(ran.empty()) << "a parent runs nothing";
      key(XK_Up);  // the submenu's last entry
      ASSERT_TRUE(loop.runUntil([&] { return panel->highlight() == 1; }, 5s));
      key(XK_Return);
      ASSERT_TRUE(loop.runUntil([&] { return !ran.empty() && !panel->isOpen(); }, 5s));
      EXPECT_EQ(ran, (std::vector<std::string>{"JPEG"}));
    }
    XCloseDisplay(other);
    xvfb.display.reset();
  }
  platform::Log::setStderr(true);
}

}  // namespace
}  // namespace halvo
