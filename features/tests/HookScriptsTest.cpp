/*
 * Runs the hook scripts as real shell processes in a temporary home and looks at what they print
 * and which files they leave in the approvals folder. That folder is the channel between script
 * and app: a script writes a pending file and waits, and the test, in the app's place, writes the
 * matching resp file, which the script prints. Tests with a waiting script start it on another
 * thread, wait for its pending file, then answer or age the heartbeat so that it ends. The last
 * tests install and remove the status line bridge around the user's own line.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <sstream>
#include <thread>

#include "features/agents/AgentHooks.hpp"
#include "features/agents/HookScripts.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "platform/Process.hpp"

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;

namespace {

// What pretooluse.sh prints to leave the decision to the terminal: on an old or missing heartbeat,
// an empty answer, or an id that is missing or cannot be used.
constexpr const char* zeruziAsk = R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask"}})";

class HookScripts : public ::testing::Test {
 protected:
  TempAgentHome home;
  // Read when the process is set up, which with start() happens on the other thread. Change it
  // before start() or after get(), not in between.
  std::map<std::string, std::string> env;

  // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without its
  // scripts.
  void SetUp() override {
    ASSERT_TRUE(writeZeruziApprovalScripts(home.paths));
    ASSERT_TRUE(writeCodexHookScript(home.paths));
    ASSERT_TRUE(CopilotCLIHook::writeScript(home.approvals() / "copilot-hook.sh", home.paths.payloadReader));
    // The scripts get the temporary home and a plain system PATH in place of the developer's own.
    env = {{"HOME", home.paths.homeDirectory.string()}, {"PATH", "/usr/bin:/bin"}};
  }

  std::filesystem::path dir() const { return home.approvals(); }
  // Writing the file sets its time to now, so the ageing has to come second. beat(31) leaves a
  // heartbeat that looks 31 s old.
  void beat(double secondsAgo = 0) {
    writeText(dir() / "heartbeat", "1");
    ageFile(dir() / "heartbeat", secondsAgo);
  }

  std::string run(const std::string& script, const std::string& payload, std::vector<std::string> args = {}) {
    return runWithLog(script, payload, std::move(args)).first;
  }
  // What the script printed, and what it said on stderr (its log line).
  std::pair<std::string, std::string> runWithLog(const std::string& script, const std::string& payload,
                                                 std::vector<std::string> args = {}) {
    platform::ProcessOptions o;
    // The shell is named here and the script is its first argument, so the script's execute bit
    // and first line play no part.
    o.executable = HALVO_DASH;
    o.arguments = {(dir() / script).string()};
    for (auto& a : args) o.arguments.push_back(a);
    o.environment = env;
    o.standardInput = platform::Bytes(payload.begin(), payload.end());
    // Longer than the 10 s or so that awaitFile waits, so a missing file is reported by the test
    // before the script is cut off.
    o.timeLimit = 20s;
    auto r = platform::runProcess(o);
    EXPECT_TRUE(r.has_value());
    if (!r) return {"<no start>", ""};
    // Scripts report through their output and end with 0 even when they deny a call or refuse a
    // payload; another exit code fails the test.
    EXPECT_EQ(r->exitCode, 0);
    return {std::string(r->standardOutput.begin(), r->standardOutput.end()),
            std::string(r->standardError.begin(), r->standardError.end())};
  }

  std::future<std::string> start(const std::string& script, const std::string& payload,
                                 std::vector<std::string> args = {}) {
    // run blocks until the script ends, hence the thread of its own; the payload and arguments are
    // copied for it. The future's destructor waits for the thread, so a test that stops at an
    // ASSERT still outlives its script.
    return std::async(std::launch::async, [=, this] { return run(script, payload, args); });
  }

  // Waits for a file the script writes (a real process: this waits on it, not on time).
  std::optional<std::filesystem::path> awaitFile(const std::string& prefix) {
    // 400 looks 25 ms apart make about 10 s, after which the caller gets nullopt.
    for (int i = 0; i < 400; ++i) {
      for (const auto& e : std::filesystem::directory_iterator(dir())) {
        const auto name = e.path().filename().string();
        // Matching by prefix serves ids whose end the script makes up. A .tmp name is skipped
        // because that file is still being written and will be renamed.
        if (name.starts_with(prefix) && !name.ends_with(".tmp")) return e.path();
      }
      std::this_thread::sleep_for(25ms);
    }
    return std::nullopt;
  }

  // Joins the text without escaping, so the arguments must not hold quotes or backslashes. The
  // line end belongs to the payload and is part of the byte-for-byte comparison.
  static std::string zeruziPayload(const std::string& tool, const std::string& mode, const std::string& id = "toolu_1") {
    return R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/w/repo","permission_mode":")" + mode +
           R"(","hook_event_name":"PreToolUse","tool_name":")" + tool + R"(","tool_input":{"command":"ls"},"tool_use_id":")" +
           id + R"("})" + "\n";
  }
};

TEST_F(HookScripts, ZeruziWaitsForTheAnswerFileAndPrintsIt) {
  beat();
  const std::string payload = zeruziPayload("Bash", "default");
  auto out = start("pretooluse.sh", payload);
  auto pending = awaitFile("pending-toolu_1.json");
  ASSERT_TRUE(pending);
  EXPECT_EQ(readText(*pending), payload) << "the request is the payload byte for byte";
  // A separate file from the request, so it gets its own wait; seeing the request does not prove
  // that this one is there.
  ASSERT_TRUE(awaitFile("alive-toolu_1"));
  const std::string allow =
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","permissionDecisionReason":"Approved from the Halvo notch"}})";
  // Written aside and renamed, so the script sees no answer or the whole one. A file caught while
  // still empty would read as "ask in the terminal".
  writeText(dir() / "resp-toolu_1.tmp", allow);
  std::filesystem::rename(dir() / "resp-toolu_1.tmp", dir() / "resp-toolu_1");
  EXPECT_EQ(out.get(), allow);
  // get() returns after the process has ended, so its clean-up is done and these checks need no
  // wait.
  EXPECT_FALSE(std::filesystem::exists(dir() / "resp-toolu_1"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_1.json"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "alive-toolu_1"));
}

TEST_F(HookScripts, ZeruziEmptyAnswerHandsBackToTheTerminal) {
  beat();
  auto out = start("pretooluse.sh", zeruziPayload("Edit", "default", "toolu_2"));
  ASSERT_TRUE(awaitFile("pending-toolu_2.json"));
  // No rename is needed here, as an empty file has no half-written state.
  writeText(dir() / "resp-toolu_2", "");
  EXPECT_EQ(out.get(), zeruziAsk);
}

TEST_F(HookScripts, HeartbeatAgeDecidesWhetherTheAppIsAlive) {
  beat(31);
  EXPECT_EQ(run("pretooluse.sh", zeruziPayload("Bash", "default")), zeruziAsk);
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_1.json"));
  std::filesystem::remove(dir() / "heartbeat");
  EXPECT_EQ(run("pretooluse.sh", zeruziPayload("Bash", "default")), zeruziAsk);
  // Exactly 30 s old counts as alive: the request is written.
  beat(29);
  auto out = start("pretooluse.sh", zeruziPayload("Bash", "default", "toolu_3"));
  ASSERT_TRUE(awaitFile("pending-toolu_3.json"));
  // The app goes quiet: the waiting script gives up on its next look.
  ageFile(dir() / "heartbeat", 40);
  // No resp file is written in this test, so the 40 s old heartbeat is what ends the wait. The
  // script then removes its own request and alive file.
  EXPECT_EQ(out.get(), zeruziAsk);
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_3.json"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "alive-toolu_3"));
}

TEST_F(HookScripts, ZeruziModesAndQuestions) {
  beat();
  // Other modes, or no mode at all, leave the call to the agent: nothing printed or written.
  EXPECT_EQ(run("pretooluse.sh", zeruziPayload("Bash", "acceptEdits")), "");
  // An id of its own, so the check for a pending file below speaks about this payload alone.
  std::string noMode = R"({"session_id":"s1","tool_name":"Bash","tool_use_id":"toolu_9"})";
  EXPECT_EQ(run("pretooluse.sh", noMode), "");
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_9.json"));
  // A question is written in any mode, with its pid file, and not waited for.
  EXPECT_EQ(run("pretooluse.sh", zeruziPayload("AskUserQuestion", "bypassPermissions", "toolu_q")), "");
  // run has already returned without an answer being written, which shows that the question was
  // not waited for.
  EXPECT_TRUE(std::filesystem::exists(dir() / "pending-toolu_q.json"));
  EXPECT_TRUE(std::filesystem::exists(dir() / "pending-toolu_q.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_q.pid.tmp")) << "written aside, then moved into place";
  // posttooluse clears it.
  EXPECT_EQ(run("posttooluse.sh", R"({"tool_use_id":"toolu_q"})"), "");
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_q.json"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_q.pid"));
  // No id: as if the app were not there.
  EXPECT_EQ(run("pretooluse.sh", R"({"session_id":"s1","tool_name":"Bash","permission_mode":"default"})"), zeruziAsk);
  // notch-off: nothing is printed and nothing written.
  writeText(dir() / "notch-off", "");
  // The heartbeat is still fresh, and a quiet app would have given the ask answer, so the empty
  // output comes from notch-off.
  EXPECT_EQ(run("pretooluse.sh", zeruziPayload("Bash", "default", "toolu_4")), "");
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-toolu_4.json"));
}

TEST_F(HookScripts, AnIdThatNamesAnotherFolderIsNeverUsed) {
  beat();
  // The id becomes part of file names, and one with slashes would lead out of the folder. It is
  // treated like a missing id.
  EXPECT_EQ(run("pretooluse.sh", zeruziPayload("Bash", "default", "../../escape")), zeruziAsk);
  EXPECT_FALSE(std::filesystem::exists(home.root / "data" / "escape.json"));
  EXPECT_FALSE(std::filesystem::exists(dir().parent_path().parent_path() / "pending-..json"));
}

// Only the payload's top-level members count: a tool input or a prompt that names
// "session_id", "cwd" or "transcript_path" points the monitor nowhere; a payload that is
// not a JSON object is refused with one line and nothing else.
TEST_F(HookScripts, HostilePayloadsNeverSteerTheHooks) {
  beat();
  // The members that should win; s1 and /w/repo are looked for at the end of the loop.
  const std::string real = R"("session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/w/repo")";
  // What a payload should lead to: identified leaves term-s1.json with the top-level values,
  // nothingKept leaves no terminal record and no log, refused leaves one line on stderr.
  enum class Then { identified, nothingKept, refused };
  struct Case {
    const char* what;
    std::string script;
    std::string payload;
    std::vector<std::string> args{};
    Then then = Then::identified;
  };
  // The pretooluse.sh rows that are valid JSON use mode plan, in which the script returns by
  // itself. With default it would write a request and wait for an answer that this test does not
  // give.
  const std::vector<Case> cases{
      {"a tool input naming other fields", "pretooluse.sh",
       "{" + real + R"(,"permission_mode":"plan","tool_name":"Bash","tool_input":{"session_id":"evil","cwd":"/evil",)"
                    R"("transcript_path":"/evil.jsonl"},"tool_use_id":"toolu_h1"})"},
      {"a prompt naming them in its text", "pretooluse.sh",
       "{" + real + R"(,"permission_mode":"plan","tool_name":"Bash","tool_input":{"command":"echo \"session_id\": \"evil\", \"cwd\": \"/evil\""}})"},
      {"fields after a nested object", "codex-hook.sh",
       R"({"hook_event_name":"SessionStart","session_id":"s1","cwd":"/w/repo","transcript_path":"/t/s1.jsonl",)"
       R"("extra":{"session_id":"evil","cwd":"/evil","transcript_path":"/evil.jsonl"}})"},
      {"not JSON", "pretooluse.sh", R"(not json {"session_id":"evil","tool_name":"Bash","permission_mode":"default"})", {}, Then::refused},
      {"a JSON array", "codex-hook.sh", R"([{"hook_event_name":"SessionStart","session_id":"evil"}])", {}, Then::refused},
      {"the session only inside a tool input", "pretooluse.sh",
       R"({"tool_name":"Bash","permission_mode":"plan","tool_input":{"session_id":"evil"},"tool_use_id":"toolu_h2"})", {},
       Then::nothingKept},
      {"a session id that is no string", "codex-hook.sh", R"({"hook_event_name":"SessionStart","session_id":7})", {},
       Then::nothingKept},
      {"Copilot's session only nested", "copilot-hook.sh", R"({"toolName":"bash","toolArgs":{"sessionId":"evil"}})",
       {"sessionStart"}, Then::nothingKept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the records of the row before; a leftover term-s1.json would otherwise satisfy this
    // row.
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      if (e.path().filename().string().starts_with("term-")) std::filesystem::remove(e.path());
    const auto [out, log] = runWithLog(c.script, c.payload, c.args);
    EXPECT_FALSE(std::filesystem::exists(dir() / "term-evil.json"));
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      EXPECT_FALSE(e.path().filename().string().starts_with("pending-")) << e.path();
    EXPECT_EQ(out, "");
    if (c.then == Then::refused) {
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
      EXPECT_NE(log.find("Halvo hook: "), std::string::npos) << log;
      continue;
    }
    // A valid object without a usable session is not an error, so unlike a refused payload it is
    // passed over in silence.
    EXPECT_EQ(log, "");
    if (c.then == Then::nothingKept) {
      for (const auto& e : std::filesystem::directory_iterator(dir()))
        EXPECT_FALSE(e.path().filename().string().starts_with("term-")) << "no session, no terminal identity";
      continue;
    }
    // With exceptions switched off, broken JSON gives a discarded value, and the ASSERT reports it
    // as an ordinary failure.
    const auto term = nlohmann::json::parse(readText(dir() / "term-s1.json"), nullptr, false);
    ASSERT_TRUE(term.is_object());
    EXPECT_EQ(term["cwd"], "/w/repo");
    EXPECT_EQ(term["transcript_path"], "/t/s1.jsonl");
  }
}

// A field the payload lacks reads as empty text and the hook carries on: a request with
// no session still waits for its answer, only without a terminal identity.
TEST_F(HookScripts, AMissingFieldIsEmptyTextAndTheRequestStillWaits) {
  beat();
  struct Case {
    const char* what;
    std::string script;
    std::string payload;
    std::string pendingPrefix;
  };
  // The Codex id has the session in its middle, as in pending-codex-cs-. Without a session that
  // place stays empty, which gives the double dash in the last row.
  const std::vector<Case> cases{
      {"Zeruzi Code without a session", "pretooluse.sh",
       R"({"permission_mode":"default","tool_name":"Bash","tool_input":{"command":"ls"},"tool_use_id":"toolu_m1"})",
       "pending-toolu_m1.json"},
      {"Zeruzi Code without a tool name", "pretooluse.sh",
       R"({"session_id":"s1","permission_mode":"default","tool_input":{"command":"ls"},"tool_use_id":"toolu_m2"})",
       "pending-toolu_m2.json"},
      {"Codex without a session", "codex-hook.sh",
       R"({"hook_event_name":"PermissionRequest","permission_mode":"default","tool_name":"shell"})", "pending-codex--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = start(c.script, c.payload);
    const auto pending = awaitFile(c.pendingPrefix);
    ASSERT_TRUE(pending);
    EXPECT_EQ(readText(*pending), c.payload);
    // The answer has to carry the id of the request, and the end of a Codex id is made by the
    // script, so it is read back from the file name: pending-toolu_m1.json gives toolu_m1.
    const std::string id = pending->stem().string().substr(std::string("pending-").size());
    writeText(dir() / ("resp-" + id), R"({"answer":1})");
    // This is no decision an agent would know, yet it comes out unchanged: the script passes the
    // answer on without looking into it.
    EXPECT_EQ(out.get(), R"({"answer":1})");
  }
  // The name a record would get if the empty session were used like a real one.
  EXPECT_FALSE(std::filesystem::exists(dir() / "term-.json"));
  // An event the payload does not name is none of Codex's: nothing printed, nothing said.
  const auto [out, log] = runWithLog("codex-hook.sh", R"({"session_id":"cs"})");
  EXPECT_EQ(out, "");
  EXPECT_EQ(log, "");
}

TEST_F(HookScripts, TerminalRecordStaysValidJsonWhateverTheEnvironmentHolds) {
  beat();
  env["TMUX_PANE"] = "%3\"bad\\";
  // Pasted in without escaping, this value would close its string and the object early, and the
  // parse below would fail.
  env["TERM_PROGRAM"] = "x\"},\"term_pid\":\"1";
  env["TMUX"] = "/tmp/tmux-1000/default,1,0";
  const std::string payload =
      R"({"session_id":"s9","transcript_path":"/t/a\"b.jsonl","cwd":"/w/r\\x","permission_mode":"plan","tool_name":"Bash"})";
  EXPECT_EQ(run("pretooluse.sh", payload), "");
  auto term = nlohmann::json::parse(readText(dir() / "term-s9.json"));
  ASSERT_TRUE(term.is_object());
  // Catches a member that was added or lost, which the checks of single values would miss.
  EXPECT_EQ(term.size(), 8u);
  EXPECT_EQ(term["tmux_pane"], "%3\"bad\\");
  EXPECT_EQ(term["term_program"], "x\"},\"term_pid\":\"1");
  EXPECT_EQ(term["tmux"], "/tmp/tmux-1000/default,1,0");
  EXPECT_EQ(term["transcript_path"], "/t/a\"b.jsonl") << "read as JSON, an escaped quote and all";
  EXPECT_EQ(term["cwd"], "/w/r\\x");
  EXPECT_EQ(term["term_pid"], "");
}

// The ancestor walk knows a terminal or an editor by its process name: each script runs here
// under a shell whose name is the program's, and records that shell as the terminal. Code
// editors count for the terminal record, not for a question's terminal.
TEST_F(HookScripts, TheAncestorWalkKnowsEachTerminalAndEditor) {
  beat();
  const auto bin = home.root / "bin";
  std::filesystem::create_directories(bin);
  // The hook under a shell called `name`; the shell's process id.
  auto runUnder = [&](const std::string& name, const std::string& script, const std::string& payload,
                      const std::string& arg = "") {
    const auto as = bin / name;
    // The kernel names a process after the file it was started from, here the link, so the same
    // shell passes for each program in turn.
    if (!std::filesystem::exists(as)) std::filesystem::create_symlink(HALVO_DASH, as);
    platform::ProcessOptions o;
    // The named shell runs a second shell with the script as its child. The words after the
    // command text become $0, $1 and $2; $2 is left unquoted so that an empty argument disappears
    // instead of arriving as an empty word.
    o.executable = as.string();
    // Not the shell's last command, so it is run as a child, not in the shell's place.
    o.arguments = {"-c", "\"$0\" \"$1\" $2; exit $?", HALVO_DASH, (dir() / script).string(), arg};
    o.environment = env;
    o.standardInput = platform::Bytes(payload.begin(), payload.end());
    o.timeLimit = 20s;
    int pid = 0;
    // The id of the outer, named shell, which is the one the walk from the hook upwards should
    // stop at.
    o.onStarted = [&](int p) { pid = p; };
    auto r = platform::runProcess(o);
    EXPECT_TRUE(r && r->exitCode == 0) << name << " " << script;
    return pid;
  };
  auto termPid = [&](const std::string& sid) {
    // A record without a term_pid reads as "?", which cannot equal a process id.
    return nlohmann::json::parse(readText(dir() / ("term-" + sid + ".json"))).value("term_pid", "?");
  };
  struct Case {
    const char* name;
    bool editor;
  };
  // bash stands for a name the walk does not know. The two editors are the rows where the terminal
  // record and the question's pid file differ.
  const Case cases[] = {{"tabby", false}, {"warp-terminal", false}, {"warp", false}, {"hyper", false},
                        {"kitty", false}, {"cursor", true}, {"code", true}, {"bash", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as string_view, because != on two char pointers would compare addresses and not
    // text.
    const bool known = std::string_view(c.name) != "bash";
    // A record left by the previous name must not be read as this one's.
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      if (e.path().filename().string().starts_with("term-") || e.path().filename().string().starts_with("pending-"))
        std::filesystem::remove(e.path());
    // Zeruzi Code: the terminal record, then a question's terminal. (A name the walk does not
    // know lets it go on up, past this test, so only whether it stopped at the shell counts.)
    int pid = runUnder(c.name, "pretooluse.sh", zeruziPayload("AskUserQuestion", "default", "toolu_w"));
    // Both sides are booleans: a known name must give the shell's own id, and bash must give
    // something else.
    EXPECT_EQ(termPid("s1") == std::to_string(pid), known) << "the identity column";
    // A question yields the record and the pid file in one run without waiting. For cursor the
    // record holds the shell's id, while this file must not.
    EXPECT_EQ(readText(dir() / "pending-toolu_w.pid") == std::to_string(pid), known && !c.editor) << "the question column";
    // Codex and Copilot record the terminal as their sessions start.
    pid = runUnder(c.name, "codex-hook.sh", R"({"hook_event_name":"SessionStart","session_id":"cs","cwd":"/w/c"})");
    EXPECT_EQ(termPid("cs") == std::to_string(pid), known) << "the Codex column";
    pid = runUnder(c.name, "copilot-hook.sh", R"({"sessionId":"cp","cwd":"/w"})", "sessionStart");
    EXPECT_EQ(termPid("cp") == std::to_string(pid), known) << "the Copilot column";
  }
}

TEST_F(HookScripts, CodexEvents) {
  beat();
  auto codex = [](const std::string& event, const std::string& mode = "default") {
    return R"({"hook_event_name":")" + event + R"(","session_id":"cs","transcript_path":"/t/c.jsonl","cwd":"/w/c","permission_mode":")" +
           mode + R"(","tool_name":"shell"})";
  };
  EXPECT_EQ(run("codex-hook.sh", codex("SessionStart")), "");
  EXPECT_TRUE(std::filesystem::exists(dir() / "term-cs.json"));
  EXPECT_EQ(run("codex-hook.sh", codex("PreToolUse")), "");
  // In this mode the script answers allow by itself, so run can be used without anyone to reply.
  EXPECT_EQ(run("codex-hook.sh", codex("PermissionRequest", "bypassPermissions")),
            R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
  // Two waiting requests of one session; Stop removes both.
  auto a = start("codex-hook.sh", codex("PermissionRequest"));
  // The payloads are equal, so each process has to make an id of its own; with a shared one there
  // would be a single pending file and the count below would not reach 2.
  auto b = start("codex-hook.sh", codex("PermissionRequest"));
  // awaitFile stops at the first match, so the two requests are counted here, with the same limit
  // of about 10 s. A file that still ends in .tmp does not count.
  for (int i = 0; i < 400; ++i) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      if (e.path().filename().string().starts_with("pending-codex-cs-") && e.path().extension() == ".json") ++n;
    if (n == 2) break;
    std::this_thread::sleep_for(25ms);
  }
  // Folder order decides which of the two requests this is; the checks below do not depend on it.
  auto first = awaitFile("pending-codex-cs-");
  ASSERT_TRUE(first);
  const std::string id = first->stem().string().substr(std::string("pending-").size());
  writeText(dir() / ("resp-" + id), R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Denied from the Halvo notch"}}})");
  // The other one ends with the app going quiet once Stop has cleared its files.
  EXPECT_EQ(run("codex-hook.sh", codex("Stop")), "");
  // The heartbeat stays old from here on, which the last check of this test needs as well.
  ageFile(dir() / "heartbeat", 60);
  // Which process got the denial is not known, so the outputs are compared as a set: one denial
  // and one "{}".
  std::set<std::string> outs{a.get(), b.get()};
  EXPECT_TRUE(outs.count("{}"));
  EXPECT_TRUE(outs.count(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Denied from the Halvo notch"}}})"));
  // Both processes have ended by now, so neither can still add a file.
  for (const auto& e : std::filesystem::directory_iterator(dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("pending-codex-")) << e.path();
  // Not alive: "{}" at once.
  EXPECT_EQ(run("codex-hook.sh", codex("PermissionRequest")), "{}");
}

TEST_F(HookScripts, CopilotSplicesTheTranscriptAndKeepsThePayloadBytes) {
  beat();
  // The quote in the folder name means the script has to escape the path before it puts it into
  // the JSON.
  env["COPILOT_HOME"] = (home.root / "co\"pilot").string();
  // Full of escaped quotes and backslashes, so a script that undid or repeated the escaping would
  // change the bytes.
  const std::string payload = R"({"sessionId":"cp1","cwd":"/w/q\"x","toolName":"bash","toolArgs":"{\"diff\":\"a\\\\b\"}"})";
  auto out = start("copilot-hook.sh", payload, {"permissionRequest"});
  auto pending = awaitFile("pending-copilot-cp1-");
  ASSERT_TRUE(pending);
  const std::string text = readText(*pending);
  auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["transcript_path"], (home.root / "co\"pilot/session-state/cp1/events.jsonl").string());
  // The script adds transcript_path as the first member, so the text after the first comma must
  // equal the payload from its second byte on. This holds while the path itself has no comma.
  EXPECT_EQ(text.substr(text.find(',') + 1), payload.substr(1)) << "everything after the first brace, unchanged";
  const std::string id = pending->stem().string().substr(std::string("pending-").size());
  writeText(dir() / ("resp-" + id), R"({"behavior":"allow"})");
  EXPECT_EQ(out.get(), R"({"behavior":"allow"})");
  EXPECT_TRUE(nlohmann::json::parse(readText(dir() / "term-cp1.json")).is_object());
}

TEST_F(HookScripts, CopilotAutonomyFlagsStepAside) {
  beat();
  const std::string payload = R"({"sessionId":"cp2","cwd":"/w","toolName":"bash"})";
  struct Case {
    const char* args;
    bool stepsAside;
  };
  // --allow-toolbox merely begins like --allow-tool, so it must not count as that flag; a flag
  // followed by = and a value does.
  for (const Case& c : {Case{"copilot --allow-tool=shell(git)", true}, Case{"copilot --yolo", true},
                        Case{"copilot --allow-toolbox", false}}) {
    env["HALVO_COPILOT_ARGS"] = c.args;
    if (c.stepsAside) {
      // The heartbeat is fresh and the payload is the one that waits in the other branch, so the
      // flag alone accounts for the silence.
      EXPECT_EQ(run("copilot-hook.sh", payload, {"permissionRequest"}), "") << c.args;
      for (const auto& e : std::filesystem::directory_iterator(dir()))
        EXPECT_FALSE(e.path().filename().string().starts_with("pending-")) << c.args;
    } else {
      auto out = start("copilot-hook.sh", payload, {"permissionRequest"});
      auto pending = awaitFile("pending-copilot-cp2-");
      ASSERT_TRUE(pending) << c.args;
      // 8 is the length of "pending-", so what remains is the id.
      writeText(dir() / ("resp-" + pending->stem().string().substr(8)), "");
      // An empty answer means no output here, whereas pretooluse.sh turns it into its ask answer.
      EXPECT_EQ(out.get(), "") << "the Copilot pass prints nothing";
    }
  }
  // sessionEnd removes the session's requests.
  writeText(dir() / "pending-copilot-cp2-1.json", "{}");
  writeText(dir() / "alive-copilot-cp2-1", "");
  // No running script owns the two files above; they are found by the session in their names,
  // copilot-cp2-1 for session cp2.
  EXPECT_EQ(run("copilot-hook.sh", payload, {"sessionEnd"}), "");
  EXPECT_FALSE(std::filesystem::exists(dir() / "pending-copilot-cp2-1.json"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "alive-copilot-cp2-1"));
}

TEST_F(HookScripts, TeamDenyCheckAnswersBeforeTheMode) {
  beat();
  // The file's presence switches the team check on; it needs no content.
  writeText(dir() / "team-deny-active", "");
  // The number of looks the script takes for an answer. 400 leaves the test time to write one, and
  // the 2 set further down makes the unanswered case short.
  env["HALVO_DENY_WAIT"] = "400";
  const std::string deny = R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"Denied by your team's rule: never run rm"}})";
  // This mode on its own lets a call pass without output, so a denial shows that the team check
  // came first.
  auto out = start("pretooluse.sh", zeruziPayload("Bash", "bypassPermissions"));
  auto check = awaitFile("denycheck-zeruzi-pre-");
  ASSERT_TRUE(check);
  // Cuts out the key between "denycheck-" (10 characters) and a five-character ending (10 + 5 =
  // 15). For example, denycheck-zeruzi-pre-7.json has 27 characters, and the 12 from position 10
  // are zeruzi-pre-7.
  const std::string dk = check->filename().string().substr(10, check->filename().string().size() - 15);
  writeText(dir() / (".tmp-" + dk), deny);
  // Moved into place whole, so that the script cannot print half a denial.
  std::filesystem::rename(dir() / (".tmp-" + dk), dir() / ("denyresp-" + dk));
  EXPECT_EQ(out.get(), deny);
  EXPECT_FALSE(std::filesystem::exists(*check));
  // No answer within its looks: the call goes on as its mode says.
  env["HALVO_DENY_WAIT"] = "2";
  // The team check is still switched on: it finds no answer in two looks, and then acceptEdits
  // leaves the call to the agent.
  EXPECT_EQ(run("pretooluse.sh", zeruziPayload("Bash", "acceptEdits")), "");
}

TEST(HookCommand, QuotesSingleQuotes) {
  // Inside single quotes a shell takes everything literally except the quote itself, so each quote
  // is written as close, escaped quote, open again: o'neil becomes o'\''neil.
  EXPECT_EQ(hookCommand("/home/o'neil/Halvo/approvals/pretooluse.sh"), "sh '/home/o'\\''neil/Halvo/approvals/pretooluse.sh'");
}

}  // namespace

namespace {

TEST_F(HookScripts, StatusLineKeepsTheRateLimitsAndRunsTheUsersOwnLine) {
  // A line with a pipe whose output depends on its input, so the result shows both that a shell
  // ran it and that the payload reached it.
  writeText(home.paths.zeruziSettings(), R"({"statusLine":{"type":"command","command":"tr a-z A-Z | head -c 5","padding":2}})");
  ASSERT_TRUE(UsageBridge::install(home.paths));
  // By now the settings hold the bridge's own line; saving that one as the original would lose the
  // user's.
  ASSERT_TRUE(UsageBridge::install(home.paths));
  EXPECT_EQ(readText(dir() / "statusline-original.cmd"), "tr a-z A-Z | head -c 5") << "a second install keeps the user's line";
  // The note holds a closing brace and an escaped quote inside a string. Counting braces without
  // regard to strings would end the object too early.
  const std::string limits = R"({"five_hour":{"used_percentage":42,"resets_at":"2030-01-01T00:00:00Z","note":"a } and \" inside"},"seven_day":null})";
  // Two lookalikes come before the real member: a rate_limits inside model and the same words
  // inside a text. Neither may be taken for it.
  const std::string payload = R"({"model":{"id":"x","rate_limits":"not this"},"text":"\"rate_limits\": 1","rate_limits": )" + limits + "}\n";
  // The first five bytes of the payload are {"mod, which the user's line turns into capitals.
  EXPECT_EQ(run("statusline.sh", payload), "{\"MOD") << "the user's status line, fed the payload";
  // Compared as text, so the object has to be stored just as it was written, null member included.
  EXPECT_EQ(readText(dir() / "rate-limits.json"), limits);
  // A payload without rate limits leaves the last file alone.
  EXPECT_EQ(run("statusline.sh", R"({"model":{}})"), "{\"MOD");
  EXPECT_EQ(readText(dir() / "rate-limits.json"), limits);
  ASSERT_TRUE(UsageBridge::uninstall(home.paths));
  // Compared as parsed JSON, so spacing and member order do not matter, but the padding has to
  // come back along with the command.
  EXPECT_EQ(nlohmann::json::parse(readText(home.paths.zeruziSettings()))["statusLine"],
            nlohmann::json::parse(R"({"type":"command","command":"tr a-z A-Z | head -c 5","padding":2})"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "rate-limits.json"));
}

TEST_F(HookScripts, AStatusLineWithoutACommandIsSavedAndPutBack) {
  writeText(home.paths.zeruziSettings(), R"({"statusLine":{"type":"static","text":"hi"}})");
  ASSERT_TRUE(UsageBridge::install(home.paths));
  // There is no command to run, so nothing is printed, and run still expects the script to end
  // with 0.
  EXPECT_EQ(run("statusline.sh", "{}"), "");
  // The whole statusLine object has to be kept at install, since here there is no command text
  // from which it could be rebuilt.
  ASSERT_TRUE(UsageBridge::uninstall(home.paths));
  EXPECT_EQ(nlohmann::json::parse(readText(home.paths.zeruziSettings()))["statusLine"],
            nlohmann::json::parse(R"({"type":"static","text":"hi"})"));
}

}  // namespace
