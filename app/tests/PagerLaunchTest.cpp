// The pager as a user meets it in the launched program: a click opens Home, sideways
// wheel notches and the arrow keys turn the pages, a dot brings one back, and a widget
// added from the gallery is saved with its page.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/toasts/Toast.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class PagerLaunch : public test::LaunchSuite {
 protected:
  // Longer than a loaded machine pauses between the wheel's notches: a strip that looks the
  // same for this long has stopped.
  static constexpr std::chrono::milliseconds kWheelStill{800};
  std::unique_ptr<LaunchedHalvo> launch() {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path});
  }
  // The pager's column: 530 wide, centred under the island's top.
  int left() const { return desk->width() / 2 - 265; }
  // Light pixels of the header's title: tells the pages' names apart.
  int titleInk() const {
    int n = 0;
    for (int y = 8; y < 30; y += 1)
      for (int x = left() + 14; x < left() + 120; x += 1)
        if (!DesktopDriver::dark(desk->pixelAt(x, y)) && (desk->pixelAt(x, y) & 0xFF) > 0xC0) ++n;
    return n;
  }
  void wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      std::this_thread::sleep_for(15ms);
    }
  }
  bool titleBecomes(const std::function<bool(int)>& ink) {
    return DesktopDriver::waitFor([&] { return ink(titleInk()); }, kChange);
  }
  // A rectangle of the screen, from its left to its right and its top to its bottom edge.
  struct Area {
    int x0, x1, y0, y1;
  };
  // The page's header (title, More, + and Done) and the open panel to a depth.
  Area header() const { return {left(), left() + 530, 0, 36}; }
  Area panel(int rows = 420) const { return {left() - 10, left() + 540, 0, rows}; }
  // The page menu under the header's right end.
  Area menu() const { return {desk->width() / 2, left() + 530, 36, 130}; }
  // The gallery's strip of tiles whose top row is `top`.
  Area strip(int top) const { return {left() + 14, left() + 14 + 502, top - 2, top + 96}; }
  bool still(const Area& a) const { return settled(a.x0, a.x1, a.y0, a.y1); }
  std::size_t printIn(const Area& a) const { return printOf(a.x0, a.x1, a.y0, a.y1); }
  // A click on the open panel that changes `next` (where the next press lands), then `next`
  // held still: an arranging page jiggles, so the whole panel never does.
  bool clickChangesThePanel(int x, int y, const Area& next) {
    const auto before = printIn(next);
    desk->clickAt(x, y);
    return DesktopDriver::waitFor([&] { return printIn(next) != before; }, kChange) && still(next);
  }
  // The header's white Done pill: the page is being arranged.
  bool arranging() const {
    return countIn(left() + 456, left() + 516, 8, 28, [](unsigned rgb) {
             return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
           }) > 150;
  }
  // The calendar card's day (third seat of the first row) drawn sharp: the cards fade their
  // contents back in once the page has been laid out again, so its white ink grows and then
  // holds (the jiggle moves it only a little). The cards' white grips are always sharp.
  bool wordsSharp() const {
    const auto ink = [&] {
      return countIn(left() + 14 + 384 + 4, left() + 14 + 384 + 80, 60, 100, [](unsigned rgb) {
        return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
      });
    };
    return DesktopDriver::waitFor(
        [&] {
          const int before = ink();
          if (before < 30) return false;
          std::this_thread::sleep_for(150ms);
          return std::abs(ink() - before) * 10 <= before;
        },
        kChange);
  }
  // The page's cards of a row whose top is `top`, each given by its left edge and width: drawn
  // in their seats (their insides a plate, clear of an arranging page's jiggle) at two looks
  // 150 ms apart, so none is still flying to its seat.
  bool cardsSeated(int top, std::initializer_list<std::pair<int, int>> cards) const {
    const auto seated = [&] {
      for (const auto& [x, w] : cards) {
        const int x0 = left() + 14 + x + 16, x1 = left() + 14 + x + w - 16, y0 = top + 16, y1 = top + 118 - 16;
        const int plate = countIn(x0, x1, y0, y1, [](unsigned rgb) {
          return ((rgb >> 16) & 0xFF) > 12 || ((rgb >> 8) & 0xFF) > 12 || (rgb & 0xFF) > 12;
        });
        if (plate * 10 < (x1 - x0 + 1) * (y1 - y0 + 1) * 8) return false;
      }
      return true;
    };
    return DesktopDriver::waitFor([&] { return DesktopDriver::holdsFor(seated, 150ms); }, kChange);
  }
  // The open panel's width along the row between its header and its plates.
  int panelWidth() const {
    const auto [l, r] = edges(40);
    return r - l;
  }
  // Resting on the island peeks (a fresh install may open at once); a click opens it on a page.
  void openPanel(const IslandProbe& island) {
    desk->moveTo(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking() || island.open(); }, kChange)) << "no peek";
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange));
    if (!island.open()) desk->clickAt(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel";
    ASSERT_TRUE(titleBecomes([](int ink) { return ink > 20; })) << "the open panel names no page";
  }
};

TEST_F(PagerLaunch, WheelKeysDotsAndTheGalleryTurnAndFillThePages) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  // Resting on the island peeks (a fresh install may open at once); a click opens it.
  desk->moveTo(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking() || island.open(); }, kChange)) << "no peek";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange));
  if (!island.open()) desk->clickAt(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel";
  ASSERT_TRUE(still(panel())) << "the opened panel never came to rest";
  desk->screenshot("pager-opened", 420);
  ASSERT_TRUE(titleBecomes([](int ink) { return ink > 20; })) << "the open panel names no page";
  const int homeInk = titleInk();
  desk->screenshot("pager-home", 420);

  // Twelve sideways notches (button 7 scrolls right) over the page turn to Work.
  desk->moveTo(island.midX(), 150);
  wheel(7, 12);
  ASSERT_TRUE(titleBecomes([&](int ink) { return ink != homeInk && ink > 20; })) << "the wheel turned no page";
  ASSERT_TRUE(still(panel())) << "the turned page never came to rest";
  const int workInk = titleInk();
  desk->screenshot("pager-work-by-wheel", 420);

  // The right arrow turns on to Code.
  desk->chord({XK_Right});
  ASSERT_TRUE(titleBecomes([&](int ink) { return ink != workInk && ink != homeInk && ink > 20; }))
      << "the right arrow turned no page";
  ASSERT_TRUE(still(panel())) << "the turned page never came to rest";
  desk->screenshot("pager-code-by-key", 420);
  const int codeInk = titleInk();

  // The first dot brings Home back.
  desk->clickAt(island.midX() - 18, 44 + 246 + 12 + 7);  // the first of three dots, Code current
  const bool turned = titleBecomes([&](int ink) { return ink != codeInk; });
  EXPECT_TRUE(still(panel())) << "the page the dot turned to never came to rest";
  desk->screenshot("pager-home-by-dot", 420);
  ASSERT_TRUE(turned) << "the first dot turned no page";
  EXPECT_EQ(titleInk(), homeInk) << "the first dot did not bring Home back";

  // More, Edit Home, the gallery's +, then its second tile (Shelf, after Authenticator):
  // each press waits for the last one's change to have come to rest.
  const int tileTop = 44 + 246 + 12 + 14 + 12 + 20 + 5;
  ASSERT_TRUE(clickChangesThePanel(left() + 530 - 14 - 15, 18, menu())) << "More opened no menu";
  desk->screenshot("pager-menu", 420);
  ASSERT_TRUE(clickChangesThePanel(left() + 530 - 12 - 120, 36 + 5 + 14, header())) << "Edit Home changed nothing";
  ASSERT_TRUE(clickChangesThePanel(left() + 14 + 15, 18, strip(tileTop))) << "the + opened no gallery";
  desk->screenshot("pager-gallery", 560);
  desk->clickAt(left() + 14 + 104 + 47, tileTop + 47);
  const bool added = DesktopDriver::waitFor(
      [&] { return savedHome().find(R"({"kind":"shelf","size":"S"})") != std::string::npos; }, kChange);
  // The Shelf in the third row's first seat, the gallery pushed a row down under it.
  EXPECT_TRUE(cardsSeated(44 + 256, {{0, 118}}) && still(strip(tileTop + 128)) && wordsSharp())
      << "the added Shelf never came to rest";
  desk->screenshot("pager-gallery-added", 560);
  desk->moveTo(640, 700);
  EXPECT_TRUE(added) << "the gallery's Shelf was not saved with the page";

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo->standardError();
  EXPECT_EQ(result->exitCode, 0) << log;
  std::size_t lines = 0;
  for (auto at = log.find("Halvo input: swipe ended on page 'home': turned to 'Work' (the wheel went past 110 pt");
       at != std::string::npos; at = log.find("Halvo input: swipe ended on page 'home': turned to 'Work' (the wheel", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;

  platform::RunLoop loop;
  const platform::Paths paths(home.path);
  auto defaults = platform::UserDefaults::standard(paths, loop);
  const auto saved = defaults->dataForKey("spaces.v1.home");
  ASSERT_TRUE(saved) << log;
  EXPECT_NE(std::string(saved->begin(), saved->end()).find(R"({"kind":"shelf","size":"S"})"), std::string::npos);
}

// A page edited as a user does it, from a fresh home: a held widget dragged two seats
// over, reminders stretched to large, a widget removed by its badge and put back by Undo,
// and Shelf and Cloud (at the gallery's far end) added; a relaunch shows the same page.
TEST_F(PagerLaunch, AHeldWidgetMovesStretchesIsRemovedAndBackAndTheGalleryAddsShelfAndCloud) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(still(panel())) << "the opened page never came to rest";
  auto saved = [&] {
    platform::RunLoop loop;
    const platform::Paths paths(home.path);
    auto defaults = platform::UserDefaults::standard(paths, loop);
    const auto d = defaults->dataForKey("spaces.v1.home");
    return d ? std::string(d->begin(), d->end()) : std::string();
  };
  auto* dpy = desk->display();
  auto button = [&](bool down) {
    XTestFakeButtonEvent(dpy, 1, down ? True : False, CurrentTime);
    XSync(dpy, False);
  };
  // A press at one point, moved to another in small steps, then let go: the pacing of a
  // user's drag.
  auto pull = [&](int x0, int y0, int x1, int y1, std::chrono::milliseconds holdFirst) {
    desk->moveTo(x0, y0);
    rest(100ms);
    button(true);
    rest(holdFirst);
    for (int i = 1; i <= 16; ++i) {
      desk->moveTo(x0 + (x1 - x0) * i / 16, y0 + (y1 - y0) * i / 16);
      rest(30ms);
    }
    rest(300ms);
    button(false);
  };
  const int gx = left() + 14, gy = 44;
  desk->screenshot("pages-home-at-rest", 420);

  // Weather (third seat of the first row) held 0.5 s, then dragged two seats left.
  pull(gx + 256 + 59, gy + 59, gx + 59, gy + 59, 700ms);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return saved().rfind(R"([{"kind":"weather","size":"S"},{"kind":"music")", 0) == 0; }, kChange))
      << saved() << "\n" << halvo->standardError();
  // Weather, music and the calendar landed in the first row; the reminders' grip in the second.
  ASSERT_TRUE(cardsSeated(gy, {{0, 118}, {128, 246}, {384, 118}}) && cardsSeated(gy + 128, {{256, 246}}) &&
              wordsSharp())
      << "the moved weather never came to rest in its seat";
  desk->screenshot("pages-weather-moved", 420);

  // Reminders (the medium widget right of the second row) stretched down by its grip.
  pull(gx + 256 + 246 - 15, gy + 128 + 118 - 15, gx + 256 + 246 - 15, gy + 128 + 118 - 15 + 128, 0ms);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return saved().find(R"({"kind":"reminders","size":"L"})") != std::string::npos; }, kChange))
      << saved();
  // The large reminders reach down over the third row; the calendar's badge is the next press.
  ASSERT_TRUE(cardsSeated(gy + 128, {{256, 246}}) && cardsSeated(gy + 256, {{256, 246}}) && cardsSeated(gy, {{384, 118}}) &&
              wordsSharp())
      << "the stretched reminders never came to rest";
  desk->screenshot("pages-reminders-large", 560);

  // Calendar's badge removes it; the Undo beside the bottom of the screen puts it back.
  desk->clickAt(gx + 384 - 7 + 11, gy - 7 + 11);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return saved().find("calendar") == std::string::npos; }, kChange)) << saved();
  const auto pill = offerPillRect("Calendar removed from Home", "Undo");
  const int panelLeft = (desk->width() - 582) / 2, panelTop = desk->height() - 100;
  const int undoX = panelLeft + int(pill.maxX() - 14 - HalvoType::toastTitle.width("Undo") / 2);
  const int undoY = panelTop + int(100 - pill.midY());
  // The offer's Undo drawn, light on the toast's dark body, and the toast at rest.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return anyIn(undoX - 10, undoX + 10, undoY - 6, undoY + 6, [](unsigned rgb) {
                                                     return (rgb & 0xFF) > 0xC0; }) && desk->darkAt(panelLeft + int(pill.minX()) + 6, undoY); },
                                     kChange))
      << "no Undo offer was drawn";
  ASSERT_TRUE(settled(panelLeft, panelLeft + 582, panelTop, desk->height() - 1)) << "the Undo offer never came to rest";
  desk->screenshot("pages-undo-offer", desk->height());
  desk->clickAt(undoX, undoY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return saved().find(R"({"kind":"calendar","size":"S"})") != std::string::npos; }, kChange))
      << "Undo did not put calendar back: " << saved();
  EXPECT_EQ(saved().rfind(R"([{"kind":"weather","size":"S"},{"kind":"music","size":"M"},{"kind":"calendar","size":"S"})", 0), 0u)
      << "back at its old index: " << saved();

  // The gallery (the header's +): its second tile, Shelf, finds the free seat.
  const int tileTop = gy + 374 + 12 + 14 + 12 + 20 + 5;
  ASSERT_TRUE(clickChangesThePanel(left() + 14 + 15, 18, strip(tileTop))) << "the + opened no gallery";
  desk->screenshot("pages-gallery", 640);
  desk->clickAt(gx + 104 + 47, tileTop + 47);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return saved().find(R"({"kind":"shelf","size":"S"})") != std::string::npos; }, kChange))
      << saved();
  ASSERT_TRUE(cardsSeated(gy + 256, {{0, 118}}) && still(strip(tileTop)) && wordsSharp())
      << "the added Shelf never came to rest";
  desk->screenshot("pages-shelf-added", 640);

  // Scrolled to its end (sideways notches, button 7 scrolls right), Cloud is the last
  // tile; it joins beside Shelf.
  desk->moveTo(gx + 250, tileTop + 47);
  const auto unwheeled = printIn(strip(tileTop));
  for (int i = 0; i < 160; ++i) {
    XTestFakeButtonEvent(dpy, 7, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 7, False, CurrentTime);
    XSync(dpy, False);
    if (i % 20 == 0) rest(20ms);
  }
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return printIn(strip(tileTop)) != unwheeled; }, kChange)) << "the wheel moved no tiles";
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        const auto now = printIn(strip(tileTop));
        return DesktopDriver::holdsFor([&] { return printIn(strip(tileTop)) == now; }, kWheelStill);
      },
      2 * kChange))
      << "the wheeled gallery never came to rest";
  desk->screenshot("pages-gallery-end", 640);
  desk->clickAt(gx + 502 - 47, tileTop + 47);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return saved().find(R"({"kind":"cloud","size":"S"})") != std::string::npos; }, kChange))
      << saved();
  ASSERT_TRUE(cardsSeated(gy + 256, {{0, 118}, {128, 118}}) && still(header()) && wordsSharp())
      << "the added Cloud never came to rest";
  desk->screenshot("pages-cloud-added", 640);
  const std::string page = saved();
  // Done, then out of the panel.
  desk->clickAt(left() + 530 - 14 - 30, 18);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !arranging(); }, kChange)) << "Done left the page arranged";
  desk->moveTo(640, 700);
  auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();

  // A relaunch shows the same page: Shelf in the first seat of the third row.
  halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island on relaunch";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(still(panel(560))) << "the relaunched page never came to rest";
  desk->screenshot("pages-relaunched", 560);
  EXPECT_EQ(saved(), page);
  // The plate's ground (white at 0.11 on black) against the panel's black.
  const auto tone = [&](int x, int y) { return int(desk->pixelAt(x, y) & 0xFF); };
  EXPECT_GE(tone(gx + 59, gy + 256 + 100), 0x14) << "no widget in the third row's first seat";
  EXPECT_GE(tone(gx + 128 + 59, gy + 256 + 100), 0x14) << "no Cloud beside Shelf";
  desk->moveTo(640, 700);
  result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

// A click on a widget opens its screen in the place of the pages, on a plate under the
// band; the band's back button returns to the page it came from.
TEST_F(PagerLaunch, AWidgetOpensItsScreenAndTheBandGoesBack) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(still(panel())) << "the opened page never came to rest";
  const int homeInk = titleInk();
  const int pageWidth = panelWidth();
  desk->screenshot("screens-home", 420);

  // Home's weather widget sits in the third column of the first row; the weather screen
  // is 600 wide.
  desk->clickAt(left() + 14 + 256 + 59, 44 + 59);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > pageWidth + 40; }, kChange))
      << "the click on the weather widget opened no screen (" << panelWidth() << " wide)";
  // The plate under the band is lighter than the panel around it.
  const int mid = desk->width() / 2;
  // The plate (its kind's card ground) under the band, the panel's black beside it.
  const auto tone = [&](int x, int y) { return int(desk->pixelAt(x, y) & 0xFF); };
  // The widget's plate flies onto the screen's; on a loaded machine it lands late. A fresh
  // home's weather widget has no place, so its click asks for one: the screen opens with
  // its place card over a backdrop (black at 0.4), which dims the plate to about 0x11.
  constexpr int kDimmedPlate = 0x0C;
  DesktopDriver::waitFor([&] { return tone(mid - 200, 37 + 8 + 40) >= kDimmedPlate; }, kChange);
  EXPECT_TRUE(settled(mid - 310, mid + 310, 0, 560)) << "the weather screen never came to rest";
  desk->screenshot("screens-weather", 560);
  EXPECT_GE(tone(mid - 200, 37 + 8 + 40), kDimmedPlate) << "no plate under the band";
  EXPECT_LE(tone(mid - 300 + 6, 37 + 8 + 40), 0x08) << "the plate runs to the panel's edge";

  // The band's back button, left of the notch.
  desk->clickAt(mid - 300 + 14 + 24, 18);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() < pageWidth + 20; }, kChange))
      << "the back button left the screen up";
  ASSERT_TRUE(titleBecomes([&](int ink) { return ink == homeInk; })) << "back landed on another page";
  EXPECT_TRUE(still(panel())) << "the page back never came to rest";
  desk->screenshot("screens-back-home", 420);
  desk->moveTo(640, 700);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

// The page menu's Ask Zeruzi opens the assistant's screen in the place of the pages,
// 540 wide, with Home's name on the band's back button.
TEST_F(PagerLaunch, AskZeruziOpensTheAssistantsScreen) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(still(panel())) << "the opened page never came to rest";
  const int pageWidth = panelWidth();
  // More, then the menu's second row.
  ASSERT_TRUE(clickChangesThePanel(left() + 530 - 14 - 15, 18, menu())) << "More opened no menu";
  desk->screenshot("screens-page-menu", 420);
  desk->clickAt(left() + 530 - 12 - 120, 36 + 5 + 14 + 30);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > pageWidth + 6; }, kChange))
      << "Ask Zeruzi opened no screen (" << panelWidth() << " wide)";
  const int mid = desk->width() / 2;
  ASSERT_TRUE(settled(mid - 290, mid + 290, 0, 420)) << "the assistant's screen never came to rest";
  desk->screenshot("screens-zeruzi", 420);
  const auto tone = [&](int x, int y) { return int(desk->pixelAt(x, y) & 0xFF); };
  EXPECT_GE(tone(mid - 200, 37 + 8 + 40), 0x14) << "no plate under the band";
  // Home has no Zeruzi widget: the band's add button, left of the title, puts one there.
  desk->clickAt(mid + 198, 18);
  const auto savedZeruzi = [&] { return savedHome().find(R"({"kind":"zeruzi","size":"M"})") != std::string::npos; };
  EXPECT_TRUE(DesktopDriver::waitFor(savedZeruzi, kChange)) << "the band's add saved no Zeruzi widget";
  EXPECT_TRUE(settled(mid - 290, mid + 290, 0, 420)) << "the assistant's screen never came to rest after the add";
  desk->screenshot("screens-zeruzi-added", 420);
  desk->moveTo(640, 700);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo->standardError();
  EXPECT_EQ(result->exitCode, 0) << log;
  // The add is said on the notch's toasts, not left to the log.
  EXPECT_EQ(log.find("(no toast to say it on)"), std::string::npos) << log;
  platform::RunLoop loop;
  const platform::Paths paths(home.path);
  auto defaults = platform::UserDefaults::standard(paths, loop);
  const auto saved = defaults->dataForKey("spaces.v1.home");
  ASSERT_TRUE(saved) << log;
  EXPECT_NE(std::string(saved->begin(), saved->end()).find(R"({"kind":"zeruzi","size":"M"})"), std::string::npos);
}

// With automatic modes on, a window of a program in Code's list taken to the front makes
// Code the mode 3 s later, and only that: no card goes up, and the notch opens on Code's
// page, the third, with why Auto chose it beside its title.
TEST_F(PagerLaunch, AProgramInCodesListInFrontMakesCodeTheMode) {
  {
    platform::RunLoop loop;
    const platform::Paths paths(home.path);
    auto defaults = platform::UserDefaults::standard(paths, loop);
    defaults->set("mode.auto", true);
  }
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  Display* dpy = desk->display();
  const Window term = kittyInFront();
  rest(4500ms);  // the program's 3-s debounce, with room for a loaded machine

  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(still(panel())) << "the opened page never came to rest";
  desk->screenshot("auto-code-in-front", 420);
  std::optional<std::pair<int, int>> dot;
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return (dot = pageDot()) == std::pair{2, 3}; }, kChange))
      << "Code is the mode, but the notch shows " << dotText(dot);
  EXPECT_LT(panelWidth(), 700) << "a card came up in place of the page";
  // The reason, in its quieter ink, right of the title and left of the notch.
  const int reasonInk = countIn(left() + 80, island.midX() - 110, 10, 28, [](unsigned rgb) {
    const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r > 0x50 && r < 0xC0 && g > 0x50 && g < 0xC0 && b > 0x50 && b < 0xC8;
  });
  EXPECT_GT(reasonInk, 20) << "no reason beside Code's title";
  desk->moveTo(640, 700);
  XDestroyWindow(dpy, term);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

// From a fresh home the arrows turn to the Code page, whose system widget opens the
// System page: its CPU trace fills in as the monitor samples, beside the running apps.
TEST_F(PagerLaunch, TheCodePagesSystemWidgetOpensTheSystemPage) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  ASSERT_TRUE(still(panel())) << "the opened page never came to rest";
  const int homeInk = titleInk();
  desk->chord({XK_Right});
  ASSERT_TRUE(titleBecomes([&](int ink) { return ink != homeInk && ink > 20; })) << "the right arrow turned no page";
  ASSERT_TRUE(still(panel())) << "the turned page never came to rest";
  const int workInk = titleInk();
  desk->chord({XK_Right});
  ASSERT_TRUE(titleBecomes([&](int ink) { return ink != workInk && ink != homeInk && ink > 20; }))
      << "the right arrow turned no page";
  ASSERT_TRUE(still(panel())) << "the turned page never came to rest";
  desk->screenshot("system-code-page", 420);

  // The system widget is the top right one; its screen is wider than the page.
  const int pageWidth = panelWidth();
  desk->clickAt(left() + 14 + 256 + 123, 44 + 59);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > pageWidth + 40; }, kChange))
      << "the click on the system widget opened no screen (" << panelWidth() << " wide)";
  // The CPU trace's blue line, in the readings column on the page's left; it needs two
  // samples, so the pointer keeps the panel open by staying over it.
  const int l = edges(40).first;
  auto trace = [&] {
    desk->moveTo(l + 200, 160);
    int n = 0;
    for (int y = 60; y < 200; ++y)
      for (int x = l + 10; x < l + 330; x += 2) {
        const unsigned p = desk->pixelAt(x, y);
        const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
        if (blue > 0xD0 && green > 0xA8 && red < 0x90) ++n;
      }
    return n > 12;
  };
  EXPECT_TRUE(DesktopDriver::waitFor(trace, kChange)) << "the System page drew no CPU trace";
  desk->screenshot("system-page", 420);

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
