// The working band's state label: which piece each state shows, the shimmer's sweep on
// the loop clock, and a new state's piece arriving while the old one leaves.
#include <gtest/gtest.h>

#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using S = AgentWorking::State::Kind;

// Each case gets a harness of its own, so no piece from an earlier state can linger into the next
// check. The words alone would not tell the two pieces apart, so the piece is looked up by type as
// well: exactly one of badge and shimmer may be in the tree.
TEST(WorkingStateLabel, EachStateShowsItsPiece) {
  struct Case {
    AgentWorking::State state;
    const char* words;
    bool badge;
  };
  // The number beside the kind is a file count that only shows when it is above zero: 0 gives the
  // bare word, 1 the singular "1 file", 3 the plural "3 files".
  const Case cases[] = {
      {{S::done, 0}, "Done", true},
      {{S::done, 1}, "Done \u00B7 1 file", true},
      {{S::done, 3}, "Done \u00B7 3 files", true},
      {{S::sent, 0}, "Sent", true},
      {{S::allowed, 0}, "Allowed", true},
      {{S::denied, 0}, "Denied", true},
      {{S::working, 0}, "Working", false},
  };
  for (const auto& c : cases) {
    ui::test::Harness h(View(WorkingStateLabel{c.state}), {200, 40});
    h.settle();
    h.advance(1.0);
    // The words may be drawn as text or carried only as an accessibility label, so either match
    // passes.
    EXPECT_TRUE(h.exists(ui::test::byText(c.words)) || h.exists(ui::test::byLabel(c.words))) << c.words;
    EXPECT_EQ(h.exists(ui::test::byType<OutcomeBadge>()), c.badge) << c.words;
    EXPECT_EQ(h.exists(ui::test::byType<ShimmerText>()), !c.badge) << c.words;
  }
}

// One period lasts 1.9 s and carries the light 3.75 units, from -0.75 to just short of 3.0. Half a
// period, 0.95 s, gives -0.75 + 0.5 * 3.75 = 1.125, and 1.899 s is still in the first sweep. With
// no clock the value is -1.5, further left than any point of the sweep tested here.
TEST(ShimmerText, TheHighlightSweepsOncePerPeriod) {
  EXPECT_DOUBLE_EQ(ShimmerText::position(std::nullopt), -1.5) << "a resting clock keeps the light off the text";
  EXPECT_DOUBLE_EQ(ShimmerText::position(0.0), -0.75);
  EXPECT_DOUBLE_EQ(ShimmerText::position(0.95), -0.75 + 0.5 * 3.75);
  EXPECT_NEAR(ShimmerText::position(1.9 + 0.95), -0.75 + 0.5 * 3.75, 1e-9) << "the next period repeats";
  EXPECT_LT(ShimmerText::position(1.899), 3.0);
}

TEST(WorkingStateLabel, ANewStateArrivesAfterTheOldOneStartsLeaving) {
  for (const bool reduce : {false, true}) {
    auto state = std::make_shared<platform::Published<AgentWorking::State>>(AgentWorking::State{S::working, 0});
    // The label has to change state in place for one piece to leave while the other arrives. The
    // host reads the published value in its body, so the later set reaches the same mounted view
    // instead of building a new one.
    struct Host {
      std::shared_ptr<platform::Published<AgentWorking::State>> state;
      View body(Ctx&) const { return WorkingStateLabel{state->get()}; }
    };
    EnvValues env;
    env.set(env::reduceMotion, reduce);
    ui::test::Harness h(View(Host{state}), {200, 40}, env);
    h.settle();
    // The first piece finishes its own entrance here, so what is measured after the set belongs to
    // the change of state.
    h.advance(1.0);
    state->set({S::done, 2});
    h.settle();
    // 0.03 s falls inside the new piece's 0.06 s wait. The further 0.05 s below makes 0.08 s,
    // which is 0.02 s past the wait and early enough that the blur is still visible.
    h.advance(0.03);
    auto done = h.find(ui::test::byText("Done \u00B7 2 files"));
    ASSERT_TRUE(done);
    if (reduce) {
      EXPECT_GT(done.opacity(), 0.3) << "no delay under reduce motion";
      EXPECT_LT(done.blur(), 0.01) << "and no blur";
    } else {
      EXPECT_LT(done.opacity(), 0.05) << "the new piece waits 0.06 s";
      h.advance(0.05);
      EXPECT_GT(h.get(ui::test::byText("Done \u00B7 2 files")).blur(), 1.0) << "it arrives from a blur";
    }
    h.advance(1.5);
    done = h.get(ui::test::byText("Done \u00B7 2 files"));
    EXPECT_NEAR(done.opacity(), 1.0, 0.01);
    EXPECT_LT(done.blur(), 0.05);
    EXPECT_FALSE(h.exists(ui::test::byType<ShimmerText>())) << "the old piece is gone";
  }
}

// The working peek's rows enter with the shell's surface change in force above the peek,
// whatever arrival the peek itself was handed.
TEST(AgentWorkingPeek, ItsStepsEnterWithTheShellsSurfaceChange) {
  LiveActivity a;
  a.id = "w";
  AgentWorking w;
  w.agent = AgentKind::zeruziCode;
  w.repo = "halvo";
  w.state = {S::working, 0};
  w.steps = {AgentWorking::Step{AgentWorking::Step::Kind::edit, "src/well.cpp", std::nullopt}};
  a.content = ActivityContent{w};
  const IslandHousing housing{200, 32, 10};
  // The shell and the peek are given opposite changes in both cases, so a peek that followed its
  // own arrival would turn both expectations round.
  const struct {
    FocusIn::Change shell, peek;
    bool stepsBegunAt50ms;  // the steps row is the second entrance: 26 ms after the shell's base
  } cases[] = {{FocusIn::Change::first, FocusIn::Change::growing, true},
               {FocusIn::Change::growing, FocusIn::Change::first, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shell));
    EnvValues env;
    env.set(kitenv::surfaceChange, c.shell);
    ui::test::Harness h(View(ActivityPeek{a, {housing, 440, c.peek, nullptr}}), {440, 140}, env);
    h.settle();
    // A row that waits 26 ms beyond its base has begun at 50 ms only if that base is under 24 ms.
    // That holds for a first arrival and not for a growing one.
    h.advance(0.05);
    h.settle();
    const auto step = ui::test::byTextContaining("well.cpp");
    // The row is in the tree even before its entrance begins, so an opacity of zero below means
    // waiting and not absent.
    ASSERT_TRUE(h.exists(step)) << h.tree();
    EXPECT_EQ(h.get(step).opacity() > 0, c.stepsBegunAt50ms);
  }
}

}  // namespace
}  // namespace halvo
