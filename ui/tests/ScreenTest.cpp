// Screens written the way the product's screens are: a toast pill with its width limit,
// ground and three-part transition, and a list row with a spring press.
#include <gtest/gtest.h>

#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/Observation.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

// Offers its first child the smaller of the limit and the proposed width, then reports the size
// the child chose, so short content stays narrow. A missing width counts as infinity: with a limit
// of 502, a proposal of 880 or none gives 502, and 300 stays 300.
struct WidthLimit {
  double limit;
  Size sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
    if (s.empty()) return {};
    return s[0].sizeThatFits({std::min(limit, p.width.value_or(infinity)), p.height});
  }
  void placeSubviews(Rect b, ProposedSize p, const LayoutSubviews& s) const {
    if (s.empty()) return;
    // Must use the same capped proposal as sizeThatFits; a wider one here would lay the text out
    // at a size the parent did not reserve.
    s[0].place(b.origin, UnitPoint::topLeading(), {std::min(limit, p.width.value_or(infinity)), p.height});
  }
};

struct ToastGround {
  View body(Ctx&, const View& content) const {
    return content.background(Shape::capsule().fill(Color::rgb255(44, 44, 48)))
        .overlay(Shape::capsule().strokeBorder(Color::white(0.28), 0.5))
        .shadow(Color::black(0.4), 15, 0, 10);
  }
  bool operator==(const ToastGround&) const = default;
};

struct Toast {
  std::string message;
  View body(Ctx&) const {
    // The limit wraps the padding as well as the text: of 502 at most, 16 on each side goes to the
    // insets and 470 is left for the line before it is cut.
    return Layout(WidthLimit{502}, {Text(message)
                                        .font(Font::system(12.5, Font::semibold))
                                        .foregroundColor(Color::white())
                                        .lineLimit(1)
                                        .truncationMode(TruncationMode::middle)
                                        .padding(EdgeInsets{9, 16, 9, 16})
                                        .modifier(ToastGround{})})
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityAddTraits(AccessibilityTrait::staticText)
        .accessibilityLabel(message);
  }
};

struct ToastLift {
  double lift, scale;
  View body(Ctx&, const View& c) const { return c.scaleEffect(scale).offset(0, lift); }
  bool operator==(const ToastLift&) const = default;
};
struct ToastBlur {
  double radius;
  View body(Ctx&, const View& c) const { return c.blur(radius); }
  bool operator==(const ToastBlur&) const = default;
};
struct ToastFade {
  double opacity;
  View body(Ctx&, const View& c) const { return c.opacity(opacity); }
  bool operator==(const ToastFade&) const = default;
};
struct FocusOutEffect {
  bool gone;
  View body(Ctx&, const View& c) const { return c.opacity(gone ? 0 : 1).blur(gone ? 7 : 0).scaleEffect(gone ? 0.965 : 1); }
  bool operator==(const FocusOutEffect&) const = default;
};

// Entry combines three modifiers, each with its own spring, so lift, blur and fade end at
// different times; leaving runs a single modifier on one spring. Each pair gives the absent state
// first and the resting state second.
Transition toastTransition() {
  auto insertion = Transition::modifier(ToastLift{8, 0.94}, ToastLift{0, 1})
                       .animation(Animation::spring(0.46, 0.56))
                       .combined(Transition::modifier(ToastBlur{9}, ToastBlur{0}).animation(Animation::spring(0.085, 2.7)))
                       .combined(Transition::modifier(ToastFade{0}, ToastFade{1}).animation(Animation::spring(0.113, 1.2)));
  // The third spring argument holds the exit back 0.05 s, during which the toast stays fully
  // opaque.
  auto removal = Transition::modifier(FocusOutEffect{true}, FocusOutEffect{false})
                     .animation(Animation::spring(0.18, 1, 0.05));
  return Transition::asymmetric(insertion, removal);
}

struct ToastCenter : halvo::platform::Observable {
  halvo::platform::Published<std::optional<std::string>> current;
};

struct Stage {
  std::shared_ptr<ToastCenter> center;
  View body(Ctx&) const {
    auto msg = center->current.get();
    // The message is also the identity, so a new text is a new toast that enters while the old one
    // leaves, rather than one toast whose label changes. No message yields an empty view, which
    // starts the removal.
    return ZStack(Alignment::top(), {msg ? View(Toast{*msg}).id(*msg).transition(toastTransition()) : View()})
        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()));
  }
};

}  // namespace

TEST(Screens, ToastCapsItsWidthAndCutsLongTextInTheMiddle) {
  auto center = std::make_shared<ToastCenter>();
  center->current.set("Copied");
  Harness h(Stage{center}, {880, 120});
  NodeRef pill = h.get(byLabel("Copied"));
  EXPECT_LT(pill.frame().width(), 100);
  EXPECT_FALSE(pill.isTruncated());
  // 18 is the 9 of padding above and below the single line.
  EXPECT_NEAR(pill.frame().height(), 18 + TextMeasure::lineHeight(Font::system(12.5, Font::semibold)), 0.01);

  std::string longText(120, 'x');
  longText += " the end";
  center->current.set(longText);
  h.settle();
  h.advance(2);
  NodeRef wide = h.get(byLabel(longText));
  EXPECT_NEAR(wide.frame().width(), 502, 0.01);
  EXPECT_TRUE(wide.isTruncated());
  // Its ground fills the capsule: frosted grey in the middle of the left cap.
  Rect f = wide.frame();
  // 8 in from the edge lies inside the 16 of padding, so no glyph can colour the sample.
  Color ground = h.pixel(f.minX() + 8, f.midY());
  EXPECT_NEAR(ground.r, 44 / 255.0, 0.03);
}

TEST(Screens, ToastComesInWithThreeSpringsAndLeavesAfterItsDelay) {
  auto center = std::make_shared<ToastCenter>();
  Harness h(Stage{center}, {880, 120});
  // Set after the harness exists, so the toast is inserted into a live tree and its transition
  // runs. Settle applies the change without moving the animation on, which is why the starting
  // values can be checked exactly.
  center->current.set("Saved");
  h.settle();
  NodeRef text = h.get(byText("Saved"));
  EXPECT_EQ(text.opacity(), 0);
  EXPECT_NEAR(text.scale(), 0.94, 1e-9);
  h.advance(0.1);
  // The fade (0.113 s) is nearly done while the lift (0.46 s, bouncy) is still moving.
  EXPECT_GT(h.get(byText("Saved")).opacity(), 0.6);
  double scaleAt = h.get(byText("Saved")).scale();
  EXPECT_GT(scaleAt, 0.94);
  EXPECT_LT(std::abs(scaleAt - 1), 0.06);
  h.advance(2);
  EXPECT_EQ(h.get(byText("Saved")).opacity(), 1);
  EXPECT_EQ(h.get(byText("Saved")).scale(), 1);

  center->current.set(std::nullopt);
  h.settle();
  h.advance(0.04);  // within the 0.05 s delay: unchanged
  ASSERT_TRUE(h.exists(byText("Saved")));
  EXPECT_EQ(h.get(byText("Saved")).opacity(), 1);
  // Now 0.14 s after the change, so 0.09 s into the 0.18 s spring: partly faded and still in the
  // tree.
  h.advance(0.1);
  double mid = h.get(byText("Saved")).opacity();
  EXPECT_GT(mid, 0.05);
  EXPECT_LT(mid, 0.95);
  h.advance(1);
  EXPECT_FALSE(h.exists(byText("Saved")));
}

namespace {
// Hover stands in for the press: it writes the state that selects scale 0.94 or 1, and the
// animation is keyed to that same value, so each flip retargets the spring.
struct PressRow {
  View body(Ctx& ctx) const {
    auto pressed = ctx.state("pressed", false);
    return Text("row")
        .padding(10)
        .scaleEffect(pressed.get() ? 0.94 : 1)
        .animation(Animation::spring(0.24, 0.62), pressed.get())
        .onLongPress(10, [] {})
        .onTapGesture([] {})
        .onHover([pressed](bool in) { pressed.set(in); });
  }
};
}  // namespace

TEST(Screens, ReleasedMidShrinkSpringsBackFromWhereItIs) {
  Harness h(PressRow{}, {200, 100});
  h.hover(byText("row"));
  h.advance(0.05);
  double s1 = h.get(byText("row")).scale();
  // Two samples one 60 Hz frame apart show the direction of travel.
  h.advance(1.0 / 60);
  double s2 = h.get(byText("row")).scale();
  ASSERT_LT(s2, s1);  // still shrinking
  h.unhover();        // retarget to 1 mid-flight
  double s3 = h.get(byText("row")).scale();
  EXPECT_NEAR(s3, s2, 1e-9);  // no jump
  h.advance(1.0 / 60);
  double s4 = h.get(byText("row")).scale();
  // It keeps its downward velocity for a moment before turning back.
  EXPECT_LT(s4, s3);
  h.advance(2);
  EXPECT_NEAR(h.get(byText("row")).scale(), 1, 1e-9);
}
