#include "kit/style/HalvoType.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/style/StyledText.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

TEST(HalvoType, WeightsFromRawValues) {
  EXPECT_EQ(HalvoType::weightFrom(650), HalvoType::Weight::weight650);
  EXPECT_EQ(HalvoType::weightFrom(550), std::nullopt);
  HalvoType mono = HalvoType::code;
  mono.weight = HalvoType::Weight::weight650;
  EXPECT_EQ(mono.font().weight, ui::Font::semibold);  // no weight axis on the mono face
  HalvoType sys = HalvoType::toastTitle;
  sys.weight = HalvoType::Weight::weight650;
  sys.numerals = HalvoType::Numerals::tabular;
  EXPECT_EQ(sys.font().weight, 650);
  EXPECT_TRUE(sys.font().tabularDigits);
}

TEST(HalvoType, TrackingIsAFractionOfTheSize) {
  EXPECT_NEAR(HalvoType::title.font().tracking, -0.3, 1e-12);
  EXPECT_EQ(HalvoType::toastTitle.textAttributes().tracking, std::nullopt);
  EXPECT_NEAR(*HalvoType::calendarBadge.textAttributes().tracking, 0.63, 1e-12);
}

TEST(HalvoType, LineHeightsMeasuredOncePerSizeWeightFace) {
  HalvoType a = HalvoType::detail;
  a.size = 17.25;  // a size no other style uses
  const auto before = NaturalLineHeights::measuredCount();
  const double h = a.measuredLineHeight();
  HalvoType b = a;
  b.ink = Palette::red;
  b.numerals = HalvoType::Numerals::tabular;
  b.tracking = 0.1;
  EXPECT_EQ(b.measuredLineHeight(), h);
  EXPECT_EQ(NaturalLineHeights::measuredCount(), before + 1);
  EXPECT_GT(h, a.size);  // a natural line is taller than the size
}

// Line height 1: the natural line is taller, so the frame pulls in by the difference; a
// looser one pads the line out to size × line height.
TEST(HalvoType, ModifierPadsLinesToTheirHeight) {
  using namespace ui;
  const struct {
    const HalvoType& style;
    const char* words;
    double height;
  } cases[] = {{HalvoType::rowTitle, "Ag", 13}, {HalvoType::body, "Ag", 12.5 * 1.35}, {HalvoType::downloadFigure, "12.4 MB", 15 * 1.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    test::Harness h(halvoType(Text(c.words), c.style).accessibilityLabel("t"), {200, 100});
    EXPECT_NEAR(h.get(test::byLabel("t")).frame().height(), c.height, 0.75) << c.style.measuredLineHeight();
  }
}

// A styled text draws in the ink it is given in place of its style's, else in the style's.
TEST(StyledText, DrawsInTheGivenInkElseTheStyles) {
  using namespace ui;
  struct Case {
    std::optional<PaletteColor> styleInk, given;
    PaletteColor drawn, notDrawn;
  };
  const Case cases[] = {{Palette::red, std::nullopt, Palette::red, Palette::blue},
                        {Palette::red, Palette::blue, Palette::blue, Palette::red},
                        {std::nullopt, Palette::green, Palette::green, Palette::red}};
  for (const auto& c : cases) {
    const HalvoType style = textStyle(40, HalvoType::Weight::bold, 1.0, 0, c.styleInk);
    test::Harness h(styledText("HH", style, c.given).padding(10).background(View(Palette::black)), {120, 80});
    int drawn = 0, other = 0;
    for (double y = 0.5; y < 80; y += 1)
      for (double x = 0.5; x < 120; x += 1) {
        const Color p = h.pixel(x, y);
        auto near = [&](const Color& k) {
          return std::abs(p.r - k.r) < 0.04 && std::abs(p.g - k.g) < 0.04 && std::abs(p.b - k.b) < 0.04;
        };
        drawn += near(c.drawn);
        other += near(c.notDrawn);
      }
    EXPECT_GT(drawn, 40);
    EXPECT_EQ(other, 0);
  }
}

TEST(HalvoType, FontSmoothingOffForThisProcessOnly) {
  auto defaults = platform::UserDefaults::inMemory();
  disableFontSmoothing(*defaults);
  EXPECT_EQ(defaults->integerForKey("AppleFontSmoothing"), 0);
  EXPECT_TRUE(defaults->persistentDomain().empty());
}

// A tracked line in a style, laid out at the width it measured, keeps every character: the
// codes' dots, digits and next line are drawn tracked, never ending in an ellipsis.
TEST(HalvoType, ATrackedLineIsDrawnWholeAtItsOwnWidth) {
  struct Case {
    std::string text;
    double size, tracking;
    HalvoType::Weight weight;
    double lineHeight;
  };
  const Case cases[] = {{"\u2022\u2022\u2022\u00a0\u2022\u2022\u2022", 20, 0.08, HalvoType::Weight::semibold, 1.0},
                        {"123\u2009456", 20, 0.015, HalvoType::Weight::semibold, 1.0},
                        {"next 654 321", 11, 0.22, HalvoType::Weight::medium, 1.0},
                        {"\u2022\u2022\u2022 \u2022\u2022\u2022", 34, 0.12, HalvoType::Weight::semibold, 1.0},
                        {"123 456", 25, 0.01, HalvoType::Weight::semibold, 1.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HalvoType type;
    type.size = c.size;
    type.weight = c.weight;
    type.lineHeight = c.lineHeight;
    type.tracking = c.tracking;
    type.numerals = HalvoType::Numerals::tabular;
    for (bool fixed : {true, false}) {
      ui::View line = halvoType(ui::Text(c.text), type).lineLimit(1);
      ui::View root = fixed ? line.fixedSize() : ui::View(ui::HStack(0, {line, ui::Spacer(0)})).frame(400, 60);
      ui::test::Harness h(root, {400, 60});
      h.settle();
      const auto drawn = h.drawn(c.text);
      ASSERT_TRUE(drawn) << fixed;
      EXPECT_TRUE(drawn->whole()) << fixed;
      EXPECT_EQ(drawn->lines.size(), 1u) << fixed;
    }
  }
}

}  // namespace
}  // namespace halvo
