// The Glances page in the launched program: on a first launch with Code picked by hand, the
// welcome comes over Code's stage, whose dock opens the glances module: meters, apps, weather and switches;
// the weather opens the place picker over the page, and a click beside it closes it. On a
// session bus of the test's own, with GIO's settings in memory, the dark-mode switch flips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/tests/PrivateBusDaemon.hpp"
// Xlib's macros last.
#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class SystemPagesLaunch : public test::LaunchSuite {};

TEST_F(SystemPagesLaunch, CodesDockOpensTheGlancesPage) {
  home.setDefaults({{"mode.manual", "code"}, {Settings::openOnHoverKey, false}});
  // The switches write the desktop's settings only with a session bus; GIO keeps them in
  // the program's memory, so nothing of this machine's own desktop changes.
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  IslandProbe island{*desk};
  // A first launch with Code picked by hand: the welcome comes over Code's stage and its dock.
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"GSETTINGS_BACKEND", "memory"}}}));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed() || expandedPanelBottom().has_value(); }, kLaunch))
      << "no island was drawn";
  if (!expandedPanelBottom()) {
    ASSERT_TRUE(openIslandWithClick(island));
  }
  std::optional<int> shown;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (shown = expandedPanelBottom()).has_value(); }, kChange))
      << "no welcome over the expanded panel";
  const int stageX = desk->width() / 2 - 362;
  const int bottom = *shown;
  // Code's dock: the stage, then its seated modules (the assistant, code hosting, glances).
  ASSERT_TRUE(settled(stageX, stageX + 300, bottom - 50, bottom - 1)) << "Code's dock never held still";
  desk->clickAt(stageX + 122, bottom - 25);
  desk->moveTo(desk->width() / 2, 100);
  // The dark-mode switch's white knob, left of the middle in the switch grid's first row
  // (the panel grows under the page, so its old bottom no longer bounds the search).
  const int mid = desk->width() / 2;
  auto knob = [&] {
    desk->moveTo(mid + (desk->pixelAt(0, 0) & 1), 100);  // keep the pointer moving over the panel
    for (int y = 150; y < std::min(desk->height(), 420); ++y)
      for (int x = mid - 60; x < mid - 20; ++x) {
        const unsigned p = desk->pixelAt(x, y);
        if ((p & 0xFF) > 0xF0 && ((p >> 8) & 0xFF) > 0xF0 && ((p >> 16) & 0xFF) > 0xF0) return true;
      }
    return false;
  };
  const bool drawn = DesktopDriver::waitFor(knob, kChange);
  // The switch grid at rest (the meters beside it move on their own).
  const auto switchesStill = [&] { return settled(mid - 80, mid + 10, 150, std::min(desk->height(), 420) - 1); };
  if (drawn) {
    EXPECT_TRUE(switchesStill()) << "the switches never stood still";
  }
  desk->screenshot("glances-page", 420);
  ASSERT_TRUE(drawn) << "the Glances page drew no switch";

  // The dark-mode switch: its knob's middle, then a click on it slides the knob right as the
  // desktop's setting is written and read back.
  // The first row's knob only: Night Shift's stands under it.
  auto knobAt = [&]() -> std::optional<std::pair<int, int>> {
    const auto white = [&](int x, int y) {
      const unsigned p = desk->pixelAt(x, y);
      return (p & 0xFF) > 0xF0 && ((p >> 8) & 0xFF) > 0xF0 && ((p >> 16) & 0xFF) > 0xF0;
    };
    int top = -1;
    for (int y = 150; y < std::min(desk->height(), 420) && top < 0; ++y)
      for (int x = mid - 80; x < mid + 10 && top < 0; ++x)
        if (white(x, y)) top = y;
    if (top < 0) return std::nullopt;
    long sx = 0, sy = 0, n = 0;
    for (int y = top; y < top + 14; ++y)
      for (int x = mid - 80; x < mid + 10; ++x)
        if (white(x, y)) sx += x, sy += y, ++n;
    if (n < 20) return std::nullopt;
    return std::pair{int(sx / n), int(sy / n)};
  };
  ASSERT_TRUE(switchesStill()) << "the switches never stood still";
  const auto off = knobAt();
  ASSERT_TRUE(off) << "no knob to click";
  desk->clickAt(off->first, off->second);
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        desk->moveTo(mid + (desk->pixelAt(0, 0) & 1), 100);
        const auto now = knobAt();
        return now && now->first >= off->first + 8;
      },
      kChange))
      << "the dark-mode switch did not flip\n" << halvo.standardError();
  EXPECT_TRUE(switchesStill()) << "the flipped switch never stood still";
  desk->screenshot("glances-dark-on", 420);

  // The weather glance opens the place picker: its card's warm grey in the page's middle.
  auto picker = [&] {
    desk->moveTo(mid + 1, 100);
    int n = 0;
    for (int x = mid - 100; x < mid + 100; x += 4) {
      const unsigned p = desk->pixelAt(x, 220);
      n += std::abs(int((p >> 16) & 0xFF) - 36) < 4 && std::abs(int((p >> 8) & 0xFF) - 35) < 4 && std::abs(int(p & 0xFF) - 34) < 4;
    }
    return n > 30;
  };
  desk->clickAt(mid + 230, 88);
  EXPECT_TRUE(DesktopDriver::waitFor(picker, kChange)) << "the weather opened no place picker";
  EXPECT_TRUE(settled(mid - 150, mid + 150, 120, 320)) << "the place picker never held still";
  desk->screenshot("glances-place-picker", 420);
  // A click on the dimmed page beside it closes it again.
  desk->clickAt(mid - 330, 200);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !picker(); }, kChange)) << "the dimmed page left the picker up";
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
