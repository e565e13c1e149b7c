/*
 * Tests how transcript lines of three agents are turned into session state, first the line parsers
 * alone, then the readers that find the files on disk. A parser takes one JSON line and changes
 * the state passed to it; repo, tokens, action and the turn's end build up line by line, so order
 * matters. The readers run in passes over a temporary home folder: a pass picks recent files,
 * newest first, folds in their lines and keeps the state in a cache for the next one. File times
 * decide what a pass lists, so the tests set them by hand.
 */
#include <gtest/gtest.h>

#include "features/agents/AgentSessions.hpp"

using namespace halvo;

namespace {

using Kind = AgentWorking::Step::Kind;

// Takes the state by value and returns the changed copy, so a caller can branch several times from
// one state. State can't be deduced when no starting state is given, hence the explicit type
// there.
template <class State, class Parse>
State folded(Parse parse, std::initializer_list<std::string_view> lines, State state = {}) {
  for (auto l : lines) parse(l, state);
  return state;
}

TEST(AgentSessionsTest, CodexLines) {
  const auto s = folded<AgentLogState>(parseCodexLine, {
      R"({"type":"session_meta","payload":{"cwd":"/home/u/proj"}})",
      R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":5000}}}})",
      R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":7500}}}})",
      R"({"type":"event_msg","payload":{"type":"token_count","info":null}})",
      R"({"type":"event_msg","payload":{"type":"turn_aborted"}})",
  });
  EXPECT_EQ(s.repo, "proj");
  EXPECT_EQ(s.tokens, 7500) << "the latest total, not the sum";
  EXPECT_EQ(s.action, "Stopped");
  EXPECT_TRUE(s.turnEnded);
  EXPECT_FALSE(s.skip);

  auto after = folded(parseCodexLine, {R"({"type":"event_msg","payload":{"type":"user_message","message":"<env>"}})"}, s);
  EXPECT_FALSE(after.turnEnded) << "any user message clears the turn's end";
  EXPECT_EQ(after.action, "Stopped") << "wrapped machinery is no action";
  after = folded(parseCodexLine, {R"({"type":"event_msg","payload":{"type":"task_complete"}})",
                                  R"({"type":"response_item","payload":{"type":"function_call","name":"shell"}})"}, after);
  EXPECT_EQ(after.action, "Running shell");
  EXPECT_FALSE(after.turnEnded);

  // Two grounds for skipping a session: a cwd inside a .codex folder, and a source with a subagent
  // key, which counts even when its value is null.
  for (auto meta : {R"({"type":"session_meta","payload":{"cwd":"/home/u/.codex/memo"}})",
                    R"({"type":"session_meta","payload":{"cwd":"/p","source":{"subagent":null}}})"})
    EXPECT_TRUE(folded<AgentLogState>(parseCodexLine, {meta}).skip) << meta;
}

TEST(AgentSessionsTest, CopilotLines) {
  // Usage is summed over the models: 100 + 50 + 30 + 20 = 200. Model c is a number instead of an
  // object and is passed over, and the trailing slash of the cwd does not yield an empty repo.
  const auto s = folded<AgentLogState>(parseCopilotLine, {
      R"({"type":"session.start","data":{"context":{"cwd":"/w/site/"}}})",
      R"({"type":"tool.execution_start","data":{"toolName":"bash"}})",
      R"({"type":"assistant.message","data":{"content":" \n "}})",
      R"({"type":"session.shutdown","data":{"modelMetrics":{"a":{"usage":{"inputTokens":100,"outputTokens":50}},"b":{"usage":{"inputTokens":30,"outputTokens":20}},"c":7}}})",
      R"({"type":"session.shutdown","data":{"modelMetrics":{"a":{"usage":{"inputTokens":0,"outputTokens":0}}}}})",
      R"({"type":"assistant.turn_end"})",
  });
  EXPECT_EQ(s.repo, "site");
  EXPECT_EQ(s.action, "Running bash") << "a blank message changes nothing";
  EXPECT_EQ(s.tokens, 200) << "only zeros leave the total";
  EXPECT_TRUE(s.turnEnded);
  const auto u = folded(parseCopilotLine, {R"({"type":"user.message","data":{"content":"<reminder>"}})"}, s);
  EXPECT_FALSE(u.turnEnded);
  EXPECT_EQ(u.action, "Running bash");
}

TEST(AgentSessionsTest, ZeruziTokensActionsAndTurns) {
  // The second line has plain string content and no stop_reason: its text becomes the action, and
  // the turn's end set by the line before stays.
  auto s = folded<ZeruziParseState>(parseZeruziLine, {
      R"({"cwd":"/src/notch","message":{"role":"assistant","usage":{"input_tokens":1000,"output_tokens":50},"content":[{"type":"text","text":"Done."}],"stop_reason":"end_turn"}})",
      R"({"cwd":"/src/other","message":{"role":"assistant","usage":{"input_tokens":800,"output_tokens":70},"content":"x"}})",
  });
  EXPECT_EQ(s.repo, "notch") << "the first cwd names the session";
  // Input counts as the largest seen and output as a sum: max(1000, 800) + 50 + 70 = 1120.
  EXPECT_EQ(s.maxInput + s.outputTokens, 1120);
  EXPECT_EQ(s.action, "x");
  EXPECT_TRUE(s.turnEnded);

  s = folded(parseZeruziLine, {R"({"message":{"role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use","id":"b1","name":"Bash","input":{"command":"make test"}}]}})"}, s);
  EXPECT_EQ(s.action, "Running Bash");
  EXPECT_FALSE(s.turnEnded);
  EXPECT_TRUE(s.lastWasToolUse);
  EXPECT_EQ(s.steps.back().kind, Kind::run);
  EXPECT_EQ(s.steps.back().object, "make test");

  // A tool's result, a sidechain line and a wrapped prompt leave the turn as it is.
  const auto kept = folded(parseZeruziLine, {
      R"({"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"b1","content":"ok"}]}})",
      R"({"message":{"role":"user","content":"<command-name>"}})",
  }, s);
  EXPECT_EQ(kept.action, "Running Bash");
  // The state s is in the middle of a tool use, so an ended turn is set up by hand. The same user
  // text then opens the turn without the sidechain mark and leaves it ended with it.
  auto ended = s;
  ended.turnEnded = true;
  ended.lastWasToolUse = false;
  EXPECT_TRUE(folded(parseZeruziLine, {R"({"isSidechain":true,"message":{"role":"user","content":"go on"}})"}, ended).turnEnded);
  EXPECT_FALSE(folded(parseZeruziLine, {R"({"message":{"role":"user","content":"go on"}})"}, ended).turnEnded);

  // A stop comes in two shapes, a plain user message or a refused tool result. Both end the turn
  // although a tool use came last, and the result's id "x" matches no step.
  for (auto stop : {R"({"message":{"role":"user","content":"[Request interrupted by user for tool use]"}})",
                    R"({"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"x","is_error":true,"content":[{"type":"text","text":"The user doesn't want to proceed with this"}]}]}})"})
    EXPECT_TRUE(folded(parseZeruziLine, {stop}, s).turnEnded) << stop;

  // Comparing the whole state shows that a bad line changes nothing, not even in part. The last
  // one is cut off in the middle, as a line still being written would be.
  for (auto junk : {"not json", "[1,2]", R"({"message":"text"})", R"({"message":{"role":7,"content":[{"type":"tool_use"}]}})", "{\"message\":{\"role\":\"assi"})
    EXPECT_EQ(folded(parseZeruziLine, {junk}, s), s) << junk;
}

TEST(AgentSessionsTest, ALongOutputKeepsItsTestSummaryAtTheEnd) {
  // A test run's summary comes last, after however much the tests printed.
  std::string output;
  // The doubled backslash puts an escaped newline into the JSON, so some 45,000 characters of
  // output stay one transcript line. A raw newline would break the JSON string.
  for (int i = 0; i < 2000; ++i) output += "test case " + std::to_string(i) + " ... ok\\n";
  output += "test result: FAILED. 1999 passed; 1 failed;";
  const auto s = folded<ZeruziParseState>(parseZeruziLine, {
      R"({"message":{"role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"cargo test"}}]}})",
      R"({"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":")" + output + R"("}]}})",
      R"({"message":{"role":"assistant","stop_reason":"end_turn","content":[{"type":"text","text":")" + std::string(5000, 'a') + R"("}]}})",
  });
  ASSERT_EQ(s.steps.size(), 2u);
  ASSERT_TRUE(s.steps[0].outcome);
  EXPECT_EQ(s.steps[0].outcome->summary(), "1 failed");
  EXPECT_EQ(s.action, std::string(70, 'a') + "\u2026") << "a long text still shows one clipped line";
  EXPECT_TRUE(s.turnEnded);
}

TEST(AgentSessionsTest, ZeruziEditsAndSteps) {
  // edit and result make the two halves of one file edit. The id ties them, since the path is in
  // the first and success or failure in the second.
  auto edit = [](const char* id) {
    return std::string(R"({"message":{"role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use","id":")") + id +
           R"(","name":"Edit","input":{"file_path":"/a/b/notes.txt"}}]}})";
  };
  auto result = [](const char* id, bool error) {
    return std::string(R"({"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")") + id +
           R"(","is_error":)" + (error ? "true" : "false") + "}]}}";
  };
  ZeruziParseState s;
  // e1 fails, while e2 and e3 succeed on the same path, so the set ends with one file. A result of
  // either sort clears its pending edit, or pendingEdits would keep growing.
  for (const auto& l : {edit("e1"), result("e1", true), edit("e2"), result("e2", false), edit("e3"), result("e3", false)})
    parseZeruziLine(l, s);
  EXPECT_EQ(s.changedFiles, (std::set<std::string>{"/a/b/notes.txt"})) << "a failed edit and a repeated file do not count";
  EXPECT_TRUE(s.pendingEdits.empty());
  EXPECT_EQ(s.steps.back().kind, Kind::edit);
  EXPECT_EQ(s.steps.back().object, "notes.txt");

  // Five steps come from this one line, on top of the edits before it, and the newest four stay:
  // two, Grep, Bash, five. Even "one", from the same line, is pushed out.
  parseZeruziLine(R"({"message":{"role":"assistant","content":[{"type":"text","text":"one"},{"type":"text","text":"two"},{"type":"tool_use","id":"r","name":"Grep"},{"type":"tool_use","name":"Bash","input":{}},{"type":"text","text":"five"}]}})", s);
  ASSERT_EQ(s.steps.size(), zeruziStepsKept);
  // stepIDs runs beside steps, entry for entry, so both have to be cut together or a result would
  // land on the wrong step.
  ASSERT_EQ(s.stepIDs.size(), zeruziStepsKept);
  EXPECT_EQ(s.steps[0].object, "two");
  EXPECT_EQ(s.steps[1].object, "Grep");
  EXPECT_EQ(s.stepIDs[1], std::optional<std::string>("r"));
  EXPECT_EQ(s.steps[2].object, "Bash") << "a Bash use without a command shows the tool's name";
  EXPECT_EQ(s.steps[3].kind, Kind::prose);
}

TEST(AgentSessionsTest, ZeruziTestRunsCarryTheirOutcomeOnTheirStep) {
  // The results come back in another order than the runs, t2 before t1, so they are matched by id.
  // The npm test is recognised behind "cd app &&" too.
  const auto s = folded<ZeruziParseState>(parseZeruziLine, {
      R"({"message":{"role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"cd app && npm test"}},{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"ls"}}]}})",
      R"({"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t2","content":"Ran 3 tests in 0.1s\n\nOK"},{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":[{"type":"text","text":"Tests:       2 failed, 30 passed, 32 total"}]}]}})",
      R"({"message":{"role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use","id":"t3","name":"Bash","input":{"command":"cargo test"}}]}})",
      R"({"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t3","content":"test result: ok. 7 passed; 0 failed;"}]}})",
  });
  ASSERT_EQ(s.steps.size(), 3u);
  EXPECT_EQ(s.steps[0].kind, Kind::run);
  ASSERT_TRUE(s.steps[0].outcome);
  EXPECT_EQ(s.steps[0].outcome->summary(), "2 failed");
  EXPECT_FALSE(s.steps[1].outcome) << "a command that runs no tests has no outcome, whatever its output says";
  ASSERT_TRUE(s.steps[2].outcome);
  EXPECT_EQ(s.steps[2].outcome->summary(), "7 passed");

  // Once their steps are pushed out, their results have nowhere to go.
  const auto later = folded(parseZeruziLine, {
      R"({"message":{"role":"assistant","content":[{"type":"text","text":"a"},{"type":"text","text":"b"},{"type":"text","text":"c"},{"type":"text","text":"d"}]}})",
  }, s);
  // Four texts take up all four kept places. An entry left behind in testRuns would name a step
  // that no longer exists.
  EXPECT_TRUE(later.testRuns.empty());
}

TEST(AgentSessionsTest, ZeruziTestResultsWithoutTextGiveNoOutcome) {
  const std::string run =
      R"({"message":{"role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"npm test"}}]}})";
  struct Case {
    const char* result;  // the tool_result block's fields after its id
    std::optional<std::string> outcome;
  };
  // Whether there is text at all decides: no content, an empty list or an image alone gives no
  // outcome, but an empty text under is_error gives "failed". With several text blocks a summary
  // in a later one is found as well.
  const Case cases[] = {
      {R"("is_error":true)", std::nullopt},
      {R"("is_error":true,"content":[])", std::nullopt},
      {R"("is_error":true,"content":[{"type":"image"}])", std::nullopt},
      {R"("is_error":true,"content":"")", "failed"},
      {R"("is_error":true,"content":[{"type":"image"},{"type":"text","text":""}])", "failed"},
      {R"("content":[{"type":"text","text":"running"},{"type":"text","text":"test result: ok. 7 passed; 0 failed;"}])", "7 passed"},
  };
  for (const auto& c : cases) {
    const auto s = folded<ZeruziParseState>(parseZeruziLine, {
        run, std::string(R"({"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1",)") + c.result + "}]}}"});
    ASSERT_EQ(s.steps.size(), 1u) << c.result;
    EXPECT_EQ(s.steps[0].outcome ? std::optional(s.steps[0].outcome->summary()) : std::nullopt, c.outcome) << c.result;
  }
}

}  // namespace

#include "features/tests/AgentTestSupport.hpp"

namespace {

using halvo::testing::TempAgentHome;
using halvo::testing::setModified;
using halvo::testing::writeText;

// Nothing is escaped, so cwd and text must not hold quotes or backslashes. The closing newline
// lets several calls be joined into one file.
std::string zeruziLine(const std::string& cwd, const std::string& text) {
  return R"({"cwd":")" + cwd + R"(","message":{"role":"assistant","content":")" + text + R"("}})" + "\n";
}

TEST(ZeruziTranscriptsTest, TheWindowTheNewestSixAndTheirStates) {
  TempAgentHome home;
  const auto projects = home.paths.homeDirectory / ".zeruzi" / "projects";
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000));
  EXPECT_FALSE(ZeruziTranscripts{}.pass(projects, now)) << "no projects folder";
  // Seven files for a limit of six: s0 is 10 s old and s6 16 s, so s6 is the one left out. They
  // alternate between two folders, which shows that the limit holds over all projects together.
  for (int i = 0; i < 7; ++i) {
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const auto f = projects / ("p" + std::to_string(i % 2)) / ("s" + std::to_string(i) + ".jsonl");
    writeText(f, zeruziLine("/src/r" + std::to_string(i), "hi"));
#pragma GCC diagnostic pop
    setModified(f, now - std::chrono::seconds(10 + i));
  }
  writeText(projects / "p0" / "notes.txt", zeruziLine("/x", "not a transcript"));
  writeText(projects / "p0" / "deeper" / "s.jsonl", zeruziLine("/x", "too deep"));
  writeText(projects / "stray.jsonl", zeruziLine("/x", "not in a project folder"));
  ZeruziTranscripts reader;
  auto reads = reader.pass(projects, now);
  ASSERT_TRUE(reads);
  ASSERT_EQ(reads->size(), zeruziTranscriptsPerPass);
  EXPECT_EQ(reads->front().state.repo, "r0") << "newest first";
  EXPECT_EQ(reads->back().state.repo, "r5");
  EXPECT_EQ(reader.cache().size(), zeruziTranscriptsPerPass);
  EXPECT_FALSE(reader.cache().contains((projects / "p0" / "s6.jsonl").string()));

  // Exactly 1,200 s old is listed, 1,201 s is not and its state goes.
  std::filesystem::remove(projects / "p0" / "s6.jsonl");
  // With s6 gone six files remain, so s1 stays within the limit although it becomes the oldest.
  // Otherwise s6 would take its place.
  const auto old = projects / "p1" / "s1.jsonl";
  setModified(old, now - std::chrono::seconds(1200));
  reads = reader.pass(projects, now);
  ASSERT_EQ(reads->size(), 6u);
  EXPECT_EQ(reads->back().file.path, old);
  EXPECT_EQ(reads->back().state.repo, "r1") << "kept state, read on";
  setModified(old, now - std::chrono::seconds(1201));
  EXPECT_EQ(reader.pass(projects, now)->size(), 5u);
  EXPECT_FALSE(reader.cache().contains(old.string()));

  // Appended lines fold on; a file rewritten shorter starts again.
  const auto first = projects / "p0" / "s0.jsonl";
  // The same first line with one more behind it is, to the reader, a file that has grown; reading
  // goes on from the kept offset.
  writeText(first, zeruziLine("/src/r0", "hi") + zeruziLine("/src/r0", "more"));
  setModified(first, now - std::chrono::seconds(1));
  EXPECT_EQ(reader.pass(projects, now)->front().state.action, "more");
  // The new text is shorter than what was read before, so the kept state is dropped. Had it
  // stayed, the repo would still be r0, as the first cwd wins.
  writeText(first, zeruziLine("/src/new", "x"));
  setModified(first, now);
  const auto again = reader.pass(projects, now)->front().state;
  EXPECT_EQ(again.repo, "new");
  EXPECT_EQ(again.action, "x");
}

TEST(ZeruziTranscriptsTest, ALargeTranscriptIsNamedByItsFirstLine) {
  TempAgentHome home;
  const auto projects = home.paths.homeDirectory / ".zeruzi" / "projects";
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000));
  // Only this first line has a cwd; the more than 3 MB behind it have none. The repo can come from
  // nowhere but the very start, and the expected action only from the last line.
  std::string text = zeruziLine("/src/first", "start");
  while (text.size() < 3 * 1024 * 1024) text += R"({"message":{"role":"assistant","content":"step"}})" "\n";
  text += R"({"message":{"role":"assistant","content":"last"}})" "\n";
  const auto f = projects / "p" / "big.jsonl";
  writeText(f, text);
  setModified(f, now);
  const auto reads = ZeruziTranscripts{}.pass(projects, now);
  ASSERT_TRUE(reads && reads->size() == 1);
  EXPECT_EQ(reads->front().state.repo, "first");
  EXPECT_EQ(reads->front().state.action, "last");
  EXPECT_EQ(reads->front().state.offset, text.size());
}

}  // namespace

namespace {

std::filesystem::path dayFolder(const std::filesystem::path& sessions, std::chrono::system_clock::time_point at, int daysBack) {
  const auto t = std::chrono::system_clock::to_time_t(at);
  std::tm day{};
  localtime_r(&t, &day);
  // mktime puts an out-of-range day right: 1 March minus 1 is day 0, which becomes the last day of
  // February.
  day.tm_mday -= daysBack;
  // Noon, with the daylight saving flag left open, keeps the date from slipping when the clocks
  // change between the two days.
  day.tm_hour = 12;
  day.tm_isdst = -1;
  mktime(&day);
  char name[32];
  std::snprintf(name, sizeof name, "%04d/%02d/%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  return sessions / name;
}

TEST(AgentLogTranscriptsTest, CodexDayFoldersTheNewestFourAndSkippedSessions) {
  TempAgentHome home;
  const auto sessions = home.paths.homeDirectory / ".codex" / "sessions";
  const auto now = std::chrono::system_clock::now();
  AgentLogTranscripts codex(AgentLogTranscripts::Agent::codex);
  EXPECT_FALSE(codex.pass(sessions, now)) << "no sessions folder";
  const auto meta = [](const std::string& cwd) { return R"({"type":"session_meta","payload":{"cwd":")" + cwd + "\"}}\n"; };
  const auto write = [&](const std::filesystem::path& f, const std::string& text, int secondsAgo) {
    writeText(f, text);
    setModified(f, now - std::chrono::seconds(secondsAgo));
  };
  write(dayFolder(sessions, now, 1) / "rollout-y.jsonl", meta("/w/yesterday"), 5);
  // Newest by file time, but in a folder two days back, so its age of 1 s does not help it.
  write(dayFolder(sessions, now, 2) / "rollout-old.jsonl", meta("/w/older"), 1);
  write(dayFolder(sessions, now, 0) / "rollout-memo.jsonl", meta("/home/u/.codex/memories"), 2);
  auto reads = codex.pass(sessions, now);
  ASSERT_TRUE(reads);
  ASSERT_EQ(reads->size(), 1u) << "two days back is not looked at; the .codex session is skipped";
  EXPECT_EQ(reads->front().state.repo, "yesterday");
  EXPECT_EQ(codex.cache().size(), 2u) << "the skipped one keeps its state";

  // By age the order is now memo 2 s, y 5 s, r0 10 s, r1 11 s, then r2 and r3. The memo takes one
  // of the four places although it is skipped, so three reads come back, r1 last.
  for (int i = 0; i < 4; ++i) write(dayFolder(sessions, now, 0) / ("rollout-" + std::to_string(i) + ".jsonl"), meta("/w/r" + std::to_string(i)), 10 + i);
  reads = codex.pass(sessions, now);
  ASSERT_EQ(reads->size(), 3u) << "the newest four, one of them skipped";
  EXPECT_EQ(reads->back().state.repo, "r1");
  EXPECT_EQ(codex.cache().size(), agentLogTranscriptsPerPass);
  EXPECT_FALSE(codex.cache().contains((dayFolder(sessions, now, 0) / "rollout-2.jsonl").string()));
}

TEST(AgentLogTranscriptsTest, CopilotEventsFilesOfSessionFolders) {
  TempAgentHome home;
  const auto sessions = home.paths.copilotHome / "session-state";
  const auto now = std::chrono::system_clock::now();
  AgentLogTranscripts copilot(AgentLogTranscripts::Agent::copilot);
  EXPECT_FALSE(copilot.pass(sessions, now));
  // Only events.jsonl in a session's folder counts: b has another file name, and c is one second
  // past the limit of 1,200 s. Just a is left.
  writeText(sessions / "a" / "events.jsonl", R"({"type":"session.start","data":{"context":{"cwd":"/w/site"}}})" "\n");
  writeText(sessions / "b" / "other.jsonl", R"({"type":"session.start","data":{"context":{"cwd":"/w/no"}}})" "\n");
  writeText(sessions / "c" / "events.jsonl", R"({"type":"session.start","data":{"context":{"cwd":"/w/stale"}}})" "\n");
  setModified(sessions / "c" / "events.jsonl", now - std::chrono::seconds(1201));
  const auto reads = copilot.pass(sessions, now);
  ASSERT_TRUE(reads);
  ASSERT_EQ(reads->size(), 1u);
  EXPECT_EQ(reads->front().state.repo, "site");
}

}  // namespace
