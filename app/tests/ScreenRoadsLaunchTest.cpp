// Roads out of a screen in the launched program, from a fresh home: Back (the band's
// button, Escape) from a screen a tab opened returns to the page the band names.
#include <gtest/gtest.h>

#include "app/tests/SeededVault.hpp"
// Xlib's macros last.
#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

constexpr const char* kAcme = "otpauth://totp/Acme:ops@acme.io?secret=JBSWY3DPEHPK3PXP&issuer=Acme";

class ScreenRoads : public test::LaunchSuite {
 protected:
  // The open panel's width along the row between its header and its plates.
  int panelWidth() const { return panelWidthAt(40); }
  // The pager's column is 530 wide, a screen its own width.
  static constexpr int kPageWidth = 530;
  bool onPage() const { return std::abs(panelWidth() - kPageWidth) < 12; }
  // The open panel, as wide as it is now, held still over the rows a screenshot shows.
  bool panelAtRest() const {
    const int mid = desk->width() / 2, half = std::max(panelWidth(), kPageWidth) / 2;
    return settled(mid - half, mid + half, 0, kRestRows);
  }
  static constexpr int kRestRows = 330;
  // Ctrl+Alt+N, the jot shortcut, opens the Notes tab on an open notch: its screen.
  ::testing::AssertionResult jot() {
    if (!DesktopDriver::waitFor([&] {
          if (test::shortcutHeld(desk->display(), XK_n, ControlMask | Mod1Mask)) return true;
          // The look grabs the key: spaced, so the program's own grab is not kept from it.
          std::this_thread::sleep_for(250ms);
          return false;
        }, kLaunch))
      return ::testing::AssertionFailure() << "Ctrl+Alt+N was never taken";
    desk->chord({XK_Control_L, XK_Alt_L, XK_n});
    IslandProbe island{*desk};
    if (!DesktopDriver::waitFor([&] { return island.open() && panelWidth() > kPageWidth + 20; }, kChange))
      return ::testing::AssertionFailure() << "the jot shortcut opened no screen (" << panelWidth() << " wide)";
    if (!panelAtRest()) return ::testing::AssertionFailure() << "the Notes screen never held still";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ScreenRoads, BackFromAScreenATabOpenedReturnsToThePageItsBandNames) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  // A closed notch takes the jot key in the quick capture; an open one, on its Notes tab.
  ASSERT_TRUE(openIslandWithClick(island));
  desk->moveTo(island.midX(), 120);  // over the panel, so it stays open
  // Back lands on the page and stays there: neither the module nor the screen comes back.
  auto onThePage = [&](const char* after) {
    desk->moveTo(island.midX(), 100);  // over the narrower page, as a user's hand would be
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.open() && onPage(); }, kChange))
        << after << " left for a panel " << panelWidth() << " wide, not the page";
    EXPECT_TRUE(panelAtRest()) << "the page never held still after " << after;
    constexpr std::chrono::milliseconds kPageStays{600};
    EXPECT_TRUE(DesktopDriver::holdsFor([&] { return island.open() && onPage(); }, kPageStays))
        << "the page did not stay after " << after;
  };

  ASSERT_TRUE(jot());
  desk->screenshot("roads-notes-by-tab", 560);
  // The band's back button, at the screen's leading edge.
  const auto [left, right] = edges(40);
  (void)right;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    return countIn(left + 14 + 14, left + 14 + 34, 10, 26, [](unsigned rgb) { return !DesktopDriver::dark(rgb); }) > 4;
  }, kChange) && settled(left + 14, left + 14 + 48, 6, 30)) << "the band drew no back button";
  desk->clickAt(left + 14 + 24, 18);
  onThePage("the back button");
  desk->screenshot("roads-back-by-button", 560);

  // The tab again, on the open page; Escape this time: the first is the new note's title's,
  // which holds the keys, and the next the screen's.
  desk->moveTo(island.midX(), 120);
  ASSERT_TRUE(jot());
  desk->chord({XK_Escape});
  desk->chord({XK_Escape});
  onThePage("the screen's Escape");
  desk->screenshot("roads-back-by-escape", 560);

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  if (HasFailure()) ADD_FAILURE() << "its log:\n" << halvo.standardError();
}

// Home's widgets fly their plates onto their screens: the screen lands on its plate,
// drawn without the pointer moving again, and Back brings the page back. From a fresh
// home and from a seeded one (a signed-in account with codes), whose Home is the same.
TEST_F(ScreenRoads, EveryScreenOfHomeLandsDrawnAfterItsPlatesFlight) {
  struct Case {
    const char* home;
    bool seeded;
  };
  for (const Case c : {Case{"fresh", false}, Case{"seeded", true}}) {
    SCOPED_TRACE(c.home);
    test::LaunchHome launchHome;
    if (c.seeded) {
      ASSERT_EQ(test::seededVault(launchHome, {kAcme}), "") << "the vault could not be seeded";
    }
    launchHome.setDefaults({{Settings::openOnHoverKey, false}});
    IslandProbe island{*desk};
    LaunchedHalvo::Options o{server->display, launchHome.path};
    // A vault with codes at the install's first launch: that launch for real, so the
    // passwords' first run, which waits for a later launch, keeps off the page.
    if (c.seeded) o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::declinedNow;
    LaunchedHalvo halvo(std::move(o));
    ASSERT_TRUE(openIslandWithClick(island));
    const int mid = desk->width() / 2;
    // The landed plate (any ink but the panel's black: a screen's card ground is barely
    // lighter) under the band, left of the notch.
    auto plateDrawn = [&] {
      const unsigned rgb = desk->pixelAt(mid - 200, 37 + 8 + 40);
      return (rgb >> 16 & 0xFF) > 0x10 || (rgb >> 8 & 0xFF) > 0x10 || (rgb & 0xFF) > 0x10;
    };
    // The weather screen draws nothing at that point while it has no forecast (a fresh home
    // has none): its state card, or the place card its widget's "Set a place" raised, is
    // looked for as light ink anywhere on the landed plate.
    auto inkOnPlate = [&] {
      return countIn(mid - 280, mid + 280, 60, 330, [](unsigned rgb) {
               return (rgb >> 16 & 0xFF) > 0x58 && (rgb >> 8 & 0xFF) > 0x58 && (rgb & 0xFF) > 0x58;
             }) >= 100;
    };
    struct Widget {
      const char* name;
      int x, y;  // its plate's middle on Home
      bool byInk = false;
      // A field of the screen holds the keys (the weather's city search on the place card
      // its widget raised): the first Escape is the field's and closes only its card.
      bool fieldHoldsKeys = false;
    };
    const int grid = mid - 265 + 14;
    // Now Playing, without a music session, stays on the page: every other plate flies.
    for (const Widget w : {Widget{"weather", mid + 64, 103, true, true}, Widget{"calendar", mid + 192, 103},
                           Widget{"batteries", grid + 59, 231}, Widget{"controls", grid + 187, 231},
                           Widget{"reminders", grid + 379, 231}}) {
      SCOPED_TRACE(w.name);
      // Some screens are barely wider than the page: back on it is its own width.
      ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open() && std::abs(panelWidth() - kPageWidth) <= 3; }, kChange))
          << "not on the page (" << panelWidth() << " wide)";
      ASSERT_TRUE(panelAtRest()) << "the page never held still";
      desk->clickAt(w.x, w.y);
      // On a loaded machine a click can come while the page still settles from the last
      // screen's Escape and do nothing: the panel then stays the page's width, and only
      // then is it clicked once more.
      if (!DesktopDriver::waitFor([&] { return panelWidth() > kPageWidth + 6; }, 5s)) desk->clickAt(w.x, w.y);
      // The flight takes a third of a second; the landed plate must not wait for more input
      // (nothing moves the pointer during the wait, which allows for a loaded machine's frames).
      const bool landed = DesktopDriver::waitFor([&] { return panelWidth() > kPageWidth + 6 && (w.byInk ? inkOnPlate() : plateDrawn()); }, kChange);
      if (landed) (void)panelAtRest();
      desk->screenshot(std::string("roads-landed-") + c.home + "-" + w.name, 560);
      EXPECT_TRUE(landed) << "the " << w.name << " screen landed without its plate (" << panelWidth() << " wide)";
      if (w.fieldHoldsKeys) {
        const int half = panelWidth() / 2;
        const auto shown = printOf(mid - half, mid + half, 40, kRestRows);
        desk->chord({XK_Escape});
        EXPECT_TRUE(DesktopDriver::waitFor([&] { return printOf(mid - half, mid + half, 40, kRestRows) != shown; }, kChange))
            << "Escape left the " << w.name << " screen as it was";
        (void)panelAtRest();
        EXPECT_FALSE(onPage()) << "Escape in the " << w.name << " screen's field closed the screen";
      }
      desk->chord({XK_Escape});
    }
    const auto result = halvo.endWith(SIGTERM);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  }
}

}  // namespace
}  // namespace halvo
