#include "kit/controls/Choices.hpp"

#include <gtest/gtest.h>

#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"
#include "platform/Observation.hpp"

namespace halvo {
namespace {

using namespace ui;
using test::byLabel;

struct Commits {
  int n = 0;
};

EnvValues withCommits(const std::shared_ptr<Commits>& c) {
  EnvValues env;
  env.set(kitenv::kitHaptics, std::optional<KitHaptics>(KitHaptics{[] {}, [c] { ++c->n; }}));
  return env;
}

struct Switches {
  std::shared_ptr<platform::Published<bool>> a, b;
  View body(Ctx&) const {
    auto bind = [](const std::shared_ptr<platform::Published<bool>>& p) {
      return Binding<bool>([p] { return p->get(); }, [p](bool v) { p->set(v); }, p.get());
    };
    return VStack(12, {View(HalvoSwitch{bind(a), "Open on hover", HalvoSwitch::Look::settings}),
                       View(HalvoSwitch{bind(b), "Peek", HalvoSwitch::Look::notch})})
        .padding(10)
        .background(View(Palette::surfaceRaised));
  }
};

TEST(HalvoSwitch, TrackColourKnobTravelAndOneCommitPerClick) {
  auto commits = std::make_shared<Commits>();
  auto a = std::make_shared<platform::Published<bool>>(true), b = std::make_shared<platform::Published<bool>>(false);
  test::Harness h(Switches{a, b}, {80, 80}, withCommits(commits));
  h.advance(1);
  auto on = h.get(byLabel("Open on hover"));
  EXPECT_EQ(on.value(), "On");
  EXPECT_TRUE(on.traits() & AccessibilityTrait::toggle) << "the switch is not read as a toggle";
  const Rect f = on.frame();
  EXPECT_NEAR(f.width(), 38, 0.01);
  EXPECT_NEAR(f.height(), 22, 0.01);
  // The track beside the knob shows the settings blue.
  auto px = h.pixel(f.minX() + 6, f.midY());
  EXPECT_NEAR(px.r * 255, 10, 2);
  EXPECT_NEAR(px.g * 255, 132, 2);
  EXPECT_NEAR(px.b * 255, 255, 2);
  // The knob sits 16 to the right: its centre at 2 + 9 + 16.
  auto knob = h.pixel(f.minX() + 27, f.midY());
  EXPECT_GT(knob.r, 0.95);
  h.writePNG(kittest::artifact("switch-on-off.png"));
  h.tap(byLabel("Peek"));
  h.advance(1);
  EXPECT_TRUE(b->peek());
  EXPECT_EQ(commits->n, 1);
  auto peek = h.get(byLabel("Peek")).frame();
  auto green = h.pixel(peek.minX() + 5, peek.midY());
  EXPECT_NEAR(green.g * 255, 209, 3);
  // A change made elsewhere gives no haptic.
  a->set(false);
  h.advance(1);
  EXPECT_EQ(commits->n, 1);
  EXPECT_EQ(h.get(byLabel("Open on hover")).value(), "Off");
  h.writePNG(kittest::artifact("switch-after.png"));
}

struct Segments {
  std::shared_ptr<platform::Published<std::string>> choice;
  View body(Ctx&) const {
    auto c = choice;
    Binding<std::string> sel([c] { return c->get(); }, [c](std::string v) { c->set(std::move(v)); }, c.get());
    return View(HalvoSegmented<std::string>{{{"full", "Full"}, {"reduced", "Reduced"}, {"off", "Off"}}, sel, "Motion"})
        .padding(10)
        .background(View(Palette::surfaceRaised));
  }
};

TEST(HalvoSegmented, ThePillGlidesAndOnlyARealChangeCommits) {
  auto commits = std::make_shared<Commits>();
  auto choice = std::make_shared<platform::Published<std::string>>("full");
  test::Harness h(Segments{choice}, {260, 50}, withCommits(commits));
  h.advance(1);
  EXPECT_TRUE(h.get(byLabel("Full")).traits() & AccessibilityTrait::selected);
  h.writePNG(kittest::artifact("segmented-full.png"));
  h.tap(byLabel("Full"));
  EXPECT_EQ(commits->n, 0);
  h.tap(byLabel("Reduced"));
  h.advance(0.05);
  EXPECT_EQ(choice->peek(), "reduced");
  EXPECT_EQ(commits->n, 1);
  h.writePNG(kittest::artifact("segmented-moving.png"));
  h.advance(1);
  EXPECT_TRUE(h.get(byLabel("Reduced")).traits() & AccessibilityTrait::selected);
  EXPECT_FALSE(h.get(byLabel("Full")).traits() & AccessibilityTrait::selected);
  h.writePNG(kittest::artifact("segmented-reduced.png"));
  // No matching value: no pill, a click chooses.
  choice->set("other");
  h.advance(1);
  EXPECT_FALSE(h.get(byLabel("Off")).traits() & AccessibilityTrait::selected);
  h.tap(byLabel("Off"));
  EXPECT_EQ(choice->peek(), "off");
}

// The control takes no keys of its own: the arrows choose nothing and give no haptic. Its
// segments are plain buttons, stops of Tab that Space presses as a click would.
TEST(HalvoSegmented, ArrowsChooseNothingAndSpacePressesTheReachedSegment) {
  auto commits = std::make_shared<Commits>();
  auto choice = std::make_shared<platform::Published<std::string>>("full");
  test::Harness h(Segments{choice}, {260, 50}, withCommits(commits));
  h.host().setKeyViewLoop(true);
  h.settle();
  h.key(Key::tab);  // "Full", the chosen one
  for (const Key k : {Key::right, Key::left, Key::right}) h.key(k);
  h.settle();
  EXPECT_EQ(choice->peek(), "full");
  EXPECT_EQ(commits->n, 0);
  h.key(Key::space);  // the chosen segment: nothing
  EXPECT_EQ(commits->n, 0);
  h.key(Key::tab);  // "Reduced"
  h.key(Key::space);
  h.settle();
  EXPECT_EQ(choice->peek(), "reduced");
  EXPECT_EQ(commits->n, 1);
  // The pressed segment keeps the focus: Tab goes on to the next one.
  h.key(Key::tab);
  h.key(Key::space);
  h.advance(1);
  EXPECT_EQ(choice->peek(), "off");
  h.writePNG(kittest::artifact("segmented-tab-reached.png"));
}

// The segments set their words in the settings' segment type, in 24-point segments.
TEST(HalvoSegmented, TheWordsAreSetInTheSegmentType) {
  auto choice = std::make_shared<platform::Published<std::string>>("full");
  Binding<std::string> sel([choice] { return choice->get(); }, [choice](std::string v) { choice->set(std::move(v)); },
                           choice.get());
  auto wordsAt = [](double points) {
    HalvoType type = HalvoType::segment;
    type.size = points;
    test::Harness h(halvoType(Text("Reduced"), type).fixedSize(), {300, 50});
    h.settle();
    return h.get(test::byText("Reduced")).frame().width();
  };
  ASSERT_LT(wordsAt(10), wordsAt(14)) << "the words' width shows their size";
  test::Harness h(View(HalvoSegmented<std::string>{{{"full", "Full"}, {"reduced", "Reduced"}}, sel, "Motion"}), {300, 50});
  h.settle();
  EXPECT_NEAR(h.get(byLabel("Reduced")).frame().height(), 24, 0.01);
  EXPECT_NEAR(h.get(test::byText("Reduced")).frame().width(), wordsAt(HalvoType::segment.size), 0.01);
}

}  // namespace
}  // namespace halvo
