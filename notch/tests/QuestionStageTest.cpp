// The question card's stage: sized by the current step alone, steps overlapping and clipped
// at the side insets, and the step change's motion through the card as a user drives it:
// the first step at rest, later ones sliding in from the side the move came from while the
// old one drifts out, refuses clicks and leaves the stage when its motion is over.
#include <gtest/gtest.h>

#include <unistd.h>

#include "notch/agents/QuestionCard.hpp"
#include "notch/agents/QuestionStage.hpp"
#include "notch/tests/AgentCardsTestSupport.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::byId;
using ui::test::byText;
using ui::test::Harness;

// A plain white block of fixed size. Its StepGeneration value is what lets the stage tell the
// current step from older ones, so a child's place in the list carries no meaning here.
View box(double w, double h, const std::string& id, int generation) {
  return View(Color::white(1)).frame(w, h).id(id).layoutValue(StepGeneration, generation);
}

// The child with the highest StepGeneration decides the stage's height, and its width too when no
// width is proposed. The other children may be larger or smaller without moving the result.
TEST(QuestionStageLayoutTest, TheCurrentChildAloneSizesTheStage) {
  struct Case {
    const char* what;
    std::vector<View> children;
    // Empty means that the stage gets no width and must answer with its own ideal size.
    std::optional<double> width;  // the proposal's
    Size expected;
  };
  // In the tie both children carry generation 1, so the first one's 80 × 70 wins over the second's
  // 80 × 20. The last case lists the newer child first and still expects its 80 × 20, which rules
  // out "the last child is current" as the rule.
  const Case cases[] = {
      {"no children", {}, 300.0, {0, 0}},
      {"no width: the current child's", {box(80, 30, "old", 0), box(120, 50, "new", 1)}, std::nullopt, {120, 50}},
      {"a width wins over the child's", {box(80, 30, "old", 0), box(120, 50, "new", 1)}, 300.0, {300, 50}},
      {"the old step taller: the new one's height", {box(80, 200, "old", 0), box(80, 40, "new", 1)}, 300.0, {300, 40}},
      {"a tie: the first", {box(80, 70, "a", 1), box(80, 20, "b", 1)}, std::nullopt, {80, 70}},
      {"order does not matter, the value does", {box(80, 20, "new", 1), box(80, 90, "old", 0)}, std::nullopt, {80, 20}},
  };
  for (const auto& c : cases) {
    View stage = Layout(QuestionStageLayout{}, c.children).id("stage");
    // An equal minimum and maximum pin the width while the height stays the stage's own choice;
    // fixedSize asks for the ideal size in both directions.
    View root = c.width ? stage.frame(FrameSpec{}.minWidth(*c.width).maxWidth(*c.width).alignment(Alignment::topLeading()))
                        : stage.fixedSize();
    // The spacer takes up the rest of the 400 points of height, so the measured frame is the
    // stage's own answer and not the window's.
    Harness h(VStack(HAlign::leading, 0, {root, Spacer()}).frame(400, 400, Alignment::topLeading()), {400, 400});
    h.settle();
    EXPECT_EQ(h.get(byId("stage")).frame().size, c.expected) << c.what;
  }
}

// Solid red and blue steps make both the overlap and the clipping readable from single pixels,
// while the frames check the same geometry in numbers.
TEST(QuestionStageLayoutTest, StepsOverlapAtTheTopLeadingCornerAndAreClippedAtTheInsets) {
  // A leaving step displaced 46 points to the right, taller than the current one.
  View leaving = View(Color::rgb255(255, 0, 0)).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(120).maxHeight(120)).id("leaving")
                     .modifier(StepPose{46, 1, 1, 0}).layoutValue(StepGeneration, 0);
  // At 40 points this step is shorter than the leaving one's 120, so a stage sized by its tallest
  // child would fail the height check below.
  View current = View(Color::rgb255(0, 0, 255)).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(40).maxHeight(40)).id("current")
                     .layoutValue(StepGeneration, 1);
  Harness h(VStack(HAlign::leading, 0, {questionStage({leaving, current}), Spacer()}).frame(200, 200, Alignment::topLeading())
                .background(Color::black(1)),
            {200, 200});
  h.settle();
  const Rect stage = h.get(byId("stage-top")).frame();
  EXPECT_EQ(stage, Rect(0, 0, 200, 44)) << "4 on top, then the current step's 40";
  // The insets are 20 on each side and 4 on top, which leaves 200 - 2 * 20 = 160 points of width
  // for a step.
  EXPECT_EQ(h.get(byId("current")).frame(), Rect(20, 4, 160, 40));
  // The reported frame includes the pose's offset. The leaving step therefore spans x from 66 to
  // 226, beyond the stage's right edge at 200.
  EXPECT_EQ(h.get(byId("leaving")).frame().origin, Point(20 + 46, 4));
  // The shifted step shows inside the stage up to its right edge, never past it, and
  // nothing shows below the stage although the leaving step reaches further.
  EXPECT_GT(h.pixel(199.5, 20).r, 0.9) << "red reaches the stage's outer edge";
  // The leaving step reaches down to y = 4 + 120 = 124, so without the clip this pixel would be
  // red.
  EXPECT_LT(h.pixel(199.5, 60).r, 0.1) << "below the stage nothing is drawn";
  // This point lies inside both steps, so its colour tells which one is on top.
  EXPECT_GT(h.pixel(100, 20).b, 0.9) << "the current step is drawn over the leaving one";
}

// Checks the pose functions as plain values, without a view or a clock. A pose holds the
// horizontal offset, scale, opacity and blur, in that order.
TEST(QuestionStageLayoutTest, PosesOfArrivingAndLeavingSteps) {
  struct Case {
    const char* what;
    StepPose got, expected;
  };
  // The direction's sign flips the offset: an arriving step starts at 46 times the direction, a
  // leaving one ends at -42 times it, so both travel the same way. Being placed and being shown
  // are separate flags: the first clears only the offset, and opacity 0 and blur 8 stay until the
  // second is set.
  const Case cases[] = {
      {"first step: at rest whatever its flags", StepArriving::pose(1, false, false, false, false), StepPose{0, 1, 1, 0}},
      {"forward, not yet placed", StepArriving::pose(1, true, false, false, false), StepPose{46, 1, 0, 8}},
      {"backward, not yet placed", StepArriving::pose(-1, true, false, false, false), StepPose{-46, 1, 0, 8}},
      {"placed but not shown", StepArriving::pose(1, true, true, false, false), StepPose{0, 1, 0, 8}},
      {"reduced motion: no blur, same offset", StepArriving::pose(-1, true, false, false, true), StepPose{-46, 1, 0, 0}},
      {"arrived", StepArriving::pose(1, true, true, true, false), StepPose{0, 1, 1, 0}},
      {"leaving, not yet gone", StepLeaving::pose(1, false, false), StepPose{0, 1, 1, 0}},
      {"forward leave: to the left", StepLeaving::pose(1, true, false), StepPose{-42, 0.98, 0, 6}},
      {"backward leave: to the right", StepLeaving::pose(-1, true, false), StepPose{42, 0.98, 0, 6}},
      {"reduced motion keeps offset and scale", StepLeaving::pose(1, true, true), StepPose{-42, 0.98, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(QuestionStageLayoutTest, ThePickTickOnItsGrid) {
  // Collects the first point of each path element, which is the end point for a move or a line.
  auto points = [](Rect r) {
    std::vector<Point> out;
    const Path path = PickTick::path(r);
    for (const auto& e : path.elements()) out.push_back(e.p[0]);
    return out;
  };
  // In a 24 × 24 rectangle one grid unit is one point, so the grid's own coordinates come out
  // unchanged.
  EXPECT_EQ(points(Rect(0, 0, 24, 24)), (std::vector<Point>{{6.5, 12.5}, {10.1, 16.1}, {17.5, 8.6}}));
  // The unit is 48 / 24 = 2, so the last point lies at 10 + 17.5 * 2 = 45 and 20 + 8.6 * 2 = 37.2.
  // Taking the unit for y from the height would give 28.6.
  const auto wide = points(Rect(10, 20, 48, 24));  // the width sets the unit on both axes
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_NEAR(wide[2].x, 10 + 35, 1e-9);
  EXPECT_NEAR(wide[2].y, 20 + 17.2, 1e-9);
  const Path square = PickTick::path(Rect(0, 0, 24, 24));
  EXPECT_EQ(square.elements().back().op, Path::Op::line) << "left open";
}

// Mounts the whole card over a pending request with two questions and drives it by taps. Two
// clocks are at work: the fixture's timers fire the auto-advance, and the harness's advance moves
// the animations. Keeping them apart lets a test look at a step change before any of its motion
// has run. The "leaving-N" ids count the moves made, so the first change leaves "leaving-1" and
// the next "leaving-2".
class QuestionStageCardTest : public halvo::test::AgentCardsFixture {
 protected:
  std::unique_ptr<Harness> h;

  // Labels count from 1, as do the option numbers in the row ids. A long description makes the
  // rows tall enough to need scrolling.
  static json options(int n, const std::string& about) {
    json out = json::array();
    for (int i = 1; i <= n; ++i) out.push_back(json{{"label", "Option " + std::to_string(i)}, {"description", about}});
    return out;
  }
  // The request and its pid file must be in place before the scan, and the scan must come before
  // the card is built, because the card is handed the pending request it finds.
  void mount(bool reduce, const std::string& about = "short") {
    reduceMotion = reduce;
    // The first question takes a single choice, so a pick moves the card on. The second takes
    // several, so picks there add up and the card stays on it.
    request("toolu_q", question("toolu_q", json::array({json{{"header", "Plan"}, {"question", "Which plan?"}, {"options", options(9, about)}},
                                                        json{{"header", "Tests"},
                                                             {"question", "Which tests?"},
                                                             {"multiSelect", true},
                                                             {"options", options(4, about)}}})));
    // The test's own process id names a process that is certain to be running during the scan.
    halvo::testing::writeText(dir() / "pending-toolu_q.pid", std::to_string(::getpid()));
    scan();
    openNotch();
    EnvValues env;
    // The setting goes to the fixture above and to the view's environment here, so both sides
    // agree on it.
    env.set(env::reduceMotion, reduce);
    h = std::make_unique<Harness>(View(QuestionCard{services, panel.vm, pendingWith("toolu_q")}).background(Color::black(1)), Size{580, 600},
                                  env);
    h->settle();
    h->advance(1.5);  // the card's own entrance is over
  }
  // Read from the stored draft and not from the picture, since two steps are on screen during a
  // change.
  int step() const { return monitor->drafts().draft("toolu_q", 2).step; }
  // A single-choice pick, then its auto-advance.
  void pickFirst() {
    h->tap(byId("option-0-1"));
    h->settle();
    // Only the timers move here. The animation clock stands still, so callers find the arriving
    // step exactly in its starting pose.
    timers.advance(0.31);
    h->settle();
    ASSERT_EQ(step(), 1);
  }
  double x(const std::string& text) const { return h->get(byText(text)).frame().minX(); }
  double opacity(const std::string& text) const { return h->get(byText(text)).opacity(); }
  double blur(const std::string& text) const { return h->get(byText(text)).blur(); }
};

TEST_F(QuestionStageCardTest, TheFirstStepRestsAndLaterStepsSlideFromTheSideOfTheMove) {
  mount(false);
  // Both questions start at the same left edge, so this one value serves as the resting place for
  // either.
  const double rest = x("Which plan?");
  EXPECT_EQ(opacity("Which plan?"), 1);
  EXPECT_EQ(blur("Which plan?"), 0);
  h->advance(0.02);
  EXPECT_EQ(x("Which plan?"), rest) << "a fresh card's first step shows without motion";
  EXPECT_EQ(opacity("Which plan?"), 1);

  pickFirst();
  ASSERT_TRUE(h->exists(byId("leaving-1")));
  // These three values are the starting pose of a forward arrival: 46 to the right, transparent
  // and blurred by 8.
  EXPECT_NEAR(x("Which tests?"), rest + 46, 0.01);
  EXPECT_EQ(opacity("Which tests?"), 0);
  EXPECT_EQ(blur("Which tests?"), 8);
  // One frame is about 0.017 s, shorter than the arrival's delay, so only the leaving step has
  // moved.
  h->advance(1.0 / 60);
  EXPECT_NEAR(x("Which tests?"), rest + 46, 0.01) << "the arrival waits 0.04 s";
  EXPECT_LT(x("Which plan?"), rest) << "the leave starts at once, to the left";
  h->advance(0.12);
  EXPECT_TRUE(h->writePNG(halvo::test::agentArtifact("question-step-change.png")));
  // About 0.27 s have now passed since the change, enough for the two steps to have crossed over
  // in opacity.
  h->advance(0.13);
  EXPECT_LT(x("Which tests?"), rest + 46);
  EXPECT_GT(opacity("Which tests?"), 0.3);
  EXPECT_LT(opacity("Which plan?"), 0.5);
  // Long enough for the spring to come to rest; the tolerances below allow for its last small
  // remainder.
  h->advance(1.5);
  EXPECT_NEAR(x("Which tests?"), rest, 0.05);
  EXPECT_NEAR(opacity("Which tests?"), 1, 1e-3);
  EXPECT_NEAR(blur("Which tests?"), 0, 1e-2);
  EXPECT_FALSE(h->exists(byId("leaving-1"))) << "the old step left when its motion was over";
  EXPECT_FALSE(h->exists(byText("Which plan?")));

  // Back: the first step comes again, this time sliding, from the left; the second goes right.
  h->tap(byId("back"));
  h->settle();
  ASSERT_EQ(step(), 0);
  ASSERT_TRUE(h->exists(byId("leaving-2")));
  // The signs are mirrored on the way back: the arrival starts at -46 and the leaving step heads
  // for +42.
  EXPECT_NEAR(x("Which plan?"), rest - 46, 0.01);
  h->advance(0.15);
  EXPECT_GT(x("Which tests?"), rest);
  h->advance(1.5);
  EXPECT_NEAR(x("Which plan?"), rest, 0.05);
  EXPECT_FALSE(h->exists(byId("leaving-2")));
}

// With reduced motion the steps still travel and shrink; what goes is the blur and the wait before
// the arrival.
TEST_F(QuestionStageCardTest, ReducedMotionKeepsTheDistancesWithoutDelayOrBlur) {
  mount(true);
  const double rest = x("Which plan?");
  pickFirst();
  EXPECT_NEAR(x("Which tests?"), rest + 46, 0.01);
  EXPECT_EQ(blur("Which tests?"), 0);
  h->advance(1.0 / 60);
  EXPECT_LT(x("Which tests?"), rest + 46) << "no delay";
  EXPECT_EQ(blur("Which plan?"), 0);
  // The leaving step is on its way to a scale of 0.98, so any value below 1 proves that the
  // scaling was kept.
  h->advance(0.1);
  EXPECT_LT(h->get(byText("Which plan?")).scale(), 1);
  // In all about 0.52 s after the change, where the arrival must be at rest and the old step
  // removed.
  h->advance(0.4);
  EXPECT_NEAR(x("Which tests?"), rest, 0.05) << "the stiff spring is done well inside half a second";
  EXPECT_FALSE(h->exists(byId("leaving-1")));
}

TEST_F(QuestionStageCardTest, TheLeavingStepRefusesClicksAndTheArrivingOneTakesThem) {
  mount(false);
  // No animation time passes after this, so the old step still lies over the new one when the taps
  // come.
  pickFirst();
  // Both steps overlap; the old step's third row is still on screen for a while.
  h->tap(byId("option-0-3"));
  h->settle();
  // The second question takes several answers, so this pick joins option 3 from the tap before
  // instead of replacing it.
  h->tap(byId("option-1-2"));
  h->settle();
  const auto d = monitor->drafts().draft("toolu_q", 2);
  EXPECT_EQ(d.picks[0], (std::set<int>{1})) << "the leaving step took the click";
  EXPECT_EQ(d.picks[1], (std::set<int>{2, 3})) << "both clicks reached the arriving step, also the one over the old row";
}

TEST_F(QuestionStageCardTest, TwoQuickMovesLeaveOnlyTheLatestLeavingStep) {
  mount(false);
  pickFirst();
  // Too short for the first leave to finish, so the second move starts while both steps are still
  // in motion.
  h->advance(0.05);
  h->tap(byId("back"));
  h->settle();
  // The older leaving step is dropped at once instead of finishing its motion, so at most one
  // leaving step is present at a time.
  EXPECT_FALSE(h->exists(byId("leaving-1")));
  EXPECT_TRUE(h->exists(byId("leaving-2")));
  EXPECT_TRUE(h->exists(byText("Which tests?"))) << "the step that was arriving is the one leaving now";
  h->advance(2);
  EXPECT_FALSE(h->exists(byId("leaving-2")));
  EXPECT_FALSE(h->exists(byText("Which tests?")));
}

TEST_F(QuestionStageCardTest, AStepChangeBringsTheTopOfTheStageBackIntoView) {
  // The spaces give the long description places to wrap. Nine such options are far taller than the
  // 600 point card, so its first step has to scroll.
  mount(false, std::string(400, 'w').replace(50, 1, " ").replace(120, 1, " ").replace(200, 1, " ").replace(300, 1, " "));
  // How far the stage's top is below the top of its scroll area.
  auto below = [&] { return h->get(byId("stage-top")).frame().minY() - h->get(ui::test::byTypeName("FadingScroll")).frame().minY(); };
  EXPECT_EQ(below(), 0);
  h->scroll(ui::test::byTypeName("FadingScroll"), 0, 400);
  h->settle();
  ASSERT_LT(below(), -50) << "the long first step scrolled";
  // Tap the row the scroll brought to the middle of the area.
  const Rect area = h->get(ui::test::byTypeName("FadingScroll")).frame();
  // Any row will do, because each pick in a single-choice question moves the card on. The first
  // row, which pickFirst uses, may be scrolled out of sight.
  h->tapAt({area.midX(), area.midY()});
  h->settle();
  timers.advance(0.31);
  h->settle();
  ASSERT_EQ(step(), 1);
  // Checked before any animation time has passed, so the return to the top is a jump and not a
  // scroll that runs along with the slide.
  EXPECT_EQ(below(), 0);
}

}  // namespace
}  // namespace halvo
