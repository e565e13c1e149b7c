// The question card against the real monitor: digit picks and the auto-advance, the
// "Something else" answer, Back and Next with the refusal shake, the review and Send.
#include <gtest/gtest.h>

#include <unistd.h>

#include "features/controls/SettingsPanels.hpp"
#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "notch/agents/AgentOrbFlight.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/agents/QuestionCard.hpp"
#include "notch/tests/AgentCardsTestSupport.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using PanelState = NotchViewModel::PanelState;

// Tests call the card's model directly and move `timers` by hand, so a delay is checked by
// stopping just short of it and then just past it.
class QuestionCardTest : public halvo::test::AgentCardsFixture {
 protected:
  std::shared_ptr<QuestionCardModel> card;

  // Labels count from 1, as digit keys and stored picks do: Digit{2} stores pick 2, which is
  // "Option 2".
  static json options(int n) {
    json out = json::array();
    for (int i = 1; i <= n; ++i) out.push_back(json{{"label", "Option " + std::to_string(i)}, {"description", "about " + std::to_string(i)}});
    return out;
  }
  void ask(const json& questions) {
    request("toolu_q", question("toolu_q", questions));
    // Gives the prompt a process that is alive for the whole test, namely the test itself. Both
    // files have to be in place before the scan that reads them.
    halvo::testing::writeText(dir() / "pending-toolu_q.pid", std::to_string(::getpid()));
    scan();
    ASSERT_EQ(monitor->pending().size(), 1u);
    // The notch has to be open on this card before keys are sent, since the model declines keys on
    // a closed notch.
    openNotch();
    ASSERT_EQ(panel.vm->shellSurface(), ShellSurface::card("toolu_q", "question"));
    card = std::make_shared<QuestionCardModel>(pendingWith("toolu_q"), services, panel.vm);
  }
  // A single choice of three, then a multiple choice of four. Steps count from 0, so these are
  // steps 0 and 1, and step 2 is the review.
  void twoQuestions() {
    ask(json::array({json{{"header", "Plan"}, {"question", "Which plan?"}, {"options", options(3)}},
                     json{{"header", "Tests"}, {"question", "Which tests?"}, {"multiSelect", true}, {"options", options(4)}}}));
  }
  // Sends the key as one pressed outside the answer field; the Escape test passes true itself for
  // a key pressed in it.
  bool key(KeyRouter::Key k) { return card->handleKey(k, false); }
  int step() const { return card->draft().step; }
};

TEST_F(QuestionCardTest, DigitsPickAndASingleChoiceAdvancesAfterThreeTenths) {
  twoQuestions();
  EXPECT_EQ(questionStepLabel(0, 2, false), "1 of 2");
  EXPECT_TRUE(key(KeyRouter::Digit{2}));
  EXPECT_EQ(card->draft().picks[0], (std::set<int>{2}));
  // The row's id joins the question counted from 0 and the option counted from 1, so option 2 of
  // the first question is "option-0-2".
  EXPECT_EQ(card->reveal(), (RowReveal{"option-0-2", 1}));
  // Stops at 0.29 and then at 0.31 seconds, either side of the 0.3 delay.
  timers.advance(0.29);
  EXPECT_EQ(step(), 0);
  timers.advance(0.02);
  EXPECT_EQ(step(), 1);
  // A multiple choice toggles and never advances by itself.
  EXPECT_TRUE(key(KeyRouter::Digit{1}));
  EXPECT_TRUE(key(KeyRouter::Digit{3}));
  EXPECT_TRUE(key(KeyRouter::Digit{1}));
  timers.advance(1);
  EXPECT_EQ(step(), 1);
  // 1 went on, 3 went on, and the second press of 1 took it off, leaving only 3.
  EXPECT_EQ(card->draft().picks[1], (std::set<int>{3}));
  // Digits past the options, or 0, are not the card's.
  EXPECT_FALSE(key(KeyRouter::Digit{5}));
  EXPECT_FALSE(key(KeyRouter::Digit{0}));
}

TEST_F(QuestionCardTest, ALaterPickCancelsTheArmedAdvance) {
  twoQuestions();
  key(KeyRouter::Digit{1});
  timers.advance(0.2);
  key(KeyRouter::Digit{3});
  // The first pick would have advanced at 0.3 and the time is now 0.4. The second pick, made at
  // 0.2, is due at 0.5, which the next wait passes.
  timers.advance(0.2);
  EXPECT_EQ(step(), 0) << "the first pick's advance was cancelled";
  timers.advance(0.11);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(card->draft().picks[0], (std::set<int>{3}));
}

TEST_F(QuestionCardTest, NineOptionsAreShownAndKeyedAtMost) {
  // Of twelve options nine get a row and a digit, and the remaining three are only counted in the
  // line about the terminal.
  ask(json::array({json{{"header", "Many"}, {"question", "Which?"}, {"options", options(12)}}}));
  EXPECT_TRUE(key(KeyRouter::Digit{9}));
  EXPECT_EQ(card->draft().picks[0], (std::set<int>{9}));
  ui::test::Harness h(ui::View(QuestionCard{services, panel.vm, pendingWith("toolu_q")}), {580, 600});
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byId("option-0-9")));
  EXPECT_FALSE(h.exists(ui::test::byId("option-0-10")));
  EXPECT_TRUE(h.exists(ui::test::byText("3 more options in the terminal")));
  EXPECT_FALSE(h.exists(ui::test::byId("other"))) << "no Something else past eight options";
}

TEST_F(QuestionCardTest, SomethingElseReplacesPicksAndSubmitsAfterItsDelay) {
  twoQuestions();
  key(KeyRouter::Digit{1});
  card->openOther();
  EXPECT_TRUE(card->draft().picks[0].empty());
  EXPECT_TRUE(card->draft().typing);
  card->typeOther("   ");
  card->submitOther();
  // Longer than the delay of a real submit, so a step still at 0 means no advance was armed.
  timers.advance(0.5);
  EXPECT_EQ(step(), 0) << "blank text submits nothing";
  // The text is 218 characters long: 18 with the line break, then 200 more. It is stored as one
  // line cut to 120.
  card->typeOther("line one\nline two " + std::string(200, 'x'));
  EXPECT_EQ(card->draft().typed[0].find('\n'), std::string::npos);
  EXPECT_EQ(card->draft().typed[0].size(), 120u);
  card->submitOther();
  EXPECT_FALSE(card->draft().typing);
  // The waits end at 0.21 and 0.23 seconds, so this advance comes sooner than the 0.3 after a
  // digit pick.
  timers.advance(0.21);
  EXPECT_EQ(step(), 0);
  timers.advance(0.02);
  EXPECT_EQ(step(), 1);
}

TEST_F(QuestionCardTest, ReturnOnAnUnansweredQuestionShakesAndRightDoesNothing) {
  twoQuestions();
  // True means the card took the key, even though an unanswered question keeps it from moving.
  // Right is refused silently, and only Return shakes.
  EXPECT_TRUE(key(KeyRouter::Right{}));
  EXPECT_EQ(card->shakes(), 0);
  EXPECT_TRUE(key(KeyRouter::Return{}));
  EXPECT_EQ(card->shakes(), 1);
  // The refusal sets the first offset, -5, at once; each shakeStep after that brings the next,
  // ending at 0.
  std::vector<double> offsets{card->shake()};
  for (int k = 0; k < 3; ++k) {
    timers.advance(QuestionCardModel::shakeStep);
    offsets.push_back(card->shake());
  }
  EXPECT_EQ(offsets, (std::vector<double>{-5, 4, -2, 0}));
  EXPECT_EQ(step(), 0);
  // Back and Delete on the first question do nothing but are the card's.
  EXPECT_TRUE(key(KeyRouter::Left{}));
  EXPECT_TRUE(key(KeyRouter::Delete{}));
  EXPECT_EQ(card->moves(), 0);
}

// Draws a square moved by the card's shake, as the footer moves its Next button.
struct QuestionShakeProbe {
  std::shared_ptr<QuestionCardModel> model;
  bool operator==(const QuestionShakeProbe&) const = default;
  ui::View body(ui::Ctx&) const { return ui::View(ui::Color::white(1)).frame(10, 10).id("probe").offset(model->shake(), 0); }
};

// Two clocks are at work: `timers` moves the model from offset to offset, and the harness moves
// the drawn spring. Advancing only the harness shows the travel towards one offset before the
// model sets the next.
TEST_F(QuestionCardTest, TheShakeSpringsToEachOffset) {
  twoQuestions();
  ui::test::Harness h(ui::View(QuestionShakeProbe{card}), {100, 40});
  h.settle();
  const double rest = h.get(ui::test::byId("probe")).frame().minX();
  card->shakeNext();
  h.settle();
  h.advance(0.05);
  const double early = h.get(ui::test::byId("probe")).frame().minX() - rest;
  EXPECT_LT(early, -0.5) << "on its way left";
  EXPECT_GT(early, -4.5) << "sprung, not jumped, to -5";
  h.advance(QuestionCardModel::shakeStep);
  timers.advance(QuestionCardModel::shakeStep);
  h.settle();
  h.advance(0.05);
  EXPECT_LT(h.get(ui::test::byId("probe")).frame().minX() - rest, 3.5) << "the spring towards 4 takes its time too";
  // Lets the remaining offsets fall due, then gives the spring two seconds to come to rest where
  // it began.
  timers.advance(1);
  h.advance(2);
  EXPECT_NEAR(h.get(ui::test::byId("probe")).frame().minX(), rest, 0.05);
}

// A second refusal starts the sequence again; the first runs on to its end meanwhile, and
// only the latest shake's settle check may act.
TEST_F(QuestionCardTest, ASecondRefusalShakesAgainAlongsideTheFirst) {
  twoQuestions();
  const double step = QuestionCardModel::shakeStep, lag = 0.05;
  card->shakeNext();
  EXPECT_EQ(card->shake(), -5);
  timers.advance(lag);
  card->shakeNext();
  EXPECT_EQ(card->shake(), -5) << "the sequence starts again";
  // Each step of either shake moves the button as it comes: first's, second's, first's...
  std::vector<double> seen;
  timers.advance(step - lag / 2);  // halfway between the two shakes' first steps
  // The second shake began 0.05 after the first, so each pass reads once 0.025 after the first
  // shake's step and once 0.025 after the second's. Each offset therefore shows up twice in a row.
  for (int k = 1; k < 4; ++k) {
    seen.push_back(card->shake());
    timers.advance(lag);
    seen.push_back(card->shake());
    timers.advance(step - lag);
  }
  EXPECT_EQ(seen, (std::vector<double>{4, 4, -2, -2, 0, 0}));
  // Runs past the settle checks as well, which must leave the offset at rest.
  timers.advance(QuestionCardModel::shakeSettleCheck);
  EXPECT_EQ(card->shake(), 0);
  EXPECT_EQ(card->shakes(), 2);
}

TEST_F(QuestionCardTest, WithReducedMotionARefusalShowsNothing) {
  twoQuestions();
  // Set after the card was built, so the setting has to be read at the refusal and not kept from
  // construction.
  reduceMotion = true;
  key(KeyRouter::Return{});
  EXPECT_EQ(card->shakes(), 0);
  EXPECT_EQ(card->shake(), 0);
}

TEST_F(QuestionCardTest, ChangeFromTheReviewComesBackToIt) {
  twoQuestions();
  key(KeyRouter::Digit{1});
  timers.advance(0.31);
  key(KeyRouter::Digit{2});
  // A multiple choice does not advance by itself, so Return is what leads on to the review.
  key(KeyRouter::Return{});
  EXPECT_EQ(step(), 2) << "the review step";
  // Going back from the review marks the draft, and that mark sends the next advance to step 2
  // where it would otherwise go to step 1.
  card->goTo(0);
  EXPECT_TRUE(card->draft().fromReview);
  key(KeyRouter::Digit{3});
  timers.advance(0.31);
  EXPECT_EQ(step(), 2) << "straight back to the review";
  const auto moves = card->moves();
  card->goTo(2);
  EXPECT_EQ(card->moves(), moves) << "moving to the current step counts nothing";
  // The new pick replaced the first one, so the text comes from option 3 and not option 1.
  EXPECT_EQ(card->draft().answerText(0, pendingWith("toolu_q").questions()->at(0).options), "Option 3");
}

TEST_F(QuestionCardTest, SendTypesTheAnswerAfterItsDelayAndClosesTheNotch) {
  twoQuestions();
  key(KeyRouter::Digit{2});
  timers.advance(0.31);
  key(KeyRouter::Digit{1});
  key(KeyRouter::Digit{4});
  // Return acts twice in this test: here it leaves the last question for the review, and on the
  // review it sends.
  key(KeyRouter::Return{});
  ASSERT_EQ(step(), 2);
  EXPECT_TRUE(card->canSend());
  EXPECT_TRUE(key(KeyRouter::Return{}));
  EXPECT_TRUE(card->sending());
  EXPECT_FALSE(key(KeyRouter::Digit{1})) << "while sending only Escape acts";
  // Nothing is typed at 0.55 seconds and the answer is out at 0.57, so sending stays true across
  // that wait.
  timers.advance(0.55);
  EXPECT_TRUE(typedAnswers.empty());
  timers.advance(0.02);
  ASSERT_EQ(typedAnswers.size(), 1u);
  // Indices count from 1, the same numbers as the digits pressed, with one entry per question.
  EXPECT_EQ(typedAnswers[0].at(0).indices, (std::vector<int>{2}));
  EXPECT_EQ(typedAnswers[0].at(1).indices, (std::vector<int>{1, 4}));
  EXPECT_FALSE(card->sending());
  EXPECT_NE(panel.vm->state(), PanelState::open);
}

TEST_F(QuestionCardTest, AnAnswerNobodyTypedKeepsTheCardOpen) {
  twoQuestions();
  // Makes the typing fail. The card then stops sending but stays open, and the monitor reports
  // that it needs accessibility.
  typingWorks = false;
  key(KeyRouter::Digit{2});
  timers.advance(0.31);
  key(KeyRouter::Digit{1});
  key(KeyRouter::Return{});
  key(KeyRouter::Return{});
  timers.advance(0.6);
  EXPECT_FALSE(card->sending());
  EXPECT_EQ(panel.vm->state(), PanelState::open);
  EXPECT_TRUE(monitor->needsAccessibility());
}

// Opening the Accessibility settings to type answers tells the monitor's hook first (the
// permission guide remembers the ask), then opens the desktop's panel.
TEST_F(QuestionCardTest, OpeningAccessibilityToTypeIsNotedAsAnAsk) {
  // Both callbacks write to one list, so the test sees their order and not just that each ran.
  std::vector<std::string> order;
  monitor->accessibilityAsked = [&order] { order.emplace_back("asked"); };
  const controls::SettingsPanels panels([](std::string_view) { return true; },
                                        [&order](const controls::PanelCommand& c) {
                                          order.push_back("open " + c.program);
                                          return true;
                                        },
                                        [](const std::string&) {});
  openAccessibilitySettings(monitor.get(), panels);
  openAccessibilitySettings(nullptr, panels);
  // The call with a monitor adds two entries and the call without one adds only the opening.
  // Program names are checked by prefix, so the test does not depend on which program is chosen.
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "asked");
  EXPECT_TRUE(order[1].starts_with("open ")) << order[1];
  EXPECT_TRUE(order[2].starts_with("open ")) << "without a monitor the panel still opens";
}

TEST_F(QuestionCardTest, EscapeLeavesTheFieldFirstThenCloses) {
  twoQuestions();
  card->openOther();
  // The first Escape only ends the typing and the second closes the notch. Both return true
  // because the card used them.
  EXPECT_TRUE(card->handleKey(KeyRouter::Escape{}, true));
  EXPECT_FALSE(card->draft().typing);
  EXPECT_EQ(panel.vm->state(), PanelState::open);
  EXPECT_TRUE(key(KeyRouter::Escape{}));
  EXPECT_NE(panel.vm->state(), PanelState::open);
  EXPECT_FALSE(key(KeyRouter::Digit{1})) << "keys on a closed notch are not the card's";
}

TEST_F(QuestionCardTest, HandingBackSaysSoOnTheNotchsOwnToasts) {
  twoQuestions();
  std::vector<std::string> toasts;
  // With this hook set the message goes to the notch alone; the next test leaves it unset and
  // finds the same text in `said`.
  panel.vm->sayToast = [&](const std::string& t) { toasts.push_back(t); };
  card->handBack();
  EXPECT_EQ(toasts, (std::vector<std::string>{"Handed back to the terminal"}));
  EXPECT_TRUE(said.empty()) << "the shared hook is only for a notch without toasts";
}

TEST_F(QuestionCardTest, HandingBackLeavesThePromptToTheTerminalAndRetiresItsOrb) {
  twoQuestions();
  auto loop = MotionLoop::make(std::make_unique<ManualFrameDriver>());
  auto island = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  auto flight = AgentOrbFlight::flight(island);
  flight->arrive(platform::Uuid::random(), "toolu_q", AgentOrbFlight::Stage::band, AgentOrbFlight::Surface::card, {0, 0, 20, 20});
  // The model made by ask() has no island. This one gets the island whose flight holds an orb for
  // the same prompt, so that handing back can retire it.
  card = std::make_shared<QuestionCardModel>(pendingWith("toolu_q"), services, panel.vm, island);
  card->handBack();
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_q.json"));
  EXPECT_EQ(said, (std::vector<std::string>{"Handed back to the terminal"}));
  EXPECT_NE(panel.vm->state(), PanelState::open);
  // Asserted because the next line dereferences the first entry.
  ASSERT_EQ(flight->seen().size(), 1u);
  EXPECT_TRUE(flight->seen().begin()->second.retired) << "the orb does not fly back to the notch";
}

TEST_F(QuestionCardTest, AHandBackThatFindsNoPromptClosesWithoutToastOrRetiring) {
  twoQuestions();
  auto loop = MotionLoop::make(std::make_unique<ManualFrameDriver>());
  auto island = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  auto flight = AgentOrbFlight::flight(island);
  flight->arrive(platform::Uuid::random(), "toolu_q", AgentOrbFlight::Stage::band, AgentOrbFlight::Surface::card, {0, 0, 20, 20});
  card = std::make_shared<QuestionCardModel>(pendingWith("toolu_q"), services, panel.vm, island);
  // Takes the waiting prompt away after the card was built, so handBack finds nothing to hand
  // over. The notch still closes, but no message is said and the orb keeps its place.
  coordinator->end("agent-waiting");
  card->handBack();
  EXPECT_TRUE(said.empty());
  EXPECT_NE(panel.vm->state(), PanelState::open);
  EXPECT_FALSE(flight->seen().begin()->second.retired);
}

TEST_F(QuestionCardTest, SomethingElseTakesTheKeyboardWhenItOpens) {
  twoQuestions();
  int keyRequests = 0;
  panel.vm->requestKey = [&] { ++keyRequests; };
  ui::test::Harness h(ui::View(QuestionCard{services, panel.vm, pendingWith("toolu_q")}), {580, 600});
  h.settle();
  EXPECT_FALSE(h.host().hasFocus());
  // Counts from here, because showing the card may already have asked for the keyboard.
  const int before = keyRequests;
  h.tap(ui::test::byId("other"));
  h.settle();
  ASSERT_TRUE(monitor->drafts().draft("toolu_q", 2).typing);
  EXPECT_EQ(keyRequests, before + 1) << "the panel becomes the key window for the field";
  EXPECT_TRUE(h.host().hasFocus()) << "the field takes keys without a second click";
  // The view was not given `card`, yet leaving through it drops the field's focus, because both
  // work on the draft the monitor keeps for this prompt.
  card->leaveOther();
  h.settle();
  EXPECT_FALSE(h.host().hasFocus());
}

}  // namespace
}  // namespace halvo
