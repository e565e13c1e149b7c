/*
 * Failure records are checked as text and values, and the view for an empty or failed surface is
 * drawn in its regular, compact and tile layouts. The layouts share one state type, and an
 * optional action gives the way out: a pill in the regular layout, the whole tile in the tile
 * layout. Taps, accessibility labels and drawn ink show that the action can be reached and that
 * the text fits its card.
 */
#include "kit/views/SurfaceState.hpp"

#include <gtest/gtest.h>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(SurfaceFailure, LogLineLeavesTheSentenceOut) {
  SurfaceFailure f{"Codes", "turn on not sent", "relaunch before the request was stored", "Halvo stopped…"};
  // The line is built from area, what and why. The last field, the sentence for the user, stays
  // out of the log, and an empty why still leaves its brackets.
  EXPECT_EQ(f.logLine(), "Halvo Codes: turn on not sent (relaunch before the request was stored)");
  EXPECT_EQ((SurfaceFailure{"A", "b", "", "s"}).logLine(), "Halvo A: b ()");
  // The two differ in the sentence alone, so equality has to compare it even though the log line
  // leaves it out.
  EXPECT_NE(f, (SurfaceFailure{f.area, f.what, f.why, "other"}));
}

TEST(SurfaceStateView, LayoutsAndTheirWayOut) {
  int runs = 0;
  const std::string sentence = "Nothing is playing. Start music in any app and it shows here with its controls.";
  SurfaceState withAction{SurfaceState::Kind::empty, Glyph::plus, sentence, SurfaceState::Action{"Open Music", [&] { ++runs; }}};
  SurfaceState bare{SurfaceState::Kind::failed, Glyph::xmark, "Halvo could not read the calendar.", std::nullopt};
  View v = HStack(VAlign::top, 12,
                  {View(SurfaceStateView{withAction, SurfaceStateView::Layout::regular, std::nullopt}).frame(220, 160),
                   View(SurfaceStateView{bare, SurfaceStateView::Layout::compact, std::nullopt}).frame(160, 160),
                   View(SurfaceStateView{withAction, SurfaceStateView::Layout::tile, WidgetLabel{"Music", Glyph::plus}})
                       .frame(160, 160)
                       .background(Shape::roundedRect(22).fill(Palette::cardGround.classic)),
                   View(SurfaceStateView{bare, SurfaceStateView::Layout::tile, std::nullopt})
                       .frame(160, 160)
                       .background(Shape::roundedRect(22).fill(Palette::cardGround.classic))})
               .padding(12)
               .background(View(Palette::black));
  test::Harness h(v, {760, 190});
  h.advance(1);
  h.writePNG(kittest::artifact("surface-states.png"));
  h.tap(test::byLabel("Open Music"));  // regular layout: a secondary pill
  EXPECT_EQ(runs, 1);
  // A tile joins its title and the sentence into one label and gives the action as the hint. That
  // is why the label Open Music above finds the pill. The bare states have neither title nor
  // action, and their label is the sentence alone.
  auto tile = h.get(test::byLabel("Music, " + sentence));
  EXPECT_EQ(tile.hint(), "Open Music");
  EXPECT_TRUE(h.exists(test::byLabel("Halvo could not read the calendar.")));
  const Rect t = tile.frame();
  h.tapAt({t.midX(), t.midY()});
  EXPECT_EQ(runs, 2);  // the whole tile is the button
}

// A tile hangs its rows from its top: 12 of inset, the 12-high title row, 18 above the
// glyph, the 22-point glyph and 8 above the sentence, on the small 118-point card as on a
// larger one; a long sentence takes its three lines below that, inside the card.
TEST(SurfaceStateView, ATileKeepsItsSpacingAndItsGlyphOnASmallCard) {
  struct Case {
    const char* sentence;
    double side;
  } cases[] = {
      {"Drop files on the notch. They wait here.", 118},
      {"Halvo couldn't place you. Pin your city.", 118},
      {"All clear.", 118},
      {"Drop files on the notch. They wait here.", 160},
  };
  int shot = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sentence) + " at " + std::to_string(int(c.side)));
    SurfaceState state{SurfaceState::Kind::empty, Glyph::tray, c.sentence, std::nullopt};
    View v = View(SurfaceStateView{state, SurfaceStateView::Layout::tile, WidgetLabel{"Shelf", Glyph::tray}})
                 .frame(c.side, c.side)
                 .background(Shape::roundedRect(22).fill(Palette::cardGround.classic))
                 .padding(10)
                 .background(View(Palette::black));
    test::Harness h(v, {c.side + 20, c.side + 20});
    h.advance(1);
    h.writePNG(kittest::artifact("surface-tile-" + std::to_string(++shot) + ".png"));
    const auto drawn = h.drawn(c.sentence);
    ASSERT_TRUE(drawn) << h.tree();
    // The ink is checked as well as the frame, because a frame can lie inside the card while its
    // text is cut short.
    EXPECT_TRUE(drawn->whole());
    EXPECT_LE(drawn->ink().maxY(), 10 + c.side);
    // The leading 10 is the padding around the card and the rest are the rows from its top, 82 in
    // all. On the 118-point card, which ends at 128, that leaves 46 points for the sentence.
    EXPECT_NEAR(h.get(test::byText(c.sentence)).frame().minY(), 10 + 12 + 12 + 18 + 22 + 8, 1);
    const auto title = h.drawn("Shelf");
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->ink().intersects(drawn->ink()));
  }
}

}  // namespace
}  // namespace halvo
