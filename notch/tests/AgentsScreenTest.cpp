// The agents screen's parts: which sessions are listed and in what order, the row's
// actions and labels by the session's state, the limits, the foot's team count and the
// empty state's way to answering.
#include "notch/agents/AgentsScreen.hpp"

#include <gtest/gtest.h>

#include <map>

#include "notch/modules/DevActs.hpp"
#include "notch/tests/AgentCardsTestSupport.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace ut = halvo::ui::test;

// Tokens and the terminal target stay at their defaults, and the row tests depend on that: a
// session made here shows no token count and offers no jump until a test fills those fields in.
AgentSession session(std::string id, AgentKind agent, AgentStatus status, std::string repo = "halvo") {
  AgentSession s;
  s.id = std::move(id);
  s.agent = agent;
  s.status = status;
  s.repo = std::move(repo);
  return s;
}

// The black ground lets the pixel checks read colour as something the view itself drew, since the
// ground adds nothing to any channel.
View onBlack(View v) { return ZStack({View(Shape::rect().fill(Color::black())), v.padding(12)}); }

// Waiting sessions move to the front and each group keeps the monitor's order: a, b, c, d becomes
// b, d, then a, c. A watch key that was never stored counts as on. With Zeruzi off, a and d drop
// out and leave "bc"; with only Codex off, b drops out and leaves "dac".
TEST(AgentsScreenList, WatchedSessionsWaitingFirst) {
  const std::vector<AgentSession> monitorOrder = {session("a", AgentKind::zeruziCode, AgentStatus::running),
                                                  session("b", AgentKind::codex, AgentStatus::waiting),
                                                  session("c", AgentKind::copilot, AgentStatus::idle),
                                                  session("d", AgentKind::zeruziCode, AgentStatus::waiting)};
  auto ids = [](const std::vector<AgentSession>& list) {
    std::string out;
    for (const auto& s : list) out += s.id;
    return out;
  };
  std::map<std::string, std::optional<bool>> keys;
  // The count is checked first because indexing the map would insert the missing key. A key
  // present with an empty value reads the same as a missing one, which the answering cases below
  // use for "never stored".
  auto stored = [&](const std::string& key) { return keys.count(key) ? keys[key] : std::nullopt; };
  EXPECT_EQ(ids(AgentsScreen::listed(monitorOrder, stored)), "bdac");
  keys[std::string(Settings::watchZeruzi.key)] = false;
  EXPECT_EQ(ids(AgentsScreen::listed(monitorOrder, stored)), "bc");
  keys[std::string(Settings::watchZeruzi.key)] = true;
  keys[std::string(Settings::watchCodex.key)] = false;
  EXPECT_EQ(ids(AgentsScreen::listed(monitorOrder, stored)), "dac");

  // Answering on the notch: each in-notch key, falling back on the one switch.
  struct Case {
    std::optional<bool> questions, commands, notch;
    bool answering;
  };
  // Answering is on when questions or commands are on, and each falls back on the one switch only
  // when it has no stored value. In the third case questions are off but commands take the
  // switch's true, so the result is true. In the fourth both are stored as off and the switch no
  // longer counts. In the last, questions alone are enough.
  const Case cases[] = {{std::nullopt, std::nullopt, std::nullopt, false}, {std::nullopt, std::nullopt, true, true},
                        {false, std::nullopt, true, true},                {false, false, true, false},
                        {true, false, false, true}};
  for (const auto& c : cases) {
    keys = {{std::string(Settings::agentQuestionsInNotchKey), c.questions}, {std::string(Settings::agentCommandsInNotchKey), c.commands}};
    EXPECT_EQ(AgentsScreen::answering(stored, [&] { return c.notch.value_or(false); }), c.answering);
  }
  // The one switch is read through its own seam, never through the reporting read.
  std::vector<std::string> reported;
  // This read records each key it is asked for. Questions have no stored value and take the
  // switch's true, which already settles the answer, so the commands key is not read and the list
  // holds a single entry.
  auto reporting = [&](const std::string& key) -> std::optional<bool> {
    reported.push_back(key);
    return std::nullopt;
  };
  EXPECT_TRUE(AgentsScreen::answering(reporting, [] { return true; }));
  EXPECT_EQ(reported, (std::vector<std::string>{std::string(Settings::agentQuestionsInNotchKey)}));
  EXPECT_EQ(AgentsEmptyScreen::sentence(true),
            "No agents running. Zeruzi Code, Codex and Copilot CLI sessions show up here while they run.");
}

TEST(AgentsScreenRow, ActionsAndLabelsFollowTheSession) {
  int answered = 0, jumped = 0, trusted = 0;
  // The three callbacks are answer, jump and trust, in that order. They count into the locals
  // above by reference, and the counts add up across the blocks of this test.
  auto row = [&](AgentSession s, bool withPrompt, bool isTrusted) {
    std::optional<PendingApproval> prompt;
    // An empty approval is enough, as these checks depend on whether a prompt is there and not on
    // what it holds.
    if (withPrompt) prompt = PendingApproval{};
    return AgentScreenRow{s, "Needs your approval", prompt, isTrusted, [&] { ++answered; }, [&] { ++jumped; },
                          [&] { ++trusted; }};
  };
  auto waiting = session("/t/s1.jsonl", AgentKind::zeruziCode, AgentStatus::waiting);
  waiting.tokens = 1500;
  {
    ut::Harness h(onBlack(View(row(waiting, true, false))), {520, 70});
    h.settle();
    EXPECT_TRUE(h.exists(ut::byText("Zeruzi \u00B7 halvo")));
    EXPECT_TRUE(h.exists(ut::byText("1.5k")));
    EXPECT_EQ(h.get(ut::byLabel("Answer")).helpText(), "Answer on the notch");
    // While the session waits, the row offers answering in place of the jump.
    EXPECT_FALSE(h.exists(ut::byLabel("Jump to its terminal")));
    h.tap(ut::byLabel("Answer"));
    EXPECT_EQ(answered, 1);
    h.tap(ut::byLabel("Allow the rest of this session"));
    EXPECT_EQ(trusted, 1);
    const auto frame = h.get(ut::byText("Zeruzi \u00B7 halvo")).frame();
    // The sample is taken 40 to the left of the title and 6 below it, clear of the letters, so any
    // brightness there comes from the row's own ground.
    const auto ground = h.pixel(frame.minX() - 40, frame.maxY() + 6);  // beside the orb, inside the row
    EXPECT_GT(ground.r + ground.g + ground.b, 0.05) << "a waiting row lies on its agent's colour";
    EXPECT_FALSE(h.exists(ut::byId(ViewId("shimmer-sweep")))) << "only a working session's line shimmers";
    EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("agents-screen-row-waiting.png")));
  }
  {
    ut::Harness h(onBlack(View(row(waiting, false, false))), {520, 70});
    h.settle();
    // The waiting status alone brings the Answer button. The prompt only decides where the answer
    // is given, so without one the help text names the terminal.
    EXPECT_EQ(h.get(ut::byLabel("Answer")).helpText(), "Answer in its terminal");
  }
  auto running = session("/t/s2.jsonl", AgentKind::codex, AgentStatus::running, "web");
  {
    ut::Harness h(onBlack(View(row(running, false, true))), {520, 70});
    h.settle();
    EXPECT_FALSE(h.exists(ut::byLabel("Answer")));
    EXPECT_TRUE(h.exists(ut::byLabel("Halvo learns this session's terminal the first time it asks you something")));
    EXPECT_TRUE(h.exists(ut::byLabel("Allowing this session's prompts; tap to go back to asking")));
    // The repo "web" and the line "Needs your approval" hold no letter k, so a match here could
    // only come from a token count.
    EXPECT_FALSE(h.exists(ut::byTextContaining("k"))) << "no tokens, no count";
    EXPECT_TRUE(h.exists(ut::byId(ViewId("shimmer-sweep")))) << "a working session's line shimmers";
    EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("agents-screen-row-running.png")));
    // The label stays in the tree with no terminal known, so the tap finds its target and the
    // unchanged count shows that the action did not run.
    h.tap(ut::byLabel("Halvo learns this session's terminal the first time it asks you something"));
    EXPECT_EQ(jumped, 0) << "no terminal known: the jump is off";
  }
  // A default target will do: its presence alone changes the label and turns the jump on.
  running.termTarget = TerminalJumper::Target{};
  {
    ut::Harness h(onBlack(View(row(running, false, false))), {520, 70});
    h.settle();
    h.tap(ut::byLabel("Jump to its terminal"));
    EXPECT_EQ(jumped, 1);
  }
}

TEST(AgentsScreenParts, LimitsFootAndEmptyState) {
  using Line = AgentSessionsReading::UsageLine;
  ut::Harness limits(onBlack(View(VStack(HAlign::leading, 6,
                                            {View(AgentsUsageRow{"Zeruzi limits", {Line{"5 hours", 84, "resets 14:30", false}, Line{"7 days", 130, std::nullopt, true}}, "agents.zeruziLimits"}),
                                             View(AgentsUsageRow{"Codex limits", {Line{"5 hours", -5, std::nullopt, false}}, "agents.codexLimits"}),
                                             View(AgentsFoot{2})}))),
                       {620, 110});
  limits.settle();
  EXPECT_TRUE(limits.exists(ut::byText("84%")));
  EXPECT_TRUE(limits.exists(ut::byText("Team rules: 2 on")));
  const auto zeruziTitle = limits.get(ut::byText("Zeruzi limits")).frame();
  // Both usage rows reserve the same title width, so their lines align although the titles differ
  // in length. The lines begin one column width plus a gap of 18 after the title's left edge, give
  // or take 1.
  EXPECT_NEAR(limits.get(ut::byText("5 hours")).frame().minX(), zeruziTitle.minX() + AgentsUsageRow::titleColumnWidth() + 18, 1)
      << "the lines start after the shared title column";
  // The percent is printed as given, past 100. Its colour is read at the middle of the text, where
  // red has to exceed green by more than 0.2.
  const auto hot = limits.pixel(limits.get(ut::byText("130%")).frame().midX(), limits.get(ut::byText("130%")).frame().midY());
  EXPECT_GT(hot.r, hot.g + 0.2) << "a hot percent is red";
  EXPECT_TRUE(limits.writePNG(halvo::test::agentArtifact("agents-screen-limits.png")));

  int opened = 0;
  ut::Harness empty(onBlack(View(AgentsEmptyScreen{false, [&] { ++opened; }})), {520, 220});
  empty.settle();
  EXPECT_TRUE(empty.exists(ut::byText(AgentsEmptyScreen::sentence(false))));
  empty.tap(ut::byLabel("Turn on answering"));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(empty.writePNG(halvo::test::agentArtifact("agents-screen-empty.png")));
  // No team count at all leaves the line out, unlike the count of 2 above, which prints it.
  ut::Harness quiet(onBlack(View(AgentsFoot{std::nullopt})), {520, 30});
  quiet.settle();
  EXPECT_FALSE(quiet.exists(ut::byTextContaining("Team rules")));
}

// The whole screen over the real monitor: with no session, the empty state, and the foot
// counts the team's rules in force.
class AgentsScreenOverTheMonitor : public halvo::test::AgentCardsFixture {};

TEST_F(AgentsScreenOverTheMonitor, NoSessionsShowsTheEmptyStateAndTheTeamCount) {
  // The second list holds the ids of rules that are switched off, so "a1" does not count and d1
  // and d2 make the 2 in the foot. The policy is set before the screen is built, so the first
  // layout already sees it.
  monitor->teamPolicy = TeamPolicy{{{"d1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"},
                                    {"d2", TeamRule::Action::deny, TeamRule::Tool::edit, "/etc/*"},
                                    {"a1", TeamRule::Action::allow, TeamRule::Tool::shell, "npm test"}},
                                   {"a1"}};
  int opened = 0;
  AgentsScreenSeams seams;
  // Every key reads as stored and off. Both in-notch keys are then off in their own right, so the
  // one switch has no say and the empty state offers to turn answering on.
  seams.storedBool = [](const std::string&) { return std::optional<bool>(false); };
  seams.openAgentSettings = [&] { ++opened; };
  ut::Harness h(onBlack(View(AgentsScreen{monitor, seams})), {560, 300});
  h.settle();
  h.advance(1.0);
  EXPECT_TRUE(h.exists(ut::byText(AgentsEmptyScreen::sentence(false))));
  EXPECT_TRUE(h.exists(ut::byText("Team rules: 2 on"))) << "two deny rules; the allow rule is switched off";
  // The sentence must end above the line in the foot, so the two do not overlap at this height.
  EXPECT_LT(h.get(ut::byText(AgentsEmptyScreen::sentence(false))).frame().maxY(),
            h.get(ut::byText("Answers type straight into the terminal")).frame().minY());
  // The empty state's button is wired through the screen to the settings seam, which is what the
  // count shows.
  h.tap(ut::byLabel("Turn on answering"));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("agents-screen-empty-with-team.png")));
}

}  // namespace
}  // namespace halvo
