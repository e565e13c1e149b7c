// The assistant's screen drawn offscreen into $HALVO_ARTIFACT_DIR/assistant/: the engine
// states, a question typed and sent with Return, the answer growing as it streams, the
// failure, a plan ticked and run with "Do it", and its results.
#include "features/assistant/screens/ZeruziScreen.hpp"

#include <gtest/gtest.h>

#include "features/assistant/screens/tests/AssistantArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

constexpr Size kScreen{540, 300};

struct World {
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  std::vector<ZeruziAsk> asks;
  ZeruziReply reply;
  std::vector<std::string> executed;
  int probes = 0;
  std::function<void(bool)> answerProbe;

  World() {
    session->copilot = copilot;
    copilot->probe = [this](std::function<void(bool)> answer) {
      ++probes;
      answerProbe = std::move(answer);
    };
    session->engine = [this](ZeruziAsk a, ZeruziReply r) -> std::function<void()> {
      asks.push_back(std::move(a));
      reply = std::move(r);
      return [] {};
    };
    session->executor = [this](const std::vector<CopilotAction>& actions) {
      std::vector<CopilotActionResult> out;
      for (const auto& a : actions) {
        executed.push_back(a.title);
        out.push_back({platform::Uuid::random(), a, a.kind != CopilotActionKind::event,
                       a.kind == CopilotActionKind::event ? "The calendar is read-only." : "Added to Reminders"});
      }
      return out;
    };
  }
  std::vector<std::string> presented;
  View onPlate() {
    ZeruziScreen screen{session, {}, [this](std::string script) { presented.push_back(std::move(script)); }};
    return View(screen).padding(16).background(Color{0, 0, 0, 1});
  }
};

TEST(ZeruziScreen, LooksForTheToolOnceShownAndInvitesAnInstallWithoutIt) {
  World w;
  test::Harness screen(w.onPlate(), kScreen);
  screen.advance(0.3);
  EXPECT_EQ(w.probes, 1) << "the screen asks whether the tool is here";
  EXPECT_EQ(w.session->watchers, 1);
  EXPECT_TRUE(screen.exists(test::byTextContaining("Looking for Zeruzi Code")));
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-checking.png")));
  w.answerProbe(false);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("Zeruzi needs Zeruzi Code")));
  EXPECT_TRUE(screen.exists(test::byTextContaining("Zeruzi Code isn't installed.")));
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-missing.png")));
  screen.tap(test::byText("Check again"));
  EXPECT_EQ(w.probes, 2);
  w.answerProbe(true);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byId(ViewId("zeruzi.invite"))));
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-invite.png")));
}

TEST(ZeruziScreen, ReturnSendsTheQuestionAndTheAnswerGrowsOnScreen) {
  World w;
  w.copilot->zeruziAvailable.set(true);
  w.session->route.set(ZeruziRoute::ask);
  test::Harness screen(w.onPlate(), kScreen);
  screen.advance(0.3);
  screen.key(Key::returnKey);
  EXPECT_TRUE(w.asks.empty()) << "an empty field sends nothing";
  screen.tap(test::byId(ViewId("zeruzi.field")));
  screen.type("what time is it in Tokyo?");
  screen.key(Key::returnKey);
  ASSERT_EQ(w.asks.size(), 1u);
  EXPECT_EQ(w.asks[0].prompt, "what time is it in Tokyo?");
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byTextContaining("Thinking")));
  EXPECT_TRUE(screen.exists(test::byText("Running")));
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-thinking.png")));
  w.reply.chunk("It's nine in the evening");
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("It's nine in the evening")));
  w.reply.chunk(" in Tokyo.");
  w.reply.end(std::nullopt);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("It's nine in the evening in Tokyo.")));
  EXPECT_TRUE(screen.exists(test::byText("Idle · last: what time is it in Tokyo?")));
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-answer.png")));
  screen.tap(test::byText("Present"));
  EXPECT_EQ(w.presented, (std::vector<std::string>{"It's nine in the evening in Tokyo."}));
}

TEST(ZeruziScreen, AFailureShowsItsSentence) {
  World w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  w.session->ask("hi", false);
  w.reply.end(ZeruziError{ZeruziError::Kind::failed, "rate limited, try again in a minute\n"});
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("rate limited, try again in a minute")));
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-failure.png")));
}

TEST(ZeruziScreen, APlanRunsOnlyItsTickedRowsAndShowsTheirResults) {
  World w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  w.session->ask("remind me and schedule", false);
  w.reply.chunk(R"({"actions":[{"type":"reminder","title":"Call the bank","due":"2026-01-02T18:00"},
    {"type":"event","title":"Stand-up","start":"2026-01-02T09:30"},{"type":"todo","title":"Buy milk"}]})");
  w.reply.end(std::nullopt);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("Do it (3)")));
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-plan.png")));
  screen.tap(test::byText("Buy milk"));
  screen.advance(0.2);
  EXPECT_TRUE(screen.exists(test::byText("Do it (2)")));
  screen.tap(test::byText("Do it (2)"));
  screen.advance(0.3);
  EXPECT_EQ(w.executed, (std::vector<std::string>{"Call the bank", "Stand-up"}));
  EXPECT_TRUE(screen.exists(test::byText("Done, 1 of 2")));
  EXPECT_TRUE(screen.exists(test::byText("The calendar is read-only.")));
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-results.png")));
  screen.tap(test::byText("Clear"));
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byId(ViewId("zeruzi.invite"))));
}

}  // namespace
}  // namespace halvo
