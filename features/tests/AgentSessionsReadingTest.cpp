/*
 * Checks the words shown for agent sessions by building sessions, pending approvals, policies and
 * limits by hand and comparing the text that comes back, white space included. Several tests walk
 * a table, so a new wording rule is a new row there. Where a text depends on an age, the present
 * is handed in. A pending approval reaches a session's text through its transcript, which has to
 * match the session's id.
 */
#include <gtest/gtest.h>

#include "features/agents/AgentSessionsReading.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

const platform::Clock::WallTime readingNow = platform::Clock::WallTime(std::chrono::seconds(1'900'000'000));

// The default id equals the transcript "/t" that StatusWords gives its prompts. Changing one
// without the other leaves the prompt unmatched, and the session falls back to its note.
AgentSession session(AgentStatus status, AgentKind agent = AgentKind::zeruziCode, std::string id = "/t") {
  AgentSession s;
  s.id = std::move(id);
  s.agent = agent;
  s.status = status;
  return s;
}

TEST(AgentSessionsReadingTest, TheApprovalHeadlineByToolAndSummary) {
  // The tool alone does not choose the verb: "Edit src/app.ts" gives "wants to edit" and leaves
  // "src/app.ts", while "edit src/a.c" and "Editor x" under the same tool give "wants to run" with
  // the summary whole. A summary equal to the tool's name gives "wants to use".
  struct Case {
    AgentKind agent;
    bool question;
    const char* tool;
    std::string summary;
    // A negative count is shown as none: -2 comes out as 0 in the face, while 3 passes through
    // unchanged.
    int more;
    ApprovalFace face;
  };
  const std::vector<Question> asked{Question{}};
  // Space around the rest is cut, no-break and em space included, but a line break stays: the
  // "Write" row keeps its newline.
  const Case cases[] = {
      {AgentKind::zeruziCode, false, "Bash", "npm test", 0, {"Zeruzi wants to run", "npm test", true, 0, false}},
      {AgentKind::codex, false, "shell", "git status", 0, {"Codex wants to run", "git status", true, 0, false}},
      {AgentKind::codex, false, "ssh_shell_exec", "Search x", 0, {"Codex wants to run", "Search x", true, 0, false}},
      {AgentKind::zeruziCode, false, "BASH", "ls", 3, {"Zeruzi wants to run", "ls", true, 3, false}},
      {AgentKind::zeruziCode, false, "Edit", "Edit src/app.ts", -2, {"Zeruzi wants to edit", "src/app.ts", true, 0, false}},
      {AgentKind::zeruziCode, false, "Edit", "Edit   src/a.c", 0, {"Zeruzi wants to edit", "src/a.c", true, 0, false}},
      {AgentKind::zeruziCode, false, "Edit", "Edit ", 0, {"Zeruzi wants to edit", "", true, 0, false}},
      {AgentKind::zeruziCode, false, "Edit", "Edit \t\u00a0src/a.c\u2003", 0, {"Zeruzi wants to edit", "src/a.c", true, 0, false}},
      {AgentKind::zeruziCode, false, "Write", "Write notes.md\n", 0, {"Zeruzi wants to write", "notes.md\n", true, 0, false}},
      {AgentKind::zeruziCode, false, "Edit", "edit src/a.c", 0, {"Zeruzi wants to run", "edit src/a.c", true, 0, false}},
      {AgentKind::zeruziCode, false, "Edit", "Editor x", 0, {"Zeruzi wants to run", "Editor x", true, 0, false}},
      {AgentKind::zeruziCode, false, "WebFetch", "Fetch https://a.example", 0,
       {"Zeruzi wants to fetch", "https://a.example", true, 0, false}},
      {AgentKind::zeruziCode, false, "WebSearch", "Search actor model", 0, {"Zeruzi wants to search", "actor model", false, 0, false}},
      {AgentKind::copilot, false, "mcp_tool", "mcp_tool", 0, {"Copilot wants to use", "mcp_tool", false, 0, false}},
      {AgentKind::zeruziCode, false, "Task", "Review the diff", 0, {"Zeruzi wants to run", "Review the diff", true, 0, false}},
      {AgentKind::codex, true, "Bash", "Which database?", 1, {"Codex asks", "Which database?", false, 1, true}},
  };
  for (const auto& c : cases) {
    PendingApproval p;
    p.agent = c.agent;
    p.tool = c.tool;
    p.summary = c.summary;
    if (c.question) p.kind = asked;
    EXPECT_EQ(approvalHeadline(p, c.more), c.face) << c.tool << " / " << c.summary;
  }
}

// Waiting sessions move to the front and the others keep the order they came in, so a, b, c with b
// waiting gives b, a, c.
TEST(AgentSessionsReadingTest, WatchedSessionsWaitingFirst) {
  auto a = session(AgentStatus::running, AgentKind::zeruziCode, "a");
  auto b = session(AgentStatus::waiting, AgentKind::codex, "b");
  auto c = session(AgentStatus::running, AgentKind::copilot, "c");
  const auto all = AgentWatchPrefs::watchedSessions({a, b, c}, {AgentKind::zeruziCode, AgentKind::codex, AgentKind::copilot});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, "b");
  EXPECT_EQ(all[1].id, "a");
  EXPECT_EQ(all[2].id, "c");
  const auto noCodex = AgentWatchPrefs::watchedSessions({a, b, c}, {AgentKind::zeruziCode, AgentKind::copilot});
  ASSERT_EQ(noCodex.size(), 2u);
  EXPECT_EQ(noCodex[0].id, "a");
}

TEST(AgentSessionsReadingTest, Summaries) {
  using S = AgentStatus;
  struct Case {
    std::vector<S> statuses;
    // An empty list gives no text at all, as opposed to a count of zero.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{S::waiting, S::waiting, S::running}, "2 waiting \u00b7 1 working"},
      {{S::idle, S::idle, S::idle}, "3 sessions"},
      {{S::idle}, "1 session"},
      {{S::waiting}, "1 waiting"},
  };
  for (const auto& c : cases) {
    std::vector<AgentSession> list;
    // These sessions share the default id, yet are counted one by one: three idle ones give "3
    // sessions".
    for (auto s : c.statuses) list.push_back(session(s));
    EXPECT_EQ(AgentSessionsReading::summary(list), c.text);
  }
}

TEST(AgentSessionsReadingTest, StatusWords) {
  auto finished = session(AgentStatus::idle);
  finished.turnEnded = true;
  struct Ago {
    // The age may be negative: -30 s puts the last activity ahead of the present and still reads
    // as just now.
    platform::Clock::Duration ago;
    const char* text;
  };
  // Ages are cut down to whole units, not rounded: 3599 s is 59 min, 3600 s switches to hours, and
  // 7199 s is still 1 hr.
  for (const auto& c : {Ago{3599s, "Finished 59 min ago"}, Ago{3600s, "Finished 1 hr ago"}, Ago{7199s, "Finished 1 hr ago"},
                        Ago{-30s, "Finished just now"}, Ago{59s, "Finished just now"}}) {
    finished.lastActive = readingNow - c.ago;
    EXPECT_EQ(finished.statusWords({}, readingNow), c.text);
  }

  PendingApproval question;
  question.transcript = "/t";
  question.kind = std::vector<Question>{Question{}, Question{}};
  auto waiting = session(AgentStatus::waiting);
  EXPECT_EQ(waiting.statusWords({question}, readingNow), "Asked 2 questions");
  question.kind = std::vector<Question>{Question{}};
  EXPECT_EQ(waiting.statusWords({question}, readingNow), "Asked 1 question");

  PendingApproval run;
  run.transcript = "/t";
  run.tool = "Bash";
  run.summary = "npm test";
  EXPECT_EQ(waiting.statusWords({run}, readingNow), "Wants to run npm test");
  run.transcript = "/other";
  waiting.waitingNote = "  \n";
  EXPECT_EQ(waiting.statusWords({run}, readingNow), "Waiting for you") << "no pending prompt of its own, a blank note";
  waiting.waitingNote = " Needs your permission ";
  EXPECT_EQ(waiting.statusWords({run}, readingNow), "Needs your permission");
  // No-break space, ideographic space and line separator take several bytes each in UTF-8, so a
  // trim that looks at single ASCII characters would leave them in.
  waiting.waitingNote = "\u00a0\u3000\u2028";
  EXPECT_EQ(waiting.statusWords({run}, readingNow), "Waiting for you") << "white space of any script is blank";
  waiting.waitingNote = "\u00a0Needs your permission\u2029";
  EXPECT_EQ(waiting.statusWords({run}, readingNow), "Needs your permission");

  auto working = session(AgentStatus::running);
  EXPECT_EQ(working.statusWords({}, readingNow), "Working");
  working.action = " Reading files\n";
  EXPECT_EQ(working.statusWords({}, readingNow), "Reading files");
  working.action = "\u3000Reading files\u00a0";
  EXPECT_EQ(working.statusWords({}, readingNow), "Reading files");
}

// Same choice of verb as the headline, without the agent's name. "Task" as both tool and summary
// gives "use Task", while "Look it up" differs from its tool and gives "run".
TEST(AgentSessionsReadingTest, RequestLinesByTool) {
  struct Case {
    AgentKind agent;
    const char* tool;
    const char* summary;
    bool question;
    const char* line;
  };
  const Case cases[] = {
      {AgentKind::codex, "shell", "ls -la", false, "Wants to run ls -la"},
      {AgentKind::zeruziCode, "Edit", "Edit  src/a.cpp ", false, "Wants to edit src/a.cpp"},
      {AgentKind::copilot, "WebSearch", "Search cats", false, "Wants to search cats"},
      {AgentKind::zeruziCode, "Task", "Task", false, "Wants to use Task"},
      {AgentKind::zeruziCode, "mcp__x", "Look it up", false, "Wants to run Look it up"},
      {AgentKind::zeruziCode, "AskUserQuestion", "Which one?", true, "Asks Which one?"},
  };
  for (const auto& c : cases) {
    PendingApproval p;
    p.agent = c.agent;
    p.tool = c.tool;
    p.summary = c.summary;
    if (c.question) p.kind = std::vector<Question>{Question{}};
    EXPECT_EQ(AgentSessionsReading::wantsLine(p), c.line) << c.tool;
  }
}

TEST(AgentSessionsReadingTest, TokensRulesAndUsage) {
  EXPECT_EQ(tokenCountText(999), "999");
  EXPECT_EQ(tokenCountText(1'500), "1.5k");
  // The unit is chosen before rounding: 999,999 is below a million, so it stays in thousands and
  // its one decimal rounds up to 1000.0.
  EXPECT_EQ(tokenCountText(999'999), "1000.0k");
  EXPECT_EQ(tokenCountText(2'500'000), "2.5M");
  EXPECT_EQ(tokenCountText(0), std::nullopt);

  TeamPolicy policy;
  EXPECT_EQ(AgentSessionsReading::rulesInForce(policy), std::nullopt);
  policy.rules = {{"d", TeamRule::Action::deny}, {"a1", TeamRule::Action::allow}, {"a2", TeamRule::Action::allow}};
  // Of the three rules only a1 really goes: d counts although it is listed here, and a2 was left
  // on, which makes 2.
  policy.switchedOff = {"d", "a1"};
  EXPECT_EQ(AgentSessionsReading::rulesInForce(policy), 2) << "a deny rule cannot be switched off";

  EXPECT_TRUE(AgentSessionsReading::usageLines(std::nullopt).empty());
  UsageBridge::Limits limits;
  // 85 is hot and 84 is not, so the limit lies between them. Both windows get a reset time, but
  // only the five-hour line shows one.
  limits.fiveHour = UsageBridge::Window{85, readingNow};
  limits.sevenDay = UsageBridge::Window{84, readingNow};
  const auto lines = AgentSessionsReading::usageLines(limits);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "5 hours");
  EXPECT_TRUE(lines[0].isHot);
  ASSERT_TRUE(lines[0].resets);
  EXPECT_TRUE(lines[0].resets->starts_with("resets ")) << *lines[0].resets;
  EXPECT_EQ(lines[1].name, "7 days");
  EXPECT_FALSE(lines[1].isHot);
  EXPECT_FALSE(lines[1].resets);
}

// The reset shows in the locale's own short time: twelve-hour with its marker where the
// locale says so, twenty-four elsewhere.
TEST(AgentSessionsReading, TheResetTimeFollowsTheLocalesShortStyle) {
  UsageBridge::Limits limits;
  // 2026-03-04 15:07 UTC
  limits.fiveHour = UsageBridge::Window{40, std::chrono::system_clock::time_point{std::chrono::seconds{1772636820}}};
  // The instant is the same in each row: London is on UTC in early March and New York five hours
  // behind, hence 15:07 and 10:07 AM. A date in summer time would need other hours.
  const struct {
    const char* locale;
    const char* zone;
    const char* resets;
  } cases[] = {{"en_US", "UTC", "resets 3:07\u202fPM"}, {"de_DE", "UTC", "resets 15:07"},
               {"en_GB", "Europe/London", "resets 15:07"}, {"en_US", "America/New_York", "resets 10:07\u202fAM"}};
  for (const auto& c : cases) {
    const auto lines = AgentSessionsReading::usageLines(limits, c.locale, c.zone);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(lines[0].resets);
    // ICU releases differ on the space before the day-period marker.
    std::string got = *lines[0].resets, want = c.resets;
    // Both sides get a plain space, so either form passes. U+202F is three bytes in UTF-8, which
    // is why three are replaced.
    for (auto* text : {&got, &want})
      for (std::size_t at; (at = text->find("\u202f")) != std::string::npos;) text->replace(at, 3, " ");
    EXPECT_EQ(got, want) << c.locale << " " << c.zone;
  }
}

}  // namespace
