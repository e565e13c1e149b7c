#include <gtest/gtest.h>

#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo::ui {
namespace {

// A canvas takes hits inside its own bounds only: a button beside one keeps its clicks.
TEST(CanvasHits, ACanvasBesideAButtonLeavesItsClicksAlone) {
  int left = 0, right = 0;
  auto drawn = [] { return Canvas([](GraphicsContext&, Size) {}).frame(30, 30); };
  View v = HStack(0, {Button(drawn(), [&] { ++left; }), Button(drawn(), [&] { ++right; })});
  test::Harness h(v, {60, 30});
  h.settle();
  h.tapAt({15, 15});
  h.tapAt({45, 15});
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 1);
}

}  // namespace
}  // namespace halvo::ui
