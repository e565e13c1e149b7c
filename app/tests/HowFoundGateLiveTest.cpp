// The how-found question's gate and the review nudge: when the question shows, what each
// reply records and where its answer goes, the answer waiting for its own account across
// launches; the nudge's timer and its rules.
#include <gtest/gtest.h>

#include "notch/notices/HowFoundGateLive.hpp"
#include "notch/notices/ReviewNudgerLive.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Delivery = HowFoundGateLive::Delivery;

struct GateFixture {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  bool onLoop = false;  // the gate as the program runs it, on the main loop
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::optional<std::string> email = "ann@x.com";
  std::vector<std::string> lines;
  struct Sent {
    std::string answer;
    std::optional<std::string> detail;
    std::function<void(bool)> done;
  };
  std::vector<Sent> sent;
  std::unique_ptr<HowFoundGateLive> make() {
    HowFoundGateLive::Services s;
    s.defaults = defaults.get();
    if (onLoop) s.loop = &loop;
    s.accountEmail = [this] { return email; };
    s.session = [this]() -> std::optional<std::string> { return email ? std::optional<std::string>("sess") : std::nullopt; };
    s.send = [this](const std::string&, const std::string& a, const std::optional<std::string>& d, const std::string&,
                    std::function<void(bool)> done) { sent.push_back({a, d, std::move(done)}); };
    s.newID = [] { return std::string("hf-1"); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    return std::make_unique<HowFoundGateLive>(std::move(s));
  }
  std::optional<std::string> record() const { return defaults->stringForKey("howFound.record.v1"); }
  bool pending() const { return defaults->object("howFound.pending.v1").has_value(); }
};

TEST(HowFoundGateLive, TheQuestionShowsOnceOnAMeantOpenWhileSignedIn) {
  GateFixture f;
  auto gate = f.make();
  struct Case {
    HowFoundFacts facts;
    bool signedIn, show;
    const char* what;
  };
  const Case cases[] = {
      {{}, true, true, "a plain open"},
      {{}, false, false, "signed out"},
      {{std::string("a live activity"), false, false, false}, true, false, "something holds the notch"},
      {{std::nullopt, true, false, false}, true, false, "the first run"},
      {{std::nullopt, false, true, false}, true, false, "the tour"},
      {{std::nullopt, false, false, true}, true, false, "opened by hover"},
  };
  for (const auto& c : cases) {
    f.email = c.signedIn ? std::optional<std::string>("ann@x.com") : std::nullopt;
    EXPECT_EQ(gate->decide(c.facts), c.show) << c.what;
  }
  f.email = "ann@x.com";
  ASSERT_TRUE(gate->decide({}));
  gate->shown();
  gate->shown();
  EXPECT_EQ(f.record(), "asked");
  EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), "Halvo how-found: asked (on screen). This Mac will not ask again."), 1);
  EXPECT_FALSE(gate->decide({})) << "this Mac does not ask again";
}

// The card appears while its open is still under way; an open that goes on to a module or
// a screen withdraws it before anyone saw it, and the question stays due.
TEST(HowFoundGateLive, AQuestionWithdrawnByTheOpenThatShowedItIsNotAsked) {
  GateFixture f;
  f.onLoop = true;
  auto gate = f.make();
  const std::string asked = "Halvo how-found: asked (on screen). This Mac will not ask again.";
  ASSERT_TRUE(gate->decide({}));
  gate->shown();
  gate->yield("the Clipboard screen");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.record(), std::nullopt);
  EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), asked), 0);
  EXPECT_EQ(f.lines.back(), "Halvo how-found: not asked after all (the Clipboard screen)");
  // The next open shows it, and it stays past its open: asked, and the account kept.
  ASSERT_TRUE(gate->decide({})) << "the question is still due";
  gate->shown();
  EXPECT_EQ(f.record(), std::nullopt) << "recorded while its open was still under way";
  f.loop.runUntilIdle();
  EXPECT_EQ(f.record(), "asked");
  EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), asked), 1);
  // Put away later (the notch closing), it stays asked.
  gate->yield("the notch closing");
  f.loop.runUntilIdle();
  EXPECT_EQ(f.record(), "asked");
  EXPECT_FALSE(gate->decide({}));
  f.email = "bob@x.com";
  EXPECT_EQ(gate->reply({"reddit", std::nullopt}), Delivery::heldOtherAccount) << "asked under ann@x.com";
}

TEST(HowFoundGateLive, EachReplyIsRecordedAndAnAnswerWaitsForTheAccountItWasAskedUnder) {
  GateFixture f;
  auto gate = f.make();
  EXPECT_EQ(gate->reply({"google", std::nullopt}), Delivery::notKept) << "never asked under an account";
  ASSERT_TRUE(gate->decide({}));
  gate->shown();
  EXPECT_EQ(gate->reply({"myspace", std::nullopt}), Delivery::notKept);
  EXPECT_EQ(f.lines.back(), "Halvo how-found: an answer that is not one of the 7 was not kept (the card sent a key it does not list)");

  f.email = "bob@x.com";
  EXPECT_EQ(gate->reply({"other", std::string("a podcast")}), Delivery::heldOtherAccount);
  EXPECT_EQ(f.record(), "answered");
  EXPECT_TRUE(f.sent.empty()) << "another account's session never carries it";
  EXPECT_EQ(gate->reply({"google", std::nullopt}), Delivery::notKept);
  EXPECT_EQ(f.lines.back(), "Halvo how-found: this Mac answered already; this answer was not kept");

  // A relaunch under the asking account sends it; a refusal keeps it, a taking ends it.
  f.email = "ann@x.com";
  auto again = f.make();
  again->resumeAtLaunch();
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].answer, "other");
  EXPECT_EQ(f.sent[0].detail, "a podcast");
  f.sent[0].done(false);
  EXPECT_TRUE(f.pending());
  again->accountChanged();
  ASSERT_EQ(f.sent.size(), 2u);
  f.sent[1].done(true);
  EXPECT_FALSE(f.pending());

  f.defaults->set("howFound.pending.v1", std::string("a friend"));
  again->resumeAtLaunch();
  EXPECT_FALSE(f.pending());
  EXPECT_EQ(f.lines.back(), "Halvo how-found: a waiting answer this build cannot read was dropped");
}

TEST(HowFoundGateLive, NotNowIsRecordedAndKeepsNothing) {
  GateFixture f;
  auto gate = f.make();
  ASSERT_TRUE(gate->decide({}));
  gate->shown();
  EXPECT_EQ(gate->reply({std::nullopt, std::nullopt}), Delivery::notKept);
  EXPECT_EQ(f.record(), "dismissed");
  EXPECT_FALSE(f.pending());
}

TEST(ReviewNudgerLive, TheTimerChecksAfter90SecondsThenEvery1800AndNudgesOnlyAClosedNotch) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto ask = std::make_shared<QuorvoReviewAsk>(QuorvoApp::halvo, *defaults, [&] { return clock.wallNow(); });
  auto activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  int opened = 0;
  bool mayAsk = false, closed = true;
  auto nudger = ReviewNudgerLive::make(activities, ask, {[&] { return mayAsk; }, [&] { return closed; }, [&] { ++opened; }},
                                       [](const std::string&) {});
  auto posted = [&] { return activities->currentActivity().has_value(); };
  // A long-used install is due for a nudge.
  for (int day = 0; day < 30; ++day) ask->noteActive(clock.wallNow() - std::chrono::hours(24 * (40 - day)));
  ASSERT_TRUE(ask->shouldNudge());
  nudger->start(loop);
  clock.advance(90s);
  loop.runUntilIdle();
  EXPECT_FALSE(posted()) << "the tour holds the notch at the first check";
  mayAsk = true;
  closed = false;
  clock.advance(1800s - 90s);
  loop.runUntilIdle();
  EXPECT_FALSE(posted()) << "an open panel is never interrupted";
  closed = true;
  clock.advance(1799s);
  loop.runUntilIdle();
  EXPECT_FALSE(posted()) << "not before the next check";
  clock.advance(1s);
  loop.runUntilIdle();
  ASSERT_TRUE(posted()) << "a due nudge waits on the closed notch as its own activity";
  auto nudge = *activities->currentActivity();
  EXPECT_EQ(nudge.id, ReviewNudgerLive::kActivityID);
  EXPECT_EQ(nudge.content.kind(), ActivityContent::Kind::reviewNudge);
  EXPECT_EQ(opened, 0) << "the card waits for the Review button";
  EXPECT_TRUE(ask->lastNudgedAt());
  EXPECT_EQ(nudger->eventBody(QuorvoReviewAsk::Event::shown, "inst-1"), R"({"app":"halvo","event":"shown","install":"inst-1"})");
  EXPECT_FALSE(nudger->eventBody(QuorvoReviewAsk::Event::shown, ""));
  EXPECT_FALSE(nudger->decide(false, *defaults, *ask)) << "never while signed out";
}

TEST(ReviewNudgerLive, TheNudgesButtonsOpenTheCardOrPutTheAskOff) {
  struct Case {
    ActivityAction::Plain action;
    int opened;
    bool putOff;
  };
  for (const Case c : {Case{ActivityAction::Plain::openTarget, 1, false}, Case{ActivityAction::Plain::later, 0, true},
                       Case{ActivityAction::Plain::dismiss, 0, false}}) {
    platform::ManualClock clock;
    platform::RunLoop loop{clock};
    auto defaults = platform::UserDefaults::inMemory();
    auto ask = std::make_shared<QuorvoReviewAsk>(QuorvoApp::halvo, *defaults, [&] { return clock.wallNow(); });
    auto activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
    int opened = 0;
    auto nudger = ReviewNudgerLive::make(activities, ask, {[] { return true; }, [] { return true; }, [&] { ++opened; }},
                                         [](const std::string&) {});
    for (int day = 0; day < 30; ++day) ask->noteActive(clock.wallNow() - std::chrono::hours(24 * (40 - day)));
    nudger->check();
    ASSERT_TRUE(activities->currentActivity());
    const auto before = ask->shouldAsk();
    EXPECT_TRUE(activities->perform(c.action, *activities->currentActivity()).isActed());
    EXPECT_FALSE(activities->currentActivity()) << "every answer takes the nudge away";
    EXPECT_EQ(opened, c.opened);
    if (c.putOff) {
      EXPECT_TRUE(before && !ask->shouldAsk()) << "Not now puts the ask off";
    }
  }
}

}  // namespace
}  // namespace halvo
