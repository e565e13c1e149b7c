// What a person new to the program meets on every screen, in the launched halvo from an
// empty home: the three pages and each widget's screen opened from its plate (the
// gallery's other kinds, from its middle and its far end, added to Home first), Now
// Playing and the stage with music playing, the screens the shortcuts and the
// passwords link open, the page menu, the gallery, Ask Zeruzi, the stage with a module
// and the dock's stage item, and the settings window's sections. Each is saved as
// $HALVO_ARTIFACT_DIR/newcomer/survey/<name>.png and must be drawn: ink on its ground
// below the band (not black, not blank) and the notch still open. The tests split the
// screens so shards run them side by side.
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "app/tests/MprisPlayerThread.hpp"
#include "app/tests/NewcomerHome.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class NewcomerSurvey : public test::NewcomerLaunch {
 protected:
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "newcomer/survey";
    home.setDefaults({{Settings::openOnHoverKey, false}});
  }
  static constexpr int kPageWidth = 530;
  int mid() const { return desk->width() / 2; }
  // The pager's grid: 14 in from the column's edge, 44 down; seats 118 on a pitch of 128.
  int grid() const { return mid() - 265 + 14; }
  static constexpr int kGridTop = 44;
  int panelWidth() const { return panelWidthAt(40); }
  bool onPage() const { return std::abs(panelWidth() - kPageWidth) <= 3; }

  // The open panel's lowest row: its dark margin, looked for just inside its left edge.
  int panelBottom() const {
    const auto [l, r] = edges(40);
    (void)r;
    int y = 40;
    while (y < desk->height() - 1 && desk->darkAt(l + 3, y + 1)) ++y;
    return y;
  }
  // Ink below the band inside the open panel: light pixels of text, icons and controls.
  int inkBelowBand() const {
    const auto [l, r] = edges(40);
    if (r - l < 200) return 0;
    const int bottom = std::min(panelBottom(), desk->height() - 1);
    if (bottom <= 48) return 0;
    return countIn(l + 4, r - 4, 46, bottom, [](unsigned rgb) {
      return (rgb >> 16 & 0xFF) > 0x58 && (rgb >> 8 & 0xFF) > 0x58 && (rgb & 0xFF) > 0x58;
    });
  }
  // A title and a line of grey text are some hundreds of light pixels; a black screen,
  // or its ground alone, has none.
  static constexpr int kDrawnInk = 100;

  // The panel's column, wide enough for the stage, as far down as a picture shows it.
  struct Area {
    int x0, x1, y0, y1;
  };
  Area panelArea() const { return {mid() - 400, mid() + 400, 0, 499}; }
  // The screen drawn and kept: once drawn and at rest (over `still`, the panel unless
  // named: an arranging page's widgets sway), saved, then checked for ink while the notch
  // stays open.
  ::testing::AssertionResult looked(const std::string& name, std::optional<Area> still = std::nullopt) {
    DesktopDriver::waitFor([&] { return inkBelowBand() >= kDrawnInk; }, 3s);
    const Area a = still.value_or(panelArea());
    (void)settled(a.x0, a.x1, a.y0, a.y1);
    shot(name);
    const int ink = inkBelowBand();
    if (ink < kDrawnInk)
      return ::testing::AssertionFailure() << name << " is not drawn: " << ink << " light pixels below its band ("
                                           << panelWidth() << " wide, " << panelBottom() << " deep)";
    if (panelWidth() < 200) return ::testing::AssertionFailure() << name << " closed the notch";
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult openOnHome(LaunchedHalvo& halvo) {
    IslandProbe island{*desk};
    if (!openIslandWithClick(island)) return ::testing::AssertionFailure() << "no open notch\n" << ended(halvo);
    if (!DesktopDriver::waitFor([&] { return onPage(); }, kChange))
      return ::testing::AssertionFailure() << "the notch opened on no page (" << panelWidth() << " wide)";
    return ::testing::AssertionSuccess();
  }

  struct Plate {
    const char* name;
    int x, y;  // its middle, from the grid's top-left corner
    bool opens = true;  // false: the plate stays on the page (Now Playing without music)
    // A field of the screen holds the keys (the weather's city search on the place card
    // its widget raised): the first Escape is the field's and closes only its card.
    bool fieldHoldsKeys = false;
  };
  // Each plate of the page shown: its screen opened by a click and looked at, then Escape
  // back to the same page.
  void lookAtPlates(const std::string& page, const std::vector<Plate>& plates) {
    for (const Plate& p : plates) {
      SCOPED_TRACE(p.name);
      ASSERT_TRUE(DesktopDriver::waitFor([&] { return onPage(); }, kChange)) << "not on " << page;
      // The page slid back in after Escape: its row under the click holds still.
      ASSERT_TRUE(settled(grid(), grid() + kStripWidth, kGridTop + p.y - 59, kGridTop + p.y + 59))
          << page << " never came to rest";
      desk->clickAt(grid() + p.x, kGridTop + p.y);
      const std::string name = page + "-" + p.name;
      if (!p.opens) {
        EXPECT_TRUE(DesktopDriver::holdsFor([&] { return onPage(); }, 1500ms)) << p.name << " left the page";
        EXPECT_TRUE(looked(name));
        continue;
      }
      EXPECT_TRUE(DesktopDriver::waitFor([&] { return !onPage() && panelWidth() > 200; }, kChange))
          << p.name << " opened no screen (" << panelWidth() << " wide)";
      EXPECT_TRUE(looked(name));
      if (p.fieldHoldsKeys) {
        const Area a = panelArea();
        const auto shown = printOf(a.x0, a.x1, 40, a.y1);
        desk->chord({XK_Escape});
        EXPECT_TRUE(DesktopDriver::waitFor([&] { return printOf(a.x0, a.x1, 40, a.y1) != shown; }, kChange))
            << "Escape left " << p.name << " as it was";
        (void)settled(a.x0, a.x1, a.y0, a.y1);
        EXPECT_FALSE(onPage()) << "Escape in " << p.name << "'s field closed the screen";
      }
      desk->chord({XK_Escape});
    }
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return onPage(); }, kChange)) << "Escape did not come back to " << page;
  }

  // A shortcut Control+Alt+<key> once the program holds it.
  ::testing::AssertionResult pressShortcut(KeySym key) {
    if (!DesktopDriver::waitFor([&] {
          if (test::shortcutHeld(desk->display(), key, ControlMask | Mod1Mask)) return true;
          std::this_thread::sleep_for(100ms);
          return false;
        }, kLaunch))
      return ::testing::AssertionFailure() << "the shortcut was never taken";
    desk->chord({XK_Control_L, XK_Alt_L, key});
    return ::testing::AssertionSuccess();
  }
  // A click away from the notch closes it.
  ::testing::AssertionResult closeByClickingAway() {
    desk->clickAt(100, 700);
    IslandProbe island{*desk};
    if (!DesktopDriver::waitFor([&] { return island.closed(); }, kChange))
      return ::testing::AssertionFailure() << "a click away left the notch open";
    desk->moveTo(640, 700);
    if (!settled(mid() - 300, mid() + 300, 0, 120)) return ::testing::AssertionFailure() << "the closing notch never came to rest";
    return ::testing::AssertionSuccess();
  }
  // Wheel notches one at a time, so none is lost on the way.
  void wheelOver(int x, int y, unsigned button, int notches) {
    desk->moveTo(x, y);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      std::this_thread::sleep_for(15ms);
    }
  }

  // The island's or panel's outline along a row (its edges, and the panel's depth) held
  // still for a span: with music playing what it shows never holds still.
  bool outlineAtRest(int y) const {
    const auto outline = [&] { return std::tuple{edges(y), panelBottom()}; };
    return DesktopDriver::waitFor([&] {
      const auto seen = outline();
      return DesktopDriver::holdsFor([&] { return outline() == seen; }, 300ms);
    }, kChange);
  }
  // A click that changes a rectangle of the panel, which then comes to rest.
  bool clickChanges(int x, int y, const Area& a) {
    const std::size_t before = printOf(a.x0, a.x1, a.y0, a.y1);
    desk->clickAt(x, y);
    return changedAndAtRest(a.x0, a.x1, a.y0, a.y1, before);
  }
  // The page menu under the header's More; the page's header, where Edit Home puts Done
  // (editing, the widgets sway: only the header holds still).
  Area pageMenu() const { return {mid() + 265 - 12 - 260, mid() + 265 - 4, 30, 160}; }
  Area pageHeader() const { return {mid() - 265, mid() + 264, 2, 34}; }
  // The gallery under `rows` rows of plates: its title line, and its tiles' names (the
  // tiles themselves move: the Authenticator's counts down).
  Area galleryTitle(int rows) const { return {mid() - 265, mid() + 35, tilesY(rows) - 80, tilesY(rows) - 56}; }
  Area galleryNames(int rows) const { return {mid() - 265, mid() + 264, tilesY(rows) + 48, tilesY(rows) + 64}; }
  // The gallery's entrance and scroll move in slow frames on a loaded machine: its names
  // hold still for a span, not only between two looks. They show as well: a strip not yet
  // drawn whole below a growing panel holds still too, all black.
  bool namesHeldStill(int rows) const {
    const Area a = galleryNames(rows);
    const auto grey = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 100 && (rgb >> 8 & 0xFF) > 100 && (rgb & 0xFF) > 100; };
    return DesktopDriver::waitFor([&] {
      if (countIn(a.x0, a.x1, a.y0, a.y1, grey) < 40) return false;
      const std::size_t print = printOf(a.x0, a.x1, a.y0, a.y1);
      return DesktopDriver::holdsFor([&] { return printOf(a.x0, a.x1, a.y0, a.y1) == print; }, 300ms);
    }, kChange);
  }
  // Edit Home from the page menu, then the gallery from the header's +, each press once
  // the last one's change came to rest.
  ::testing::AssertionResult openTheGallery() {
    const int left = mid() - 265;
    if (!clickChanges(left + 530 - 14 - 15, 18, pageMenu())) return ::testing::AssertionFailure() << "More opened no menu";
    if (!clickChanges(left + 530 - 12 - 120, 36 + 5 + 14, pageHeader()))
      return ::testing::AssertionFailure() << "Edit Home changed no header";
    if (!clickChanges(grid() + 15, 18, galleryTitle(2))) return ::testing::AssertionFailure() << "the header's + opened no gallery";
    if (!namesHeldStill(2)) return ::testing::AssertionFailure() << "the gallery never came to rest";
    return ::testing::AssertionSuccess();
  }
  // The gallery's strip, 502 wide from the grid's left edge; its tiles' middle row lies
  // under Home's rows of plates.
  static constexpr int kStripWidth = 502;
  static int tilesY(int rows) { return kGridTop + 128 * rows - 10 + 63 + 47; }
  // Wheel notches over the strip, sideways: button 7 towards its end, 6 towards its start.
  void wheelStrip(int rows, unsigned button, int notches) {
    desk->moveTo(grid() + 250, tilesY(rows));
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      if (i % 20 == 0) pause(20ms);
    }
  }
  // The tiles the strip shows along its middle row, as the eye finds them: runs of their
  // grey cards on the black ground, each [left, right); whole when neither strip edge
  // cuts it.
  struct Card {
    int left, right;
    bool whole;
    int middle() const { return (left + right) / 2; }
    bool wide() const { return right - left > 150; }
  };
  std::vector<Card> cardsAlong(int y) const {
    const int from = grid(), to = grid() + kStripWidth;
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), from, y, unsigned(to - from), 1,
                            AllPlanes, ZPixmap);
    std::vector<Card> out;
    if (!img) return out;
    int start = -1;
    for (int x = from; x <= to; ++x) {
      const unsigned rgb = x < to ? unsigned(XGetPixel(img, x - from, 0) & 0xFFFFFF) : 0;
      const bool lit = (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF) > 12;
      if (lit && start < 0) start = x;
      if (!lit && start >= 0) {
        // A card's ground, not a stray line of a face's drawing.
        if (x - start > 20) out.push_back({start, x, start > from && x < to});
        start = -1;
      }
    }
    XDestroyImage(img);
    return out;
  }
  // The strip stopped at one of its ends: the tile there (94 wide) shown whole against
  // that edge, and the names holding still.
  bool stripAtItsEnd(int rows, bool trailing) const {
    auto againstTheEdge = [&] {
      const auto cards = cardsAlong(tilesY(rows));
      if (cards.empty()) return false;
      const Card& c = trailing ? cards.back() : cards.front();
      const int width = c.right - c.left;
      return width >= 88 && width <= 100 && (trailing ? c.right >= grid() + kStripWidth - 12 : c.left <= grid() + 12);
    };
    // Against the edge once the strip stands, not at a moment of its glide.
    return DesktopDriver::waitFor([&] { return againstTheEdge() && namesHeldStill(rows) && againstTheEdge(); }, kChange);
  }
  // A person's road to a tile mid-gallery: from one end of the strip, a few notches at
  // a time back along it until the first wide tile (the medium-only kinds) comes whole
  // into view; the tile wanted is a number of tiles from it. Its middle, or nullopt.
  std::optional<int> tileNearFirstWideOne(int rows, bool fromTheEnd, int fromIt) {
    wheelStrip(rows, fromTheEnd ? 7 : 6, 180);
    if (!stripAtItsEnd(rows, fromTheEnd)) return std::nullopt;
    for (int step = 0; step < 60; ++step) {
      const Area names = galleryNames(rows);
      const std::size_t before = printOf(names.x0, names.x1, names.y0, names.y1);
      wheelStrip(rows, fromTheEnd ? 6 : 7, 3);
      (void)changedAndAtRest(names.x0, names.x1, names.y0, names.y1, before);
      if (!namesHeldStill(rows)) return std::nullopt;
      const auto cards = cardsAlong(tilesY(rows));
      for (int i = 0; i < int(cards.size()); ++i) {
        if (!cards[std::size_t(i)].wide() || !cards[std::size_t(i)].whole) continue;
        const int at = i + fromIt;
        if (at < 0 || at >= int(cards.size()) || !cards[std::size_t(at)].whole) break;
        return cards[std::size_t(at)].middle();
      }
    }
    return std::nullopt;
  }

  void expectQuitCleanly(LaunchedHalvo& halvo) {
    const auto result = halvo.endWith(SIGTERM);
    ASSERT_TRUE(result) << "SIGTERM did not end it";
    EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
    if (HasFailure()) ADD_FAILURE() << "its log:\n" << halvo.standardError();
  }
};

// Home's six starting widgets: Now Playing stays on the page without music; the others
// open their screens.
TEST_F(NewcomerSurvey, HomeAndTheScreensOfItsPlates) {
  auto halvo = launch();
  ASSERT_TRUE(openOnHome(*halvo));
  EXPECT_TRUE(looked("home"));
  lookAtPlates("home", {{"now-playing", 123, 59, false},
                        {"weather", 256 + 59, 59, true, true},
                        {"calendar", 384 + 59, 59},
                        {"batteries", 59, 128 + 59},
                        {"controls", 128 + 59, 128 + 59},
                        {"reminders", 256 + 123, 128 + 59}});
  expectQuitCleanly(*halvo);
}

// Work and Code, turned to with the right arrow, and each of their plates' screens.
TEST_F(NewcomerSurvey, WorkAndCodeAndTheScreensOfTheirPlates) {
  auto halvo = launch();
  ASSERT_TRUE(openOnHome(*halvo));
  desk->moveTo(mid(), 150);
  // The arrow turns the page: its plates change, then come to rest.
  const auto turned = [&] {
    const Area plates{grid(), grid() + kStripWidth, kGridTop, kGridTop + 246};
    const std::size_t before = printOf(plates.x0, plates.x1, plates.y0, plates.y1);
    desk->chord({XK_Right});
    return changedAndAtRest(plates.x0, plates.x1, plates.y0, plates.y1, before);
  };
  ASSERT_TRUE(turned()) << "the right arrow turned no page to Work";
  EXPECT_TRUE(looked("work"));
  lookAtPlates("work", {{"calendar", 123, 123},
                        {"reminders", 256 + 123, 59},
                        {"focus-timer", 256 + 59, 128 + 59},
                        {"notes", 384 + 59, 128 + 59}});
  ASSERT_TRUE(turned()) << "the right arrow turned no page to Code";
  EXPECT_TRUE(looked("code"));
  lookAtPlates("code", {{"agents", 123, 123},
                        {"system", 256 + 123, 59},
                        {"controls", 256 + 59, 128 + 59},
                        {"focus-timer", 384 + 59, 128 + 59}});
  expectQuitCleanly(*halvo);
}

// The global shortcuts from a closed notch: Control+Alt+C, N, T, V, K and P, each looked
// at (N and T open the jot field), then closed by a click away.
TEST_F(NewcomerSurvey, TheScreensTheShortcutsOpen) {
  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island\n" << ended(*halvo);
  struct Shortcut {
    const char* name;
    KeySym key;
  };
  for (const Shortcut s : {Shortcut{"toggle", XK_c}, Shortcut{"jot", XK_n}, Shortcut{"todo-jot", XK_t},
                           Shortcut{"clipboard", XK_v}, Shortcut{"codes", XK_k}, Shortcut{"passwords", XK_p}}) {
    SCOPED_TRACE(s.name);
    // Over the panel to come, as a hand that just pressed the keys rests nearby.
    desk->moveTo(mid(), 100);
    ASSERT_TRUE(pressShortcut(s.key));
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > 200 && desk->darkAt(mid(), 60); }, kChange))
        << s.name << " opened no notch";
    {
      const Area a = panelArea();
      (void)settled(a.x0, a.x1, a.y0, a.y1);
    }
    // The jot keys open the quick capture's 520-point field under the notch, empty.
    if (s.key == XK_n || s.key == XK_t) {
      shot(std::string("shortcut-") + s.name);
      // Measured between the field and its hints: the field's ring cuts the dark run higher up.
      EXPECT_NEAR(panelWidthAt(79), 520, 4) << s.name << " opened no jot field";
    } else {
      EXPECT_TRUE(looked(std::string("shortcut-") + s.name));
    }
    ASSERT_TRUE(closeByClickingAway());
  }
  // The clipboard shortcut toggles its screen: pressed again, the notch closes.
  desk->moveTo(mid(), 100);
  ASSERT_TRUE(pressShortcut(XK_v));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > 200 && desk->darkAt(mid(), 60); }, kChange))
      << "the clipboard shortcut opened no notch";
  {
    const Area a = panelArea();
    ASSERT_TRUE(settled(a.x0, a.x1, a.y0, a.y1)) << "the clipboard screen never came to rest";
  }
  desk->chord({XK_Control_L, XK_Alt_L, XK_v});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "pressed again, it stayed open";
  // The screenshot shortcut brings up the area picker; the dragged area goes on the shelf
  // and the closed notch opens there.
  desk->moveTo(640, 700);
  ASSERT_TRUE(pressShortcut(XK_s));
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        const Window picker = windowNamed("Halvo picker");
        XWindowAttributes a{};
        return picker && XGetWindowAttributes(desk->display(), picker, &a) && a.map_state == IsViewable;
      },
      kChange))
      << "the screenshot shortcut brought up no area picker\n" << ended(*halvo);
  desk->moveTo(320, 400);
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  for (int step = 1; step <= 8; ++step) desk->moveTo(320 + step * 20, 400 + step * 10);
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  // The capture written to the capture service's folder, and the notch at rest after its flash.
  const auto captured = [&] {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home.path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (name.starts_with("Screenshot ") && name.ends_with(".png")) return true;
    }
    return false;
  };
  ASSERT_TRUE(DesktopDriver::waitFor(captured, kChange)) << "the screenshot shortcut wrote no screenshot\n" << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the notch stayed open after the screenshot";
  ASSERT_TRUE(settled(mid() - 300, mid() + 300, 0, 120)) << "the notch never came to rest after the screenshot";
  ASSERT_TRUE(openIslandWithClick(island)) << ended(*halvo);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !onPage() && panelWidth() > 200; }, kChange))
      << "the notch opened on the page, not on the shelf with the screenshot";
  EXPECT_TRUE(looked("shortcut-screenshot-shelf"));
  expectQuitCleanly(*halvo);
}

// The page menu and its rows: Edit Home with the gallery (its start and its far end) and
// Ask Zeruzi.
TEST_F(NewcomerSurvey, ThePageMenuTheGalleryAndAskZeruzi) {
  auto halvo = launch();
  ASSERT_TRUE(openOnHome(*halvo));
  const int left = mid() - 265;
  ASSERT_TRUE(clickChanges(left + 530 - 14 - 15, 18, pageMenu())) << "More opened no menu";  // More
  EXPECT_TRUE(looked("page-menu"));
  ASSERT_TRUE(clickChanges(left + 530 - 12 - 120, 36 + 5 + 14, pageHeader())) << "Edit Home changed no header";
  EXPECT_TRUE(looked("edit-home", pageHeader()));
  ASSERT_TRUE(clickChanges(grid() + 15, 18, galleryTitle(2))) << "the header's + opened no gallery";
  ASSERT_TRUE(namesHeldStill(2)) << "the gallery never came to rest";
  EXPECT_TRUE(looked("gallery", galleryNames(2)));
  // The gallery's row, scrolled to its far end.
  desk->moveTo(grid() + 250, kGridTop + 246 + 63 + 47);
  for (int i = 0; i < 160; ++i) {
    XTestFakeButtonEvent(desk->display(), 7, True, CurrentTime);
    XTestFakeButtonEvent(desk->display(), 7, False, CurrentTime);
    XSync(desk->display(), False);
    if (i % 20 == 0) pause(20ms);
  }
  ASSERT_TRUE(stripAtItsEnd(2, true)) << "the gallery never came to rest at its far end";
  EXPECT_TRUE(looked("gallery-end", galleryNames(2)));
  ASSERT_TRUE(clickChanges(left + 530 - 14 - 30, 18, pageHeader())) << "Done left the header as it was";  // Done
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return onPage(); }, kChange)) << "Done left no page";

  ASSERT_TRUE(clickChanges(left + 530 - 14 - 15, 18, pageMenu())) << "More opened no menu again";  // More
  desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14 + 30);  // Ask Zeruzi, the menu's second row
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !onPage() && panelWidth() > 200; }, kChange))
      << "Ask Zeruzi opened no screen (" << panelWidth() << " wide)";
  EXPECT_TRUE(looked("ask-zeruzi"));
  expectQuitCleanly(*halvo);
}


// Kinds no starting page holds, at the gallery's far end, added as a person does (Edit
// Home, +, a tile), then each opened from its plate on Home.
TEST_F(NewcomerSurvey, TheGallerysOtherKindsAddedToHomeAndTheirScreens) {
  auto halvo = launch();
  ASSERT_TRUE(openOnHome(*halvo));
  const int left = mid() - 265;
  ASSERT_TRUE(openTheGallery()) << ended(*halvo);
  struct Kind {
    const char* name;
    int index;         // its tile in the gallery's order, Authenticator first
    const char* size;  // the size it is added at
  };
  // The far end's kinds, each after a quick scroll past the strip's end, where it stops:
  // its tiles are 94 wide on a pitch of 104, the last one flush with its trailing edge.
  constexpr int kTilePitch = 104, kTileHalf = 47, kLastTile = 21;
  const std::vector<Kind> kinds{{"vidlo", 17, "S"}, {"parlo", 18, "S"}, {"drop", 19, "S"}, {"cloud", 21, "S"}};
  int rows = 2;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    wheelStrip(rows, 7, 160);
    ASSERT_TRUE(stripAtItsEnd(rows, true)) << "the gallery never came to rest at its far end";
    const int x = grid() + kStripWidth - kTileHalf - kTilePitch * (kLastTile - k.index);
    // Vidlo's plate opens a third row of seats: the gallery moves down under it.
    const bool newRow = std::string(k.name) == "vidlo";
    const Area movedTitle = galleryTitle(rows + 1);
    const std::size_t beforeMove = printOf(movedTitle.x0, movedTitle.x1, movedTitle.y0, movedTitle.y1);
    desk->clickAt(x, tilesY(rows));
    const std::string entry = std::string(R"({"kind":")") + k.name + R"(","size":")" + k.size + R"("})";
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(entry) != std::string::npos; }, kChange))
        << "the tile added nothing\n" << savedHome();
    if (newRow) {
      ++rows;
      ASSERT_TRUE(changedAndAtRest(movedTitle.x0, movedTitle.x1, movedTitle.y0, movedTitle.y1, beforeMove))
          << "the gallery did not move down under the new row";
    }
    ASSERT_TRUE(namesHeldStill(rows)) << "the gallery never came to rest after the tile was added";
  }
  desk->screenshot("gallery-added", desk->height(), folder);
  ASSERT_TRUE(clickChanges(left + 530 - 14 - 30, 18, pageHeader())) << "Done left the header as it was";  // Done
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return onPage(); }, kChange)) << "Done left no page";
  {
    const Area a = panelArea();
    (void)settled(a.x0, a.x1, 0, desk->height() - 1);
  }
  desk->screenshot("home-with-every-kind", desk->height(), folder);
  // The recorders are not on this machine: their small plates are each one "Get" button
  // to the vendor's page, so only Drop's and Cloud's screens are opened from here.
  lookAtPlates("home", {{"drop", 256 + 59, 256 + 59},
                        {"cloud", 384 + 59, 256 + 59}});
  expectQuitCleanly(*halvo);
}

// Kinds from the middle of the gallery, found as a person finds them: Notifications,
// the last of the wide tiles, scrolled back to from the strip's end, Hosts just after
// it; Pull requests just before Agents, the first wide tile from the strip's start.
// Each is added to Home and opened from its plate.
TEST_F(NewcomerSurvey, TheGallerysMiddleKindsAddedToHomeAndTheirScreens) {
  auto halvo = launch();
  ASSERT_TRUE(openOnHome(*halvo));
  ASSERT_TRUE(openTheGallery()) << ended(*halvo);
  struct Kind {
    const char* name;
    bool fromTheEnd;
    int fromTheWideTile;
    const char* size;
  };
  int rows = 2;
  for (const Kind& k : {Kind{"notifications", true, 0, "M"}, Kind{"hosts", true, 1, "S"}, Kind{"prs", false, -1, "S"}}) {
    SCOPED_TRACE(k.name);
    const auto x = tileNearFirstWideOne(rows, k.fromTheEnd, k.fromTheWideTile);
    if (!x) desk->screenshot(std::string("gallery-no-") + k.name, desk->height(), folder);
    ASSERT_TRUE(x) << "no wide tile came whole into view\n" << ended(*halvo);
    // The first kind added opens a third row of seats: the gallery moves down under it.
    const bool newRow = rows == 2;
    const Area movedTitle = galleryTitle(3);
    const std::size_t beforeMove = printOf(movedTitle.x0, movedTitle.x1, movedTitle.y0, movedTitle.y1);
    desk->clickAt(*x, tilesY(rows));
    const std::string entry = std::string(R"({"kind":")") + k.name + R"(","size":")" + k.size + R"("})";
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(entry) != std::string::npos; }, kChange))
        << "the tile added something else\n" << savedHome();
    rows = 3;
    if (newRow) {
      ASSERT_TRUE(changedAndAtRest(movedTitle.x0, movedTitle.x1, movedTitle.y0, movedTitle.y1, beforeMove))
          << "the gallery did not move down under the new row";
      // The panel grows on after the gallery has moved: the strip is whole once it stands.
      ASSERT_TRUE(outlineAtRest(40)) << "the panel never came to rest under the new row";
    }
    ASSERT_TRUE(namesHeldStill(rows)) << "the gallery never came to rest after the tile was added";
  }
  desk->screenshot("gallery-middle-added", desk->height(), folder);
  ASSERT_TRUE(clickChanges(mid() - 265 + 530 - 14 - 30, 18, pageHeader())) << "Done left the header as it was";  // Done
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return onPage(); }, kChange)) << "Done left no page";
  EXPECT_TRUE(looked("home-with-the-middle-kinds"));
  lookAtPlates("home", {{"notifications", 123, 256 + 59}, {"hosts", 256 + 59, 256 + 59}});
  // Without a token the small pull-requests card is its Connect GitHub button: a click
  // opens its screen and the settings window at the GitHub token.
  desk->clickAt(grid() + 384 + 59, kGridTop + 256 + 59);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return windowNamed("Halvo Settings") != 0; }, kChange))
      << "the pull-requests card opened no settings";
  EXPECT_TRUE(looked("home-prs"));
  expectQuitCleanly(*halvo);
}

// With music playing (a stand-in player on a session bus of the test's own), the notch
// opens on Now Playing, the song with its controls; the dock's stage item shows the
// stage.
TEST_F(NewcomerSurvey, NowPlayingAndTheStageWithMusicPlaying) {
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  test::PlayerThread player(bus.address());
  ASSERT_TRUE(player.ok());
  ASSERT_TRUE(player.with([](auto& p) {
    p.setTrack({"First Song", "The Band", "The Album", 240'000'000, ""}, false);
    p.setPosition(30'000'000);
    p.setStatus("Playing", false);
    return true;
  }));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return player.with([](auto& p) { return p.named(); }); }, 5s));
  // Lyrics asked of a loopback port where nothing listens: the test never reaches the network.
  home.setDefaults({{"music.lyricsOrigin.v1", platform::PlistValue(std::string("http://127.0.0.1:1"))}});
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island\n" << ended(*halvo);
  desk->moveTo(mid(), 12);
  // The idle island takes clicks only once its music shows: until then a click falls through.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(mid(), 12) != below; }, kChange))
      << "the pointer never came over the notch\n" << ended(*halvo);
  // The island answers the pointer (it may open under it): its outline comes to rest first
  // (what it shows of the music moves all the while).
  ASSERT_TRUE(outlineAtRest(4)) << "the island never came to rest under the pointer";
  if (!island.open()) desk->clickAt(mid(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel\n" << ended(*halvo);
  ASSERT_TRUE(outlineAtRest(40)) << "the opened panel never came to rest";
  EXPECT_FALSE(onPage()) << "the notch opened on Home, not on the music";
  EXPECT_TRUE(looked("now", pageHeader()));
  // The dock's first item, the stage, 25 above the panel's bottom edge (read 10 in from
  // its left edge, left of the header's icon and clear of the rounded corner).
  const int dockLeft = edges(40).first;
  auto bottom = [&] {
    int y = 100;
    while (y < desk->height() - 1 && desk->darkAt(dockLeft + 10, y + 1)) ++y;
    return y;
  };
  const int moduleBottom = bottom();
  desk->clickAt(dockLeft + 33, moduleBottom - 24);
  desk->moveTo(mid(), 150);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return bottom() != moduleBottom; }, kChange)) << "the dock's stage item showed no stage";
  EXPECT_TRUE(outlineAtRest(40)) << "the stage never came to rest";
  EXPECT_TRUE(looked("stage-with-music", pageHeader()));
  expectQuitCleanly(*halvo);
}

// Home's stage, reached through the welcome as a new user reaches it; a module opened
// from its tile; the dock's stage item on that module's screen brings the stage back and
// the notch stays open.
TEST_F(NewcomerSurvey, TheStageAModuleAndTheDocksStageItemBack) {
  home.setDefaults({{"mode.manual", "home"}});
  firstLaunch = LaunchedHalvo::Options::FirstLaunch::welcomeOwed;
  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(openOnHomeStage(island)) << ended(*halvo);
  EXPECT_TRUE(looked("stage"));
  // The stage's tiles fill its 724-pt width under the 44-pt header; the dock's row lies
  // 25 above the panel's bottom edge, its stage item first.
  const int stageX = mid() - 362;
  // The panel's lowest row just left of the stage, clear of its rounded corners.
  auto bottom = [&] {
    int y = 60;
    while (y < desk->height() && desk->darkAt(stageX - 3, y)) ++y;
    return y;
  };
  const int stageBottom = bottom();
  // A stage tile opens its module: the Shelf tile, third in the first row.
  desk->clickAt(stageX + 366 + 90, 44 + 40);
  desk->moveTo(mid(), 100);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return bottom() != stageBottom; }, kChange))
      << "the tile opened no module (the panel stayed " << stageBottom << " deep)";
  EXPECT_TRUE(looked("stage-module"));
  desk->clickAt(stageX + 15, bottom() - 25);
  desk->moveTo(mid(), 100);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return bottom() == stageBottom; }, kChange))
      << "the stage item brought no stage back (" << bottom() << " deep)";
  EXPECT_TRUE(looked("stage-back-by-its-item"));
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return island.open(); }, 1500ms)) << "the notch closed";
  expectQuitCleanly(*halvo);
}

// The passwords link the desktop hands over ("halvo halvo://passwords"), on a first
// launch: the notch opens on the passwords screen.
TEST_F(NewcomerSurvey, ThePasswordsLinkOnAFirstLaunch) {
  desk->moveTo(mid(), 100);
  auto halvo = launch({"halvo://passwords"});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return panelWidth() > 200 && !onPage() && desk->darkAt(mid(), 60); }, kLaunch))
      << "the link opened no screen (" << panelWidth() << " wide)";
  EXPECT_TRUE(looked("link-passwords"));
  expectQuitCleanly(*halvo);
}

// The page menu's Settings opens the settings window; each section of its sidebar,
// clicked, is selected and draws its pane (rows scrolled to when below the fold).
TEST_F(NewcomerSurvey, TheSettingsWindowsSections) {
  auto halvo = launch();
  ASSERT_TRUE(openOnHome(*halvo));
  const int left = mid() - 265;
  ASSERT_TRUE(clickChanges(left + 530 - 14 - 15, 18, pageMenu())) << "More opened no menu";  // More
  desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14 + 54);  // Settings, the menu's third row
  Window settings = 0;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (settings = settingsWindow()) != 0; }, kChange))
      << "the page menu's Settings opened no window\n" << ended(*halvo);
  const auto f = frameOf(settings);
  // The window's sidebar below its search field, and the whole window.
  const Area sidebar{f[0] + 4, f[0] + 220, f[1] + 80, f[1] + f[3] - 4};
  const Area window{f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1};
  ASSERT_TRUE(settled(sidebar.x0, sidebar.x1, sidebar.y0, sidebar.y1)) << "the settings window never came to rest";
  // The sidebar's rows, 31 apart from the first, 150 in; scrolled to its end, the last
  // is 411 down; Feedback is pinned 27 above the window's bottom. A selected row's tint
  // is read right of its longest title.
  constexpr int kRowX = 150, kTintX = 205, kFirstRowY = 96, kRowStep = 31, kLastRowScrolledY = 411;
  const std::vector<const char*> sections{"general", "notch",    "music",    "spaces",  "agents",
                                          "activities", "windows", "notes", "shelf",   "drop",
                                          "codes",   "account",  "cloud",    "keyboard", "whats-new"};
  auto selected = [&](int y) {
    const unsigned rgb = desk->pixelAt(f[0] + kTintX, f[1] + y);
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r < 40 && g > 110 && g < 155 && b > 230;
  };
  // The pane beside the sidebar, below its title: pixels off its ground (text, fields,
  // switches). One line of text is over a hundred; a blank pane has none.
  auto paneInk = [&] {
    const unsigned ground = desk->pixelAt(f[0] + f[2] - 12, f[1] + f[3] - 12);
    auto luma = [](unsigned rgb) { return int(rgb >> 16 & 0xFF) + int(rgb >> 8 & 0xFF) + int(rgb & 0xFF); };
    return countIn(f[0] + 300, f[0] + f[2] - 20, f[1] + 60, f[1] + f[3] - 20,
                   [&](unsigned rgb) { return std::abs(luma(rgb) - luma(ground)) > 120; });
  };
  const int sidebarMid = f[1] + f[3] / 2;
  bool scrolled = false;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    SCOPED_TRACE(sections[i]);
    int y = kFirstRowY + kRowStep * int(i);
    // The list moves only the first time it is wheeled down (once there, it stays at its
    // end, and at its start it does not move up): that time it must change, then every
    // time it comes to rest before a row is pressed.
    const std::size_t before = printOf(sidebar.x0, sidebar.x1, sidebar.y0, sidebar.y1);
    if (y > f[3] - 80) {
      wheelOver(f[0] + kRowX, sidebarMid, 5, 20);
      if (!scrolled) {
        ASSERT_TRUE(changedAndAtRest(sidebar.x0, sidebar.x1, sidebar.y0, sidebar.y1, before)) << "the sidebar did not scroll";
      }
      scrolled = true;
      y = kLastRowScrolledY - kRowStep * int(sections.size() - 1 - i);
    } else {
      wheelOver(f[0] + kRowX, sidebarMid, 4, 20);
    }
    ASSERT_TRUE(settled(sidebar.x0, sidebar.x1, sidebar.y0, sidebar.y1)) << "the sidebar never came to rest";
    desk->clickAt(f[0] + kRowX, f[1] + y);
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return selected(y); }, kChange)) << "its row is not selected";
    // A long pane (the release notes) takes a while to draw on a loaded machine.
    const bool drawn = DesktopDriver::waitFor([&] { return paneInk() > 100; }, kChange);
    (void)settled(window.x0, window.x1, window.y0, window.y1);
    desk->screenshot(std::string("settings-") + sections[i], desk->height(), folder);
    EXPECT_TRUE(drawn) << "its pane is blank";
  }
  desk->clickAt(f[0] + kRowX, f[1] + f[3] - 27);  // Feedback
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return selected(f[3] - 27); }, kChange)) << "Feedback is not selected";
  (void)DesktopDriver::waitFor([&] { return paneInk() > 100; }, kChange);
  (void)settled(window.x0, window.x1, window.y0, window.y1);
  desk->screenshot("settings-feedback", desk->height(), folder);
  EXPECT_GT(paneInk(), 100) << "the Feedback pane is blank";
  expectQuitCleanly(*halvo);
}

}  // namespace
}  // namespace halvo
