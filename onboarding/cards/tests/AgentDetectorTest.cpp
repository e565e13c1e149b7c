#include "onboarding/cards/AgentDetector.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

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

TEST(AgentDetector, AnswersEarlyOnlyWithCodexOrCopilotThenFinalOnTheMainLoop) {
  struct Case {
    const char* name;
    bool zeruzi;
    bool codex;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"Zeruzi Code and Codex: Codex early, then final", true, true,
       {"Halvo first run: agent check (Zeruzi Code still being looked for): found (Codex)",
        "Halvo first run: agent check: found (Zeruzi Code, Codex)"}},
      {"Codex only: early, then final without Zeruzi Code", false, true,
       {"Halvo first run: agent check (Zeruzi Code still being looked for): found (Codex)",
        "Halvo first run: agent check: found (Codex)"}},
      {"nothing installed: one final answer", false, false, {"Halvo first run: agent check: none"}},
      {"only Zeruzi Code: one final answer", true, false, {"Halvo first run: agent check: found (Zeruzi Code)"}},
  };
  for (const auto& c : cases) {
    HeldExecutor worker, main;
    int searched = 0;
    std::vector<std::string> lines;
    auto defaults = platform::UserDefaults::inMemory();
    auto session = std::make_shared<FirstRunSession>(*defaults, [&](const std::string& l) { lines.push_back(l); });
    const bool codex = c.codex;
    const bool zeruzi = c.zeruzi;
    auto present = [&searched, zeruzi] {
      ++searched;
      return zeruzi;
    };
    AgentDetector detector({present, [codex] { return codex; }, [] { return false; }, &worker, &main});
    detector.detect(session);
    EXPECT_TRUE(session->detecting) << c.name;
    EXPECT_EQ(searched, 0) << c.name << ": the search waits for the worker";
    worker.runAll();
    EXPECT_EQ(searched, 1) << c.name;
    EXPECT_TRUE(lines.empty()) << c.name << ": answers arrive on the main loop";
    main.runAll();
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_TRUE(session->agentCheckDone) << c.name;
    EXPECT_FALSE(session->detecting) << c.name;
  }
}

}  // namespace
}  // namespace halvo
