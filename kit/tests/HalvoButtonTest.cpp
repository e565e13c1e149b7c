/*
 * Draws kit buttons in an offscreen harness and checks them from outside, through their frames,
 * their pixels and the taps their actions count. A test builds one view, lets time run so that it
 * settles, then finds buttons by label or id and measures them. Input goes through the same
 * harness, so clicks, hover and Tab change the state that the next readings see, and the order of
 * steps matters. The pictures saved on the way are for looking at; no check reads them back.
 */
#include "kit/controls/HalvoButton.hpp"

#include <gtest/gtest.h>

#include "kit/controls/Buttons.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using K = HalvoButton::Kind;

TEST(HalvoButton, KindsSizesAndStates) {
  int taps = 0;
  // Every button made here counts into the same `taps`, held by reference. A tap that gets through
  // on any of them shows in the one total.
  auto make = [&](std::string title, K kind, HalvoButton::Size size = HalvoButton::Size::regular) {
    HalvoButton b;
    b.title = std::move(title);
    b.kind = kind;
    b.size = size;
    b.action = [&taps] { ++taps; };
    return b;
  };
  auto busy = make("Saving", K::secondary());
  busy.isBusy = true;
  auto chosen = make("Chosen", K::secondary(), HalvoButton::Size::small);
  chosen.isChosen = true;
  auto withGlyphs = make("Allow", K::primary());
  withGlyphs.glyph = Glyph::check;
  withGlyphs.keyHint = "\u23CE";
  View v = VStack(HAlign::leading, 10,
                  {HStack(10, {View(make("Open", K::primary())), View(make("Later", K::secondary())),
                               View(make("Remove", K::destructive())),
                               View(make("Tinted", K::tinted(Palette::greenTint())))}),
                   HStack(10, {View(make("Small", K::primary(), HalvoButton::Size::small)), View(chosen),
                               View(busy), View(make("Off", K::secondary())).disabled(true), View(withGlyphs)})})
               .padding(14)
               .background(View(Palette::surfaceRaised));
  test::Harness h(v, {520, 110});
  h.advance(1);
  h.writePNG(kittest::artifact("pill-buttons.png"));
  // This frame is kept for the hover check too. The pixel read 8 points in from the left edge at
  // mid height gives the fill rather than the title.
  const Rect open = h.get(test::byLabel("Open")).frame();
  EXPECT_NEAR(open.height(), 30, 0.01);
  EXPECT_NEAR(h.pixel(open.minX() + 8, open.midY()).r, 1.0, 0.01);  // primary: white at rest
  EXPECT_NEAR(h.get(test::byLabel("Small")).frame().height(), 26, 0.01);
  h.moveTo({open.midX(), open.midY()});
  h.advance(1);
  // Blue and red are read apart to tell the tinted hover fill from a neutral grey: with a
  // tolerance of 2, blue must be 236 to 240 and red 231 to 235, which do not overlap.
  EXPECT_NEAR(h.pixel(open.minX() + 8, open.midY()).b * 255, 238, 2);  // hover: 233, 233, 238
  EXPECT_NEAR(h.pixel(open.minX() + 8, open.midY()).r * 255, 233, 2);
  // The two taps that must be refused come first, while the count is still 0. The tap on Open then
  // proves that the counter does work.
  h.tap(test::byLabel("Saving"));
  h.tap(test::byLabel("Off"));
  EXPECT_EQ(taps, 0);  // busy and disabled take no clicks
  h.tap(test::byLabel("Open"));
  EXPECT_EQ(taps, 1);
  EXPECT_GT(h.get(test::byLabel("Saving")).frame().width(), 60);  // busy keeps the label's width
  // Colour rule of the kinds, with the glass column.
  const LookStyle glass{LookStyle::Kind::glass, false};
  EXPECT_EQ(K::secondary().colors(true, glass).first, Palette::wash20);
  EXPECT_EQ(K::primary().colors(true, glass).first, Palette::paper);
  EXPECT_EQ(K::tinted(Palette::greenTint()).colors(true).first, Palette::greenTint().value);
  EXPECT_EQ(K::destructive().colors(false).second, Palette::red);
  // These kinds differ in nothing but their tint, so the tint has to take part in the hash.
  EXPECT_NE(K::tinted(Palette::greenTint()).hash(), K::tinted(Palette::tealTint()).hash());
}

// A pill that does not fill hugs its title; short of room its title is cut to one line, and a
// filling pill spans its container.
TEST(HalvoButton, ALongTitleIsCutToOneLineAndAFillingPillSpansItsContainer) {
  const std::string title = "Send everything to the whole group now";
  auto pill = [&](bool fills) {
    HalvoButton b;
    b.title = title;
    b.fills = fills;
    return View(b).id("pill");
  };
  struct Case {
    const char* what;
    double room;
    bool fills;
  };
  const Case cases[] = {{"roomy", 600, false}, {"narrow", 140, false}, {"filling", 600, true}};
  // Filled in by the roomy case and checked after the loop. Were that case dropped, it would stay
  // 0 and the last check would fail.
  double natural = 0;
  for (const auto& c : cases) {
    // The room is both the frame's and the harness's width. The spacer takes the height left over,
    // so the pill keeps its own 30 points in a container 80 high.
    test::Harness h(VStack(HAlign::leading, 0, {pill(c.fills), Spacer(0)})
                        .frame(c.room, 80, Alignment::topLeading())
                        .background(View(Palette::surfaceRaised)),
                    {c.room, 80});
    h.advance(1);
    const Rect frame = h.get(test::byId("pill")).frame();
    const auto drawn = h.drawn(title);
    // Stops here when the title was not drawn, since `drawn` is dereferenced from now on.
    ASSERT_TRUE(drawn) << c.what;
    EXPECT_EQ(drawn->lines.size(), 1u) << c.what;
    EXPECT_NEAR(frame.height(), 30, 0.01) << c.what;
    if (c.room == 600 && !c.fills) {
      natural = frame.width();
      EXPECT_TRUE(drawn->whole()) << c.what;
      // Well short of the 600 on offer, so the pill hugs its title and does not fill.
      EXPECT_LT(natural, 400) << c.what;
    } else if (c.fills) {
      EXPECT_NEAR(frame.width(), c.room, 0.01) << c.what;
      EXPECT_TRUE(drawn->whole()) << c.what;
    } else {
      EXPECT_NEAR(frame.width(), c.room, 0.01) << c.what;  // cut to the room, not drawn past it
      EXPECT_TRUE(drawn->ellipsized) << c.what;
      h.writePNG(kittest::artifact("pill-long-title-cut.png"));
    }
  }
  // The narrow case proves a cut only if the title really needs more than its 140 points.
  EXPECT_GT(natural, 140);
}

// Tab brings the ring to the focused kit button only: 2 points wide, centred 3 points
// outside its shape; a click shows none.
TEST(FocusRing, TheKeyboardFocusedButtonWearsTheRing) {
  int taps = 0;
  HalvoButton pill;
  pill.title = "Open";
  pill.kind = K::secondary();
  pill.action = [&taps] { ++taps; };
  View v = HStack(16, {View(IconButton{Glyph::chevronLeft, "Back", IconButton::Size::large, 16, 600, Palette::ink,
                                       [&taps] { ++taps; }}),
                       View(pill)})
               .padding(14)
               .background(View(Palette::surfaceRaised));
  test::Harness h(v, {180, 66});
  h.host().setKeyViewLoop(true);
  h.settle();
  const Rect icon = h.get(test::byLabel("Back")).frame();
  const Rect open = h.get(test::byLabel("Open")).frame();
  ASSERT_NEAR(icon.width(), 38, 0.01);
  // Reads brightness from the red channel, `out` points above the middle of a button's top edge. A
  // ring 2 wide centred 3 out covers 2 to 4, so 3 hits it while 0.5 and 5.5 fall on either side.
  auto ringAbove = [&](const Rect& r, double out) { return h.pixel(r.midX(), r.minY() - out).r; };
  struct Case {
    const char* picture;
    bool iconRing, pillRing;
  };
  h.tap(test::byLabel("Open"));
  EXPECT_EQ(taps, 1);
  // The passes build on each other: the first looks at the state after the click, and the Tab at
  // the end of each pass sets up the next. Both buttons are read every time, so a ring on the
  // wrong one fails as well.
  for (const Case& c : {Case{"focus-ring-none.png", false, false}, Case{"focus-ring-icon.png", true, false},
                        Case{"focus-ring-pill.png", false, true}}) {
    SCOPED_TRACE(c.picture);
    h.advance(1);
    h.writePNG(kittest::artifact(c.picture));
    for (auto [r, on] : {std::pair{icon, c.iconRing}, std::pair{open, c.pillRing}}) {
      EXPECT_EQ(ringAbove(r, 3) > 0.5, on) << "ring centred 3 points outside";
      EXPECT_LT(ringAbove(r, 5.5), 0.3) << "nothing beyond 4 points";
      EXPECT_LT(ringAbove(r, 0.5), 0.3) << "nothing within 2 points";
    }
    h.key(Key::tab);
  }
  // The last pass also ended with a Tab, which wraps from the pill to the icon button. Space
  // presses it there: 1 from the click and 1 more makes 2.
  h.key(Key::space);  // the ring went round to the icon button
  EXPECT_EQ(taps, 2);
}

}  // namespace
}  // namespace halvo
