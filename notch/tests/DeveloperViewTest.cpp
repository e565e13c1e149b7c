// The developer tab's page over the real monitor: the switch with its summary, tooltip and
// failure, the empty state by the switch, the waiting prompts above the sessions with
// Allow writing the allow answer, the question rows' collecting (options, own words,
// Send) and the session row and limits band. PNGs under artifacts/agents/.
#include "notch/agents/DeveloperView.hpp"

#include <gtest/gtest.h>

#include "notch/agents/PendingPromptRows.hpp"
#include "notch/modules/DevActs.hpp"
#include "notch/tests/AgentCardsTestSupport.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace ut = halvo::ui::test;

// An opaque black ground gives the pixel searches below a known backdrop: what they find in red or
// amber comes from the view itself.
View onBlack(View v) { return ZStack({View(Shape::rect().fill(Color::black())), v.padding(12)}); }

TEST(DeveloperTexts, TheSwitchSaysWhichHooksItAddsOrRemoves) {
  EXPECT_EQ(developerpage::spoken({}), "");
  EXPECT_EQ(developerpage::spoken({"A"}), "A");
  EXPECT_EQ(developerpage::spoken({"A", "B"}), "A and B");
  EXPECT_EQ(developerpage::spoken({"A", "B", "C"}), "A, B and C");
  struct Case {
    bool on, codex, copilot;
    const char* summary;
    const char* explainer;
  };
  // The summary depends only on which agents are present, so it still says "Installs" in the cases
  // where the switch is on. The explainer also takes the switch, and turns from what is added to
  // what is removed, naming a settings file for each agent present.
  const Case cases[] = {
      {false, false, false, "Installs the Zeruzi Code hook, turn off any time",
       "Adds Zeruzi Code hooks to ~/.zeruzi/settings.json (a backup is kept). Falls back to the terminal prompt whenever "
       "Halvo is closed."},
      {false, true, false, "Installs the Zeruzi Code + Codex hooks, turn off any time",
       "Adds hooks for Zeruzi Code and Codex (backups kept). Codex asks you to trust the hook once at its next start. Falls "
       "back to the terminal prompt whenever Halvo is closed."},
      {false, false, true, "Installs the Zeruzi Code + Copilot CLI hooks, turn off any time",
       "Adds hooks for Zeruzi Code and Copilot CLI (backups kept). Copilot CLI picks the hook up at its next start. Falls "
       "back to the terminal prompt whenever Halvo is closed."},
      {true, true, true, "Installs the Zeruzi Code + Codex + Copilot CLI hooks, turn off any time",
       "Removes Halvo's hooks (~/.zeruzi/settings.json, ~/.codex/hooks.json and ~/.copilot/hooks/halvo.json). New sessions "
       "fall back to the terminal prompt."},
      {true, false, false, "Installs the Zeruzi Code hook, turn off any time",
       "Removes Halvo's hooks (~/.zeruzi/settings.json). New sessions fall back to the terminal prompt."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(developerpage::installSummary(c.codex, c.copilot), c.summary);
    EXPECT_EQ(developerpage::hooksExplainer(c.on, c.codex, c.copilot), c.explainer);
  }
  // 42 percent used, with the reset at 18:00 UTC. Locale and time zone are passed in, so the
  // expected words do not depend on the machine running the test.
  UsageBridge::Window w{42, std::chrono::sys_days{std::chrono::December / 30 / 2026} + std::chrono::hours(18)};
  EXPECT_EQ(developerpage::windowSentence("5h", w, "en_US", "UTC"),
            "Your Zeruzi account has used 42% of its 5-hour window. Resets Dec 30, 2026, 6:00 PM.");
  EXPECT_EQ(developerpage::resetTime(w, "en_US", "UTC"), "6:00 PM");
}

// chooseOption takes the option's number counted from 1, then the question's index counted from 0.
// It returns an answer only when the tap settles everything; otherwise it records the pick and
// returns nullopt. An AgentAnswer holds two lists with one entry per question: the chosen numbers,
// and the own words or nullopt.
TEST(QuestionPicks, OptionsAndOwnWordsExcludeEachOtherAndSendInQuestionOrder) {
  const Question single{"", "Which database?", false, {{"sqlite", ""}, {"postgres", ""}, {"none", ""}}};
  const Question multi{"Tests", "Which suites?", true, {{"unit", ""}, {"ui", ""}, {"e2e", ""}}};
  {
    // One single-choice question answers at the tap.
    QuestionPicks p;
    const std::vector<Question> one{single};
    EXPECT_TRUE(p.answersAtOnce(one));
    EXPECT_EQ(p.chooseOption(2, 0, one), (AgentAnswer{{{2}}, {std::nullopt}}));
    EXPECT_EQ(p, QuestionPicks{}) << "answering at once leaves the row as it was";
    // Own words stop that; the words are trimmed; an option then closes the field.
    p.toggleOwnWords(0, one);
    // With the field open a tap can no longer be the whole answer, so the row has to wait for
    // Send.
    EXPECT_FALSE(p.answersAtOnce(one));
    EXPECT_FALSE(p.canSend(one)) << "an empty field sends nothing";
    p.texts[0] = "   ";
    EXPECT_FALSE(p.canSend(one));
    p.texts[0] = "  use sqlite  ";
    ASSERT_TRUE(p.canSend(one));
    EXPECT_EQ(p.answer(one), (AgentAnswer{{{}}, {std::string("use sqlite")}}));
    // The field is still open at this tap, so it only closes the field and marks option 3. The
    // next tap finds the field closed and answers with option 1 alone: neither the earlier mark
    // nor the kept words go along.
    EXPECT_EQ(p.chooseOption(3, 0, one), std::nullopt);
    EXPECT_TRUE(p.typing.empty());
    EXPECT_EQ(p.picks[0], (std::set<int>{3}));
    EXPECT_EQ(p.texts[0], "  use sqlite  ") << "the words stay for when the field opens again";
    EXPECT_EQ(p.chooseOption(1, 0, one), (AgentAnswer{{{1}}, {std::nullopt}})) << "field closed: at once again";
  }
  {
    QuestionPicks p;
    const std::vector<Question> two{single, multi};
    EXPECT_FALSE(p.answersAtOnce(two));
    // The taps go to question 1 twice, then to question 0, and option 3 comes before option 1. The
    // answer is still ordered by question, with the numbers ascending: {2} for the first and {1,
    // 3} for the second.
    for (auto [n, i] : {std::pair{3, 1}, std::pair{1, 1}, std::pair{2, 0}}) EXPECT_EQ(p.chooseOption(n, i, two), std::nullopt);
    EXPECT_EQ(p.answer(two), (AgentAnswer{{{2}, {1, 3}}, {std::nullopt, std::nullopt}}));
    (void)p.chooseOption(2, 0, two);
    EXPECT_EQ(p.picks[0], (std::set<int>{2})) << "a chosen single option stays chosen";
    (void)p.chooseOption(3, 1, two);
    EXPECT_EQ(p.picks[1], (std::set<int>{1})) << "a chosen multiple option is unchosen";
    p.toggleOwnWords(0, two);
    EXPECT_TRUE(p.picks[0].empty()) << "own words clear the single option";
  }
  // Nine options leave no room for own words, eight do. The multiple-choice question has just
  // three options and is still refused, so its kind decides there and not its length.
  Question nine{"", "Pick", false, {}};
  for (int i = 0; i < 9; ++i) nine.options.push_back({std::to_string(i), ""});
  EXPECT_FALSE(QuestionPicks::takesOwnWords(nine));
  nine.options.pop_back();
  EXPECT_TRUE(QuestionPicks::takesOwnWords(nine));
  EXPECT_FALSE(QuestionPicks::takesOwnWords(multi));
}

// The row reports through two callbacks: an answer goes to onAnswer, while handing the prompt back
// to the terminal goes to onDefer and sends nothing.
TEST(PendingQuestionRowView, CollectsOwnWordsAndLocksOnceTyped) {
  std::vector<AgentAnswer> sent;
  int deferred = 0;
  PendingQuestionRow row;
  row.repo = "api-server";
  row.questions = {{"Storage", "Which database?", false, {{"sqlite", "Small and local"}, {"postgres", ""}}}};
  row.onAnswer = [&](AgentAnswer a) { sent.push_back(std::move(a)); };
  row.onDefer = [&] { ++deferred; };
  ut::Harness h(onBlack(View(row)), {520, 200});
  h.settle();
  EXPECT_EQ(h.get(ut::byId(ViewId("prompt.option.0.1"))).helpText(), "Small and local");
  EXPECT_EQ(h.get(ut::byId(ViewId("prompt.option.0.2"))).helpText(), "postgres") << "no description: the label";
  EXPECT_FALSE(h.exists(ut::byText("Send"))) << "one question answers at the tap";
  h.tap(ut::byText("Type something"));
  h.settle();
  ASSERT_TRUE(h.exists(ut::byText("Send")));
  h.tap(ut::byId(ViewId("prompt.field.0")));
  h.type("  use sqlite  ");
  // Return in the field sends the words without a tap on Send, and the surrounding spaces are gone
  // by the time onAnswer gets them.
  h.key(Key::returnKey);
  h.settle();
  ASSERT_TRUE(h.writePNG(halvo::test::agentArtifact("developer-question-own-words.png")));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgentAnswer{{{}}, {std::string("use sqlite")}}));
  h.tap(ut::byText("In terminal"));
  EXPECT_EQ(deferred, 1);

  // The row is plain data, so the typed state needs a new harness built from the changed row. Its
  // callbacks still point at the same locals: sent is emptied first, while deferred goes on
  // counting from 1 to 2.
  row.typed = true;
  sent.clear();
  ut::Harness locked(onBlack(View(row)), {520, 200});
  locked.settle();
  EXPECT_TRUE(locked.exists(ut::byText("Typed into the terminal. If it is still asking, finish there.")));
  locked.tap(ut::byText("sqlite"));
  EXPECT_TRUE(sent.empty()) << "a typed prompt's chips are off";
  locked.tap(ut::byText("In terminal"));
  EXPECT_EQ(deferred, 2) << "In terminal stays";
}

TEST(DeveloperRows, TheSessionRowAndTheLimitsBand) {
  AgentSession s;
  s.id = "/t/s1.jsonl";
  s.agent = AgentKind::copilot;
  s.repo = "api-server";
  s.status = AgentStatus::waiting;
  s.action = "Editing main.go";
  s.waitingNote = "Needs your approval";
  s.tokens = 12'345;
  s.termTarget = TerminalJumper::Target{};
  int toggled = 0, jumped = 0;
  const auto row = [&](bool autoOn) { return AgentRow{s, autoOn, [&] { ++toggled; }, [&] { ++jumped; }}; };
  // The two windows sit on either side of the warning threshold: 85 percent is drawn in red, 84 is
  // not. Only the first is expected to show its reset time.
  ut::Harness h(onBlack(View(VStack(HAlign::leading, 4,
                                    {View(row(true)), View(UsageBand{UsageBridge::Limits{UsageBridge::Window{85, {}},
                                                                                         UsageBridge::Window{84, {}}}})}))),
                {520, 120});
  h.settle();
  ASSERT_TRUE(h.writePNG(halvo::test::agentArtifact("developer-row-and-usage.png")));
  EXPECT_TRUE(h.exists(ut::byText("Copilot CLI")));
  EXPECT_TRUE(h.exists(ut::byText("Needs your approval"))) << "the waiting note over the action";
  EXPECT_TRUE(h.exists(ut::byText("12.3k")));
  EXPECT_EQ(h.get(ut::byId(ViewId("developer.auto"))).helpText(),
            "Auto-approving this session's prompts; tap to go back to asking");
  h.tap(ut::byId(ViewId("developer.auto")));
  h.tap(ut::byId(ViewId("developer.jump")));
  EXPECT_EQ(toggled, 1);
  EXPECT_EQ(jumped, 1);
  // Searches the text's frame for one pixel that is clearly red: above 0.45 in red, with green and
  // blue each under 0.6 of it. At a red of 0.9 both must stay below 0.54, so white or grey text,
  // whose channels are about equal, never matches however bright it is.
  const auto red = [&](const std::string& text) {
    const auto f = h.get(ut::byText(text)).frame();
    for (double y = f.minY(); y < f.maxY(); ++y)
      for (double x = f.minX(); x < f.maxX(); ++x) {
        const auto c = h.pixel(x, y);
        if (c.r > 0.45 && c.g < 0.6 * c.r && c.b < 0.6 * c.r) return true;
      }
    return false;
  };
  EXPECT_TRUE(red("85%"));
  EXPECT_FALSE(red("84%"));
  EXPECT_TRUE(h.exists(ut::byTextContaining("resets "))) << "the 5-hour window tells its reset";
  EXPECT_EQ(h.findAll(ut::byTextContaining("resets ")).size(), 1u) << "the 7-day one does not";
}

// Stands in for the hook installer, so no settings file is touched by the switch. A test sets next
// to choose how the following attempt to turn on ends, and turned counts the attempts. One extra
// agent is reported present and the other absent, which decides the names in the summary and the
// explainer.
class DeveloperPage : public halvo::test::AgentCardsFixture {
 protected:
  bool answering = false;
  int turned = 0;
  AgentPromptSwitch::Outcome next = AgentPromptSwitch::Outcome::on;
  std::vector<std::string> log;
  // The seams capture the fixture, so a page must not outlive it. The tests keep their harness as
  // a local, which is gone before the fixture is destroyed.
  DeveloperView page() {
    DeveloperSeams seams;
    seams.readAnswering = [this] { return answering; };
    // Leaves answering as it is. After a successful tap the page nevertheless shows the switch on,
    // so it goes by the outcome returned here and not by reading the setting again.
    seams.setAnswering = [this](bool on) {
      ++turned;
      return on ? next : AgentPromptSwitch::Outcome::off;
    };
    seams.codexPresent = [] { return true; };
    seams.copilotPresent = [] { return false; };
    seams.requestAccessibility = [this] { log.push_back("request"); };
    seams.openAccessibilitySettings = [this] { log.push_back("settings"); };
    return DeveloperView{monitor, seams};
  }
};

TEST_F(DeveloperPage, TheSwitchSpringsBackWhenInstallingFailsAndTheEmptyStateFollowsIt) {
  ut::Harness h(onBlack(View(page())), {600, 330});
  h.settle();
  EXPECT_TRUE(monitor->isWatching()) << "showing the page starts the monitor";
  EXPECT_TRUE(h.exists(ut::byText("Installs the Zeruzi Code + Codex hooks, turn off any time")));
  EXPECT_TRUE(h.exists(ut::byTextContaining("Turn on prompt answering above")));
  ASSERT_TRUE(h.writePNG(halvo::test::agentArtifact("developer-empty.png")));
  // The outcome must be set before the tap, as the seam reads it when called.
  next = AgentPromptSwitch::Outcome::failed;
  h.tap(ut::byId(ViewId("developer.switch")));
  h.settle();
  EXPECT_EQ(turned, 1);
  EXPECT_TRUE(h.exists(ut::byText("Couldn't update ~/.zeruzi/settings.json, check its permissions.")));
  EXPECT_TRUE(h.exists(ut::byTextContaining("Turn on prompt answering above"))) << "still off";
  ASSERT_TRUE(h.writePNG(halvo::test::agentArtifact("developer-switch-failed.png")));
  // The second tap asks for on again only because the failure left the switch off. Had it stayed
  // on, this tap would turn it off and the text for running sessions would not appear.
  next = AgentPromptSwitch::Outcome::on;
  h.tap(ut::byId(ViewId("developer.switch")));
  h.settle();
  EXPECT_FALSE(h.exists(ut::byTextContaining("Couldn't update"))) << "a later success clears the red line";
  EXPECT_TRUE(h.exists(ut::byText("Zeruzi Code, Codex and Copilot CLI sessions appear here while they run.")));
  // With the switch on, the tooltip has changed to what turning it off removes, and names the
  // files of the present agents alone.
  EXPECT_EQ(h.get(ut::byId(ViewId("developer.switch"))).helpText(),
            "Removes Halvo's hooks (~/.zeruzi/settings.json and ~/.codex/hooks.json). New sessions fall back to the "
            "terminal prompt.");
  h.advance(0.6);
  ASSERT_TRUE(h.writePNG(halvo::test::agentArtifact("developer-switch-on.png")));
  // Amber here means strong red, middling green and little blue. A pixel of (1, 0.7, 0.2) passes;
  // white fails on both green and blue, and a pure red fails for want of green.
  const auto amberIn = [&](Rect f) {
    for (double y = f.minY(); y < f.maxY(); ++y)
      for (double x = f.minX(); x < f.maxX(); ++x) {
        const auto c = h.pixel(x, y);
        if (c.r > 0.85 && c.g > 0.55 && c.g < 0.8 && c.b < 0.4) return true;
      }
    return false;
  };
  EXPECT_TRUE(amberIn(h.get(ut::byId(ViewId("developer.switch"))).frame())) << "the switch on reads in the accent";
}

TEST_F(DeveloperPage, WaitingPromptsStandAboveTheSessionsAndAllowAnswersTheAgent) {
  openNotch();
  // The id ties a prompt to its reply: the answer to this command is read back below under the
  // same toolu_1.
  request("toolu_1", bash("toolu_1", "rm -rf build && make test"));
  // One single-choice question with two options, the form that is answered by the tap itself, so
  // no Send is needed further down.
  request("toolu_2", question("toolu_2", json::array({{{"question", "Which database?"},
                                                       {"header", "Storage"},
                                                       {"multiSelect", false},
                                                       {"options", json::array({{{"label", "sqlite"}}, {{"label", "postgres"}}})}}})));
  scan();
  // Both prompts must be pending before the page is built, otherwise the searches below would fail
  // for a reason that has nothing to do with the view.
  ASSERT_EQ(monitor->pending().size(), 2u);
  ut::Harness h(onBlack(View(page())), {600, 330});
  h.settle();
  ASSERT_TRUE(h.writePNG(halvo::test::agentArtifact("developer-prompts.png")));
  EXPECT_FALSE(h.exists(ut::byId(ViewId("developer.empty")))) << "prompts without sessions: no empty state";
  EXPECT_TRUE(h.exists(ut::byText("Needs an answer")));
  const auto allow = h.get(ut::byId(ViewId("prompt.allow")));
  const auto question = h.get(ut::byText("Needs an answer"));
  EXPECT_TRUE(h.exists(ut::byText("rm -rf build && make test"))) << "the command in full";
  (void)question;
  h.tap(ut::byText("Allow"));
  // Read straight after the tap with no settling between, so the reply has to be written during
  // the tap. A failure prints the whole reply.
  EXPECT_NE(resp("toolu_1").find("\"allow\""), std::string::npos) << resp("toolu_1");
  (void)allow;
  // The question answers at the tap: the monitor types option 2 into the terminal.
  h.tap(ut::byText("postgres"));
  // The outer list has one entry for each prompt answered, the inner one for each of its
  // questions. Both sizes are asserted because the next line indexes into them. The numbers count
  // from 1, so "postgres", second of the two options, is 2.
  ASSERT_EQ(typedAnswers.size(), 1u);
  ASSERT_EQ(typedAnswers[0].size(), 1u);
  EXPECT_EQ(typedAnswers[0][0].indices, (std::vector<int>{2}));
}

}  // namespace
}  // namespace halvo
