// The fill capsule: where each capsule starts and lands, its texts and its spring, and
// on a real X server the flight drawn above the windows, its landing called once.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "passwords/screens/PasswordsOfferFacesFill.hpp"
#include "platform/Panel.hpp"
#include "platform/tests/XvfbDesktop.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/x11/X11Display.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/tests/ScreenPng.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Text = PasswordsFillCapsuleText;

// A screen whose top is not at 0, so a mix-up of screen and panel coordinates shows.
const platform::Rect kScreen(0, 100, 1440, 900);

// A root window whose top edge is that screen's top.
const platform::ScreenCoordinates kDesk{0, 1000};

// A panel point as x on the screen and y below the screen's top.
platform::Point onScreen(const PasswordsFillFlight& f, platform::Point p) {
  return {p.x + f.bounds.minX(), p.y + kScreen.maxY() - f.bounds.maxY()};
}

TEST(PasswordsFillCapsuleText, WhatEachCapsuleShows) {
  const std::string bullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  struct Case {
    Text text;
    std::string shown;
  } cases[] = {
      {Text::dots(), bullets},
      {Text::username("ann@example.com"), "ann@example.com"},
      {Text::username(""), ""},
      {Text::code("123456"), "123 456"},
      {Text::code("1234567"), "123 4567"},
      {Text::code("12345678"), "1234 5678"},
      {Text::code("12345"), "12345"},
      {Text::code("123456789"), "123456789"},
      {Text::code("12\u20093456"), "12  3456"},  // seven characters split 3 and 4, the thin space widened
  };
  for (const auto& c : cases) EXPECT_EQ(c.text.displayed(), c.shown) << c.text.text;
  // An empty user name still has its capsule: only the paddings.
  EXPECT_DOUBLE_EQ(Text::username("").capsuleWidth(), 2 * 0.8 * 14);
  EXPECT_GT(Text::username("ann").capsuleWidth(), 2 * 0.8 * 14);
  EXPECT_DOUBLE_EQ(Text::code("").capsuleWidth(), 2 * 15.64);
}

// Drawn at rest, each capsule is as wide as the flight planned it, its text whole.
TEST(PasswordsFillCapsuleText, TheDrawnCapsuleIsAsWideAsPlanned) {
  struct Case {
    Text text;
    const char* picture;
  } cases[] = {
      {Text::username("ann@example.com"), "fill-capsule-username.png"},
      {Text::dots(), "fill-capsule-dots.png"},
      {Text::code("123456"), "fill-capsule-code.png"},
  };
  for (const auto& c : cases) {
    const double grey = 0.5;
    ui::test::Harness h(ui::ZStack(ui::Alignment::center(), {ui::View(ui::Color{grey, grey, grey, 1}), passwordsFillCapsule(c.text)}),
                        {400, 120});
    h.settle();
    ASSERT_TRUE(h.writePNG((test::artifactFolder("passwords-offer") / c.picture).string()));
    // The black fill from its left edge to its right across the middle row (the border and
    // the shadows are lighter; the text lies between).
    double left = -1, right = -1;
    for (double x = 0; x < 400; ++x)
      if (h.pixel(x + 0.5, 60.5).r < 0.05) {
        if (left < 0) left = x;
        right = x;
      }
    EXPECT_NEAR(right - left + 1, c.text.capsuleWidth(), 1.5) << c.text.displayed();
    // The shadows draw the text again: every drawing of it is whole.
    int drawings = 0;
    for (const auto& t : h.drawnTexts())
      if (t.text == c.text.displayed()) {
        ++drawings;
        EXPECT_TRUE(t.whole()) << c.text.displayed() << " is cut";
      }
    EXPECT_GT(drawings, 0) << c.text.displayed();
  }
}

TEST(PasswordsFillFlight, LoginAndCodeFlightsLandOnTheField) {
  const platform::Rect field(600, 500, 240, 32);  // root pixels, the screen at the root's top
  const auto withName = PasswordsFillFlight::login(kScreen, kDesk, field, std::string("ann"));
  ASSERT_EQ(withName.flights.size(), 2u);
  const auto& [name, nameMotion] = withName.flights[0];
  const auto& [dots, dotsMotion] = withName.flights[1];
  EXPECT_EQ(name, Text::username("ann"));
  EXPECT_EQ(dots, Text::dots());
  EXPECT_EQ(onScreen(withName, nameMotion.start), (platform::Point{720 - 60, 30}));
  EXPECT_EQ(onScreen(withName, dotsMotion.start), (platform::Point{720 + 60, 30}));
  // The user name's left edge 12 points inside the field; the bullets a field lower.
  EXPECT_DOUBLE_EQ(onScreen(withName, nameMotion.target).x - name.capsuleWidth() / 2, 612);
  EXPECT_DOUBLE_EQ(onScreen(withName, nameMotion.target).y, 516);
  EXPECT_DOUBLE_EQ(onScreen(withName, dotsMotion.target).y, 516 + 32 + 12);
  EXPECT_EQ(nameMotion.delay, 0);
  EXPECT_EQ(dotsMotion.delay, 0.15);
  EXPECT_FALSE(dotsMotion.pose(0.149)) << "the bullets are not drawn before their delay";
  EXPECT_TRUE(dotsMotion.pose(0.15));
  // The panel holds every control point with 220 points to spare.
  EXPECT_DOUBLE_EQ(withName.bounds.maxY(), 1000 + 220 - 30) << "the panel's top edge, y up";
  EXPECT_NEAR(withName.landedTime(), 0.408, 0.005);
  EXPECT_NEAR(withName.endTime(), 0.15 + 0.408 + 0.17, 0.005);

  // No user name: the bullets alone, from right of the centre, at once.
  const auto alone = PasswordsFillFlight::login(kScreen, kDesk, field, std::nullopt);
  ASSERT_EQ(alone.flights.size(), 1u);
  EXPECT_EQ(alone.flights[0].first, Text::dots());
  EXPECT_EQ(onScreen(alone, alone.flights[0].second.start), (platform::Point{780, 30}));
  EXPECT_EQ(alone.flights[0].second.delay, 0);
  EXPECT_DOUBLE_EQ(onScreen(alone, alone.flights[0].second.target).y, 516);

  // No field known: a 280 × 36 box centred under the notch, 260 points down.
  const auto nowhere = PasswordsFillFlight::login(kScreen, kDesk, std::nullopt, std::nullopt);
  const auto t = onScreen(nowhere, nowhere.flights[0].second.target);
  EXPECT_DOUBLE_EQ(t.x - Text::dots().capsuleWidth() / 2, 720 - 140 + 12);
  EXPECT_DOUBLE_EQ(t.y, 260 + 18);

  // A code lands centred 10 points above the field, shrunk to 70 percent.
  const auto code = PasswordsFillFlight::code(kScreen, kDesk, field, "123456");
  ASSERT_EQ(code.flights.size(), 1u);
  const auto& m = code.flights[0].second;
  EXPECT_EQ(onScreen(code, m.start), (platform::Point{840, 18}));
  EXPECT_EQ(onScreen(code, m.target), (platform::Point{720, 490}));
  EXPECT_NEAR(code.landedTime(), 0.375, 0.005);
  const auto home = m.pose(2);
  ASSERT_TRUE(home);
  EXPECT_NEAR(home->scale, 0.7, 1e-3);
  EXPECT_EQ(home->opacity, 0);
  EXPECT_EQ(home->blur, 4);
  const auto start = m.pose(0);
  EXPECT_EQ(start->centre, m.start);
  EXPECT_EQ(start->opacity, 1);
  // Past the target a little before it settles: the overshoot.
  double furthest = 0;
  for (double e = 0; e < 1.5; e += 1.0 / 240) furthest = std::max(furthest, m.pose(e)->centre.y);
  EXPECT_GT(furthest, m.target.y);
}

// The bus gives a field in root-window pixels (y down from the desktop's top left); the
// capsules land on it wherever the notched screen stands on the desktop.
TEST(PasswordsFillFlight, CapsulesLandOnTheFieldOnAnyScreenOfTheDesktop) {
  struct Case {
    const char* name;
    platform::Rect screen;              // the notched screen, program coordinates
    platform::ScreenCoordinates desk;   // root pixels to program coordinates
    platform::Rect field;               // root pixels
    platform::Rect fieldUp;             // the same, program coordinates
  };
  const Case cases[] = {
      {"the main screen at the root's corner", {0, 0, 1440, 900}, {0, 900}, {600, 500, 240, 32}, {600, 368, 240, 32}},
      {"right of a taller main screen", {1920, 180, 1440, 900}, {0, 1080}, {2100, 400, 240, 32}, {2100, 648, 240, 32}},
      {"below the main screen", {0, -900, 1440, 900}, {0, 1080}, {300, 1500, 240, 32}, {300, -452, 240, 32}},
      {"the main screen right of another", {0, 0, 1440, 900}, {1920, 900}, {2500, 300, 240, 32}, {580, 568, 240, 32}},
  };
  // A panel point in program coordinates (y up).
  const auto up = [](const PasswordsFillFlight& f, platform::Point p) {
    return platform::Point{f.bounds.minX() + p.x, f.bounds.maxY() - p.y};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto login = PasswordsFillFlight::login(c.screen, c.desk, c.field, std::string("ann"));
    ASSERT_EQ(login.flights.size(), 2u);
    const auto& [name, m] = login.flights[0];
    const auto landed = up(login, m.target);
    EXPECT_DOUBLE_EQ(landed.x - name.capsuleWidth() / 2, c.fieldUp.minX() + 12);
    EXPECT_DOUBLE_EQ(landed.y, c.fieldUp.midY());
    // The start stays under the notch whatever the field.
    const auto from = up(login, m.start);
    EXPECT_DOUBLE_EQ(from.x, c.screen.midX() - 60);
    EXPECT_DOUBLE_EQ(from.y, c.screen.maxY() - 30);
    const auto code = PasswordsFillFlight::code(c.screen, c.desk, c.field, "123456");
    ASSERT_EQ(code.flights.size(), 1u);
    EXPECT_EQ(up(code, code.flights[0].second.target), (platform::Point{c.fieldUp.midX(), c.fieldUp.maxY() + 10}));
  }
}

// The flight on the frames of its screen's own rate, on a clock the test drives: each frame
// publishes the flight's time and draws the capsules there; the landing comes with the
// first frame at or past the first arrival, and the panel goes with the first frame past
// the last fade.
TEST(PasswordsFillPanel, FramesAtTheScreensRateDriveLandAndEndTheFlight) {
  for (const double rate : {50.0, 144.0}) {
    SCOPED_TRACE(rate);
    platform::ManualClock clock;
    platform::RunLoop loop{clock};
    platform::MemoryWindowSystem windows;
    platform::Screen screen;
    screen.frame = platform::Rect(0, 0, 1280, 800);
    screen.refreshRate = rate;
    auto panel = std::make_shared<PasswordsFillPanel>(
        loop, PasswordsFillPanel::Seams{[&] { return &windows; }, [screen] { return std::optional(screen); },
                                        [] { return std::optional(platform::ScreenCoordinates{0, 800}); },
                                        [] { return false; }});
    const auto began = clock.now();
    auto since = [&] { return std::chrono::duration<double>(clock.now() - began).count(); };
    std::vector<double> landings;
    ASSERT_TRUE(panel->flyLogin(std::string("ann@example.test"), platform::Rect(520, 420, 240, 32),
                                [&] { landings.push_back(since()); }));
    const PasswordsFillFlight flight = *panel->flight();
    EXPECT_EQ(panel->framesPerSecond(), rate);
    EXPECT_EQ(panel->elapsed(), 0);
    const auto frameLength = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(1 / rate));
    const double frame = std::chrono::duration<double>(frameLength).count();
    // The frames that land and end the flight: the first at or past each time.
    const int landingFrame = static_cast<int>(std::ceil(flight.landedTime() / frame - 1e-9));
    const int lastFrame = static_cast<int>(std::ceil(flight.endTime() / frame - 1e-9));
    auto* drawn = windows.panels().at(0);
    const auto& [nameText, nameMotion] = flight.flights[0];
    for (int k = 1; k <= lastFrame; ++k) {
      // Between two frames nothing happens.
      clock.advance(frameLength / 2);
      loop.runUntilIdle();
      EXPECT_EQ(landings.size(), k - 1 < landingFrame ? 0u : 1u) << "between frames " << k - 1 << " and " << k;
      EXPECT_TRUE(panel->flying()) << "between frames " << k - 1 << " and " << k;
      clock.advance(frameLength - frameLength / 2);
      loop.runUntilIdle();
      EXPECT_EQ(landings.size(), k < landingFrame ? 0u : 1u) << "frame " << k;
      EXPECT_EQ(panel->flying(), k < lastFrame) << "frame " << k;
      if (!panel->flying()) break;
      EXPECT_NEAR(*panel->elapsed(), k * frame, 1e-9) << "frame " << k;
      // Half way down, the user name's capsule is drawn where its pose is: black inside its
      // left padding.
      if (k == landingFrame / 2) {
        const auto pose = nameMotion.pose(k * frame);
        ASSERT_TRUE(pose);
        const int x = static_cast<int>(pose->centre.x - nameText.capsuleWidth() / 2 + 5);
        const int y = static_cast<int>(pose->centre.y);
        const auto size = drawn->lastFrameSize();
        ASSERT_LT(static_cast<double>(x), size.width);
        const std::uint32_t argb = drawn->lastFrame().at(std::size_t(y) * std::size_t(size.width) + std::size_t(x));
        EXPECT_GT(argb >> 24, 0xC0u) << "no capsule drawn at its pose";
        EXPECT_LT(argb & 0xFFu, 0x30u);
      }
    }
    ASSERT_EQ(landings.size(), 1u);
    EXPECT_NEAR(landings[0], landingFrame * frame, 1e-6) << "the landing came off its frame";
    EXPECT_TRUE(windows.panels().empty()) << "the flight's panel stayed";
    EXPECT_FALSE(panel->elapsed());
  }
}

// Stopping a flight calls its landing first, while the panel is still up; a flight that
// landing starts is not stopped with the old one.
TEST(PasswordsFillPanel, StopLandsFirstAndLeavesAFlightTheLandingStarts) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  platform::Screen screen;
  screen.frame = platform::Rect(0, 0, 1280, 800);
  auto panel = std::make_shared<PasswordsFillPanel>(
      loop, PasswordsFillPanel::Seams{[&] { return &windows; }, [screen] { return std::optional(screen); },
                                      [] { return std::optional(platform::ScreenCoordinates{0, 800}); },
                                      [] { return false; }});
  const platform::Rect field(520, 420, 240, 32);
  std::optional<std::size_t> panelsAtLanding;
  ASSERT_TRUE(panel->flyLogin(std::string("ann@example.test"), field,
                              [&] { panelsAtLanding = windows.panels().size(); }));
  panel->stop();
  ASSERT_TRUE(panelsAtLanding);
  EXPECT_EQ(*panelsAtLanding, 1u) << "the panel went before the landing was called";
  EXPECT_TRUE(windows.panels().empty());
  EXPECT_FALSE(panel->flying());

  int codeLanded = 0;
  ASSERT_TRUE(panel->flyLogin(std::string("ann@example.test"), field, [&] {
    EXPECT_TRUE(panel->flyCode("123456", field, [&] { ++codeLanded; }));
  }));
  panel->stop();
  EXPECT_TRUE(panel->flying()) << "the flight the landing started was stopped with the old one";
  EXPECT_EQ(windows.panels().size(), 1u);
  for (int i = 0; i < 200 && panel->flying(); ++i) {
    clock.advance(std::chrono::milliseconds(20));
    loop.runUntilIdle();
  }
  EXPECT_EQ(codeLanded, 1);
  EXPECT_FALSE(panel->flying());
}

TEST(PasswordsFillPanelDesktop, TheCapsulesFlyAboveTheWindowsAndLandOnce) {
  platform::RunLoop loop;
  test::XvfbDesktop xvfb;
  if (xvfb.missing) GTEST_SKIP() << test::XvfbDesktop::kMissingSentence;
  ASSERT_TRUE(xvfb.open(loop));
  Display* dpy = XOpenDisplay(xvfb.server.display.c_str());
  ASSERT_TRUE(dpy);
  Window below = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1280, 800, 0, 0, 0xFFFFFF);
  XMapWindow(dpy, below);
  XSync(dpy, False);
  bool reduce = false;
  platform::Screen screen;
  screen.frame = platform::Rect(0, 0, 1280, 800);
  auto panel = std::make_shared<PasswordsFillPanel>(
      loop, PasswordsFillPanel::Seams{[&] { return &xvfb->windows(); }, [screen] { return std::optional(screen); },
                                      [] { return std::optional(platform::ScreenCoordinates{0, 800}); },
                                      [&] { return reduce; }});
  int landedFirst = 0, landedSecond = 0;
  const platform::Rect field(520, 420, 240, 32);
  // A second flight started before the first lands ends the first, calling its landing.
  ASSERT_TRUE(panel->flyLogin(std::string("ann@example.test"), field, [&] { ++landedFirst; }));
  ASSERT_TRUE(panel->flyLogin(std::string("ann@example.test"), field, [&] { ++landedSecond; }));
  EXPECT_EQ(landedFirst, 1);
  EXPECT_EQ(landedSecond, 0);
  loop.runUntil([] { return false; }, 300ms);
  test::writeDrawablePng(dpy, DefaultRootWindow(dpy), 0, 0, 1280, 800,
                         (test::artifactFolder("passwords-offer") / "fill-capsule-in-flight.png").string());
  ASSERT_TRUE(panel->frame());
  ASSERT_TRUE(loop.runUntil([&] { return landedSecond == 1; }, 5s));
  ASSERT_TRUE(loop.runUntil([&] { return !panel->flying(); }, 5s));
  EXPECT_EQ(landedFirst, 1);
  EXPECT_EQ(landedSecond, 1) << "a landing is called once";

  reduce = true;
  EXPECT_FALSE(panel->flyCode("123456", field, [&] { ++landedFirst; }));
  EXPECT_FALSE(panel->flying());
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(landedFirst, 1) << "no flight, no landing";
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace halvo
