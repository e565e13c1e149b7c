/*
 * Drives AgentMonitor over a temporary approvals folder, with the clock, timers, file watch and
 * thread hand-overs replaced by ones the test runs by hand, so a scan finishes inside the call
 * that sets it off. A test writes request files as the hooks would, starts watching or moves the
 * clock, and then reads the monitor's lists, the recorded callbacks and the answer files. Further
 * fixtures build on this with transcripts and with an answer already typed. The InotifyWatch tests
 * use real threads and files instead, and the last test checks the live timers against a manual
 * clock.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "features/agents/AgentHooks.hpp"
#include "features/agents/AgentMonitor.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A fixed date that the file times are set against, so the ages in these tests do not depend on
// the day they run.
const AgentDate t0 = AgentDate(std::chrono::seconds(1'900'000'000));


// A driven clock: uptime, one-shot timers and the monitor's date, all by hand.
struct ManualTime {
  // Uptime and date are kept apart because the monitor reads both: timers are due by uptime, while
  // the age of a file is measured against the date.
  double uptime = 100;
  AgentDate date = t0;
  struct Timer {
    double at;
    std::function<void()> action;
    // Shared with the function that after returns, so cancelling still works once the list has
    // moved its entries or has already dropped this one.
    std::shared_ptr<bool> cancelled;
  };
  std::vector<Timer> timers;

  // The returned function keeps a pointer to this object, which therefore has to outlive the
  // scheduler that uses it. The delay counts from the uptime at the moment of arming.
  AgentScanScheduler::After after() {
    return [this](double delay, std::function<void()> action) -> AgentScanScheduler::Cancel {
      auto flag = std::make_shared<bool>(false);
      timers.push_back({uptime + delay, std::move(action), flag});
      return [flag] { *flag = true; };
    };
  }
  // Runs the due timers in order of time and sets uptime to each one's moment, so a timer armed by
  // an action counts from there and still runs if it falls within the span. The date moves only at
  // the end. With uptime 100 and a timer at 103, advance(5) runs the action at 103 with the old
  // date, and then both clocks stand 5 s later. A test that needs an action to see a later date
  // has to advance in steps.
  void advance(double seconds) {
    const double until = uptime + seconds;
    for (;;) {
      // Cancelled timers sort behind live ones. If the smallest entry is a cancelled one, no live
      // timer is left and the loop may end.
      auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
        if (*a.cancelled != *b.cancelled) return !*a.cancelled;
        return a.at < b.at;
      });
      if (next == timers.end() || *next->cancelled || next->at > until) break;
      uptime = next->at;
      // The action is taken out and its entry erased before it runs, because an action may arm a
      // new timer, and growing the vector would leave next dangling.
      auto action = std::move(next->action);
      timers.erase(next);
      action();
    }
    uptime = until;
    date += std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(seconds));
  }
  // Cancelled entries stay in the list, so its size would count too many.
  int armed() const {
    return static_cast<int>(std::count_if(timers.begin(), timers.end(), [](const Timer& t) { return !*t.cancelled; }));
  }
};

class Monitor : public ::testing::Test {
 protected:
  TempAgentHome home;
  ManualTime time;
  // The presence gets no files of its own to look at, and its answer comes from hooksInstalled at
  // the time of the check. A test that flips the flag calls invalidate or hooksChanged to have it
  // read again.
  std::shared_ptr<HookPresence> presence =
      std::make_shared<HookPresence>(std::vector<std::filesystem::path>{}, [this] { return hooksInstalled; });
  bool hooksInstalled = true;
  // Not owned: the monitor holds the watch. The pointer is good only while the monitor keeps that
  // watch, so it must not be used after stopWatching.
  MemoryFileChangeWatch* lastWatch = nullptr;
  bool watchFails = false;
  std::shared_ptr<AgentMonitor> monitor;
  std::vector<AgentMonitor::Activity> posted;
  std::vector<std::string> ended;
  std::vector<std::string> lines;
  int chimes = 0;
  std::vector<std::vector<PendingApproval>> notifications;
  int withdrawals = 0;
  int beats = 0;
  int beatTimers = 0;  // heartbeat timers running
  std::function<void()> beatTick;  // the latest heartbeat timer's tick
  std::vector<std::function<void()>> later;
  bool holdMain = false;  // work handed to the main thread waits in mainWork
  std::vector<std::function<void()>> mainWork;

  void SetUp() override {
    AgentMonitor::Seams seams;
    seams.now = [this] { return time.date; };
    // Delayed work is collected and not run, and its delay is dropped. Tests read the number of
    // entries to see whether a later scan was asked for.
    seams.schedule = [this](double, std::function<void()> work) { later.push_back(std::move(work)); };
    // Runs the scan at once on the calling thread, so its results are there when startWatching
    // returns.
    seams.background = [](std::function<void()> w) { w(); };
    // Normally runs the work in place. With holdMain set it waits, which lets a test look at the
    // state between the scan and the moment its results are applied.
    seams.mainQueue = [this](std::function<void()> w) {
      if (holdMain) mainWork.push_back(std::move(w));
      else w();
    };
    seams.uptime = [this] { return time.uptime; };
    seams.after = time.after();
    // Reads watchFails at the time the watch is made, so a test has to set it before
    // startWatching.
    seams.makeWatch = [this] {
      auto w = std::make_unique<MemoryFileChangeWatch>();
      w->failsToStart = watchFails;
      lastWatch = w.get();
      return w;
    };
    // The first tick runs inside the call, as with the live timer. Later ticks come only when a
    // test calls beatTick, and the returned function takes this timer off the count.
    seams.repeating = [this](double, std::function<void()> tick) -> AgentMonitor::Cancel {
      tick();
      beatTick = tick;
      ++beatTimers;
      return [this] { --beatTimers; };
    };
    monitor = AgentMonitor::make(home.paths, presence, seams);
    monitor->isLiveApp = [] { return true; };
    monitor->postActivity = [this](const AgentMonitor::Activity& a) { posted.push_back(a); };
    monitor->endActivity = [this](const std::string& id) { ended.push_back(id); };
    monitor->playChime = [this] { ++chimes; };
    monitor->notify = [this](const std::vector<PendingApproval>& p) { notifications.push_back(p); };
    monitor->withdrawNotification = [this] { ++withdrawals; };
    monitor->log = [this](const std::string& l) { lines.push_back(l); };
    monitor->beat = [this] { ++beats; };
  }

  std::filesystem::path dir() const { return home.approvals(); }

  // Writes a request as a hook would and sets its age by the test's clock. The file system stamps
  // the real time, which has nothing to do with t0, so without the second step the sweep of old
  // requests would judge a meaningless age.
  void request(const std::string& name, const json& body, double ageSeconds = 0) {
    writeText(dir() / name, body.dump());
    setModified(dir() / name, time.date - std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(ageSeconds)));
  }
  // The command rm -rf build is chosen to match the rule "rm *" that the team tests add. The
  // transcript path names a session, which allowing for a session needs.
  static json zeruzi(const std::string& id, const std::string& tool = "Bash") {
    return json{{"tool_use_id", id}, {"tool_name", tool}, {"tool_input", {{"command", "rm -rf build"}}},
                {"cwd", "/w/halvo"}, {"transcript_path", "/t/s.jsonl"}, {"hook_event_name", "PreToolUse"}};
  }
  // One scan, as a change in the folder starts it.
  void scan() {
    // Time moves first because scans are paced, and a notice right after the last scan could be
    // put off. The file named in the notice need not exist: its name alone asks for a scan.
    time.advance(1.5);
    if (!monitor->isWatching()) monitor->startWatching();
    else if (lastWatch) lastWatch->deliver({(dir() / "pending-x.json").string()});
  }
};

TEST_F(Monitor, ARequestBecomesTheWaitingActivityInOneScanWithChimeAndOneNotification) {
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 1u);
  const auto& p = monitor->pending()[0];
  EXPECT_EQ(p.summary, "rm -rf build");
  EXPECT_EQ(p.repo, "halvo");
  EXPECT_EQ(p.agent, AgentKind::zeruziCode);
  ASSERT_TRUE(p.detail);
  EXPECT_EQ(std::get<ApprovalDetail::Command>(p.detail->body).text, "rm -rf build");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, "agent-waiting");
  EXPECT_EQ(posted[0].priority, 85);
  EXPECT_TRUE(posted[0].pinned);
  // The count covers the prompts waiting in total, this one included, so a single prompt shows 1.
  EXPECT_EQ(std::get<AgentPrompt>(posted[0].content).waiting, 1);
  EXPECT_EQ(chimes, 1);
  EXPECT_EQ(notifications.size(), 1u);
  // With one prompt there is no next one, and the monitor ends that activity even though it was
  // never posted.
  EXPECT_EQ(ended, std::vector<std::string>{"agent-waiting-next"});
  // The same prompt on the next scan: nothing reposted, nothing announced.
  time.advance(3);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(chimes, 1);
  // A second prompt: both activities, one more chime.
  request("pending-codex-s-7.json", json{{"hook_event_name", "PermissionRequest"}, {"tool_name", "shell"}, {"cwd", "/w/c"}}, 0);
  // No change notice is given here. While a prompt waits, a timed scan comes within 3 s and finds
  // the new file by itself.
  time.advance(3);
  // The first post and then both activities again: the newer prompt took over the front, so the
  // older one moved to the second activity.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2].id, "agent-waiting-next");
  EXPECT_EQ(std::get<AgentPrompt>(posted[2].content).waiting, 2);
  EXPECT_EQ(std::get<AgentPrompt>(posted[1].content).prompt.agent, AgentKind::codex) << "the newer first";
  EXPECT_EQ(std::get<AgentPrompt>(posted[2].content).prompt.id, "toolu_1");
  EXPECT_EQ(chimes, 2);
}

// Slashes at the end are dropped before the last component is taken, so /w/halvo// gives halvo,
// while a path of slashes alone gives /. A request without a folder gets the word session, which
// the approval log later treats as no project.
TEST(AgentRequest, ItsRepositoryIsTheWorkingFoldersLastComponent) {
  const struct {
    std::optional<std::string> cwd;
    std::string repo;
  } cases[] = {
      {"/w/halvo", "halvo"}, {"/w/halvo//", "halvo"}, {"/", "/"}, {"///", "/"}, {"halvo", "halvo"}, {std::nullopt, "session"},
  };
  for (const auto& c : cases) {
    json body{{"tool_use_id", "t1"}, {"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}};
    if (c.cwd) body["cwd"] = *c.cwd;
    auto p = AgentRequests::readRequest("pending-t1.json", body.dump(), t0, "/home/ann");
    ASSERT_TRUE(p) << c.cwd.value_or("none");
    EXPECT_EQ(p->repo, c.repo) << c.cwd.value_or("none");
  }
}

TEST_F(Monitor, AllowWritesTheAnswerInTheAgentsShapeAndRemovesTheRequest) {
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  request("pending-copilot-s-9.json", json{{"toolName", "bash"}, {"transcript_path", "/c/events.jsonl"}});
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 2u);
  // Returns a copy. Answering the first prompt changes the monitor's list, so both prompts are
  // copied before anything is answered.
  auto byId = [&](const std::string& id) {
    for (const auto& p : monitor->pending())
      if (p.id == id) return p;
    return PendingApproval{};
  };
  const AgentMonitor::ActedOn first = AgentPrompt{byId("toolu_1"), 2};
  const AgentMonitor::ActedOn second = AgentPrompt{byId("copilot-s-9"), 2};
  // An empty result means the action was done. Otherwise the text gives the reason it was refused,
  // and the tests compare that text.
  EXPECT_EQ(monitor->handleActivityAction({AgentMonitor::Action::Kind::allow}, first), std::nullopt);
  EXPECT_EQ(monitor->handleActivityAction({AgentMonitor::Action::Kind::deny}, second), std::nullopt);
  auto zeruziAnswer = json::parse(readText(dir() / "resp-toolu_1"));
  EXPECT_EQ(zeruziAnswer, json::parse(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","permissionDecisionReason":"Approved from the Halvo notch"}})"));
  EXPECT_EQ(readText(dir() / "resp-copilot-s-9"), R"({"behavior":"deny","message":"Denied from the Halvo notch"})");
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_1.json"));
  // The answer is written under a temporary name and moved into place, so a waiting hook never
  // reads half an answer. Nothing of the temporary file may remain.
  EXPECT_FALSE(std::filesystem::exists(dir() / "resp-toolu_1.tmp"));
  EXPECT_TRUE(monitor->pending().empty());
  EXPECT_EQ(ended.back(), "agent-waiting-next");
  // Two prompts were answered, but the one notification is withdrawn once.
  EXPECT_EQ(withdrawals, 1);
  // Acting again on a prompt that left.
  EXPECT_EQ(monitor->handleActivityAction({AgentMonitor::Action::Kind::allow}, first),
            "the prompt was already answered or handed back");
}

TEST_F(Monitor, AnAnswerThatCannotBeWrittenKeepsThePromptAndItsRequest) {
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  monitor->startWatching();
  std::vector<std::string> logged;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { logged.emplace_back(l); });
  // A folder in the answer file's place: no answer can be moved there, not even by root.
  std::filesystem::create_directories(dir() / "resp-toolu_1" / "in-the-way");
  const AgentMonitor::ActedOn on = AgentPrompt{monitor->pending()[0], 1};
  const auto refused = monitor->handleActivityAction({AgentMonitor::Action::Kind::allow}, on);
  EXPECT_EQ(refused, "the answer could not be written");
  // The prompt and its request file stay together: dropping one without the other would either
  // hide a hook that still waits or show a prompt nobody can answer.
  EXPECT_EQ(monitor->pending().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir() / "pending-toolu_1.json"));
  ASSERT_FALSE(logged.empty());
  EXPECT_TRUE(logged.back().starts_with("Halvo agents: answering toolu_1 failed (the answer file could not be written: ")) << logged.back();
}

TEST_F(Monitor, RefusalsAndHandBack) {
  using K = AgentMonitor::Action::Kind;
  json question = zeruzi("toolu_q", "AskUserQuestion");
  question["tool_input"] = {{"questions", json::array({{{"question", "Which?"}, {"options", json::array({{{"label", "A"}}})}}})}};
  request("pending-toolu_q.json", question);
  // Without a transcript path there is no session to name, which is what the refusal of
  // allowForSession below relies on.
  json noTranscript = zeruzi("toolu_p");
  noTranscript.erase("transcript_path");
  request("pending-toolu_p.json", noTranscript);
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 2u);
  ASSERT_TRUE(monitor->pending()[0].isQuestion()) << "questions first";
  // Both copies are taken now, since positions in the list shift once a prompt is dismissed.
  const AgentMonitor::ActedOn q = AgentPrompt{monitor->pending()[0], 2};
  const AgentMonitor::ActedOn p = AgentPrompt{monitor->pending()[1], 2};
  EXPECT_EQ(monitor->handleActivityAction({K::allow}, q), "a question takes answers, not allow or deny");
  EXPECT_EQ(monitor->handleActivityAction({K::answer}, p), "a permission prompt takes allow or deny, not an answer");
  // An answer has to cover all the questions of the prompt. The empty one covers 0 of 1 and is
  // refused before anything is typed.
  EXPECT_EQ(monitor->handleActivityAction({K::answer, AgentAnswer{}}, q), "the answer covers 0 of 1 questions");
  EXPECT_EQ(monitor->handleActivityAction({K::allowForSession}, p), "the prompt names no session to trust");
  EXPECT_EQ(monitor->handleActivityAction({K::other, {}, "join"}, p), "an agent's prompt has no join");
  EXPECT_EQ(monitor->handleActivityAction({K::other, {}, "join"}, AgentWorking{}), "an agent at work has no join");
  EXPECT_EQ(monitor->handleActivityAction({K::allow}, std::monostate{}), "it is not an agent's prompt");
  EXPECT_EQ(monitor->handleActivityAction({K::openTarget}, p), "nothing is set to open the notch for the agents");
  int opened = 0;
  monitor->onRequestOpen = [&] { ++opened; };
  EXPECT_EQ(monitor->handleActivityAction({K::openTarget}, p), std::nullopt);
  EXPECT_EQ(opened, 1);
  // Opening also remembers which prompt was asked for. Dismissing that prompt below clears it
  // again, so the notch does not point at a card that has gone.
  EXPECT_EQ(monitor->requestedCard(), "toolu_p");
  // Dismissing: the permission prompt gets an empty answer, the question loses its files.
  EXPECT_EQ(monitor->handleActivityAction({K::dismiss}, p), std::nullopt);
  // An empty answer file hands the prompt back to the terminal: the hook stops waiting without an
  // allow or a deny.
  EXPECT_EQ(readText(dir() / "resp-toolu_p"), "");
  EXPECT_EQ(monitor->requestedCard(), std::nullopt);
  // Made just before the dismissal to show that the companion file goes together with the request.
  // A question gets no answer file, because its answers are typed into the terminal.
  writeText(dir() / "pending-toolu_q.pid", "");
  EXPECT_EQ(monitor->handleActivityAction({K::dismiss}, q), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_q.json"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_q.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "resp-toolu_q"));
}

// Puts files on both sides of the age limits into the folder and lets one scan decide. Answers of
// 9 s stay and of 11 s go; term files of 1000 s stay and of 1860 s go. What is left on disk and
// what is listed are compared as whole sets, so a file too many shows as well as one too few.
TEST_F(Monitor, SweepsOldFilesAndDeadRequests) {
  writeText(dir() / "resp-old", "{}");
  setModified(dir() / "resp-old", t0 - 11s);
  writeText(dir() / "resp-new", "{}");
  setModified(dir() / "resp-new", t0 - 9s);
  writeText(dir() / "term-old.json", "{}");
  setModified(dir() / "term-old.json", t0 - 1'860s);
  writeText(dir() / "term-new.json", "{}");
  setModified(dir() / "term-new.json", t0 - 1'000s);
  // Permission requests: 60 s without a marker lives; 71 s with a marker 121 s old goes;
  // 71 s with a marker 100 s old lives.
  request("pending-young.json", zeruzi("young"), 60);
  request("pending-dead.json", zeruzi("dead"), 71);
  writeText(dir() / "alive-dead", "");
  setModified(dir() / "alive-dead", t0 - 121s);
  request("pending-waiting.json", zeruzi("waiting"), 71);
  writeText(dir() / "alive-waiting", "");
  setModified(dir() / "alive-waiting", t0 - 100s);
  // Questions: a day old goes; a gone terminal goes; answered in the transcript goes.
  json q = zeruzi("q-old", "AskUserQuestion");
  // A day has 86'400 s, so this question is one second past it.
  request("pending-q-old.json", q, 86'401);
  q["tool_use_id"] = "q-gone";
  request("pending-q-gone.json", q);
  // Linux gives out no process number this high, so the terminal counts as gone whatever runs on
  // the machine.
  writeText(dir() / "pending-q-gone.pid", "999999999\n");
  q["tool_use_id"] = "q-gone-wide";
  request("pending-q-gone-wide.json", q);
  writeText(dir() / "pending-q-gone-wide.pid", "\u00a0999999999\u2028");  // white space of every kind is trimmed
  const auto transcript = home.root / "t.jsonl";
  // The result names this question's id, which shows it was answered in the terminal. The blank
  // after the colon has to be accepted as well.
  writeText(transcript, R"({"type":"tool_result","tool_use_id": "q-done"})" "\n");
  q["tool_use_id"] = "q-done";
  q["transcript_path"] = transcript.string();
  request("pending-q-done.json", q);
  q["tool_use_id"] = "q-live";
  request("pending-q-live.json", q, 3'600);
  // An empty pid file names no terminal, and that is not the same as a terminal that has gone. The
  // question stays, an hour old.
  writeText(dir() / "pending-q-live.pid", "");
  monitor->startWatching();
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir())) left.insert(e.path().filename().string());
  // The companions went with their requests: alive-dead and the pid files of the dropped questions
  // are no longer there.
  EXPECT_EQ(left, (std::set<std::string>{"resp-new", "term-new.json", "pending-young.json", "pending-waiting.json",
                                         "alive-waiting", "pending-q-live.json", "pending-q-live.pid"}));
  std::set<std::string> ids;
  for (const auto& p : monitor->pending()) ids.insert(p.id);
  EXPECT_EQ(ids, (std::set<std::string>{"young", "waiting", "q-live"}));
}

// A request as large as its hook takes is read and shows; one past that came from no
// hook, so it is left where it is, unread and unanswered.
TEST_F(Monitor, ARequestAtTheHooksLimitShowsAndOnePastIsLeftUnread) {
  const std::string head = zeruzi("toolu_big").dump();
  std::string atLimit = head;
  // The text ends up exactly requestFileLimitBytes long, so the limit itself still counts as
  // allowed.
  atLimit.append(requestFileLimitBytes - head.size(), ' ');  // JSON may end in blanks
  writeText(dir() / "pending-toolu_big.json", atLimit);
  writeText(dir() / "pending-toolu_over.json", head);
  std::filesystem::resize_file(dir() / "pending-toolu_over.json", requestFileLimitBytes + 1);
  setModified(dir() / "pending-toolu_big.json", time.date);
  setModified(dir() / "pending-toolu_over.json", time.date);
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 1u);
  EXPECT_EQ(monitor->pending()[0].id, "toolu_big");
  EXPECT_FALSE(std::filesystem::exists(dir() / "resp-toolu_over")) << "no hook wrote it, so none is answered";
  EXPECT_TRUE(std::filesystem::exists(dir() / "pending-toolu_over.json"));
  EXPECT_TRUE(std::filesystem::exists(dir() / "pending-toolu_big.json"));
}

TEST_F(Monitor, SettingsWithholdAndTeamRulesDecide) {
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  request("pending-codex-s-1.json", json{{"hook_event_name", "PermissionRequest"}, {"tool_name", "shell"},
                                         {"tool_input", {{"command", json::array({"git", "push"})}}}, {"cwd", "/w/c"}});
  // Only the first agent is watched. The other one's request must not stay unanswered, or its hook
  // would wait for a notch that never shows it.
  monitor->promptPrefs = [] { return PromptPrefs{{AgentKind::zeruziCode}, true, true}; };
  monitor->teamPolicy.rules.push_back({"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"});
  monitor->startWatching();
  EXPECT_TRUE(monitor->pending().empty());
  // The rule's pattern goes into the reason, so the person at the terminal can see why the command
  // was refused.
  EXPECT_EQ(json::parse(readText(dir() / "resp-toolu_1"))["hookSpecificOutput"]["permissionDecisionReason"],
            "Denied by your team's rule: never run rm *");
  EXPECT_EQ(readText(dir() / "resp-codex-s-1"), "") << "an unwatched agent's prompt goes back to its terminal";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo: team rule r1 denied a Zeruzi prompt in \u2039halvo\u203a"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Halvo agents: a Codex permission prompt in \u2039c\u203a was left to the terminal (Settings > Coding agents has Codex off)"),
            lines.end());
}

// Every decided permission prompt gives one event for the team's approval log: a rule's
// decision from the scan, the person's from the notch; a question gives none.
TEST_F(Monitor, DecidedPromptsReachTheApprovalLog) {
  std::vector<ApprovalLogEvent> events;
  monitor->onDecided = [&](const ApprovalLogEvent& e) { events.push_back(e); };
  monitor->teamPolicy.rules.push_back({"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"});
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  // Taken from the system's clock on purpose: the monitor's own date is t0, and an event stamped
  // with it would fall outside the two bounds below. One millisecond of room on both sides covers
  // the cut to whole milliseconds.
  const auto before = std::chrono::system_clock::now();
  monitor->startWatching();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].agent, AgentKind::zeruziCode);
  EXPECT_EQ(events[0].project, "halvo");
  EXPECT_EQ(events[0].kind, TeamSubject::Kind::run);
  EXPECT_EQ(events[0].outcome, ApprovalLogEvent::Outcome::denied);
  EXPECT_EQ(events[0].by, ApprovalLogEvent::By::rule);
  EXPECT_EQ(events[0].ruleId, "r1");
  const auto ms = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  EXPECT_GE(events[0].at, ms(before) - 1) << "the system's time, not the monitor's clock";
  EXPECT_LE(events[0].at, ms(std::chrono::system_clock::now()) + 1);

  request("pending-codex-s-7.json",
          json{{"hook_event_name", "PermissionRequest"}, {"tool_name", "apply_patch"}, {"cwd", "/w/session"}});
  scan();
  ASSERT_EQ(monitor->pending().size(), 1u);
  EXPECT_EQ(monitor->decide("codex-s-7", true), std::nullopt);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].agent, AgentKind::codex);
  // The word session is also what a request without a folder gets, so the log cannot tell the two
  // apart and records unknown for both.
  EXPECT_EQ(events[1].project, "unknown") << "a folder named session counts as none";
  EXPECT_EQ(events[1].outcome, ApprovalLogEvent::Outcome::allowed);
  EXPECT_EQ(events[1].by, ApprovalLogEvent::By::person);
  EXPECT_EQ(events[1].ruleId, std::nullopt);
  // Deciding a prompt that is not waiting reports nothing.
  EXPECT_EQ(monitor->decide("gone", false), std::nullopt);
  EXPECT_EQ(events.size(), 2u);
}

// A rule's decision is answered on the scan's queue but reaches the approval log only when
// the scan's results are applied on the main thread.
TEST_F(Monitor, ARulesDecisionIsLoggedWhenTheScanIsApplied) {
  std::vector<ApprovalLogEvent> events;
  monitor->onDecided = [&](const ApprovalLogEvent& e) { events.push_back(e); };
  monitor->teamPolicy.rules.push_back({"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"});
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  // Set before watching starts, because the first scan runs inside that call and its results have
  // to be caught on their way to the main thread.
  holdMain = true;
  monitor->startWatching();
  EXPECT_NE(readText(dir() / "resp-toolu_1"), "") << "the hook is answered on the scan's queue";
  EXPECT_TRUE(events.empty()) << "nothing is recorded before the results are applied";
  ASSERT_FALSE(mainWork.empty());
  // The list is moved into a local one first. holdMain is still set, so work that hands over more
  // work would grow the list being walked.
  for (auto work = std::move(mainWork); auto& w : work) w();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ruleId, "r1");
}

TEST(ApprovalLogEvents, TheTimeIsCutToWholeMilliseconds) {
  using std::chrono::microseconds;
  const struct {
    const char* name;
    // Added to the same millisecond in all cases. The expected time stays the same throughout:
    // 123.9 ms is cut to 123 and not rounded to 124.
    microseconds sinceMs;  // past 1'700'000'000'123 ms
  } cases[] = {{"on the millisecond", microseconds(0)}, {"half way", microseconds(500)}, {"nearly the next", microseconds(900)}};
  PendingApproval p;
  p.tool = "Bash";
  TeamDecision deny;
  deny.kind = TeamDecision::Kind::deny;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123) + c.sinceMs);
    const auto byRule = AgentMonitor::approvalLogEvent(Decided{p, deny}, at);
    ASSERT_TRUE(byRule);
    EXPECT_EQ(byRule->at, 1'700'000'000'123);
    // A person's decision goes through another function, which has to cut the time in the same
    // way.
    EXPECT_EQ(AgentMonitor::personEvent(p, true, at).at, 1'700'000'000'123);
  }
}

TEST(ApprovalLogEvents, TheDecisionsFolderAndToolMakeTheEvent) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
  // Its pattern plays no part here, since the decision is handed over ready made. The rule serves
  // to show when its id reaches the event.
  const TeamRule allowGit{"a1", TeamRule::Action::allow, TeamRule::Tool::shell, "git *"};
  using Outcome = ApprovalLogEvent::Outcome;
  using By = ApprovalLogEvent::By;
  using Kind = TeamDecision::Kind;
  struct Case {
    const char* name;
    std::string repo, tool;
    // A stored subject wins over the tool's name: Read alone gives the kind other, as in the long
    // folder's case, but with the stored subject it gives run.
    bool withSubject;  // a stored kind of "run"
    Kind decision;
    bool withRule;
    bool gives;
    std::string project;
    TeamSubject::Kind kind;
    Outcome outcome;
    By by;
    // A rule attached to the decision is not enough: a decision by trust carries one here and
    // still names none.
    bool namesRule;
  };
  const std::vector<Case> cases = {
      {"allow rule", "halvo", "Read", true, Kind::allow, true, true, "halvo", TeamSubject::Kind::run, Outcome::allowed, By::rule, true},
      {"trust, folder trimmed", "  web \n", "Edit", false, Kind::trust, true, true, "web", TeamSubject::Kind::edit, Outcome::allowed,
       By::trust, false},
      {"no folder", "", "WebFetch", false, Kind::deny, false, true, "unknown", TeamSubject::Kind::fetch, Outcome::denied, By::rule,
       false},
      {"long folder", std::string(250, 'x'), "Read", false, Kind::deny, true, true, std::string(200, 'x'), TeamSubject::Kind::other,
       Outcome::denied, By::rule, true},
      {"asks", "halvo", "Bash", false, Kind::ask, false, false, "", TeamSubject::Kind::other, Outcome::denied, By::person, false},
      // The folder's own name, trimmed by Unicode white space, cut in whole characters.
      {"a path", "/home/me/src/halvo", "Read", false, Kind::deny, false, true, "halvo", TeamSubject::Kind::other,
       Outcome::denied, By::rule, false},
      {"a path with a slash after", "/home/me/web/", "Read", false, Kind::deny, false, true, "web", TeamSubject::Kind::other,
       Outcome::denied, By::rule, false},
      {"wide spaces", "/srv/\u00a0web\u3000", "Read", false, Kind::deny, false, true, "web", TeamSubject::Kind::other,
       Outcome::denied, By::rule, false},
      {"only wide spaces", "\u2028\u00a0", "Read", false, Kind::deny, false, true, "unknown", TeamSubject::Kind::other,
       Outcome::denied, By::rule, false},
      {"a mark at the cut", std::string(199, 'x') + "e\u0301yy", "Read", false, Kind::deny, false, true,
       std::string(199, 'x') + "e\u0301", TeamSubject::Kind::other, Outcome::denied, By::rule, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingApproval p;
    p.repo = c.repo;
    p.tool = c.tool;
    if (c.withSubject) p.subject = TeamSubject{TeamSubject::Kind::run, {"git push"}};
    p.agent = AgentKind::copilot;
    TeamDecision decision;
    decision.kind = c.decision;
    if (c.withRule) decision.rule = allowGit;
    const auto got = AgentMonitor::approvalLogEvent(Decided{p, decision}, at);
    ASSERT_EQ(got.has_value(), c.gives);
    // The case that asks gives no event, so the outcome and the author written in its row are
    // never compared.
    if (!got) continue;
    EXPECT_EQ(got->at, 1'700'000'000'123);
    EXPECT_EQ(got->agent, AgentKind::copilot);
    // The name is cut at 200 characters as a reader counts them. 199 x's and an e with its
    // combining accent make 200, so only yy goes. A cut by code points would have torn the accent
    // off.
    EXPECT_EQ(got->project, c.project);
    EXPECT_EQ(got->kind, c.kind);
    EXPECT_EQ(got->outcome, c.outcome);
    EXPECT_EQ(got->by, c.by);
    EXPECT_EQ(got->ruleId, c.namesRule ? std::optional<std::string>("a1") : std::nullopt);
  }
}

TEST_F(Monitor, ScansArePacedAndTheHeartbeatFollowsTheHooks) {
  monitor->startWatching();
  const int first = monitor->scheduler().scans;
  EXPECT_EQ(beats, 1) << "the first tick at once";
  ASSERT_TRUE(lastWatch && lastWatch->running);
  // Changes only to the heartbeat, hidden or temporary files request nothing.
  time.advance(5);
  // Taken after the clock has moved, since a timed scan within those 5 s would otherwise be
  // counted as one caused by the notice.
  const int before = monitor->scheduler().scans;
  // The monitor's own heartbeat and the half-written files of an answer land in the watched folder
  // too. If their changes asked for scans, the monitor would keep waking itself.
  lastWatch->deliver({(dir() / "heartbeat").string(), (dir() / ".dc-x").string(), (dir() / "pending-a.json.tmp").string()});
  EXPECT_EQ(monitor->scheduler().scans, before);
  lastWatch->deliver({(dir() / "pending-a.json").string()});
  EXPECT_EQ(monitor->scheduler().scans, before + 1);
  // Nothing waits and the watch runs: the next scan is 30 s away.
  ASSERT_TRUE(monitor->scheduler().wake);
  EXPECT_DOUBLE_EQ(monitor->scheduler().wake->deadline - time.uptime, 30);
  EXPECT_GT(before, first - 1);
  // A second start does nothing; a stop ends scans and the watch.
  monitor->startWatching();
  // The count is on the same watch object, so a second start neither starts it again nor replaces
  // it.
  EXPECT_EQ(lastWatch->starts, 1);
  monitor->stopWatching();
  EXPECT_EQ(monitor->watch(), nullptr);
  // The pending wake-up is cancelled as well, so no timer can scan after the stop.
  EXPECT_EQ(time.armed(), 0);
}

TEST_F(Monitor, TheHeartbeatTicksWhileWatchingAndBeatsOnlyWhileAHookIsInstalled) {
  hooksInstalled = false;
  monitor->startWatching();
  EXPECT_EQ(beatTimers, 1) << "the timer runs whether or not a hook is in";
  EXPECT_EQ(beats, 0) << "no hook: nothing to beat for";
  // A hook put in by hand, with no change notice: the next tick sees it once its file's time moves.
  hooksInstalled = true;
  // Makes the presence ask again instead of repeating its last answer, as a changed file time
  // would.
  presence->invalidate();
  beatTick();
  EXPECT_EQ(beats, 1);
  beatTick();
  EXPECT_EQ(beats, 2);
  // The notice beats at once, beside the timer, without a second one.
  monitor->hooksChanged();
  EXPECT_EQ(beats, 3);
  EXPECT_EQ(beatTimers, 1);
  hooksInstalled = false;
  monitor->hooksChanged();
  // No invalidate is needed this time: the notice itself makes the presence read the hooks anew,
  // so this tick already knows they are gone.
  beatTick();
  EXPECT_EQ(beats, 3) << "the last hook gone, the ticks beat no more";
  EXPECT_EQ(beatTimers, 1);
  monitor->startWatching();
  EXPECT_EQ(beatTimers, 1) << "a second start makes no second timer";
  monitor->stopWatching();
  EXPECT_EQ(beatTimers, 0);
  hooksInstalled = true;
  presence->invalidate();
  monitor->startWatching();
  // The cancelled timer brought the count to 0, and the new start makes exactly one again.
  EXPECT_EQ(beatTimers, 1);
  EXPECT_EQ(beats, 4) << "a new start beats at once";
}

TEST_F(Monitor, TheHooksNoticeIsHeardOnlyOnceWatchingHasStarted) {
  monitor->hooksChanged();
  EXPECT_EQ(beats, 0) << "no observer before the first start";
  monitor->startWatching();
  monitor->stopWatching();
  monitor->hooksChanged();
  // One beat came from the start and one from this notice. The stop removed the timer but not the
  // observer, so a later notice still counts while no timer runs.
  EXPECT_EQ(beats, 2) << "the observer stays after a stop and ticks at once";
  EXPECT_EQ(beatTimers, 0);
}

// The hooks' check runs on the heartbeat's queue, where it may come after the program's
// wiring, the presence's other owner, has gone at quit: the monitor keeps it alive.
TEST(MonitorQueue, AHooksCheckQueuedPastThePresencesOwnerStillReadsIt) {
  TempAgentHome home;
  std::vector<std::function<void()>> queued;
  AgentMonitor::Seams seams;
  // Jobs are held back here, so the check can be run after its presence has lost the test's share.
  seams.heartbeatQueue = [&](std::function<void()> job) { queued.push_back(std::move(job)); };
  seams.mainQueue = [](std::function<void()> job) { job(); };
  seams.uptime = [] { return 0.0; };
  seams.after = [](double, std::function<void()>) -> AgentMonitor::Cancel { return [] {}; };
  seams.background = [](std::function<void()>) {};  // the scans are not this test's business
  int reads = 0;
  // Counts the reads, and the result is true from the first one on.
  auto presence = std::make_shared<HookPresence>(std::vector<std::filesystem::path>{}, [&] { return ++reads > 0; });
  auto monitor = AgentMonitor::make(home.paths, presence, seams);
  monitor->beat = [] {};
  monitor->startWatching();
  monitor->stopWatching();
  monitor->hooksChanged();
  // Drops the test's share before the queued job runs. If the monitor kept no share of its own,
  // the job would read an object already destroyed.
  presence.reset();
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
  EXPECT_EQ(reads, 1) << "the queued check read the hooks";
}

TEST_F(Monitor, AWatchThatCannotStartPollsEveryThreeSeconds) {
  watchFails = true;
  monitor->startWatching();
  ASSERT_FALSE(lines.empty());
  // The folder's path differs from run to run, so only the fixed start and end of the message are
  // compared.
  EXPECT_TRUE(lines[0].starts_with("Halvo agents: watching [\"")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\"] for changes failed; scanning every 3 s instead")) << lines[0];
  const int scans = monitor->scheduler().scans;
  time.advance(3);
  // With a working watch the next timed scan would be 30 s away when nothing waits, so a scan
  // after 3 s shows that polling has taken over.
  EXPECT_EQ(monitor->scheduler().scans, scans + 1);
}

// A long latency shows the first change is not held for it; stopping mid-gather ends at once.
TEST(InotifyWatchTest, TheFirstChangeOfABurstIsHandedOverAtOnce) {
  TempAgentHome home;
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::vector<std::string>> batches;
  std::string thread;  // the name of the thread that handed the batch over
  InotifyWatch watch;
  // The latency of 600 s is far longer than the 20 s allowed below, so a first change that was
  // held for it could not pass by waiting long enough.
  ASSERT_TRUE(watch.start({home.approvals()}, 600.0, [&](const std::vector<std::string>& paths) {
    // Linux keeps 15 characters of a thread's name and a closing zero, hence the 16 bytes and the
    // shortened name expected below.
    char name[16] = {};
    (void)pthread_getname_np(pthread_self(), name, sizeof name);
    // This callback runs on the watch's own thread, so batches and the name are shared with the
    // test and need the lock.
    std::lock_guard hold(lock);
    batches.push_back(paths);
    thread = name;
    arrived.notify_all();
  }));
  writeText(home.approvals() / "pending-a.json", "{}");
  {
    std::unique_lock hold(lock);
    ASSERT_TRUE(arrived.wait_for(hold, 20s, [&] { return !batches.empty(); })) << "the first change waited for the latency";
    const auto& first = batches.front();
    EXPECT_NE(std::find(first.begin(), first.end(), (home.approvals() / "pending-a.json").string()), first.end());
    EXPECT_EQ(thread, "halvo.agents.wa") << "the watch's thread, named as the system keeps it";
  }
  writeText(home.approvals() / "pending-b.json", "{}");  // within the latency: gathered
  // Has to return at once although the second change is still being gathered. It also ends the
  // callbacks, so the number of batches is final when it is read.
  watch.stop();
  std::lock_guard hold(lock);
  EXPECT_EQ(batches.size(), 1u) << "a change within the latency of a hand-over is held back";
}

TEST(InotifyWatchTest, ARootThatGoesAwayAsksForARescan) {
  namespace fs = std::filesystem;
  struct Case {
    const char* how;
    std::function<void(const fs::path&)> away;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& root) { fs::remove_all(root); }},
      {"moved", [](const fs::path& root) { fs::rename(root, root.parent_path() / "elsewhere"); }},
  };
  for (const auto& c : cases) {
    TempAgentHome home;
    const auto root = home.root / "projects";
    fs::create_directories(root / "app");
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> seen;
    InotifyWatch watch;
    // Two roots are watched with no latency. The second one is never moved, so its changes still
    // arrive after the first has gone.
    ASSERT_TRUE(watch.start({root, home.approvals()}, 0.0, [&](const std::vector<std::string>& paths) {
      std::lock_guard hold(lock);
      seen.insert(seen.end(), paths.begin(), paths.end());
      arrived.notify_all();
    })) << c.how;
    c.away(root);
    std::unique_lock hold(lock);
    // The vanished root is reported under this prefix instead of as a plain path, because the
    // changes inside it can no longer be told one by one.
    const auto rescan = "rescan:" + root.string();
    EXPECT_TRUE(arrived.wait_for(hold, 20s, [&] { return std::find(seen.begin(), seen.end(), rescan) != seen.end(); }))
        << c.how << ": a root " << c.how << " must be scanned again";
    hold.unlock();
    if (std::string_view(c.how) == "moved") {
      // What is written in the moved folder is no longer under the watched path.
      seen.clear();
      writeText(home.root / "elsewhere" / "app" / "s.jsonl", "{}\n");
      // Written second and then waited for, so a change in the moved folder has had its chance to
      // arrive before the paths are checked. Waiting for something not to come would need a fixed
      // pause.
      writeText(home.approvals() / "pending-z.json", "{}");
      hold.lock();
      ASSERT_TRUE(arrived.wait_for(hold, 20s, [&] {
        return std::find(seen.begin(), seen.end(), (home.approvals() / "pending-z.json").string()) != seen.end();
      }));
      for (const auto& p : seen) EXPECT_FALSE(p.starts_with(root.string() + "/")) << p;
      hold.unlock();
    }
    // The lock is free on both ways here, so a callback still under way can finish.
    watch.stop();
  }
}

TEST(HeartbeatFile, MadeWithTheTimeThenOnlyTouched) {
  TempAgentHome home;
  const auto file = home.approvals() / "heartbeat";
  AgentMonitor::touchHeartbeat(file, t0, {});
  // The first touch creates the file and writes the date as Unix seconds.
  EXPECT_EQ(readText(file), "1900000000");
  AgentMonitor::touchHeartbeat(file, t0 + 20s, {});
  EXPECT_EQ(readText(file), "1900000000");
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The second touch leaves the text alone and moves just the modification time, 20 s on. The age
  // of the heartbeat therefore has to be read from the file's time and not from its text.
  EXPECT_EQ(st.st_mtim.tv_sec, 1'900'000'020);
  std::vector<std::string> lines;
  // With the folder missing the file cannot be made. That gives one line in the log and no
  // exception.
  AgentMonitor::touchHeartbeat(home.root / "missing" / "heartbeat", t0, [&](const std::string& l) { lines.push_back(l); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("; hooks will ask in the terminal"));
}

}  // namespace

namespace {

TEST_F(Monitor, AQuestionsAnswerIsTypedIntoItsTerminalAndLeavesTheWaitingFaces) {
  using K = AgentMonitor::Action::Kind;
  json q = zeruzi("toolu_q", "AskUserQuestion");
  q["tool_input"] = {{"questions", json::array({{{"question", "Which?"}, {"options", json::array({{{"label", "A"}}, {{"label", "B"}}})}},
                                                {{"question", "And?"}, {"multiSelect", true},
                                                 {"options", json::array({{{"label", "x"}}, {{"label", "y"}}, {{"label", "z"}}})}}})}};
  request("pending-toolu_q.json", q);
  // The test's own process is certainly alive, so the sweep does not take the question's terminal
  // for a closed one.
  writeText(dir() / "pending-toolu_q.pid", std::to_string(::getpid()));
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 1u);
  EXPECT_EQ(monitor->pending()[0].termPid, ::getpid());
  std::vector<std::vector<KeystrokeInjector::Answer>> sent;
  bool accepts = false;
  // Stands in for the keyboard. Its result says whether the keys could be sent, and accepts
  // switches between refusal and success on the same prompt.
  monitor->keySender = [&](const std::vector<KeystrokeInjector::Answer>& a, std::optional<std::int32_t> pid) {
    sent.push_back(a);
    EXPECT_EQ(pid, ::getpid());
    return accepts;
  };
  const AgentMonitor::ActedOn on = AgentPrompt{monitor->pending()[0], 1};
  const AgentAnswer answer{{{2}, {3, 1}}, {}};
  EXPECT_EQ(monitor->handleActivityAction({K::answer, answer}, on), "Accessibility is not granted, so nothing was typed");
  // The refusal raises the flag but does not mark the question as typed, so the same answer can be
  // tried again, as happens next.
  EXPECT_TRUE(monitor->needsAccessibility());
  accepts = true;
  EXPECT_EQ(monitor->handleActivityAction({K::answer, answer}, on), std::nullopt);
  ASSERT_EQ(sent.size(), 2u);
  std::vector<std::uint16_t> codes;
  for (const auto& s : KeystrokeInjector::strokes(sent[1])) codes.push_back(std::get<KeystrokeInjector::Stroke::Key>(s.value).code);
  // Five strokes for two questions: one for the single choice, one for each of the two options
  // ticked in the second question, and two more after them.
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{19, 18, 20, 124, 36}));
  EXPECT_TRUE(monitor->typed().count("toolu_q"));
  EXPECT_FALSE(monitor->needsAccessibility());
  ASSERT_GE(ended.size(), 2u);
  // The last two endings are the waiting activity and its follower. The request file is still
  // there, so the question leaves because it was typed and not because it was answered on disk.
  EXPECT_EQ(ended[ended.size() - 2], "agent-waiting") << "the typed question leaves the waiting faces";
  EXPECT_EQ(monitor->handleActivityAction({K::answer, answer}, on), "the answer was already typed into the terminal");
  // Once its request file is gone, the next scan drops it from typed too.
  std::filesystem::remove(dir() / "pending-toolu_q.json");
  // The clock only has to reach the next timed scan, which compares the typed ids with the
  // requests that are left.
  time.advance(3);
  EXPECT_TRUE(monitor->typed().empty());
}

// A prompt that went while its answer was chosen (the agents page's row still held its
// questions): the answer is built from those questions and typed with no terminal to bring
// forward; there is nothing left to follow up.
TEST_F(Monitor, AnAnswerForAPromptAlreadyGoneIsStillTyped) {
  // The questions are passed in directly, because the monitor has no prompt to look them up in.
  const std::vector<Question> questions{Question{"Plan", "Which?", false, {{"A", ""}, {"B", ""}, {"C", ""}}},
                                        Question{"Tests", "And?", true, {{"x", ""}, {"y", ""}}}};
  struct Case {
    const char* name;
    AgentAnswer answer;
    bool accepts;
    bool sent, typed, needsAccessibility;
    std::string line;  // empty: none
  };
  // The last two cases send nothing for different reasons. A question without a choice is reported
  // in the log, while a list shorter than the questions is passed over without a line.
  const Case cases[] = {
      {"typed", AgentAnswer{{{2}, {1, 0}}, {}}, true, true, true, false, ""},
      {"refused", AgentAnswer{{{2}, {1}}, {}}, false, true, false, true,
       "Halvo agents: couldn't type the answer for \u2039session\u203a \u2014 Accessibility is not granted"},
      {"nothing to type", AgentAnswer{{{}, {1}}, {}}, true, false, false, false,
       "Halvo agents: the answer for \u2039session\u203a has nothing the terminal can take (a question was left unanswered); "
       "nothing was typed"},
      {"fewer answers than questions", AgentAnswer{{{2}}, {}}, true, false, false, false, ""},
  };
  monitor->startWatching();
  ASSERT_TRUE(monitor->pending().empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("toolu_") + c.name;
    std::vector<std::vector<KeystrokeInjector::Answer>> sent;
    std::vector<std::optional<std::int32_t>> pids;
    monitor->keySender = [&](const std::vector<KeystrokeInjector::Answer>& a, std::optional<std::int32_t> pid) {
      sent.push_back(a);
      pids.push_back(pid);
      return c.accepts;
    };
    // Set to the opposite of what the case expects, so a send has to change the flag in order to
    // pass. The cases that send nothing do not check it.
    monitor->setNeedsAccessibility(!c.needsAccessibility);
    lines.clear();
    later.clear();
    monitor->typeAnswer(id, questions, c.answer);
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      // Each built answer carries whether several options may be chosen, the chosen indices, no
      // free text, and the number of options: 3 for the first question, 2 for the second.
      const std::vector<KeystrokeInjector::Answer> built{{false, c.answer.indices[0], std::nullopt, 3},
                                                         {true, c.answer.indices[1], std::nullopt, 2}};
      EXPECT_EQ(sent[0], built) << "built from the questions it was given";
      EXPECT_EQ(pids[0], std::nullopt) << "no terminal to bring forward";
      EXPECT_EQ(monitor->needsAccessibility(), c.needsAccessibility);
    }
    EXPECT_EQ(monitor->typed().count(id), c.typed ? 1u : 0u);
    EXPECT_FALSE(monitor->answered()) << "nothing to follow up";
    // An answer that went out asks for a scan later, since the terminal needs time to take the
    // keys. Nothing is asked for when no key was sent.
    EXPECT_EQ(later.size(), c.typed ? 1u : 0u) << "a scan asked for after the keys went out";
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

// Granting Accessibility in the system's settings and coming back to the program lowers
// the flag a refused send raised; untrusted, or with nothing to lower, nothing changes.
TEST_F(Monitor, BecomingActiveWithTrustLowersTheAccessibilityFlag) {
  platform::Signal<> becameActive;
  // Hands over a way to connect instead of a connection, so the monitor itself chooses when to
  // listen.
  monitor->setActivationSource([&](std::function<void()> f) { return becameActive.connect(std::move(f)); });
  bool trusted = false;
  monitor->isTrusted = [&] { return trusted; };
  monitor->setNeedsAccessibility(true);
  becameActive.emit();
  EXPECT_TRUE(monitor->needsAccessibility()) << "the observer goes in only when watching starts";
  monitor->startWatching();
  becameActive.emit();
  EXPECT_TRUE(monitor->needsAccessibility()) << "still untrusted";
  trusted = true;
  int changes = 0;
  // Connected only now, so the changes from raising the flag and from starting to watch are not
  // counted. The one change left is the flag going down.
  auto counted = monitor->changed().connect([&] { ++changes; });
  becameActive.emit();
  EXPECT_FALSE(monitor->needsAccessibility());
  EXPECT_EQ(changes, 1);
  monitor->stopWatching();
  monitor->setNeedsAccessibility(true);
  becameActive.emit();
  EXPECT_FALSE(monitor->needsAccessibility()) << "the observer stays once watching started";
}

// --- sessions ---

std::string stamp(AgentDate at) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
}

class MonitorSessions : public Monitor {
 protected:
  std::filesystem::path projects() const { return home.paths.homeDirectory / ".zeruzi" / "projects"; }
  // Writes a transcript whose one message uses 1000 + 50 = 1050 tokens and stops for a tool, so
  // its turn has not ended. Status then depends on the file's age alone. Further lines can be
  // given in extra, and the time is set last because writing resets it.
  std::filesystem::path zeruziTranscript(const std::string& name, double ageSeconds, const std::string& extra = "") {
    const auto file = projects() / "-w-halvo" / name;
    writeText(file, R"({"cwd":"/w/halvo","message":{"role":"assistant","content":[{"type":"text","text":"Reading the tests"}],)"
                    R"("usage":{"input_tokens":1000,"output_tokens":50},"stop_reason":"tool_use"}})"
                    "\n" + extra);
    setModified(file, time.date - std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(ageSeconds)));
    return file;
  }
  // Points into the monitor's own list, so it has to be looked up again after a scan. Null means
  // that the session is not listed.
  const AgentSession* session(const std::string& id) const {
    for (const auto& s : monitor->sessions())
      if (s.id == id) return &s;
    return nullptr;
  }
};

TEST_F(MonitorSessions, TranscriptsBecomeSessionsWithTheirStatus) {
  const auto running = zeruziTranscript("run.jsonl", 5);
  // The running window lies between the two ages: 5 s counts as running and 26 s as idle.
  const auto idle = zeruziTranscript("idle.jsonl", 26);
  const auto asked = zeruziTranscript("asked.jsonl", 100);
  // Carries the same time as the transcript's last change. A session of 100 s would be idle, and
  // the event is what makes it wait.
  writeText(home.paths.eventsFile(),
            stamp(time.date - 100s) + R"( {"transcript_path":")" + asked.string() + R"(","message":"Zeruzi needs your permission"})" "\n");
  const auto codexFile = codexDay(home.paths.homeDirectory / ".codex" / "sessions", time.date) / "rollout-1.jsonl";
  writeText(codexFile, R"({"type":"session_meta","payload":{"cwd":"/w/api"}})" "\n");
  setModified(codexFile, time.date - 2s);
  // The request names the transcript's path, which is also the session's id. This is how a waiting
  // prompt finds the session it belongs to.
  request("pending-c1.json", json{{"tool_use_id", "c1"}, {"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}, {"cwd", "/w/api"},
                                  {"transcript_path", codexFile.string()}, {"hook_event_name", "PermissionRequest"}, {"agent", "codex"}});
  monitor->startWatching();

  ASSERT_EQ(monitor->sessions().size(), 4u);
  EXPECT_EQ(monitor->sessions()[0].id, codexFile.string()) << "newest activity first";
  const auto* r = session(running.string());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, AgentStatus::running);
  EXPECT_EQ(r->repo, "halvo");
  // Input and output tokens are added: 1000 + 50.
  EXPECT_EQ(r->tokens, 1050);
  EXPECT_EQ(r->action, "Reading the tests");
  ASSERT_EQ(r->steps.size(), 1u);
  EXPECT_EQ(session(idle.string())->status, AgentStatus::idle);
  EXPECT_EQ(session(asked.string())->status, AgentStatus::waiting);
  EXPECT_EQ(session(asked.string())->waitingNote, "Needs your permission") << "the agent's name is tidied away";
  const auto* c = session(codexFile.string());
  EXPECT_EQ(c->agent, AgentKind::codex);
  EXPECT_EQ(c->repo, "api");
  EXPECT_EQ(c->status, AgentStatus::waiting) << "its prompt waits";
  EXPECT_EQ(c->waitingNote, "Needs your approval");

  // Codex switched off: its sessions leave the list; a trusted session that leaves loses its trust.
  monitor->setSessionTrusted(true, codexFile.string());
  monitor->setSessionTrusted(true, running.string());
  monitor->promptPrefs = [] {
    PromptPrefs p;
    p.watched = {AgentKind::zeruziCode, AgentKind::copilot};
    return p;
  };
  scan();
  EXPECT_EQ(session(codexFile.string()), nullptr);
  // Both sessions were trusted before the scan. Trust goes with the session that left the list, so
  // it would have to be given again if that session came back.
  EXPECT_EQ(monitor->autoApproved(), (std::set<std::string>{running.string()}));
}

TEST_F(MonitorSessions, ScansAreTimedToTheNextChangeOfASession) {
  zeruziTranscript("a.jsonl", 5);
  monitor->startWatching();
  ASSERT_EQ(monitor->sessions().size(), 1u);
  // Nothing waits and the watch runs: the next scan comes when the running window ends.
  time.advance(20.2);
  const int before = static_cast<int>(monitor->sessions().size());
  EXPECT_EQ(monitor->sessions()[0].status, AgentStatus::running);
  // The date moves only at the end of an advance, which is why this is a second step. The timer
  // due at 20.25 s reads the date reached at 20.2 s, when the file is 25.2 s old and past the
  // running window. In one long step it would still have seen an age of 5 s.
  time.advance(0.1);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(monitor->sessions()[0].status, AgentStatus::idle) << "rescanned 20.25 s later, 25.25 s after the last change";
}

// --- the follow-up of an answer ---

class FollowUp : public MonitorSessions {
 protected:
  std::filesystem::path transcript;
  void SetUp() override {
    // The base has to come first: it makes the monitor with its seams, and the steps below replace
    // one of its callbacks.
    MonitorSessions::SetUp();
    // Sixty seconds old, so a later change of this file stands out clearly from its state when the
    // answer was typed.
    transcript = zeruziTranscript("s.jsonl", 60);
    json q = zeruzi("toolu_q", "AskUserQuestion");
    q["transcript_path"] = transcript.string();
    q["tool_input"] = {{"questions", json::array({{{"question", "Which?"}, {"options", json::array({{{"label", "A"}}, {{"label", "B"}}})}}})}};
    request("pending-toolu_q.json", q);
    writeText(dir() / "pending-toolu_q.pid", std::to_string(::getpid()));
    monitor->keySender = [](const std::vector<KeystrokeInjector::Answer>&, std::optional<std::int32_t>) { return true; };
    monitor->startWatching();
    ASSERT_EQ(monitor->pending().size(), 1u);
    // Typed while the prompt is still listed. That is what starts a follow-up, which an answer for
    // a prompt already gone does not get.
    monitor->typeAnswer("toolu_q", *monitor->pending()[0].questions(), AgentAnswer{{{1}}, {}});
    ASSERT_TRUE(monitor->typed().count("toolu_q"));
  }
  // Scans every 3 s for `seconds`, keeping the request file fresh as a live hook would.
  void run(double seconds) {
    // Moves in whole seconds and so rounds a broken number up: run(19.43) takes 20 steps. Small
    // steps also keep the date close to the timers, since it moves only after each advance.
    for (double t = 0; t < seconds; t += 1.0) {
      setModified(dir() / "pending-toolu_q.json", time.date);
      time.advance(1.0);
    }
  }
};

TEST_F(FollowUp, TypingTimeCountsKeysAndCharacters) {
  using KA = KeystrokeInjector::Answer;
  // Option 2 of 3 then Return: down, Return (2 keys); a typed text of 5 characters after "Other".
  EXPECT_DOUBLE_EQ(AgentMonitor::typingTime({}), 0.25);
  const auto typed = AgentMonitor::typingTime({KA{false, {1}, std::nullopt, 3}});
  const auto strokes = KeystrokeInjector::strokes({KA{false, {1}, std::nullopt, 3}});
  // A quarter second to begin with and 0.18 s for a stroke: ten strokes would take 0.25 + 1.8 =
  // 2.05 s.
  EXPECT_DOUBLE_EQ(typed, 0.25 + 0.18 * static_cast<double>(strokes.size()));
}

TEST_F(FollowUp, ATranscriptThatNeverMovesBringsTheQuestionBack) {
  ASSERT_TRUE(monitor->answered());
  EXPECT_EQ(monitor->answered()->state.kind, AgentWorking::State::Kind::sent);
  ASSERT_TRUE(monitor->workingFace());
  EXPECT_EQ(monitor->workingFace()->state.kind, AgentWorking::State::Kind::sent);
  const double typing = monitor->answered()->typingDuration;
  // Rounded up to whole seconds this is still short of the limit. With a typing time of 0.43 s it
  // makes 20 steps, and the limit lies at 20.43 s.
  run(typing + 19);
  EXPECT_TRUE(monitor->typed().count("toolu_q")) << "still within the typing time plus 20 s";
  run(4);
  EXPECT_FALSE(monitor->typed().count("toolu_q"));
  // Remembered apart from typed, so the question can be shown as waiting again and answered anew.
  EXPECT_TRUE(monitor->notTaken().count("toolu_q"));
  EXPECT_FALSE(monitor->answered());
  EXPECT_FALSE(monitor->workingFace());
  // The number in the message is cut to whole seconds: 20.43 would be given as 20.
  const std::string line = "Halvo agents: the answer typed for \u2039halvo\u203a was not taken (the terminal's transcript did not move within " +
                           std::to_string(static_cast<int>(typing + 20)) + " s of the keys going out); the question is waiting again";
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::get<AgentPrompt>(posted.back().content).prompt.id, "toolu_q") << "the question waits again";
}

TEST_F(FollowUp, ATranscriptThatMovesShowsWorkThenDone) {
  run(2);
  EXPECT_EQ(monitor->workingFace()->state.kind, AgentWorking::State::Kind::sent);
  // The agent takes the answer and runs a command.
  std::ofstream(transcript, std::ios::app)
      << R"({"message":{"role":"assistant","content":[{"type":"tool_use","id":"t9","name":"Bash","input":{"command":"make test"}}],"stop_reason":"tool_use"}})" "\n";
  setModified(transcript, time.date);
  // The request goes once the agent has taken the answer. From here on the follow-up rests on the
  // transcript alone.
  std::filesystem::remove(dir() / "pending-toolu_q.json");
  time.advance(3);
  ASSERT_TRUE(monitor->workingFace());
  EXPECT_EQ(monitor->workingFace()->state.kind, AgentWorking::State::Kind::working);
  ASSERT_FALSE(monitor->workingFace()->steps.empty());
  EXPECT_EQ(monitor->workingFace()->steps.back().object, "make test");
  // Its turn ends: done, shown 3.6 s, then the face goes.
  std::ofstream(transcript, std::ios::app)
      << R"({"message":{"role":"assistant","content":[{"type":"text","text":"Done."}],"stop_reason":"end_turn"}})" "\n";
  setModified(transcript, time.date);
  time.advance(3);
  ASSERT_TRUE(monitor->workingFace());
  EXPECT_EQ(monitor->workingFace()->state.kind, AgentWorking::State::Kind::done);
  // Six steps of a second are more than the 3.6 s need. The loop stops as soon as the face is
  // gone, and the last ending recorded is then that of the working activity.
  for (int i = 0; i < 6 && monitor->workingFace(); ++i) time.advance(1);
  EXPECT_FALSE(monitor->workingFace()) << monitor->answered()->doneAt.has_value();
  EXPECT_EQ(ended.back(), "agent-working");
  EXPECT_TRUE(monitor->notTaken().empty());
}

TEST(WorkingPhase, DecisionsShowAtLeastTheirFirstState) {
  using S = AgentWorking::State;
  AgentMonitor::Answered a;
  a.decidedAt = t0;
  // The first state is kept next to the current one, because it has to stay on show for a while
  // even if the session moves at once.
  a.first = a.state = S{S::Kind::allowed, 0};
  a.transcript = "/t";
  a.filesBefore = 2;
  AgentSession moved;
  moved.lastActive = t0 + 1s;
  // Five files now against two before the decision: the done state reports the difference, 3.
  moved.filesEdited = 5;
  EXPECT_EQ(AgentMonitor::workingPhase(a, &moved, t0 + 1s), a.first) << "before 1.7 s";
  EXPECT_EQ(AgentMonitor::workingPhase(a, &moved, t0 + 2s)->kind, S::Kind::working);
  moved.turnEnded = true;
  EXPECT_EQ(AgentMonitor::workingPhase(a, &moved, t0 + 2s), (S{S::Kind::done, 3}));
  moved.turnEnded = false;
  // The last change was at 1 s, so at 302 s the session has been quiet for 301 s and counts as
  // done without having ended its turn.
  EXPECT_EQ(AgentMonitor::workingPhase(a, &moved, t0 + 302s), (S{S::Kind::done, 3})) << "quiet over 300 s";
  a.filesBefore.reset();
  // Without a count from before, no difference can be formed, so it reports 0 and not the
  // session's total of 5.
  EXPECT_EQ(AgentMonitor::workingPhase(a, &moved, t0 + 302s), (S{S::Kind::done, 0}));
  // No result means that the face goes. With a transcript the follow-up waits up to 20 s for the
  // session to move; without one, as in the next check, it ends after 3.6 s.
  EXPECT_FALSE(AgentMonitor::workingPhase(a, nullptr, t0 + 20s)) << "no session moved within 20 s";
  a.transcript.reset();
  EXPECT_FALSE(AgentMonitor::workingPhase(a, nullptr, t0 + 3600ms));
  a.doneAt = t0 + 10s;
  // Once done has a time, the state is frozen and shown for 3.6 s more: at 13 s three seconds have
  // passed and it stays, at 13.6 s the time is up.
  EXPECT_EQ(AgentMonitor::workingPhase(a, nullptr, t0 + 13s), a.state);
  EXPECT_FALSE(AgentMonitor::workingPhase(a, nullptr, t0 + 13600ms));
}

TEST_F(Monitor, AnAllowedPromptIsFollowedOnTheWorkingFace) {
  using K = AgentMonitor::Action::Kind;
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  monitor->startWatching();
  ASSERT_EQ(monitor->handleActivityAction({K::allow}, AgentPrompt{monitor->pending()[0], 1}), std::nullopt);
  ASSERT_TRUE(monitor->workingFace());
  // The face starts with the decision itself and changes to work only when the session shows some.
  EXPECT_EQ(monitor->workingFace()->state.kind, AgentWorking::State::Kind::allowed);
  EXPECT_EQ(posted.back().id, "agent-working");
  EXPECT_EQ(posted.back().priority, 50);
  EXPECT_EQ(monitor->handleActivityAction({K::dismiss}, *monitor->workingFace()), std::nullopt);
  EXPECT_FALSE(monitor->answered()) << "dismissing the face ends the follow-up";
}

}  // namespace

namespace {

TEST(ApprovalDetailPreview, TheFirstLinesAndTheCountHidden) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    std::size_t limit;
    Lines lines;
    int hidden;
  } cases[] = {
      {"one\ntwo\nthree\nfour", 2, {"one", "two"}, 2},
      {"one\ntwo\nthree\nfour", 4, {"one", "two", "three", "four"}, 0},
      {"one\ntwo", 9, {"one", "two"}, 0},
      {"a\n\nb\n", 3, {"a", "", "b"}, 1},  // empty pieces count, the one after the last feed too
      {"", 1, {""}, 0},
      {"a\nb", 0, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Hidden is the number of pieces less those shown. "a\n\nb\n" splits into four pieces, the
    // last one empty, so a limit of 3 hides 1. An empty text still has one piece, and a limit of 0
    // hides all of them.
    const auto got = ApprovalDetail::previewLines(c.text, c.limit);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.hidden, c.hidden);
  }
}

// A request's one-line summary, by tool name. An "edit" counts as a new file only by the
// diff's header (a "--- .../dev/null" line inside a hunk is a removed line, not a header).
TEST(AgentToolSummary, NamesEachToolAsTheNotchShowsIt) {
  // Longer than the summary allows: 70 characters are kept and the ellipsis comes after them.
  const std::string hundred(100, 'x');
  struct Case {
    const char* tool;
    // No input at all gives the tool's own name, while an input without the expected field gives a
    // general phrase such as "shell command".
    std::optional<json> input;
    std::string summary;
  } cases[] = {
      {"Bash", json{{"command", "ls\n-la "}}, "ls -la"},
      {"Bash", json{{"command", hundred}}, std::string(70, 'x') + "\u2026"},
      {"Bash", json{{"description", "d"}}, "shell command"},
      {"Bash", json{{"command", "\t\u00A0ls\u3000 "}}, "\u00A0ls\u3000"},  // blanks and tabs only are trimmed
      {"Bash", std::nullopt, "Bash"},
      {"Write", json{{"file_path", "/a/b/new.txt"}}, "Write new.txt"},
      {"MultiEdit", json{{"file_path", "/a/b/new.txt"}}, "Edit new.txt"},
      {"NotebookEdit", json{{"notebook_path", "/n/plot.ipynb"}}, "Edit plot.ipynb"},
      {"edit", json{{"file_path", "/a/x.rs"}, {"diff", "diff --git a/x.rs b/x.rs\nnew file mode 100644\n@@ -0,0 +1 @@\n+fn main() {}\n"}},
       "Write x.rs"},
      {"edit", json{{"file_path", "/a/x.rs"}, {"diff", "--- a/x.rs\n+++ b/x.rs\n@@ -1 +1 @@\n--- /dev/null\n+kept\n"}}, "Edit x.rs"},
      {"edit", json{{"diff", ""}}, "edit"},
      {"WebSearch", json{{"query", "weather"}}, "Search \"weather\""},
      {"WebSearch", json{{"query", 3}}, "Search the web"},
      {"WebFetch", json::object({{"x", 1}}), "Fetch a URL"},
      {"shell", json{{"command", {"git", "status"}}}, "git status"},
      {"shell", json{{"command", json::array()}}, "shell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + (c.input ? c.input->dump() : "none"));
    // A field of the wrong type counts as missing, so a query of 3 gives "Search the web". A
    // command given as a list is joined with blanks, and an empty list falls back to the tool's
    // name.
    EXPECT_EQ(AgentRequests::toolSummary(c.tool, c.input ? std::optional(c.input->dump()) : std::nullopt), c.summary);
  }
}

}  // namespace

namespace halvo {
namespace {

// The live timers' slack: the heartbeat may come 2 s late, a scan's wake-up a tenth of
// its delay and a second at most, so the loop can serve them on other wake-ups.
TEST(AgentMonitorLiveTimers, TheHeartbeatAndTheWakeUpsCarryTheirTolerance) {
  using namespace std::chrono_literals;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::RunLoop pool{clock};  // never run: nothing here posts to it
  // These are the seams of the running program, where the fixture above uses its own. The clock
  // stands still, so the loop's next deadline and wake-up can be compared exactly.
  auto seams = AgentMonitor::liveSeams(loop, pool);
  const auto start = clock.now();
  int ticks = 0;
  auto stopBeat = seams.repeating(AgentMonitor::heartbeatInterval, [&] { ++ticks; });
  EXPECT_EQ(ticks, 1) << "the first tick runs at once";
  // The deadline is when the timer is due and the wake is the latest moment the loop will sleep
  // to: 10 s and 10 + 2 = 12 s.
  EXPECT_EQ(loop.nextTimerDeadline(), start + 10s);
  EXPECT_EQ(loop.nextTimerWake(), start + 12s);
  // The heartbeat has to go before the cases below, or its wake-up at 12 s would hide that of the
  // 30 s timer.
  stopBeat();
  struct Case {
    double delay;
    std::chrono::milliseconds wake;
  };
  // A tenth of 5 s is 0.5 s and of 0.2 s is 20 ms. A tenth of 30 s would be 3 s, so the limit of
  // one second applies and gives 31 s.
  for (const Case c : {Case{5, 5'500ms}, Case{30, 31'000ms}, Case{0.2, 220ms}}) {
    SCOPED_TRACE(c.delay);
    auto cancel = seams.after(c.delay, [] {});
    EXPECT_EQ(loop.nextTimerWake(), start + c.wake);
    // Leaves the loop empty, so the next case reads its own timer and not this one.
    cancel();
  }
}

}  // namespace
}  // namespace halvo
