#include "kit/controls/Chips.hpp"

#include <gtest/gtest.h>

#include "kit/controls/KitHover.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"
#include "platform/Observation.hpp"

namespace halvo {
namespace {

using namespace ui;

struct Chips {
  std::shared_ptr<platform::Published<bool>> on;
  View body(Ctx&) const {
    auto p = on;
    Binding<bool> b([p] { return p->get(); }, [p](bool v) { p->set(v); }, p.get());
    return VStack(HAlign::leading, 10,
                  {HStack(8, {View(TagChip{"Work", Tint::of(Palette::blue)}), View(TagChip{"Dark", Tint::of({0.1, 0, 0.3, 1})})}),
                   View(ToggleChip{"Open the notch when the pointer rests on it for a moment", Glyph::plus, b, std::nullopt})
                       .frame(240, std::nullopt)})
        .padding(12)
        .background(View(Palette::surfaceRaised));
  }
};

TEST(Chips, ToggleChipFlipsItsOptionWithOneCommitAndTagsUseTheLegibleTint) {
  auto on = std::make_shared<platform::Published<bool>>(false);
  int commits = 0;
  EnvValues env;
  env.set(kitenv::kitHaptics, std::optional<KitHaptics>(KitHaptics{[] {}, [&] { ++commits; }}));
  test::Harness h(Chips{on}, {270, 120}, env);
  h.advance(1);
  h.writePNG(kittest::artifact("chips-off.png"));
  const auto chip = h.get(test::byLabel("Open the notch when the pointer rests on it for a moment"));
  EXPECT_NEAR(chip.frame().height(), 42, 0.01);
  EXPECT_FALSE(chip.traits() & AccessibilityTrait::selected);
  h.tap(test::byLabel("Open the notch when the pointer rests on it for a moment"));
  h.advance(1);
  EXPECT_TRUE(on->peek());
  EXPECT_EQ(commits, 1);
  h.writePNG(kittest::artifact("chips-on.png"));
  on->set(false);  // from elsewhere: no haptic
  h.advance(1);
  EXPECT_EQ(commits, 1);
  // A dark tint draws with its legible value.
  const Tint dark = Tint::of({0.1, 0, 0.3, 1});
  EXPECT_NE(dark.value, dark.source);
}

// A long toggle chip's title takes a second line inside the chip, and no third.
TEST(Chips, AToggleChipsTitleKeepsToTwoLines) {
  auto on = std::make_shared<platform::Published<bool>>(false);
  test::Harness h(Chips{on}, {270, 120});
  h.advance(1);
  const auto title = h.drawn("Open the notch when the pointer rests on it for a moment");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->lines.size(), 2u);
  EXPECT_NEAR(h.get(test::byLabel("Open the notch when the pointer rests on it for a moment")).frame().height(), 42, 0.01);
}

}  // namespace
}  // namespace halvo
