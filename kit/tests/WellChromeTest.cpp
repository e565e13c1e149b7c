#include "kit/controls/WellChrome.hpp"

#include <gtest/gtest.h>

#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(WellChrome, AFaintGroundBehindAFainterBorderInsideItsRoundedFrame) {
  // Over black: the ground reads about 3 % white, the border about 11 % (both layers), and
  // the rounded corner leaves the frame's own corner black.
  test::Harness h(ZStack({View(Color{0, 0, 0, 1}), wellChrome(View(Color::clear()), 12).frame(100, 60)}), {100, 60});
  h.settle();
  const double ground = h.pixel(50, 30).r, border = h.pixel(50, 0.5).r, corner = h.pixel(0.5, 0.5).r;
  EXPECT_NEAR(ground, 0.03, 0.015);
  EXPECT_NEAR(border, 0.03 + 0.085 * 0.97, 0.03);
  EXPECT_LT(corner, 0.01) << "the well's corner is rounded";
}

}  // namespace
}  // namespace halvo
