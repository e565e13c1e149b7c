// The pop-up button's menu on a private Xvfb: a click on the button opens the menu right
// under it, arrows and Return choose, Escape and a click outside close it.
#include <gtest/gtest.h>
// gtest first: Xlib's None and Bool macros would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <filesystem>

#include "kit/controls/MenuTracking.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Log.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "platform/tests/XvfbDesktop.hpp"
#include "platform/x11/X11Display.hpp"
#include "ui/PanelHost.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

struct Row {
  std::shared_ptr<platform::Published<std::string>> choice;
  ui::View body(ui::Ctx&) const {
    auto c = choice;
    PopUpButton<std::string> b;
    b.options = {{"light", "Light"}, {"dark", "Dark"}, {"auto", "Match the system"}};
    b.selection = ui::Binding<std::string>([c] { return c->get(); }, [c](std::string v) { c->set(std::move(v)); }, c.get());
    b.label = "Look";
    return ui::View(b).frame(160, std::nullopt).padding(20)
        .frame(300, 80, ui::Alignment::topLeading())
        .background(ui::View(Palette::surfaceRaised));
  }
};

void screenshot(Display* d, const std::string& name) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, 520, 300, AllPlanes, ZPixmap);
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img->data), CAIRO_FORMAT_RGB24,
                                                          520, 300, img->bytes_per_line);
  const auto folder = halvo::platform::testing::artifactFolder("screenshots");
  cairo_surface_write_to_png(s, (folder / ("popup-" + name + ".png")).c_str());
  cairo_surface_destroy(s);
  XDestroyImage(img);
}

TEST(PopUpMenuPanel, PlacedUnderTheButton) {
  // A window at x 100, top at y 700 (program coordinates, y up); a button at (20, 20) 160 × 26.
  const auto f = PopUpMenuPanel::placement({100, 620, 300, 80}, {20, 20, 160, 26}, {150, 76});
  EXPECT_EQ(f, (platform::Rect{120, 700 - 46 - PopUpMenuPanel::gap - 76, 150, 76}));
}

// Every menu stays on its button's screen: one that would run past the right or bottom
// edge is moved left, or opens above its button; with no screen known it opens under it.
TEST(PopUpMenuPanel, StaysInsideTheScreenOfItsButton) {
  const std::vector<platform::Rect> screens{{0, 0, 1280, 800}, {1280, 0, 1024, 768}};
  struct Case {
    const char* what;
    platform::Rect owner;
    ui::Rect anchor;
    ui::Size size;
    platform::Rect want;
  };
  const Case cases[] = {
      {"room under and beside", {100, 300, 600, 400}, {20, 20, 160, 26}, {150, 76}, {120, 574, 150, 76}},
      {"past the right edge", {250, 157, 780, 486}, {685, 390, 60, 22}, {400, 106}, {880, 121, 400, 106}},
      {"past the bottom edge", {100, 0, 600, 300}, {20, 250, 160, 26}, {150, 76}, {120, 54, 150, 76}},
      {"on the second screen's right edge", {1800, 300, 504, 400}, {440, 20, 60, 22}, {200, 76}, {2104, 578, 200, 76}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = PopUpMenuPanel::placement(c.owner, c.anchor, c.size, screens);
    EXPECT_EQ(f.minX(), c.want.minX());
    EXPECT_EQ(f.minY(), c.want.minY());
    EXPECT_EQ(f.size.width, c.want.size.width);
    bool inside = false;
    for (const auto& s : screens) inside = inside || s.contains(f);
    EXPECT_TRUE(inside);
  }
  const auto free = PopUpMenuPanel::placement({250, 157, 780, 486}, {685, 390, 60, 22}, {345, 106});
  EXPECT_EQ(free.minX(), 250 + 685);
}

// A menu asked for at a press opens with its top-left corner there, and stays on the
// press's screen: above the press near the bottom, moved in from a right edge.
TEST(PopUpMenuPanel, OpensAtThePressAndStaysOnItsScreen) {
  const std::vector<platform::Rect> screens{{0, 0, 1280, 800}, {1280, 0, 1024, 768}};
  // A window at x 100, top at y 700 (program coordinates, y up).
  const platform::Rect owner{100, 400, 600, 300};
  struct Case {
    const char* what;
    ui::Point at;
    ui::Size size;
    platform::Point want;  // the menu's bottom-left corner
  };
  const Case cases[] = {
      {"room below and beside", {50, 40}, {150, 76}, {150, 700 - 40 - 76}},
      {"past the bottom edge", {50, 680}, {150, 76}, {150, 20}},
      {"past the right edge", {1150, 40}, {200, 76}, {1080, 584}},
      {"on the second screen, past its right edge", {2150, 40}, {200, 76}, {2104, 584}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = PopUpMenuPanel::placementAt(owner, c.at, c.size, screens);
    EXPECT_EQ(f.minX(), c.want.x);
    EXPECT_EQ(f.minY(), c.want.y);
    EXPECT_EQ(f.size.width, c.size.width);
    bool inside = false;
    for (const auto& s : screens) inside = inside || s.contains(f);
    EXPECT_TRUE(inside);
  }
  // With no screen known it opens right at the press.
  EXPECT_EQ(PopUpMenuPanel::placementAt(owner, {50, 40}, {150, 76}), (platform::Rect{150, 584, 150, 76}));
}

// The program's menus tell one tracking: it tracks from the first menu's opening to the
// last one's end, however the menus overlap, replace themselves, are chosen from or go
// with their owner while open; a menu that tells no one leaves it alone.
TEST(PopUpMenuPanel, TheProgramTracksFromTheFirstMenuOpenUntilTheLastCloses) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  MenuTracking menus;
  std::vector<bool> told;  // tracking, at each change
  auto watch = menus.changed().connect([&] { told.push_back(menus.tracking()); });
  PopUpMenuPanel settings(windows, loop, nullptr, nullptr, &menus);
  auto shelf = std::make_unique<PopUpMenuPanel>(windows, loop, nullptr, nullptr, &menus);
  PopUpMenuPanel untold(windows, loop);
  int chosen = -1;
  auto open = [&](PopUpMenuPanel& menu) {
    menu.presenterFor(nullptr)(PopUpMenuRequest{{"Copy", "Delete"}, -1, {0, 0, 120, 24}, [&](int i) { chosen = i; }});
    loop.runUntilIdle();
    ASSERT_TRUE(menu.isOpen());
  };
  auto key = [&](PopUpMenuPanel& menu, std::uint16_t code) {
    platform::KeyEvent e;
    e.keyCode = code;
    ASSERT_TRUE(menu.panel());
    menu.panel()->onKey(e);
    loop.runUntilIdle();
  };

  open(untold);
  EXPECT_FALSE(menus.tracking()) << "a menu that tells no one";
  untold.close();

  open(settings);
  EXPECT_EQ(told, std::vector<bool>{true});
  open(settings);
  EXPECT_EQ(told, std::vector<bool>{true}) << "a menu opened in the place of the last one goes on tracking";
  open(*shelf);
  settings.close();
  EXPECT_TRUE(menus.tracking()) << "the shelf's menu is still up";
  shelf.reset();
  EXPECT_EQ(told, (std::vector<bool>{true, false})) << "a menu gone with its owner ends tracking";

  open(settings);
  key(settings, 125);  // Down, then Return: "Copy" is chosen and the menu goes
  key(settings, 36);
  EXPECT_EQ(chosen, 0);
  EXPECT_FALSE(settings.isOpen());
  EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

TEST(PopUpMenuPanel, OpensUnderItsButtonChoosesByKeysAndClosesOnEscapeOrAClickOutside) {
  platform::Log::setStderr(false);
  {
    platform::RunLoop loop;
    halvo::test::XvfbDesktop xvfb;
    if (xvfb.missing) GTEST_SKIP() << halvo::test::XvfbDesktop::kMissingSentence;
    ASSERT_TRUE(xvfb.open(loop));
    Display* other = XOpenDisplay(xvfb.server.display.c_str());
    ASSERT_TRUE(other);
    auto watch = loop.watch(ConnectionNumber(other), platform::FdEvent::readable,
                            [&](unsigned) { XEventsQueued(other, QueuedAfterReading); });
    auto click = [&](int x, int y) {
      XTestFakeMotionEvent(other, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(other, 1, True, CurrentTime);
      XTestFakeButtonEvent(other, 1, False, CurrentTime);
      XSync(other, False);
    };
    auto key = [&](KeySym k) {
      XTestFakeKeyEvent(other, XKeysymToKeycode(other, k), True, CurrentTime);
      XTestFakeKeyEvent(other, XKeysymToKeycode(other, k), False, CurrentTime);
      XSync(other, False);
    };
    {
      PopUpMenuPanel menu(xvfb->windows(), loop, &xvfb->pointer());
      ui::PanelHost* owner = nullptr;
      auto presenter = std::make_shared<const PopUpMenuPresenter>(
          menu.presenterFor([&owner] { return owner ? owner->panel().frame() : platform::Rect{}; }));
      ui::EnvValues env;
      env.set(popUpMenuPresenter, presenter);
      auto choice = std::make_shared<platform::Published<std::string>>("dark");
      // X (100, 100), 300 × 80: y-up 800 − 100 − 80 = 620.
      ui::PanelHost host(xvfb->windows(), {platform::Rect{100, 620, 300, 80}, "settings"}, Row{choice}, loop, 60, env);
      owner = &host;
      host.panel().setInputRegion({platform::Rect{0, 0, 300, 80}});
      host.panel().orderFront();
      const unsigned long ground = 0x1C1C1E;
      ASSERT_TRUE(loop.runUntil([&] { return halvo::test::pixelAt(other, 110, 110) == ground; }, 5s));
      screenshot(other, "closed");

      // The button spans X 120..280, y ~120..146: a click opens the menu below it.
      click(200, 133);
      ASSERT_TRUE(loop.runUntil([&] { return menu.isOpen() && menu.panel()->isVisible(); }, 5s));
      const platform::Rect f = menu.frame();
      // Its leading edge under the button's (the face is centred in its 160-point frame).
      EXPECT_GT(f.minX(), 120);
      EXPECT_LT(f.minX(), 200);
      EXPECT_NEAR(800 - f.maxY(), 146 + PopUpMenuPanel::gap, 1.0);  // its top, in X pixels
      EXPECT_EQ(menu.highlight(), 1);  // on the checked entry
      // The highlighted "Dark" row is filled blue.
      const int rowY = int(800 - f.maxY() + popUpMenuInset + popUpMenuRowHeight * 1.5);
      ASSERT_TRUE(loop.runUntil([&] {
        const unsigned long p = halvo::test::pixelAt(other, int(f.minX()) + 8, rowY);
        return (p & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) < 0x40;
      }, 5s)) << std::hex << halvo::test::pixelAt(other, int(f.minX()) + 8, rowY);
      screenshot(other, "open");
      key(XK_Down);
      ASSERT_TRUE(loop.runUntil([&] { return menu.highlight() == 2; }, 5s));
      key(XK_Down);  // wraps to the first
      ASSERT_TRUE(loop.runUntil([&] { return menu.highlight() == 0; }, 5s));
      key(XK_Return);
      ASSERT_TRUE(loop.runUntil([&] { return !menu.isOpen(); }, 5s));
      EXPECT_EQ(choice->peek(), "light");

      // Escape closes without choosing.
      click(200, 133);
      ASSERT_TRUE(loop.runUntil([&] { return menu.isOpen(); }, 5s));
      key(XK_Down);
      key(XK_Escape);
      ASSERT_TRUE(loop.runUntil([&] { return !menu.isOpen(); }, 5s));
      EXPECT_EQ(choice->peek(), "light");

      // A click on an entry chooses it; a click outside closes.
      click(200, 133);
      ASSERT_TRUE(loop.runUntil([&] { return menu.isOpen() && menu.panel()->isVisible(); }, 5s));
      const platform::Rect g = menu.frame();
      click(int(g.minX()) + 30, int(800 - g.maxY() + popUpMenuInset + popUpMenuRowHeight * 2.5));
      ASSERT_TRUE(loop.runUntil([&] { return !menu.isOpen(); }, 5s));
      EXPECT_EQ(choice->peek(), "auto");
      click(200, 133);
      ASSERT_TRUE(loop.runUntil([&] { return menu.isOpen() && menu.panel()->isVisible(); }, 5s));
      click(700, 500);
      ASSERT_TRUE(loop.runUntil([&] { return !menu.isOpen(); }, 5s));
      EXPECT_EQ(choice->peek(), "auto");
      // The window the menu covered is drawn again where it lay.
      EXPECT_TRUE(loop.runUntil([&] { return halvo::test::pixelAt(other, int(g.minX()) + 8, 170) == ground; }, 5s))
          << std::hex << halvo::test::pixelAt(other, int(g.minX()) + 8, 170);
      screenshot(other, "chosen");
    }
    watch.reset();
    XCloseDisplay(other);
    xvfb.display.reset();
  }
  platform::Log::setStderr(true);
}

}  // namespace
}  // namespace halvo
