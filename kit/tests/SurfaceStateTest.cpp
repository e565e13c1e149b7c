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
  EXPECT_EQ(f.logLine(), "Halvo Codes: turn on not sent (relaunch before the request was stored)");
  EXPECT_EQ((SurfaceFailure{"A", "b", "", "s"}).logLine(), "Halvo A: b ()");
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
    EXPECT_TRUE(drawn->whole());
    EXPECT_LE(drawn->ink().maxY(), 10 + c.side);
    EXPECT_NEAR(h.get(test::byText(c.sentence)).frame().minY(), 10 + 12 + 12 + 18 + 22 + 8, 1);
    const auto title = h.drawn("Shelf");
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->ink().intersects(drawn->ink()));
  }
}

// The label is one line cut to the room its row gives; with room to spare it reads whole.
TEST(WidgetLabel, OneLineCutToItsRow) {
  struct Case {
    const char* name;
    double row;
    bool cut;
  } cases[] = {{"Authenticator", 60, true}, {"Authenticator", 200, false}, {"Pull requests", 48, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(int(c.row)));
    View v = View(WidgetLabel{c.name, Glyph::lock}).frame(c.row, 12, Alignment::leading()).padding(10);
    test::Harness h(v, {c.row + 20, 32});
    h.advance(0.1);
    const auto drawn = h.drawn(c.name);
    ASSERT_TRUE(drawn) << h.tree();
    EXPECT_EQ(drawn->ellipsized, c.cut);
    EXPECT_EQ(drawn->lines.size(), 1u);
    EXPECT_LE(drawn->ink().maxX(), 10 + c.row + 0.5);  // never past its row
  }
}

// Outside the tile a sentence takes all the lines it needs and the glyph always shows,
// however little height the column is offered.
TEST(SurfaceStateView, CompactAndRegularSentencesShowInFullWithTheirGlyph) {
  const std::string longOne =
      "Halvo could not reach the calendar store: the system answered that the folder is not readable, so nothing "
      "from today shows here until it can read it again.";
  const std::string keys = "This Mac's keys for your codes are gone (the keychain may have been reset). Set it up again.";
  struct Case {
    SurfaceStateView::Layout layout;
    const std::string& sentence;
    double width, height;
    std::size_t lines;  // at least
  } cases[] = {
      {SurfaceStateView::Layout::compact, longOne, 150, 60, 4},
      {SurfaceStateView::Layout::regular, longOne, 150, 60, 4},
      {SurfaceStateView::Layout::compact, keys, 222, 82, 3},  // a medium widget card's room under its label
      {SurfaceStateView::Layout::compact, keys, 222, 30, 3},  // less than its one line needs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.width)) + " x " + std::to_string(int(c.height)) +
                 (c.layout == SurfaceStateView::Layout::compact ? " compact" : " regular"));
    SurfaceState state{SurfaceState::Kind::failed, Glyph::xmark, c.sentence, SurfaceState::Action{"Try again", [] {}}};
    View v = View(SurfaceStateView{state, c.layout, std::nullopt}).frame(c.width, c.height).padding(10);
    test::Harness h(v, {c.width + 20, c.height + 20});
    h.advance(0.1);
    const auto drawn = h.drawn(c.sentence);
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn->ellipsized);
    EXPECT_GE(drawn->lines.size(), c.lines);
    // The glyph above it, 8 apart, and the button below it.
    const Rect text = h.get(test::byText(c.sentence)).frame();
    EXPECT_GT(h.get(test::byText("Try again")).frame().minY(), text.maxY());
    bool glyph = false;
    for (const auto& n : h.host().allNodes())
      glyph |= n.typeName() == "GlyphDrawing" && n.frame().maxY() <= text.minY() - 7.5;
    EXPECT_TRUE(glyph) << "the glyph stays above the sentence";
  }
}

}  // namespace
}  // namespace halvo
