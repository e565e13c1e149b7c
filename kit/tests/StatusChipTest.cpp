#include "kit/controls/StatusChip.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// The status chip keeps each style's numbers: the dot's size and the gap before the label,
// the dot centred on the label's line whichever of the two is taller.
TEST(StatusChip, TheDotStandsBeforeTheLabelAtTheStyleNumbers) {
  const Color dot{0.2, 0.9, 0.3, 1};
  for (const StatusChipStyle& style : {StatusChipStyle{7, 6}, StatusChipStyle{10, 3}, StatusChipStyle{30, 8}}) {
    SCOPED_TRACE(style.dot);
    View label = Text("Received").font(Font::system(12, Font::medium)).foregroundColor(Palette::ink).lineLimit(1).id(ViewId("label"));
    test::Harness h(kitStatusChip(label, dot, style).fixedSize().id(ViewId("chip")).padding(10).background(View(Palette::black)),
                    {160, 60});
    h.settle();
    const Rect text = h.get(test::byId("label")).frame();
    const Rect chip = h.get(test::byId("chip")).frame();
    EXPECT_NEAR(text.minX() - chip.minX(), style.dot + style.spacing, 0.01);
    EXPECT_NEAR(chip.maxX(), text.maxX(), 0.01);
    EXPECT_NEAR(chip.height(), std::max(style.dot, text.height()), 0.01);
    EXPECT_NEAR(text.midY(), chip.midY(), 0.01);
    // The dot's middle is its ink; the gap, and just above and below the dot, is not.
    const double middle = chip.minX() + style.dot / 2;
    EXPECT_GT(h.pixel(middle, chip.midY()).g, 0.8);
    EXPECT_LT(h.pixel(middle, chip.midY() - style.dot / 2 - 1).g, 0.1);
    EXPECT_LT(h.pixel(middle, chip.midY() + style.dot / 2 + 1).g, 0.1);
    EXPECT_LT(h.pixel(chip.minX() + style.dot + style.spacing / 2, chip.midY()).g, 0.1);
    if (style == StatusChipStyle{}) h.writePNG(kittest::artifact("status-chip.png"));
  }
}

}  // namespace
}  // namespace halvo
