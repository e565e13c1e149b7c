// The assistant on the closed notch: "zeruzi.listening" follows voice mode, and a run that
// ends with something to show while nobody watches posts "zeruzi.done" for 4 s.
#include "features/assistant/screens/ListeningActivity.hpp"

#include <gtest/gtest.h>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/assistant/ZeruziSession.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

struct Closed : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<LiveActivityCoordinator> activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  ListeningActivityProvider provider{loop, activities, session};
  std::vector<ZeruziReply> replies;

  Closed() {
    session->engine = [this](ZeruziAsk, ZeruziReply reply) -> std::function<void()> {
      replies.push_back(std::move(reply));
      return [] {};
    };
  }
  std::optional<LiveActivity> shown(const std::string& id) const {
    for (const auto& a : activities->activities())
      if (a.id == id) return a;
    return std::nullopt;
  }
  void settle() { loop.runUntilIdle(); }
  // One question answered with `reply`, the end told on a later turn as the tool's is.
  void answer(const std::string& reply) {
    session->ask("what's on today?", true);
    settle();
    if (!reply.empty()) replies.back().chunk(reply);
    replies.back().end(std::nullopt);
    settle();
  }
  void wait(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
};

TEST_F(Closed, ListeningFollowsVoiceModeOnOffOn) {
  // No dictation here: voice mode is driven as the session's own value.
  for (bool on : {true, true, false, true}) {
    session->voiceMode.set(on);
    settle();
    EXPECT_EQ(shown("zeruzi.listening").has_value(), on);
  }
  const auto a = shown("zeruzi.listening");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, ListeningActivityProvider::listeningActivity());
  EXPECT_EQ(a->priority, 50);
}

TEST_F(Closed, DoneShowsForFourSecondsOnlyWhenNobodyWatchesAndSomethingShows) {
  session->ask("what's on today?", true);
  settle();
  session->stop();
  settle();
  EXPECT_FALSE(shown("zeruzi.done")) << "a stopped run has nothing to show";

  session->watch();
  answer("Two meetings.");
  EXPECT_FALSE(shown("zeruzi.done")) << "a watching view shows it already";
  session->unwatch();

  answer("Two meetings.");
  auto done = shown("zeruzi.done");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->content, ActivityContent(ActivityContent::ZeruziDone{false}));
  EXPECT_EQ(done->priority, 70);
  EXPECT_EQ(done->urgentTab, NotchTab::quickAI);
  wait(3.9);
  EXPECT_TRUE(shown("zeruzi.done"));
  wait(0.2);
  EXPECT_FALSE(shown("zeruzi.done")) << "it goes after its 4 s hold";

  session->route.set(ZeruziRoute::act);
  answer(R"({"actions":[{"type":"todo","title":"Call the bank"}]})");
  ASSERT_FALSE(session->pendingActions.peek().empty());
  done = shown("zeruzi.done");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->content, ActivityContent(ActivityContent::ZeruziDone{true})) << "a plan waits";
}

// An engine that fails before it returns (no tool to start) starts and ends the run in one
// turn: the ending is still seen, and its error shows behind the closed notch.
TEST_F(Closed, ARunThatEndsInTheTurnItStartedStillPostsDone) {
  session->engine = [](ZeruziAsk, ZeruziReply reply) -> std::function<void()> {
    reply.end(ZeruziError{ZeruziError::Kind::notInstalled, ""});
    return [] {};
  };
  session->ask("what's on today?", true);
  EXPECT_FALSE(session->running.peek());
  settle();
  ASSERT_TRUE(session->errorText.peek().has_value());
  const auto done = shown("zeruzi.done");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->content, ActivityContent(ActivityContent::ZeruziDone{false}));
  // Voice mode on and off in one turn: posted, then ended, in that order.
  session->voiceMode.set(true);
  session->voiceMode.set(false);
  settle();
  EXPECT_FALSE(shown("zeruzi.listening"));
  session->voiceMode.set(true);
  settle();
  EXPECT_TRUE(shown("zeruzi.listening"));
}

}  // namespace
}  // namespace halvo
