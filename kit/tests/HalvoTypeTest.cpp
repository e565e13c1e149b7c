#include "kit/style/HalvoType.hpp"

#include <gtest/gtest.h>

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

TEST(HalvoType, ModifierPadsLinesToTheirHeight) {
  using namespace ui;
  // Line height 1: the natural line is taller, so the frame pulls in by the difference.
  test::Harness tight(halvoType(Text("Ag"), HalvoType::rowTitle).accessibilityLabel("t"), {200, 100});
  const double natural = HalvoType::rowTitle.measuredLineHeight();
  EXPECT_NEAR(tight.get(test::byLabel("t")).frame().height(), 13, 0.75) << natural;
  test::Harness loose(halvoType(Text("Ag"), HalvoType::body).accessibilityLabel("t"), {200, 100});
  EXPECT_NEAR(loose.get(test::byLabel("t")).frame().height(), 12.5 * 1.35, 0.75);
}

TEST(HalvoType, FontSmoothingOffForThisProcessOnly) {
  auto defaults = platform::UserDefaults::inMemory();
  disableFontSmoothing(*defaults);
  EXPECT_EQ(defaults->integerForKey("AppleFontSmoothing"), 0);
  EXPECT_TRUE(defaults->persistentDomain().empty());
}

}  // namespace
}  // namespace halvo
