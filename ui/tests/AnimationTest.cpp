/*
 * Checks animation at two levels. The spring and curve tests drive an AnimatedScalar by hand,
 * giving retarget() and step() absolute times. The others mount a small view in a Harness, write a
 * Published value that a body reads, call settle() so the tree takes up the change, then advance()
 * the clock by seconds and query frames or opacities as presented at that moment. Successive
 * advances add up, so an expected value follows from the total time since settle(). Linear
 * animations are used there because their halfway values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/EdgeMove.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/Observation.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

TEST(Spring, RetargetMidFlightKeepsPositionAndVelocity) {
  Animation a = Animation::spring(0.5, 0.7);
  AnimatedScalar s;
  s.jump(0);
  s.retarget(100, a, 0);
  // The loop's accumulated time may stop short of 0.15, so one more step at exactly that time
  // makes the sample match the moment of the retarget below.
  for (double t = 0; t < 0.15; t += 1.0 / 240) s.step(t);
  s.step(0.15);
  double x = s.value, v = s.velocity;
  ASSERT_GT(x, 5);
  ASSERT_GT(v, 100);
  s.retarget(-50, a, 0.15);
  // No time has passed since the retarget, so the new spring must give back the position and
  // velocity it inherited. Starting it from rest would keep the position but lose the velocity.
  s.step(0.15);
  EXPECT_NEAR(s.value, x, 1e-9);
  EXPECT_NEAR(s.velocity, v, 1e-9);
  // Just after, it still moves the old way before turning.
  s.step(0.15 + 1e-3);
  // At more than 100 units per second, one millisecond carries the value up by nearly 0.1 before
  // the pull towards -50 wins.
  EXPECT_GT(s.value, x);
  for (double t = 0.15; t < 3; t += 1.0 / 60) s.step(t);
  EXPECT_FALSE(s.active);
  // Exact equality holds only if a finished spring lands on its target instead of stopping within
  // some tolerance of it.
  EXPECT_EQ(s.value, -50);
}

TEST(Spring, ResponseAndDampingFollowTheirDefinitions) {
  struct Case {
    double response, damping;
  };
  for (Case c : {Case{0.3, 0.84}, Case{0.16, 1.0}, Case{0.085, 2.7}}) {
    Animation a = Animation::spring(c.response, c.damping);
    // For a unit mass, the angular frequency is 2π / response, the stiffness its square and the
    // damping twice the ratio times it. With response 0.16 and ratio 1, w is about 39.27,
    // stiffness about 1542 and damping about 78.5.
    double w = 2 * M_PI / c.response;
    EXPECT_NEAR(a.stiffness, w * w, 1e-9);
    EXPECT_NEAR(a.damping, 2 * c.damping * w, 1e-9);
    // Settles without overshoot when critically or over-damped.
    AnimatedScalar s;
    s.jump(0);
    s.retarget(1, a, 0);
    double peak = 0;
    for (double t = 0; t < 3; t += 1.0 / 120) {
      s.step(t);
      peak = std::max(peak, s.value);
    }
    // A ratio of 0.84 overshoots by only about 0.8 percent, to roughly 1.008, so the lower bound
    // for the springy case has to be this close to 1. The other side allows for rounding alone.
    if (c.damping >= 1)
      EXPECT_LE(peak, 1 + 1e-6);
    else
      EXPECT_GT(peak, 1.001);
    EXPECT_FALSE(s.active);
  }
}

TEST(Curve, CubicBezierAndLinearWithDelay) {
  AnimatedScalar s;
  s.jump(0);
  // The run covers 0.5 to 1.5: at 0.4 it is still waiting, at 1.0 it is (1.0 - 0.5) / 1 = half
  // way, and at 1.6 it is over.
  s.retarget(10, Animation::linear(1).delayed(0.5), 0);
  s.step(0.4);
  EXPECT_EQ(s.value, 0);
  s.step(1.0);
  EXPECT_NEAR(s.value, 5, 1e-6);
  s.step(1.6);
  EXPECT_EQ(s.value, 10);
  EXPECT_FALSE(s.active);
  // An overshooting curve passes its target.
  s.retarget(0, Animation::curve(0.3, 1.35, 0.45, 1.0, 0.3), 2);
  // Starts at the value the curve leaves from. The control height of 1.35 lifts progress to about
  // 1.04, which on a trip from 10 to 0 means a low near -0.4.
  double low = 10;
  for (double t = 2; t < 2.3; t += 0.005) {
    s.step(t);
    low = std::min(low, s.value);
  }
  EXPECT_LT(low, -0.1);
}

namespace {
// Shared by the test and the mounted view: a body that calls get() on a field is built again after
// the test sets that field.
struct Model : halvo::platform::Observable {
  halvo::platform::Published<bool> wide{false};
  halvo::platform::Published<int> pane{0};
};
}  // namespace

TEST(Animation, WithAnimationMovesFramesFromWhatIsOnScreen) {
  auto m = std::make_shared<Model>();
  struct Screen {
    std::shared_ptr<Model> m;
    View body(Ctx&) const {
      // The outer frame has a fixed size and pins the bar to its top left corner, so the bar's
      // width is the only thing that changes.
      return View(Color::white()).frame(m->wide.get() ? 200 : 100, 20).id("bar").frame(300, 50, Alignment::topLeading());
    }
  };
  Harness h(Screen{m}, {300, 50});
  withAnimation(Animation::linear(1), [&] { m->wide.set(true); });
  h.settle();
  // The layout target is already 200, but the query reports the presented frame, which has not
  // left 100 yet.
  EXPECT_EQ(h.get(byId("bar")).frame().width(), 100);
  h.advance(0.5);
  EXPECT_NEAR(h.get(byId("bar")).frame().width(), 150, 1);
  // Without a transaction the change jumps, even mid-flight.
  m->wide.set(false);
  h.settle();
  EXPECT_EQ(h.get(byId("bar")).frame().width(), 100);
  // The jump must also end the animation that was running, or the host would go on asking for
  // frames with nothing left to move.
  EXPECT_FALSE(h.host().wantsFrame());
}

// A view that reads its global frame (a hover region, a menu's anchor) and sits inside a row
// that springs to a new place hears where the row came to rest, not only where it set off.
TEST(Animation, AFrameReaderInsideAMovingRowHearsWhereItCameToRest) {
  auto m = std::make_shared<Model>();
  auto heard = std::make_shared<std::vector<Rect>>();
  struct Screen {
    std::shared_ptr<Model> m;
    std::shared_ptr<std::vector<Rect>> heard;
    View body(Ctx&) const {
      // The closure takes its own copy of the shared pointer, so it does not depend on this Screen
      // value staying alive.
      auto sink = heard;
      View reader = View(Color::white()).frame(40, 10).onFrame([sink](Rect g) { sink->push_back(g); });
      // The reader's own frame never changes size; only the block above it does. Its top is 60 + 5
      // of padding at first and 0 + 5 once the block has collapsed.
      return VStack(HAlign::leading, 0, {View(Color::black(1)).frame(100, m->wide.get() ? 0 : 60), reader.padding(5)})
          .frame(300, 100, Alignment::topLeading());
    }
  };
  Harness h(Screen{m, heard}, {300, 100});
  h.settle();
  ASSERT_FALSE(heard->empty());
  EXPECT_EQ(heard->back().minY(), 65);
  withAnimation(Animation::linear(0.5), [&] { m->wide.set(true); });
  h.settle();
  h.advance(1);
  // Settles again after the clock has passed the half second, so that a report made on arrival is
  // in the list before its last entry is read.
  h.settle();
  ASSERT_FALSE(heard->empty());
  EXPECT_EQ(heard->back().minY(), 5) << "the reader kept the frame it had when the move began";
}

TEST(Animation, TransactionModifierCanDisableAnimationForASubtree) {
  auto m = std::make_shared<Model>();
  struct Screen {
    std::shared_ptr<Model> m;
    View body(Ctx&) const {
      // Both views take their opacity from this one write, so the transaction modifier on the
      // second is all that sets them apart.
      double o = m->wide.get() ? 0 : 1;
      return VStack({View(Color::white()).opacity(o).id("a"),
                     View(Color::white()).opacity(o).id("b").transaction([](Transaction& t) { t.disablesAnimations = true; })});
    }
  };
  Harness h(Screen{m}, {100, 100});
  withAnimation(Animation::linear(1), [&] { m->wide.set(true); });
  h.settle();
  h.advance(0.5);
  EXPECT_NEAR(h.get(byId("a")).opacity(), 0.5, 0.02);
  EXPECT_EQ(h.get(byId("b")).opacity(), 0);
}

TEST(Animation, AnimationModifierAppliesWhenItsValueChanges) {
  auto m = std::make_shared<Model>();
  struct Screen {
    std::shared_ptr<Model> m;
    View body(Ctx&) const {
      // The write comes from outside withAnimation, so any movement is owed to the modifiers. The
      // first is keyed to w, which flips; the second to a constant 0, which never changes.
      bool w = m->wide.get();
      return VStack({View(Color::white()).opacity(w ? 0 : 1).id("a").animation(Animation::linear(1), w),
                     View(Color::white()).opacity(w ? 0 : 1).id("b").animation(Animation::linear(1), 0)});
    }
  };
  Harness h(Screen{m}, {100, 100});
  m->wide.set(true);
  h.settle();
  h.advance(0.25);
  EXPECT_NEAR(h.get(byId("a")).opacity(), 0.75, 0.02);
  EXPECT_EQ(h.get(byId("b")).opacity(), 0);  // its value did not change: no animation
}

TEST(Animation, NodesWrittenInOneFrameKeepTheirOwnTransactions) {
  // Three views, each reading its own value, written in the same frame: one under a
  // linear second, one under the same second delayed by half, one outside a transaction.
  struct Values {
    halvo::platform::Published<bool> a{false}, b{false}, c{false};
  };
  auto v = std::make_shared<Values>();
  // Reads its value in its own body, so a write dirties this view alone. If Screen read all three,
  // one rebuild would serve them all and the separate transactions would not be put to the test.
  struct Fader {
    const halvo::platform::Published<bool>* value;
    std::string name;
    View body(Ctx&) const { return View(Color::white()).frame(20, 20).opacity(value->get() ? 0 : 1).id(name); }
  };
  struct Screen {
    std::shared_ptr<Values> v;
    View body(Ctx&) const { return HStack({View(Fader{&v->a, "a"}), View(Fader{&v->b, "b"}), View(Fader{&v->c, "c"})}); }
  };
  Harness h(Screen{v}, {100, 40});
  withAnimation(Animation::linear(1), [&] { v->a.set(true); });
  withAnimation(Animation::linear(1).delayed(0.5), [&] { v->b.set(true); });
  v->c.set(true);
  h.settle();
  h.advance(0.5);
  EXPECT_NEAR(h.get(byId("a")).opacity(), 0.5, 0.02) << "the first write's own second";
  EXPECT_NEAR(h.get(byId("b")).opacity(), 1, 0.02) << "the delayed write has not started";
  EXPECT_EQ(h.get(byId("c")).opacity(), 0) << "written outside a transaction: it jumps";
  h.advance(0.5);
  // One second after the writes, the delayed fade has run for 1.0 - 0.5 = 0.5 of its second.
  EXPECT_NEAR(h.get(byId("b")).opacity(), 0.5, 0.02);
}

namespace {
// Serves as both ends of a transition: gone = true is the removed look, gone = false leaves the
// content at full opacity and size.
struct FadeOut {
  bool gone;
  View body(Ctx&, const View& content) const { return content.opacity(gone ? 0 : 1).scaleEffect(gone ? 0.965 : 1); }
  bool operator==(const FadeOut&) const = default;
};
struct Panes {
  std::shared_ptr<Model> m;
  View body(Ctx&) const {
    // The number is also the view's id, so going from 0 to 1 removes one pane and inserts another.
    // With a constant id the same node would just change its text and no transition would run.
    int p = m->pane.get();
    return ZStack({Text("pane " + std::to_string(p))
                       .frame(100, 40)
                       .id(p)
                       .transition(Transition::asymmetric(
                           Transition::identity(),
                           Transition::modifier(FadeOut{true}, FadeOut{false}).animation(Animation::linear(0.2))))});
  }
};
}  // namespace

TEST(Transition, RemovedPaneStaysDrawnUntilItsTransitionEnds) {
  auto m = std::make_shared<Model>();
  Harness h(Panes{m}, {200, 100});
  auto* first = h.get(byText("pane 0")).raw();
  m->pane.set(1);
  h.settle();
  // Both are there: the new one, and the old one fading out on its own animation.
  ASSERT_TRUE(h.exists(byText("pane 1")));
  ASSERT_TRUE(h.exists(byText("pane 0")));
  // The fading pane must be the very node that was mounted before, not a copy built for the exit.
  // The pointer is compared while that node is still in the tree.
  EXPECT_EQ(h.get(byText("pane 0")).raw(), first);
  h.advance(0.1);
  EXPECT_NEAR(h.get(byText("pane 0")).opacity(), 0.5, 0.05);
  EXPECT_EQ(h.get(byText("pane 1")).opacity(), 1);
  // Brings the total to 0.25 seconds, past the 0.2 of the removal, after which the old node must
  // be gone and no frame wanted.
  h.advance(0.15);
  EXPECT_FALSE(h.exists(byText("pane 0")));
  EXPECT_FALSE(h.host().wantsFrame());
}

TEST(Transition, InsertionRunsFromActiveToIdentityWithEachPartsAnimation) {
  auto m = std::make_shared<Model>();
  struct Screen {
    std::shared_ptr<Model> m;
    View body(Ctx&) const {
      return VStack({If(m->wide.get(), Text("toast")
                                           .id("t")
                                           .transition(Transition::offset(0, 8)
                                                           .animation(Animation::linear(1))
                                                           .combined(Transition::opacity().animation(Animation::linear(0.5)))))});
    }
  };
  Harness h(Screen{m}, {200, 100});
  // Written outside withAnimation: the two parts of the transition bring their own animations, so
  // the insertion still runs.
  m->wide.set(true);
  h.settle();
  // It starts 8 points low and transparent (the offset is visual; frames include it).
  double y0 = h.get(byText("toast")).frame().minY();
  EXPECT_EQ(h.get(byId("t")).opacity(), 0);
  h.advance(0.25);
  EXPECT_NEAR(h.get(byId("t")).opacity(), 0.5, 0.03);
  h.advance(0.25);
  EXPECT_NEAR(h.get(byId("t")).opacity(), 1, 1e-9);
  // After half a second the opacity part has finished while the offset, which takes a whole
  // second, has covered 4 of its 8 points.
  EXPECT_NEAR(h.get(byText("toast")).frame().minY(), y0 - 4, 0.3);
  h.advance(0.6);
  EXPECT_NEAR(h.get(byText("toast")).frame().minY(), y0 - 8, 1e-6);
}

namespace {
// A modifier whose body runs with every in-between value.
struct TrackOffset {
  double x;
  // Points at a counter in the test, which is declared before the harness and so outlives the
  // views that hold this pointer.
  int* runs;
  void animatableData(std::vector<double>& out) const { out.push_back(x); }
  // Must read the values in the order animatableData() pushed them; at() throws if the list is
  // empty.
  void setAnimatableData(const std::vector<double>& in) { x = in.at(0); }
  View body(Ctx&, const View& content) const {
    ++*runs;
    // Rounding to tens makes the shown place depend on the body having run with an in-between x:
    // anything from 45 up to just under 55 lands on 50.
    return content.offset(std::round(x / 10) * 10, 0);
  }
  // Leaves the counter out, so only a change of x makes two modifiers differ.
  bool operator==(const TrackOffset& o) const { return x == o.x; }
};
}  // namespace

TEST(Animation, AnimatableModifierRunsAtEveryFrame) {
  auto m = std::make_shared<Model>();
  int runs = 0;
  struct Screen {
    std::shared_ptr<Model> m;
    int* runs;
    View body(Ctx&) const {
      return Text("pager").modifier(TrackOffset{m->wide.get() ? 100.0 : 0.0, runs}).frame(300, 40, Alignment::topLeading());
    }
  };
  Harness h(Screen{m, &runs}, {300, 40});
  double x0 = h.get(byText("pager")).frame().minX();
  withAnimation(Animation::linear(1), [&] { m->wide.set(true); });
  h.settle();
  // Drops the runs from mounting and from the write, so the count covers only the frames of the
  // next half second: 25 means at least 50 a second.
  runs = 0;
  h.advance(0.5);
  EXPECT_GE(runs, 25);
  EXPECT_NEAR(h.get(byText("pager")).frame().minX() - x0, 50, 0.01);
  h.advance(0.6);
  EXPECT_NEAR(h.get(byText("pager")).frame().minX() - x0, 100, 0.01);
}
static_assert(halvo::ui::detail::AnimatableModifier<TrackOffset>);

// A text that changes as its frame animates is drawn whole on the way, at the size it was
// laid out at, not cut at each step's width.
TEST(Animation, ATextWhoseFrameMovesIsDrawnAtItsLaidOutSize) {
  struct Case {
    const char* what;
    bool startWide;
  };
  for (Case c : {Case{"growing", false}, Case{"shrinking", true}}) {
    auto m = std::make_shared<Model>();
    // Set before the harness exists, so the starting text is simply mounted and nothing animates
    // yet.
    m->wide.set(c.startWide);
    struct Screen {
      std::shared_ptr<Model> m;
      View body(Ctx&) const {
        return Text(m->wide.get() ? "Search Recently deleted" : "Search passwords")
            .lineLimit(1)
            .id("t")
            .frame(400, 40, Alignment::topLeading());
      }
    };
    Harness h(Screen{m}, {400, 40});
    const double before = h.get(byId("t")).frame().width();
    withAnimation(Animation::linear(1), [&] { m->wide.set(!c.startWide); });
    h.settle();
    h.advance(0.3);
    const Rect mid = h.get(byId("t")).frame();
    // The new text shows from the start of the move, while the frame is still between the two
    // widths.
    const std::string shown = c.startWide ? "Search passwords" : "Search Recently deleted";
    EXPECT_FALSE(h.get(byId("t")).isTruncated()) << c.what;
    const auto drawn = h.drawn(shown);
    ASSERT_TRUE(drawn) << c.what;
    EXPECT_TRUE(drawn->whole()) << c.what;
    EXPECT_EQ(drawn->lines.size(), 1u) << c.what;
    h.advance(1);
    const double after = h.get(byId("t")).frame().width();
    // It was on its way when drawn.
    EXPECT_GT(std::abs(mid.width() - before), 1) << c.what;
    // Together with the check before it, this proves the drawing was sampled in mid-move; at
    // either end a whole text would say nothing about the animation.
    EXPECT_GT(std::abs(mid.width() - after), 1) << c.what;
  }
}

// A move from an edge starts the view a whole size of its own beyond it and brings it in;
// taken away, it goes back out the same way before it is gone.
TEST(Transition, AMoveFromAnEdgeTravelsTheViewsOwnSize) {
  struct Case {
    Edge edge;
    double dx, dy;  // where it starts, in its own widths and heights
  };
  for (Case c : {Case{Edge::top, 0, -1}, Case{Edge::bottom, 0, 1}, Case{Edge::leading, -1, 0}, Case{Edge::trailing, 1, 0}}) {
    auto m = std::make_shared<Model>();
    struct Screen {
      std::shared_ptr<Model> m;
      Edge edge;
      View body(Ctx&) const {
        // The clear block keeps the stack at 300 by 200 whether or not the sheet is there, so the
        // sheet's resting place is always the origin.
        return ZStack(Alignment::topLeading(),
                      {View(Color::clear()).frame(300, 200),
                       If(m->wide.get(), View(Color::white()).frame(120, 40).id("sheet").transition(moveTransition(edge)))});
      }
    };
    Harness h(Screen{m, c.edge}, {300, 200});
    withAnimation(Animation::linear(1), [&] { m->wide.set(true); });
    h.settle();
    Rect r = h.get(byId("sheet")).frame();
    // The starting offset is the sheet's own size times the direction: from the top edge it begins
    // at y = 40 * -1 = -40 and is at -20 after half a second.
    EXPECT_NEAR(r.minX(), 120 * c.dx, 0.5);
    EXPECT_NEAR(r.minY(), 40 * c.dy, 0.5);
    h.advance(0.5);
    r = h.get(byId("sheet")).frame();
    EXPECT_NEAR(r.minX(), 60 * c.dx, 2);
    EXPECT_NEAR(r.minY(), 20 * c.dy, 2);
    h.advance(0.6);
    r = h.get(byId("sheet")).frame();
    EXPECT_NEAR(r.minX(), 0, 1e-6);
    EXPECT_NEAR(r.minY(), 0, 1e-6);
    withAnimation(Animation::linear(1), [&] { m->wide.set(false); });
    h.settle();
    h.advance(0.5);
    // Half way out, the removed sheet must still be found, or there would be no frame to read
    // below. At 1.1 seconds in total it has to be gone.
    ASSERT_TRUE(h.exists(byId("sheet")));
    r = h.get(byId("sheet")).frame();
    EXPECT_NEAR(r.minX(), 60 * c.dx, 2);
    EXPECT_NEAR(r.minY(), 20 * c.dy, 2);
    h.advance(0.6);
    EXPECT_FALSE(h.exists(byId("sheet")));
  }
}
