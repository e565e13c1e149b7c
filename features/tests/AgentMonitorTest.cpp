#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include "features/agents/AgentHooks.hpp"
#include "features/agents/AgentMonitor.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "platform/Log.hpp"

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const AgentDate t0 = AgentDate(std::chrono::seconds(1'900'000'000));


// A driven clock: uptime, one-shot timers and the monitor's date, all by hand.
struct ManualTime {
  double uptime = 100;
  AgentDate date = t0;
  struct Timer {
    double at;
    std::function<void()> action;
    std::shared_ptr<bool> cancelled;
  };
  std::vector<Timer> timers;

  AgentScanScheduler::After after() {
    return [this](double delay, std::function<void()> action) -> AgentScanScheduler::Cancel {
      auto flag = std::make_shared<bool>(false);
      timers.push_back({uptime + delay, std::move(action), flag});
      return [flag] { *flag = true; };
    };
  }
  void advance(double seconds) {
    const double until = uptime + seconds;
    for (;;) {
      auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
        if (*a.cancelled != *b.cancelled) return !*a.cancelled;
        return a.at < b.at;
      });
      if (next == timers.end() || *next->cancelled || next->at > until) break;
      uptime = next->at;
      auto action = std::move(next->action);
      timers.erase(next);
      action();
    }
    uptime = until;
    date += std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(seconds));
  }
  int armed() const {
    return static_cast<int>(std::count_if(timers.begin(), timers.end(), [](const Timer& t) { return !*t.cancelled; }));
  }
};

class Monitor : public ::testing::Test {
 protected:
  TempAgentHome home;
  ManualTime time;
  HookPresence presence{{}, [this] { return hooksInstalled; }};
  bool hooksInstalled = true;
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
  std::vector<std::function<void()>> later;

  void SetUp() override {
    AgentMonitor::Seams seams;
    seams.now = [this] { return time.date; };
    seams.schedule = [this](double, std::function<void()> work) { later.push_back(std::move(work)); };
    seams.background = [](std::function<void()> w) { w(); };
    seams.mainQueue = [](std::function<void()> w) { w(); };
    seams.uptime = [this] { return time.uptime; };
    seams.after = time.after();
    seams.makeWatch = [this] {
      auto w = std::make_unique<MemoryFileChangeWatch>();
      w->failsToStart = watchFails;
      lastWatch = w.get();
      return w;
    };
    seams.repeating = [](double, std::function<void()> tick) -> AgentMonitor::Cancel {
      tick();
      return [] {};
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

  void request(const std::string& name, const json& body, double ageSeconds = 0) {
    writeText(dir() / name, body.dump());
    setModified(dir() / name, time.date - std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(ageSeconds)));
  }
  static json zeruzi(const std::string& id, const std::string& tool = "Bash") {
    return json{{"tool_use_id", id}, {"tool_name", tool}, {"tool_input", {{"command", "rm -rf build"}}},
                {"cwd", "/w/halvo"}, {"transcript_path", "/t/s.jsonl"}, {"hook_event_name", "PreToolUse"}};
  }
  // One scan, as a change in the folder starts it.
  void scan() {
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
  EXPECT_EQ(std::get<AgentPrompt>(posted[0].content).waiting, 1);
  EXPECT_EQ(chimes, 1);
  EXPECT_EQ(notifications.size(), 1u);
  EXPECT_EQ(ended, std::vector<std::string>{"agent-waiting-next"});
  // The same prompt on the next scan: nothing reposted, nothing announced.
  time.advance(3);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(chimes, 1);
  // A second prompt: both activities, one more chime.
  request("pending-codex-s-7.json", json{{"hook_event_name", "PermissionRequest"}, {"tool_name", "shell"}, {"cwd", "/w/c"}}, 0);
  time.advance(3);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2].id, "agent-waiting-next");
  EXPECT_EQ(std::get<AgentPrompt>(posted[2].content).waiting, 2);
  EXPECT_EQ(std::get<AgentPrompt>(posted[1].content).prompt.agent, AgentKind::codex) << "the newer first";
  EXPECT_EQ(std::get<AgentPrompt>(posted[2].content).prompt.id, "toolu_1");
  EXPECT_EQ(chimes, 2);
}

TEST_F(Monitor, AllowWritesTheAnswerInTheAgentsShapeAndRemovesTheRequest) {
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  request("pending-copilot-s-9.json", json{{"toolName", "bash"}, {"transcript_path", "/c/events.jsonl"}});
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 2u);
  auto byId = [&](const std::string& id) {
    for (const auto& p : monitor->pending())
      if (p.id == id) return p;
    return PendingApproval{};
  };
  const AgentMonitor::ActedOn first = AgentPrompt{byId("toolu_1"), 2};
  const AgentMonitor::ActedOn second = AgentPrompt{byId("copilot-s-9"), 2};
  EXPECT_EQ(monitor->handleActivityAction({AgentMonitor::Action::Kind::allow}, first), std::nullopt);
  EXPECT_EQ(monitor->handleActivityAction({AgentMonitor::Action::Kind::deny}, second), std::nullopt);
  auto zeruziAnswer = json::parse(readText(dir() / "resp-toolu_1"));
  EXPECT_EQ(zeruziAnswer, json::parse(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","permissionDecisionReason":"Approved from the Halvo notch"}})"));
  EXPECT_EQ(readText(dir() / "resp-copilot-s-9"), R"({"behavior":"deny","message":"Denied from the Halvo notch"})");
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_1.json"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "resp-toolu_1.tmp"));
  EXPECT_TRUE(monitor->pending().empty());
  EXPECT_EQ(ended.back(), "agent-waiting-next");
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
  json noTranscript = zeruzi("toolu_p");
  noTranscript.erase("transcript_path");
  request("pending-toolu_p.json", noTranscript);
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 2u);
  ASSERT_TRUE(monitor->pending()[0].isQuestion()) << "questions first";
  const AgentMonitor::ActedOn q = AgentPrompt{monitor->pending()[0], 2};
  const AgentMonitor::ActedOn p = AgentPrompt{monitor->pending()[1], 2};
  EXPECT_EQ(monitor->handleActivityAction({K::allow}, q), "a question takes answers, not allow or deny");
  EXPECT_EQ(monitor->handleActivityAction({K::answer}, p), "a permission prompt takes allow or deny, not an answer");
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
  EXPECT_EQ(monitor->requestedCard(), "toolu_p");
  // Dismissing: the permission prompt gets an empty answer, the question loses its files.
  EXPECT_EQ(monitor->handleActivityAction({K::dismiss}, p), std::nullopt);
  EXPECT_EQ(readText(dir() / "resp-toolu_p"), "");
  EXPECT_EQ(monitor->requestedCard(), std::nullopt);
  writeText(dir() / "pending-toolu_q.pid", "");
  EXPECT_EQ(monitor->handleActivityAction({K::dismiss}, q), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_q.json"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_q.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "resp-toolu_q"));
}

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
  request("pending-q-old.json", q, 86'401);
  q["tool_use_id"] = "q-gone";
  request("pending-q-gone.json", q);
  writeText(dir() / "pending-q-gone.pid", "999999999\n");
  const auto transcript = home.root / "t.jsonl";
  writeText(transcript, R"({"type":"tool_result","tool_use_id": "q-done"})" "\n");
  q["tool_use_id"] = "q-done";
  q["transcript_path"] = transcript.string();
  request("pending-q-done.json", q);
  q["tool_use_id"] = "q-live";
  request("pending-q-live.json", q, 3'600);
  writeText(dir() / "pending-q-live.pid", "");
  monitor->startWatching();
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"resp-new", "term-new.json", "pending-young.json", "pending-waiting.json",
                                         "alive-waiting", "pending-q-live.json", "pending-q-live.pid"}));
  std::set<std::string> ids;
  for (const auto& p : monitor->pending()) ids.insert(p.id);
  EXPECT_EQ(ids, (std::set<std::string>{"young", "waiting", "q-live"}));
}

TEST_F(Monitor, SettingsWithholdAndTeamRulesDecide) {
  request("pending-toolu_1.json", zeruzi("toolu_1"));
  request("pending-codex-s-1.json", json{{"hook_event_name", "PermissionRequest"}, {"tool_name", "shell"},
                                         {"tool_input", {{"command", json::array({"git", "push"})}}}, {"cwd", "/w/c"}});
  monitor->promptPrefs = [] { return PromptPrefs{{AgentKind::zeruziCode}, true, true}; };
  monitor->teamPolicy.rules.push_back({"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"});
  monitor->startWatching();
  EXPECT_TRUE(monitor->pending().empty());
  EXPECT_EQ(json::parse(readText(dir() / "resp-toolu_1"))["hookSpecificOutput"]["permissionDecisionReason"],
            "Denied by your team's rule: never run rm *");
  EXPECT_EQ(readText(dir() / "resp-codex-s-1"), "") << "an unwatched agent's prompt goes back to its terminal";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo: team rule r1 denied a Zeruzi prompt in \u2039halvo\u203a"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Halvo agents: a Codex permission prompt in \u2039c\u203a was left to the terminal (Settings > Coding agents has Codex off)"),
            lines.end());
}

TEST_F(Monitor, ScansArePacedAndTheHeartbeatFollowsTheHooks) {
  monitor->startWatching();
  const int first = monitor->scheduler().scans;
  EXPECT_EQ(beats, 1) << "the first tick at once";
  ASSERT_TRUE(lastWatch && lastWatch->running);
  // Changes only to the heartbeat, hidden or temporary files request nothing.
  time.advance(5);
  const int before = monitor->scheduler().scans;
  lastWatch->deliver({(dir() / "heartbeat").string(), (dir() / ".dc-x").string(), (dir() / "pending-a.json.tmp").string()});
  EXPECT_EQ(monitor->scheduler().scans, before);
  lastWatch->deliver({(dir() / "pending-a.json").string()});
  EXPECT_EQ(monitor->scheduler().scans, before + 1);
  // Nothing waits and the watch runs: the next scan is 30 s away.
  ASSERT_TRUE(monitor->scheduler().wake);
  EXPECT_DOUBLE_EQ(monitor->scheduler().wake->deadline - time.uptime, 30);
  EXPECT_GT(before, first - 1);
  hooksInstalled = false;
  monitor->hooksChanged();
  EXPECT_EQ(beats, 1);
  hooksInstalled = true;
  monitor->hooksChanged();
  EXPECT_EQ(beats, 2);
  // A second start does nothing; a stop ends scans and the watch.
  monitor->startWatching();
  EXPECT_EQ(lastWatch->starts, 1);
  monitor->stopWatching();
  EXPECT_EQ(monitor->watch(), nullptr);
  EXPECT_EQ(time.armed(), 0);
}

TEST_F(Monitor, AWatchThatCannotStartPollsEveryThreeSeconds) {
  watchFails = true;
  monitor->startWatching();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("Halvo agents: watching [\"")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\"] for changes failed; scanning every 3 s instead")) << lines[0];
  const int scans = monitor->scheduler().scans;
  time.advance(3);
  EXPECT_EQ(monitor->scheduler().scans, scans + 1);
}

TEST(HeartbeatFile, MadeWithTheTimeThenOnlyTouched) {
  TempAgentHome home;
  const auto file = home.approvals() / "heartbeat";
  AgentMonitor::touchHeartbeat(file, t0, {});
  EXPECT_EQ(readText(file), "1900000000");
  AgentMonitor::touchHeartbeat(file, t0 + 20s, {});
  EXPECT_EQ(readText(file), "1900000000");
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'900'000'020);
  std::vector<std::string> lines;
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
  writeText(dir() / "pending-toolu_q.pid", std::to_string(::getpid()));
  monitor->startWatching();
  ASSERT_EQ(monitor->pending().size(), 1u);
  EXPECT_EQ(monitor->pending()[0].termPid, ::getpid());
  std::vector<std::vector<KeystrokeInjector::Answer>> sent;
  bool accepts = false;
  monitor->keySender = [&](const std::vector<KeystrokeInjector::Answer>& a, std::optional<std::int32_t> pid) {
    sent.push_back(a);
    EXPECT_EQ(pid, ::getpid());
    return accepts;
  };
  const AgentMonitor::ActedOn on = AgentPrompt{monitor->pending()[0], 1};
  const AgentAnswer answer{{{2}, {3, 1}}, {}};
  EXPECT_EQ(monitor->handleActivityAction({K::answer, answer}, on), "Accessibility is not granted, so nothing was typed");
  EXPECT_TRUE(monitor->needsAccessibility());
  accepts = true;
  EXPECT_EQ(monitor->handleActivityAction({K::answer, answer}, on), std::nullopt);
  ASSERT_EQ(sent.size(), 2u);
  std::vector<std::uint16_t> codes;
  for (const auto& s : KeystrokeInjector::strokes(sent[1])) codes.push_back(std::get<KeystrokeInjector::Stroke::Key>(s.value).code);
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{19, 18, 20, 124, 36}));
  EXPECT_TRUE(monitor->typed().count("toolu_q"));
  EXPECT_FALSE(monitor->needsAccessibility());
  ASSERT_GE(ended.size(), 2u);
  EXPECT_EQ(ended[ended.size() - 2], "agent-waiting") << "the typed question leaves the waiting faces";
  EXPECT_EQ(monitor->handleActivityAction({K::answer, answer}, on), "the answer was already typed into the terminal");
  // Once its request file is gone, the next scan drops it from typed too.
  std::filesystem::remove(dir() / "pending-toolu_q.json");
  time.advance(3);
  EXPECT_TRUE(monitor->typed().empty());
}

}  // namespace
