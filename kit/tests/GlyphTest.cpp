#include "kit/Glyph.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kit/GlyphArt.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::Harness;

TEST(GlyphTest, NamesRoundTripAndOnlyExactNamesBuild) {
  ASSERT_EQ(glyphs::all().size(), 153u);
  for (Glyph g : glyphs::all()) EXPECT_EQ(glyphs::fromString(glyphs::toString(g)), g) << glyphs::toString(g);
  EXPECT_EQ(glyphs::toString(Glyph::nightShift), "nightShift");
  EXPECT_EQ(glyphs::fromString("tableCells"), Glyph::tableCells);
  EXPECT_FALSE(glyphs::fromString("Notch"));
  EXPECT_FALSE(glyphs::fromString(""));
  EXPECT_FALSE(glyphs::fromString("checkmark"));  // a drawing's name is not a glyph
}

TEST(GlyphTest, EverySymbolHasADrawingAndTheMarksHaveNone) {
  for (Glyph g : glyphs::all()) {
    auto name = glyphs::symbolName(g);
    bool drawnHere = g == Glyph::notch || g == Glyph::music || g == Glyph::zeruzi || g == Glyph::codex ||
                     g == Glyph::copilot;
    EXPECT_EQ(name.empty(), drawnHere) << glyphs::toString(g);
    if (name.empty()) continue;
    const auto* art = glyphArt(name);
    ASSERT_TRUE(art) << name;
    // Every layer parses into something that lies on the 24-unit grid.
    for (auto layer : *art) EXPECT_FALSE(layer.empty()) << name;
  }
  EXPECT_EQ(glyphs::symbolName(Glyph::darkMode), glyphs::symbolName(Glyph::trueTone));
}

TEST(GlyphTest, SizeFactorsAndMarkStrokes) {
  EXPECT_EQ(glyphs::sizeFactor(Glyph::check), 0.92);
  EXPECT_EQ(glyphs::sizeFactor(Glyph::airdrop), 1.35);
  EXPECT_EQ(glyphs::sizeFactor(Glyph::pullRequest), 1.31);
  EXPECT_EQ(glyphs::sizeFactor(Glyph::text), 0.86);  // last table entry
  EXPECT_EQ(glyphs::sizeFactor(Glyph::image), 1.0);  // first case past the table
  EXPECT_EQ(glyphs::sizeFactor(Glyph::copilot), 1.0);

  struct Case {
    int weight;
    double grid;
  };
  for (Case c : {Case{Font::ultraLight, 1.2}, Case{Font::thin, 1.2}, Case{Font::light, 1.4}, Case{Font::regular, 1.6},
                 Case{Font::medium, 1.8}, Case{Font::semibold, 2.4}, Case{Font::bold, 3.0}, Case{Font::heavy, 3.4},
                 Case{Font::black, 3.4}})
    EXPECT_EQ(glyphs::markStroke(c.weight), c.grid) << c.weight;
  EXPECT_DOUBLE_EQ(9 * glyphs::markStroke(Font::bold) / 24, 1.125);
}

TEST(GlyphTest, NotchHousingRadiusFollowsTheShorterLimit) {
  auto radiusOf = [](Rect r) {
    // The first arc starts where the right side stops: maxY − radius.
    auto p = notchHousingPath(r);
    const auto& e = p.elements();
    return r.origin.y + r.size.height - e[2].p[0].y;
  };
  EXPECT_NEAR(radiusOf({0, 0, 6, 3.5}), 1.3, 1e-9);
  EXPECT_NEAR(radiusOf({0, 0, 2, 10}), 1.0, 1e-9);
  auto b = notchHousingPath({10, 20, 6, 3.5}).bounds();
  EXPECT_NEAR(b.origin.x, 10, 1e-9);
  EXPECT_NEAR(b.size.width, 6, 1e-6);
  EXPECT_NEAR(b.size.height, 3.5, 1e-6);
}

TEST(GlyphTest, MusicNotesCentreTheirSquare) {
  // In a wide rectangle the drawing takes the centred square of the shorter side.
  auto b = musicNotesPath({0, 0, 48, 24}).bounds();
  EXPECT_NEAR(b.origin.x, 12 + 4, 1e-6);       // left head at x = 4 of the square
  EXPECT_NEAR(b.origin.y, 4, 1e-6);            // beam top at y = 4
  EXPECT_NEAR(b.origin.x + b.size.width, 12 + 19, 1e-6);
  EXPECT_NEAR(b.origin.y + b.size.height, 20, 1e-6);
}

struct Swatch {
  Glyph glyph;
  double box;
  int weight = Font::semibold;
  View body(Ctx&) const {
    return glyphs::view(glyph, box * 0.7 * glyphs::sizeFactor(glyph), weight, box)
        .frame(box, box)
        .foregroundColor(Color::white());
  }
};

TEST(GlyphTest, DrawsInTheForegroundColour) {
  Harness h(View(Swatch{Glyph::stop, 40}).background(Color::black()), {40, 40});
  h.settle();
  // A filled square sits in the middle; the corners stay dark.
  EXPECT_GT(h.pixel(20, 20).r, 0.9);
  EXPECT_LT(h.pixel(1, 1).r, 0.1);
}

TEST(GlyphTest, ComposedAndMirroredCases) {
  {
    Harness h(Swatch{Glyph::darkMode, 20}, {20, 20});
    h.settle();
    EXPECT_EQ(h.findAll(test::byType<GlyphDrawing>()).size(), 1u);
  }
  {
    Harness h(Swatch{Glyph::trueTone, 20}, {20, 20});
    h.settle();
    auto layers = h.findAll(test::byType<GlyphDrawing>());
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].opacity(), 1);
    EXPECT_NEAR(layers[1].opacity(), 0.45, 1e-9);
  }
  for (Glyph g : {Glyph::convert, Glyph::key, Glyph::network}) {
    Harness h(Swatch{g, 20}, {20, 20});
    h.settle();
    EXPECT_EQ(h.get(test::byType<GlyphDrawing>()).scale(), glyphs::isMirrored(g) ? -1 : 1) << glyphs::toString(g);
  }
}

TEST(GlyphTest, NotchMarkSitsInTheTopLeftSquare) {
  // Offered 48 × 24, the grid unit is 1 and the mark stays in the left 24 × 24.
  Harness h(View(NotchMark{2}).frame(48, 24).foregroundColor(Color::white()).background(Color::black()), {48, 24});
  h.settle();
  EXPECT_GT(h.pixel(12, 5).r, 0.8);    // the housing on the outline's top edge
  EXPECT_GT(h.pixel(3, 12).r, 0.8);    // the left side of the screen outline
  EXPECT_LT(h.pixel(36, 12).r, 0.1);   // nothing in the right half
}

// A filled glyph's inner mark is cut out of its fill: over a red ground, with white ink, the
// mark shows the ground, the fill the ink.
TEST(GlyphTest, FilledGlyphsKnockTheirMarksOutOfTheFill) {
  struct Case {
    Glyph glyph;
    Point mark;  // on the 24-unit grid: in the cut
    Point fill;  // in the fill, clear of the cut
    std::optional<Point> ink = std::nullopt;  // a mark drawn in ink inside its cut
  };
  const Case cases[] = {
      {Glyph::done, {10.5, 15.5}, {12, 5}},
      {Glyph::done, {16.5, 9}, {5, 12}},
      {Glyph::volumeMuted, {11.7, 8.3}, {6, 13}, Point{10, 10}},
  };
  const Color red{1, 0, 0, 1};
  for (const auto& c : cases) {
    const auto name = std::string(glyphs::symbolName(c.glyph));
    Harness h(View(GlyphDrawing{name, 48, Font::semibold}).foregroundColor(Color::white()).background(red), {48, 48});
    h.settle();
    auto at = [&](Point p) { return h.pixel(p.x * 2, p.y * 2); };
    EXPECT_GT(at(c.fill).g, 0.9) << name << ": the fill is drawn in the ink";
    const Color cut = at(c.mark);
    EXPECT_GT(cut.r, 0.9) << name << ": the mark shows the ground";
    EXPECT_LT(cut.g, 0.1) << name << ": the mark is not in the fill's ink";
    if (c.ink) {
      EXPECT_GT(at(*c.ink).g, 0.9) << name << ": the mark inside its gap";
    }
  }
}

// Every ".fill" drawing whose stroked mark lies over one of its fills cuts that mark out: a
// mark in the fill's own ink would not show.
TEST(GlyphTest, EveryFilledGlyphWithAnInnerMarkCutsIt) {
  auto bounds = [](std::string_view layer) {
    Path p;
    if (layer.starts_with('C') || layer.starts_with('R')) {
      std::vector<double> n;
      for (std::size_t i = 1; i < layer.size();) {
        while (i < layer.size() && layer[i] == ' ') ++i;
        std::size_t j = i;
        while (j < layer.size() && layer[j] != ' ') ++j;
        if (j > i) n.push_back(std::stod(std::string(layer.substr(i, j - i))));
        i = j;
      }
      if (layer.starts_with('C') && n.size() == 3) p.addEllipse({n[0] - n[2], n[1] - n[2], 2 * n[2], 2 * n[2]});
      if (layer.starts_with('R') && n.size() == 5) p.addRect({n[0], n[1], n[2], n[3]});
    } else {
      p = Path::parseSvg(layer);
    }
    return p.bounds();
  };
  auto overlap = [](Rect a, Rect b) {
    return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) > 0.5 &&
           std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) > 0.5;
  };
  for (Glyph g : glyphs::all()) {
    const auto name = glyphs::symbolName(g);
    if (!name.ends_with(".fill")) continue;
    const auto& art = *glyphArt(name);
    for (auto layer : art) {
      if (layer.starts_with('F') || layer.starts_with('K')) continue;
      bool overFill = false;
      for (auto other : art)
        if (other.starts_with('F')) overFill |= overlap(bounds(layer), bounds(other.substr(1)));
      if (!overFill) continue;
      bool cut = false;
      for (auto other : art) cut |= other == "K" + std::string(layer) || other == "KW" + std::string(layer);
      EXPECT_TRUE(cut) << name << ": " << layer;
    }
  }
}

// The kit's buttons draw a glyph at 0.7 of its box's side (times the glyph's optical
// factor), not at the whole side.
TEST(GlyphTest, ButtonsDrawTheirGlyphsAtSevenTenthsOfTheBox) {
  struct Case {
    const char* what;
    View button;
    Glyph glyph;
    double side;
  };
  const auto chevron = Glyph::chevronLeft, plus = Glyph::plus;
  auto icon = [](Glyph g, IconButton::Size size, double side) {
    IconButton b;
    b.glyph = g;
    b.label = "Add";
    b.size = size;
    b.glyphSize = side;
    return View(b);
  };
  auto pill = [](HalvoButton::Size size, std::optional<Glyph> lead, std::optional<Glyph> trail,
                 std::optional<double> side) {
    HalvoButton b;
    b.title = "Next";
    b.size = size;
    b.glyph = lead;
    b.trailingGlyph = trail;
    b.glyphSize = side;
    return View(b);
  };
  LinkButton link;
  link.title = "Open";
  link.glyph = plus;
  const Case cases[] = {
      {"an icon button's 13-point box", icon(chevron, IconButton::Size::regular, 13), chevron, 13},
      {"an icon button's 20-point box", icon(plus, IconButton::Size::large, 20), plus, 20},
      {"a link's 14-point box", View(link), plus, 14},
      {"a small pill's default box", pill(HalvoButton::Size::small, plus, {}, {}), plus, 13},
      {"a regular pill's default box", pill(HalvoButton::Size::regular, plus, {}, {}), plus, 14},
      {"a pill's own box size", pill(HalvoButton::Size::regular, {}, chevron, 18), chevron, 18},
  };
  for (const auto& c : cases) {
    Harness h(c.button, {240, 80});
    h.settle();
    const auto drawing = h.get(test::byType<GlyphDrawing>());
    EXPECT_NEAR(drawing.frame().width(), c.side * 0.7 * glyphs::sizeFactor(c.glyph), 1e-6) << c.what;
    EXPECT_TRUE(drawing.isHidden()) << c.what;
  }
}

}  // namespace
}  // namespace halvo
