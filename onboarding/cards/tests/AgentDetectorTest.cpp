#include "onboarding/cards/AgentDetector.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs posted work when told, so early and final answers can be looked at in order.
struct HeldExecutor final : platform::Executor {
  std::deque<std::function<void()>> work;
  void post(std::function<void()> w) override { work.push_back(std::move(w)); }
  void runAll() {
    while (!work.empty()) {
      auto w = std::move(work.front());
      work.pop_front();
      w();
    }
  }
};

struct Finder {
  std::set<fs::path> executables;
  int shellAsked = 0;
  std::optional<std::string> shellSays;
  platform::Clock::MonoTime now{};
  std::shared_ptr<ZeruziFinder> make() {
    ZeruziFinder::Seams s;
    s.folders = ZeruziFinder::searchFolders("/opt/tools/bin::/usr/bin", "/home/ada");
    s.isExecutable = [this](const fs::path& p) { return executables.contains(p); };
    s.askLoginShell = [this] {
      ++shellAsked;
      return shellSays;
    };
    s.now = [this] { return now; };
    return std::make_shared<ZeruziFinder>(std::move(s));
  }
};

TEST(ZeruziFinder, LooksInThePathThenTheUsualFoldersThenAsksTheShellAndRemembersAMiss) {
  EXPECT_EQ(ZeruziFinder::searchFolders("/opt/tools/bin::/usr/bin", "/home/ada"),
            (std::vector<fs::path>{"/opt/tools/bin", "/usr/bin", "/home/ada/.local/bin", "/usr/local/bin"}));
  Finder f;
  f.executables = {"/home/ada/.local/bin/zeruzi", "/usr/local/bin/zeruzi"};
  auto finder = f.make();
  EXPECT_EQ(finder->find(), fs::path("/home/ada/.local/bin/zeruzi"));
  EXPECT_EQ(f.shellAsked, 0) << "found in a folder: the shell is not asked";

  f.executables.clear();
  EXPECT_EQ(finder->find(), std::nullopt);
  EXPECT_EQ(f.shellAsked, 1);
  f.now += ZeruziFinder::kMissRemembered - 1s;
  EXPECT_EQ(finder->find(), std::nullopt);
  EXPECT_EQ(f.shellAsked, 1) << "a miss is remembered for a minute";
  f.now += 1s;
  f.shellSays = "/nix/profile/bin/zeruzi";
  EXPECT_EQ(finder->find(), fs::path("/nix/profile/bin/zeruzi"));
  EXPECT_EQ(f.shellAsked, 2);
  // An answer that is no path (an alias, a function) is no command.
  f.now += ZeruziFinder::kMissRemembered;
  f.shellSays = "alias zeruzi='npx zeruzi'";
  EXPECT_EQ(finder->find(), std::nullopt);
}

TEST(AgentDetector, AnswersEarlyOnlyWithCodexOrCopilotThenFinalOnTheMainLoop) {
  struct Case {
    const char* name;
    bool zeruziInFolder;
    std::optional<std::string> shellSays;
    bool codex;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"Zeruzi Code in a folder: Codex early, then final", true, std::nullopt, true,
       {"Halvo first run: agent check (Zeruzi Code still being looked for): found (Codex)",
        "Halvo first run: agent check: found (Zeruzi Code, Codex)"}},
      {"found by the login shell: early, then final", false, "/opt/z/zeruzi", true,
       {"Halvo first run: agent check (Zeruzi Code still being looked for): found (Codex)",
        "Halvo first run: agent check: found (Zeruzi Code, Codex)"}},
      {"nothing installed: one final answer", false, std::nullopt, false, {"Halvo first run: agent check: none"}},
      {"only Zeruzi Code: one final answer", true, std::nullopt, false,
       {"Halvo first run: agent check: found (Zeruzi Code)"}},
  };
  for (const auto& c : cases) {
    Finder f;
    if (c.zeruziInFolder) f.executables = {"/usr/bin/zeruzi"};
    f.shellSays = c.shellSays;
    HeldExecutor worker, main;
    std::vector<std::string> lines;
    auto defaults = platform::UserDefaults::inMemory();
    auto session = std::make_shared<FirstRunSession>(*defaults, [&](const std::string& l) { lines.push_back(l); });
    const bool codex = c.codex;
    AgentDetector detector({f.make(), [codex] { return codex; }, [] { return false; }, &worker, &main});
    detector.detect(session);
    EXPECT_TRUE(session->detecting) << c.name;
    worker.runAll();
    EXPECT_TRUE(lines.empty()) << c.name << ": answers arrive on the main loop";
    main.runAll();
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_TRUE(session->agentCheckDone) << c.name;
    EXPECT_FALSE(session->detecting) << c.name;
  }
}

}  // namespace
}  // namespace halvo
