#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

// A drawn thing in a later row (checked first, as it lies on top) takes no click outside
// its bounds: a button in the row above keeps its clicks, and the thing its own.
TEST(CanvasHits, ADrawnThingInALaterRowLeavesTheButtonAboveItsClicks) {
  auto bitmap = std::make_shared<ImageBitmap>();
  bitmap->width = bitmap->height = 2;
  bitmap->pixels.assign(4, 0xFFFFFFFF);
  const std::pair<const char*, std::function<View()>> kinds[] = {
      {"canvas", [] { return Canvas([](GraphicsContext&, Size) {}); }},
      {"image", [bitmap] { return Image(bitmap, true, ContentMode::stretch); }},
  };
  for (const auto& [name, drawn] : kinds) {
    int buttons = 0, taps = 0;
    View v = VStack(HAlign::leading, 0,
                    {HStack(0, {Spacer(0), Button(Text("Open").frame(40, 20), [&] { ++buttons; })}).frame(100, 20),
                     drawn().frame(40, 40).onTapGesture([&] { ++taps; })});
    test::Harness h(v, {100, 60});
    h.settle();
    h.tapAt({80, 10});
    EXPECT_EQ(buttons, 1) << name;
    EXPECT_EQ(taps, 0) << name;
    h.tapAt({20, 40});
    EXPECT_EQ(taps, 1) << name;
    h.tapAt({80, 45});  // beside the thing, under the button: nobody's
    EXPECT_EQ(buttons, 1) << name;
    EXPECT_EQ(taps, 1) << name;
  }
}

}  // namespace
}  // namespace halvo::ui
