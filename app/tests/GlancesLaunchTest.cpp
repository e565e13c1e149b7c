// The Glances page in the launched program, from a fresh home: the open notch turns to
// the Code page, whose system widget opens the page with its meters and switches.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// Finds its way through the launched program by pixels alone: pages are told apart by how much
// bright ink their title has, and a wider panel means a screen has opened. The test opens the
// panel, presses Right twice, clicks a widget and looks for a switch's knob. Each step waits for
// the one before to show, because input sent during a turn could meet the wrong page.
class GlancesLaunch : public test::LaunchSuite {
 protected:
  int left() const { return desk->width() / 2 - 265; }
  // Counts bright pixels in a 106 by 22 box at the page's top left; the blue channel alone decides
  // what is bright.
  int titleInk() const {
    int n = 0;
    for (int y = 8; y < 30; y += 1)
      for (int x = left() + 14; x < left() + 120; x += 1)
        if (!DesktopDriver::dark(desk->pixelAt(x, y)) && (desk->pixelAt(x, y) & 0xFF) > 0xC0) ++n;
    return n;
  }
  bool titleBecomes(const std::function<bool(int)>& ink) {
    return DesktopDriver::waitFor([&] { return ink(titleInk()); }, kChange);
  }
  int panelWidth() const {
    const auto [l, r] = edges(40);
    return r - l;
  }
  void openPanel(const IslandProbe& island) {
    desk->moveTo(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking() || island.open(); }, kChange)) << "no peek";
    // Until another window than below lies under the pointer, a click would miss the island.
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange));
    // The hover may have opened the panel already; then no click is sent.
    if (!island.open()) desk->clickAt(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel";
    ASSERT_TRUE(titleBecomes([](int ink) { return ink > 20; })) << "the open panel names no page";
  }
};

TEST_F(GlancesLaunch, TheCodePagesSystemWidgetOpensTheGlancesPage) {
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  // A failed ASSERT in openPanel leaves only that helper, so the test has to be stopped here.
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  rest(800ms);
  const int homeInk = titleInk();
  desk->chord({XK_Right});
  ASSERT_TRUE(titleBecomes([&](int ink) { return ink != homeInk && ink > 20; })) << "the right arrow turned no page";
  rest(800ms);
  const int workInk = titleInk();
  desk->chord({XK_Right});
  // Differing from Home's ink as well rules out a turn back to the first page.
  ASSERT_TRUE(titleBecomes([&](int ink) { return ink != workInk && ink != homeInk && ink > 20; }))
      << "the right arrow turned no page";
  rest(800ms);
  desk->screenshot("glances-code-page", 420);

  // The system widget is the top right one; its screen is wider than the page.
  const int pageWidth = panelWidth();
  // 256 skips two columns of pitch 128; 123 is half of a two-seat widget, 118 + 128 = 246 wide.
  desk->clickAt(left() + 14 + 256 + 123, 44 + 59);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > pageWidth + 40; }, kChange))
      << "the click on the system widget opened no screen (" << panelWidth() << " wide)";
  // The dark-mode switch's white knob, in the switch grid's first row.
  const int mid = desk->width() / 2;
  auto knob = [&] {
    for (int y = 200; y < 226; ++y)
      for (int x = mid - 60; x < mid - 20; ++x)
        if ((desk->pixelAt(x, y) & 0xFF) > 0xE0 && ((desk->pixelAt(x, y) >> 16) & 0xFF) > 0xE0) return true;
    return false;
  };
  EXPECT_TRUE(DesktopDriver::waitFor(knob, kChange)) << "the Glances page drew no dark-mode switch";
  rest(600ms);
  desk->screenshot("glances-page", 420);

  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
