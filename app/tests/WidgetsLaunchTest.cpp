// The page widgets as a user meets them in the launched program from a fresh home: Home's
// calendar, batteries, controls and reminders widgets in their cards, the Code page's
// system widget going from "Sampling" to figures, the page being arranged (badges, grips,
// jiggle) and a focus round started from the focus widget's play, counting down on it and then
// on the closed notch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/tests/HalvoLaunch.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class WidgetsLaunch : public test::LaunchSuite {
 protected:
  int left() const { return desk->width() / 2 - 265; }
  void shot(const std::string& name, int rows = 420) { desk->screenshot(name, rows, "widgets-launch"); }
  void wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      std::this_thread::sleep_for(15ms);
    }
  }
  // A card of the page: its plate drawn over the black panel across its inside, from the
  // page's left edge and the screen's top.
  bool cardAt(int x0, int y0, int x1, int y1) const {
    const int l = left(), inset = 12;
    const int area = (x1 - x0 - 2 * inset + 1) * (y1 - y0 - 2 * inset + 1);
    const int plate = countIn(l + x0 + inset, l + x1 - inset, y0 + inset, y1 - inset,
                              [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 12 || ((rgb >> 8) & 0xFF) > 12 || (rgb & 0xFF) > 12; });
    return plate * 10 > area * 8;
  }
  static bool bright(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200; }
  // Where the page's pixels are read to be still: the whole panel; the header; the left
  // column (the Code page's system figures and the arranged cards' jiggle keep the rest moving).
  bool panelStill() const { return settled(left() - 10, left() + 540, 0, 419); }
  std::size_t panelPrint() const { return printOf(left() - 10, left() + 540, 0, 419); }
  bool headerStill() const { return settled(left(), left() + 530, 0, 36); }
  bool leftColumnStill() const { return settled(left(), left() + 264, 0, 292); }
  // The steepest step between two pixels side by side in a rectangle, from the page's left edge.
  int sharpestStep(int x0, int x1, int y0, int y1) const { return LaunchSuite::sharpestStep(left() + x0, left() + x1, y0, y1); }
  // The figures and words of the Code page's faces, sharp.
  void expectSharpFaces(const char* when) const {
    struct Words {
      const char* what;
      int x0, x1, y0, y1;
    };
    const Words words[] = {{"the CPU figure", 282, 345, 66, 100},
                           {"the agents' Turn on answering", 64, 210, 188, 212},
                           {"the focus timer's 25:00", 420, 495, 218, 246}};
    for (const auto& w : words)
      EXPECT_GT(sharpestStep(w.x0, w.x1, w.y0, w.y1), kSharpStep) << w.what << " is drawn blurred " << when;
  }
};

TEST_F(WidgetsLaunch, HomeAndCodeWidgetsInTheirCards) {
  IslandProbe island{*desk};
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_TRUE(openIslandWithClick(island));
  // Home's six cards: Now Playing, Weather and the calendar, then the batteries, the
  // controls and the reminders.
  struct Card {
    const char* name;
    int x0, y0, x1, y1;
  };
  const Card homeCards[] = {{"Now Playing", 14, 44, 260, 162}, {"Weather", 270, 44, 388, 162},
                            {"Calendar", 398, 44, 516, 162},    {"Batteries", 14, 172, 132, 290},
                            {"Controls", 142, 172, 260, 290},   {"Reminders", 270, 172, 516, 290}};
  for (const auto& c : homeCards)
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return cardAt(c.x0, c.y0, c.x1, c.y1); }, kChange))
        << "Home shows no " << c.name << " card";
  EXPECT_TRUE(panelStill()) << "Home never came to rest";
  shot("home");
  desk->moveTo(island.midX(), 150);
  const auto homePage = panelPrint();
  wheel(7, 12);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return panelPrint() != homePage; }, kChange) && panelStill())
      << "the wheel turned to no page at rest";
  shot("work");
  desk->chord({XK_Right});
  // Code's cards: the agents, the system figures, the controls and the focus timer.
  const Card codeCards[] = {{"Agents", 14, 44, 260, 290},
                            {"System", 270, 44, 516, 162},
                            {"Controls", 270, 172, 388, 290},
                            {"Focus", 398, 172, 516, 290}};
  for (const auto& c : codeCards)
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return cardAt(c.x0, c.y0, c.x1, c.y1); }, kChange))
        << "Code shows no " << c.name << " card";
  EXPECT_TRUE(leftColumnStill()) << "the Code page never came to rest";
  shot("code-first");
  // The system card's CPU reads "Sampling" (dim) until its first figure comes, in white
  // (red under a heavy load).
  const auto cpuFigure = [&] {
    return countIn(left() + 282, left() + 345, 70, 96, [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200; });
  };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return cpuFigure() > 30; }, kChange)) << "the CPU figure never came";
  shot("code-sampled");
  // More, then Edit: the page is arranged.
  const auto menuClosed = printOf(left() + 290, left() + 508, 42, 68);
  desk->clickAt(left() + 530 - 14 - 15, 18);
  // The menu's first row, over the system card.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return printOf(left() + 290, left() + 508, 42, 68) != menuClosed; }, kChange) &&
              settled(left() + 290, left() + 508, 42, 68))
      << "More opened no menu at rest";
  shot("code-menu");
  desk->clickAt(left() + 530 - 12 - 120, 36 + 5 + 14);
  // Arranged: the white Done pill in the header, and the cards jiggling.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(left() + 456, left() + 516, 8, 28, bright) > 150; }, kChange))
      << "Edit did not arrange the page";
  // The faces stay as they stood: none enters again from a blur as the menu closes.
  expectSharpFaces("as the page is first arranged");
  EXPECT_TRUE(headerStill()) << "the arranged page's header never came to rest";
  shot("code-editing");
  expectSharpFaces("while the page is arranged");
  // The agents card holds still words, so only the jiggle changes its pixels.
  const auto still = printOf(left() + 10, left() + 264, 40, 292);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return printOf(left() + 10, left() + 264, 40, 292) != still; }, kChange))
      << "the arranged cards do not jiggle";
  shot("code-editing-later");
  // Done, then the focus widget's play starts a round.
  desk->clickAt(left() + 530 - 14 - 30, 18);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(left() + 456, left() + 516, 8, 28, bright) < 20; }, kChange))
      << "Done left the page arranged";
  // The cards stopped jiggling: the agents' words and the focus card's idle ring hold still.
  EXPECT_TRUE(leftColumnStill() && settled(island.midX() + 133, island.midX() + 251, 172, 290))
      << "the page never came to rest after Done";
  shot("code-done");
  // The ring's numeral: its white pixels change as the round counts down.
  auto numeral = [&] {
    std::vector<unsigned> px;
    for (int x = island.midX() + 160; x < island.midX() + 222; x += 1)
      for (int y = 222; y < 242; y += 1) px.push_back(desk->pixelAt(x, y));
    return px;
  };
  const auto idle = numeral();
  desk->clickAt(island.midX() + 226, 264);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return numeral() != idle; }, kChange)) << "the play started no round";
  EXPECT_TRUE(leftColumnStill()) << "the page never came to rest after the play";
  shot("code-focus-running");
  EXPECT_TRUE(island.open()) << "the play opened the focus screen or closed the panel";
  const auto first = numeral();
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return numeral() != first; }, kChange)) << "the round does not count down";
  desk->moveTo(640, 700);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the panel stayed open";
  // The closed notch widens for the round's countdown.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(island.midX() + 150, 10) && !island.open(); }, kChange))
      << "the round does not show on the closed notch";
  // The closed notch's outline at rest (its countdown's figures change each second, so the
  // span stays under a second in every build: waits scale it by the sanitized slowdown).
  const auto outlineStill = [&] {
    const auto now = edges(10);
    return DesktopDriver::holdsFor([&] { return edges(10) == now; }, 300ms / test::kLaunchSlowdown);
  };
  EXPECT_TRUE(DesktopDriver::waitFor(outlineStill, kChange)) << "the closed notch never came to rest";
  shot("closed-after-round", 120);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
