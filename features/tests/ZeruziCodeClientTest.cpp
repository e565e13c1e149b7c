// The zeruzi tool as the assistant runs it: a fake tool in a folder of its own stands in.
#include "features/assistant/ZeruziCodeClient.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

void writeScript(const fs::path& at, const std::string& body) {
  fs::create_directories(at.parent_path());
  std::ofstream(at) << "#!/bin/sh\n" << body << "\n";
  ::chmod(at.c_str(), 0755);
}

struct Outcome {
  std::vector<std::string> chunks;
  std::optional<std::optional<ZeruziError>> end;
  std::string text() const {
    std::string s;
    for (const auto& c : chunks) s += c;
    return s;
  }
};

class ZeruziTool : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path bin() const { return dir.path() / "bin"; }
  // The tool on our PATH; the login shell (plain sh reading no profile) also finds it.
  ZeruziEnvironment environment() const {
    return {std::string("/bin/sh"), dir.path().string(), bin().string() + ":/usr/bin:/bin"};
  }
  void tool(const std::string& body) { writeScript(bin() / "zeruzi", body); }

  Outcome ask(ZeruziCodeClient& client, std::string prompt, std::string system = "", ZeruziModel model = ZeruziModel::automatic) {
    Outcome out;
    client.run(std::move(prompt), std::move(system), model,
               {[&](std::string c) { out.chunks.push_back(std::move(c)); },
                [&](std::optional<ZeruziError> e) { out.end = std::move(e); }});
    EXPECT_TRUE(loop.runUntil([&] { return out.end.has_value(); })) << "the run never ended";
    return out;
  }
  platform::RunLoop loop;
};

TEST_F(ZeruziTool, GetsExactlyTheArgumentsOfItsRouteAndModel) {
  // Each argument on a line of its own, between brackets, so empty ones show.
  tool(R"(for a in "$@"; do printf '[%s]\n' "$a"; done)");
  ZeruziCodeClient client(loop, environment());
  const auto full = ask(client, "-starts with a dash\nand two lines", "be brief \"now\"", ZeruziModel::sonnet);
  ASSERT_TRUE(full.end && !*full.end);
  EXPECT_EQ(full.text(),
            "[-p]\n[-starts with a dash\nand two lines]\n[--tools]\n[]\n[--append-system-prompt]\n[be brief \"now\"]\n"
            "[--model]\n[sonnet]\n");
  EXPECT_EQ(ask(client, "hi").text(), "[-p]\n[hi]\n[--tools]\n[]\n");
}

TEST_F(ZeruziTool, OutputStreamsInPiecesAndBadBytesBecomeReplacements) {
  // "é" is cut between two writes; a lone 0xFF is no UTF-8 at all.
  tool(R"(printf 'Hello \303'; sleep 0.2; printf '\251 \377 end')");
  ZeruziCodeClient client(loop, environment());
  const auto out = ask(client, "hi");
  ASSERT_TRUE(out.end && !*out.end);
  EXPECT_GE(out.chunks.size(), 2u) << "the reply came in one piece";
  EXPECT_EQ(out.text(), "Hello \xC3\xA9 \xEF\xBF\xBD end");
}

TEST_F(ZeruziTool, FailuresAreToldApartByTheirErrorOutput) {
  struct Case {
    const char* name;
    std::string body;
    ZeruziError::Kind kind;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"signed out", "echo 'Error: please login first' >&2; exit 1", ZeruziError::Kind::notSignedIn,
       "Error: please login first"},
      {"an API key in any case", "echo 'Missing API Key' >&2; exit 2", ZeruziError::Kind::notSignedIn, "Missing API Key"},
      {"a rate limit", "echo '  rate limited, try later  ' >&2; exit 1", ZeruziError::Kind::failed,
       "rate limited, try later"},
      {"silent failure", "exit 1", ZeruziError::Kind::failed, "Zeruzi didn't return anything."},
      {"killed by a signal", "kill -9 $$", ZeruziError::Kind::failed, "Zeruzi didn't return anything."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool(c.body);
    ZeruziCodeClient client(loop, environment());
    const auto out = ask(client, "hi");
    ASSERT_TRUE(out.end && *out.end);
    EXPECT_EQ((*out.end)->kind, c.kind);
    EXPECT_EQ((*out.end)->describe(), c.sentence);
  }
}

TEST_F(ZeruziTool, ACleanExitWithNothingPrintedEndsWithoutAChunk) {
  tool("exit 0");
  ZeruziCodeClient client(loop, environment());
  const auto out = ask(client, "hi");
  EXPECT_TRUE(out.chunks.empty());
  EXPECT_TRUE(out.end && !*out.end);
}

TEST_F(ZeruziTool, NoToolAnywhereIsNotInstalledAndIsLookedForAgainOnlyAfterAMinute) {
  auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  ZeruziCodeClient client(loop, environment(), [&] { return now; });
  const auto out = ask(client, "hi");
  ASSERT_TRUE(out.end && *out.end);
  EXPECT_EQ((*out.end)->kind, ZeruziError::Kind::notInstalled);
  EXPECT_EQ((*out.end)->describe(),
            "Zeruzi Code isn't installed. Install it (https://zeruzi.com/code) and sign in with your Zeruzi "
            "subscription to use the co-pilot.");
  EXPECT_EQ(client.searches(), 1);
  tool("echo here");
  now += std::chrono::seconds(59);
  EXPECT_FALSE(client.resolve()) << "a missing tool is remembered for a minute";
  now += std::chrono::seconds(1);
  ASSERT_TRUE(client.resolve());
  EXPECT_EQ(client.searches(), 2);
  // Found: kept while it stays executable, searched again once it is gone.
  EXPECT_TRUE(client.resolve());
  EXPECT_EQ(client.searches(), 2);
  fs::remove(bin() / "zeruzi");
  EXPECT_FALSE(client.resolve());
  EXPECT_EQ(client.searches(), 3);
}

TEST_F(ZeruziTool, APromptTooLongForACommandLineIsRefusedBeforeStarting) {
  const auto started = dir.path() / "started";
  tool("touch '" + started.string() + "'; echo ok");
  ZeruziCodeClient client(loop, environment());
  const auto out = ask(client, std::string(kZeruziArgumentBytes, 'x'));
  ASSERT_TRUE(out.end && *out.end);
  EXPECT_EQ((*out.end)->kind, ZeruziError::Kind::promptTooLong);
  EXPECT_NE((*out.end)->describe().find("128 KB"), std::string::npos);
  EXPECT_NE((*out.end)->describe().find("Remove a file"), std::string::npos);
  EXPECT_FALSE(fs::exists(started));
  // The longest one that fits still runs.
  EXPECT_EQ(ask(client, std::string(kZeruziArgumentBytes - 1, 'x')).text(), "ok\n");
}

TEST_F(ZeruziTool, ACancelledRunStopsTheTool) {
  tool("echo first; sleep 30; echo never");
  ZeruziCodeClient client(loop, environment());
  Outcome out;
  auto run = client.run("hi", "", ZeruziModel::automatic,
                        {[&](std::string c) { out.chunks.push_back(c); }, [&](std::optional<ZeruziError> e) { out.end = e; }});
  ASSERT_TRUE(loop.runUntil([&] { return !out.chunks.empty(); }));
  const auto start = std::chrono::steady_clock::now();
  run.cancel();
  ASSERT_TRUE(loop.runUntil([&] { return out.end.has_value(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(out.text(), "first\n");
}

// Without SHELL the login shell asked is zsh; where it is missing the search goes on in
// our PATH and the usual folders, and says why.
TEST_F(ZeruziTool, WithoutAShellSetZshIsAsked) {
  tool("echo here");
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&lines](platform::LogLevel, std::string_view line) {
    if (line.find("the login shell (") != std::string_view::npos) lines.emplace_back(line);
  });
  auto env = environment();
  env.shell.reset();
  ZeruziCodeClient client(loop, env);
  ASSERT_TRUE(client.resolve()) << "the tool on our PATH is not found";
  for (const auto& line : lines) EXPECT_NE(line.find("the login shell (/bin/zsh) asked where zeruzi is"), std::string::npos) << line;
  if (!fs::exists("/bin/zsh")) {
    EXPECT_EQ(lines.size(), 1u) << "the missing shell is not said";
  }
}

// A login shell that fails says the bounded runner's line once, and the search goes on: a
// signal death counts as its number, bad bytes are replaced. An answer the shell printed
// while a background child kept its output open is no answer at all.
TEST_F(ZeruziTool, AFailingLoginShellSaysWhyAndTheSearchGoesOn) {
  tool("echo here");
  struct Case {
    const char* name;
    std::optional<std::string> body;  // none: no shell there
    std::string said;                 // after "the login shell (<path>) asked where zeruzi is"
  };
  const Case cases[] = {
      {"an exit status", "echo 'no profile here' >&2\nexit 3", " exited 3: no profile here"},
      {"a signal", "kill -KILL $$", " exited 9"},
      {"bad bytes", "printf 'bad \\377' >&2\nexit 2", " exited 2: bad \uFFFD"},
      {"not there", std::nullopt,
       " could not start (" + std::string(platform::describe(platform::ProcessLaunchError::notFound)) + ")"},
      {"an answer a background child held", "printf '%s\\n%s\\n' \"$0\" /elsewhere\n(sleep 3 &)", ""},
  };
  for (const auto& c : cases) {
    const auto shell = dir.path() / "shells" / c.name;
    if (c.body) writeScript(shell, *c.body);
    std::vector<std::string> lines;
    auto sink = platform::Log::addSink([&lines](platform::LogLevel, std::string_view line) {
      if (line.find("the login shell (") != std::string_view::npos) lines.emplace_back(line);
    });
    auto env = environment();
    env.shell = shell.string();
    ZeruziCodeClient client(loop, env);
    const auto found = client.resolve();
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->path, *env.path) << c.name << ": found on our own PATH";
    if (c.said.empty()) EXPECT_TRUE(lines.empty()) << c.name;
    else
      EXPECT_EQ(lines, std::vector<std::string>{"Halvo Zeruzi: the login shell (" + *env.shell + ") asked where zeruzi is" +
                                                c.said + "; trying the usual install folders"})
          << c.name;
  }
}

// A login shell whose profile sets PATH afresh (Debian's /etc/profile does) does not see
// the folder our own session put on PATH: the tool there is still found, with that PATH.
TEST_F(ZeruziTool, AToolOnlyOnOurOwnPathIsFoundWhenTheLoginShellResetsPath) {
  tool("echo here");
  writeScript(dir.path() / "shell", "PATH=/usr/local/bin:/usr/bin:/bin\nexport PATH\nexec /bin/sh \"$@\"");
  auto env = environment();
  env.shell = (dir.path() / "shell").string();
  ZeruziCodeClient client(loop, env);
  const auto found = client.resolve();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bin, (bin() / "zeruzi").string());
  EXPECT_EQ(found->path, *env.path);
}

// The home folder the install folders and the tool's HOME stand on: HOME when it names an
// absolute folder, else the account's own, never the root's "/.local/bin".
TEST(ZeruziEnvironmentHome, IsHOMEElseTheAccountsOwn) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_TRUE(pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir == '/');
  const std::string account = pw->pw_dir;
  const char* was = std::getenv("HOME");
  const std::optional<std::string> kept = was ? std::optional<std::string>(was) : std::nullopt;
  struct Case {
    const char* name;
    std::optional<std::string> home;  // none: unset
    std::string expected;
  };
  const Case cases[] = {
      {"set", "/srv/ada", "/srv/ada"},
      {"unset", std::nullopt, account},
      {"empty", "", account},
      {"relative", "ada", account},
  };
  for (const auto& c : cases) {
    if (c.home) ::setenv("HOME", c.home->c_str(), 1);
    else ::unsetenv("HOME");
    const auto got = ZeruziEnvironment::ofThisProcess().home;
    EXPECT_EQ(got, std::optional<std::string>(c.expected)) << c.name;
  }
  if (kept) ::setenv("HOME", kept->c_str(), 1);
  else ::unsetenv("HOME");
}

TEST(ZeruziShellAnswer, AnAliasOrAnEmptyPathFallsBackSensibly) {
  TempDir dir;
  const auto tool = dir.path() / "zeruzi";
  writeScript(tool, "true");
  const std::string home = "/home/ada";
  // Appended piece by piece: g++ 12 at -O3 warns falsely of `"…" + std::string`.
  std::string padded = " ";
  padded += tool.string();
  padded += "\t\n/a:/b\n";
  EXPECT_EQ(parseZeruziShellAnswer(padded, home),
            (ZeruziResolution{tool.string(), "/a:/b"}));
  EXPECT_EQ(parseZeruziShellAnswer(tool.string() + "\n\n", home)->path,
            "/home/ada/.zeruzi/local:/home/ada/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
  EXPECT_FALSE(parseZeruziShellAnswer("alias zeruzi='npx zeruzi'\n/a\n", home));
  EXPECT_FALSE(parseZeruziShellAnswer(tool.string(), home)) << "one line only";
}

}  // namespace
}  // namespace halvo
