// When a motion started on appear is over: the completion comes as the layer lets go of
// the value it moved, once, and never for a view that left before.
#include "kit/AnimationRemoval.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::Harness;

TEST(AnimationRemovalTest, DelaysCountAndStifferSpringsSettleSooner) {
  const double slow = animationRemovalSeconds(Animation::spring(0.46, 0.84));
  const double quick = animationRemovalSeconds(Animation::spring(0.30, 0.84));
  const double reduced = animationRemovalSeconds(Animation::spring(0.16, 1.0));
  EXPECT_GT(slow, quick);
  EXPECT_GT(quick, reduced);
  EXPECT_GT(reduced, 0.1) << "a critically damped spring still takes a while";
  EXPECT_NEAR(animationRemovalSeconds(Animation::spring(0.30, 0.84, 0.25)), quick + 0.25, 2e-3);
  EXPECT_NEAR(animationRemovalSeconds(Animation::linear(0.4)), 0.4, 2e-3);
}

// A box that slides 42 points as it appears and reports when its motion is over.
struct Slider {
  Animation spring;
  std::shared_ptr<int> completions;
  View body(Ctx& ctx) const {
    auto gone = ctx.state<bool>("gone", false);
    auto count = completions;
    View box = View(Color::white(1)).frame(20, 20).id("box").offset(gone.get() ? -42 : 0, 0).animation(spring, gone.get());
    return onAppearAnimationRemoved(box.onAppear([gone] { gone.set(true); }), spring, [count] { ++*count; });
  }
};

TEST(AnimationRemovalTest, TheCompletionComesAsTheLayerLetsGoOfTheSpring) {
  const auto spring = Animation::spring(0.30, 0.84);
  auto completions = std::make_shared<int>(0);
  Harness h(View(Slider{spring, completions}).frame(200, 40), {200, 40});
  h.settle();
  const double rest = h.get(test::byId("box")).frame().minX() - 42;
  const double frame = 1.0 / 60;
  double t = 0;
  while (h.host().wantsFrame() && t < 5) {
    EXPECT_EQ(*completions, 0) << "still moving at " << t << " s";
    h.advance(frame);
    t += frame;
  }
  EXPECT_NEAR(h.get(test::byId("box")).frame().minX(), rest, 0.05);
  EXPECT_NEAR(t, animationRemovalSeconds(spring), 2 * frame);
  h.advance(frame);
  EXPECT_EQ(*completions, 1);
  h.advance(2);
  EXPECT_EQ(*completions, 1) << "once";
}

TEST(AnimationRemovalTest, AViewThatLeavesFirstNeverCompletes) {
  auto completions = std::make_shared<int>(0);
  auto shown = std::make_shared<platform::Published<bool>>(true);
  struct Holder {
    std::shared_ptr<platform::Published<bool>> shown;
    std::shared_ptr<int> completions;
    View body(Ctx&) const {
      if (!shown->get()) return View(Color::black(1)).frame(10, 10);
      return View(Slider{Animation::spring(0.30, 0.84), completions});
    }
  };
  Harness h(View(Holder{shown, completions}).frame(200, 40), {200, 40});
  h.settle();
  h.advance(0.1);
  shown->set(false);
  h.settle();
  h.advance(2);
  EXPECT_EQ(*completions, 0);
}

}  // namespace
}  // namespace halvo
