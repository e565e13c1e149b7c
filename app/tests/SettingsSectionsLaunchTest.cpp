// The codes, Drop and Cloud sections in the launched program from an empty home: each
// page draws over the program's own models, and "Open codes" and "Open Drop" bring their
// page onto the notch.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "app/tests/SettingsLaunchSupport.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

// A sidebar list row's middle in window pixels (0 = General).
constexpr int settingsRowY(int i) { return 81 + 31 * i + 15; }
constexpr int kDropRow = 9, kCodesRow = 10;
// The sidebar's search field, in window pixels.
constexpr int kSearchX = 110, kSearchY = 56;
// The header card's trailing button: this far from the window's right edge.
constexpr int kHeaderButtonFromRight = 78;

class SettingsSectionsLaunch : public test::SettingsLaunchSuite {
 protected:
  Window openAt(StatusMenu& menu, int row) {
    if (!menu.click("Settings\u2026")) return 0;
    if (!DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) return 0;
    const Window w = settingsWindow();
    DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange);
    go(w, row);
    return w;
  }
  bool sectionsWindowAtRest(Window w) const {
    const auto f = frameOf(w);
    return settled(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1);
  }
  std::size_t sectionsWindowPrint(Window w) const {
    const auto f = frameOf(w);
    return printOf(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1);
  }
  // Clicks a sidebar row and waits for the window to change to its page and come to rest.
  void go(Window w, int row) {
    auto f = frameOf(w);
    const std::size_t before = sectionsWindowPrint(w);
    desk->clickAt(f[0] + test::kRowX, f[1] + settingsRowY(row));
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return sectionsWindowPrint(w) != before; }, kChange))
        << "row " << row << " showed no page";
    ASSERT_TRUE(sectionsWindowAtRest(w)) << "the page never came to rest";
  }
  // The notch's top band, where its page names itself; the settings window lies below it.
  std::size_t notchBandPrint() const { return printOf(desk->width() / 2 - 300, desk->width() / 2 + 300, 0, 40); }
  // Clicks the header card's button and waits for the notch to show the page, at rest.
  void pressHeaderButton(Window w) {
    auto f = frameOf(w);
    const std::size_t before = notchBandPrint();
    desk->clickAt(f[0] + f[2] - kHeaderButtonFromRight, f[1] + 92);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return notchBandPrint() != before; }, kChange))
        << "the header button changed nothing in the notch";
    ASSERT_TRUE(settled(0, desk->width() - 1, 0, desk->height() - 1)) << "the notch page never came to rest";
  }
  std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
};

TEST_F(SettingsSectionsLaunch, TheCodesDropAndCloudPagesDrawAndOpenTheirNotchPages) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  const Window w = openAt(menu, kCodesRow);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  if (HasFatalFailure()) return;
  desk->screenshot("settings-sections-codes", desk->height());
  test::IslandProbe island{*desk};
  EXPECT_FALSE(island.open());
  pressHeaderButton(w);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "Open codes opened no notch";
  desk->screenshot("settings-sections-codes-opened", desk->height());

  go(w, kDropRow);
  if (HasFatalFailure()) return;
  desk->screenshot("settings-sections-drop", desk->height());
  pressHeaderButton(w);
  if (HasFatalFailure()) return;
  desk->screenshot("settings-sections-drop-opened", desk->height());

  // Cloud sits below the list's fold: the search takes the window there.
  auto f = frameOf(w);
  std::size_t before = sectionsWindowPrint(w);
  desk->clickAt(f[0] + kSearchX, f[1] + kSearchY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return sectionsWindowPrint(w) != before; }, kChange) && sectionsWindowAtRest(w))
      << "the search field never took the click";
  before = sectionsWindowPrint(w);
  for (KeySym k : {XK_b, XK_a, XK_c, XK_k, XK_u, XK_p}) desk->chord({k});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return sectionsWindowPrint(w) != before; }, kChange) && sectionsWindowAtRest(w))
      << "the search narrowed nothing";
  go(w, 2);  // Codes, Account, Cloud match
  if (HasFatalFailure()) return;
  desk->screenshot("settings-sections-cloud", desk->height());
  const std::string log = logOf(*halvo);
  EXPECT_EQ(log.find("has no switch binding"), std::string::npos) << log;
  EXPECT_EQ(log.find("the codes screen could not open"), std::string::npos) << log;
  EXPECT_EQ(log.find("Settings could not open the Drop screen"), std::string::npos) << log;
  std::cerr << log;
}

}  // namespace
}  // namespace halvo
