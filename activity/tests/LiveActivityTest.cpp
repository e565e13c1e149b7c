/*
 * Checks the value types that activities are made of, without a coordinator or timers. It covers
 * the names of kinds and actions, the labels and steps of a working agent, the countdown's
 * fraction and the equality of contents, activities and outcomes. Dates are passed in, so no
 * result depends on the real clock.
 */
#include <gtest/gtest.h>

#include "activity/LiveActivity.hpp"
#include "cloud/CloudActivity.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"
#include "passwords/offer/PasswordsOffer.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using AW = ActivityContent::AgentWorking;

TEST(LiveActivityModel, KindsRoundTripExactly) {
  // Goes through the whole list of kinds, so a kind added there without a matching name in both
  // directions fails here.
  for (auto kind : ActivityContent::allKinds())
    EXPECT_EQ(ActivityContent::kindFromString(ActivityContent::toString(kind)), kind);
  EXPECT_EQ(ActivityContent::kindFromString("parloFiled"), ActivityContent::Kind::parloFiled);
  // Names match by exact case, and an unknown or empty name gives no kind rather than a default
  // one.
  EXPECT_EQ(ActivityContent::kindFromString("ParloFiled"), std::nullopt);
  EXPECT_EQ(ActivityContent::kindFromString(""), std::nullopt);
}

TEST(LiveActivityModel, ContentKindFollowsTheCaseNotThePosition) {
  // The kinds are listed in another order than the content's cases.
  EXPECT_EQ(ActivityContent(ActivityContent::Listening{}).kind(), ActivityContent::Kind::listening);
  EXPECT_EQ(ActivityContent(ActivityContent::ReviewNudge{}).kind(), ActivityContent::Kind::reviewNudge);
  EXPECT_EQ(ActivityContent(QuotaWarning{}).kind(), ActivityContent::Kind::quota);
  EXPECT_EQ(ActivityContent(ActivityContent::ZeruziDone{}).kind(), ActivityContent::Kind::zeruziDone);
  EXPECT_EQ(ActivityContent(ActivityContent::Brightness{}).kind(), ActivityContent::Kind::brightness);
  EXPECT_EQ(ActivityContent(CloudActivity{}).kind(), ActivityContent::Kind::cloud);
  // Both are built with default values, so they differ only by case: equality must compare the
  // case as well as the fields.
  EXPECT_NE(ActivityContent(ActivityContent::Volume{}), ActivityContent(ActivityContent::Brightness{}));
}

TEST(LiveActivityModel, ActionLogNames) {
  // The name of a passwords action carries the nested action's name, but not the index 2 that was
  // selected.
  EXPECT_EQ(ActivityAction(ActivityAction::Passwords{PasswordsOfferAction::select(2)}).logName(), "passwords.select");
  EXPECT_EQ(ActivityAction(ActivityAction::Passwords{PasswordsOfferAction::of(PasswordsOfferAction::Kind::fix)}).logName(),
            "passwords.fix");
  EXPECT_EQ(ActivityAction(ActivityAction::Plain::allow).logName(), "allow");
  EXPECT_EQ(ActivityAction(ActivityAction::Plain::allowForSession).logName(), "allowForSession");
  EXPECT_EQ(ActivityAction(ActivityAction::Plain::fixFailure).logName(), "fixFailure");
  // Only the action's name comes out, not the code it carries, as this name ends up in log lines.
  EXPECT_EQ(ActivityAction(ActivityAction::FillCode{"x"}).logName(), "fillCode");
}

TEST(LiveActivityModel, WorkingStateLabels) {
  EXPECT_EQ((AW::State{AW::State::Kind::done, 1}).label(), "Done \u00B7 1 file");
  EXPECT_EQ((AW::State{AW::State::Kind::done, 3}).label(), "Done \u00B7 3 files");
  // With no files the count is dropped altogether, rather than shown as 0 files.
  EXPECT_EQ((AW::State{AW::State::Kind::done, 0}).label(), "Done");
  EXPECT_EQ((AW::State{AW::State::Kind::denied, 0}).label(), "Denied");
}

TEST(LiveActivityModel, StepsFromOutputLines) {
  auto run = AW::Step::fromLine("  Running npm test\n");
  EXPECT_EQ(run.kind, AW::Step::Kind::run);
  EXPECT_EQ(run.object, "npm test");
  // Trimming leaves the verb with nothing after it, so there is no command to show and the whole
  // text becomes prose.
  auto bare = AW::Step::fromLine("Running ");
  EXPECT_EQ(bare.kind, AW::Step::Kind::prose);
  EXPECT_EQ(bare.object, "Running");
  // The spaces here are a no-break space, an ideographic space and a line separator. Trimming only
  // ASCII whitespace would leave the first in front of the verb and hide it.
  auto wide = AW::Step::fromLine("\u00a0Running npm test\u3000\u2028");
  EXPECT_EQ(wide.kind, AW::Step::Kind::run);
  EXPECT_EQ(wide.object, "npm test");
}

TEST(LiveActivityModel, CountdownFraction) {
  const Date now = Date(1'800'000'000s);
  // 15 s left of 60 s gives 0.25. The last field is the time left while held and plays no part
  // when there is an end date.
  ActivityContent::Countdown running{std::nullopt, 60, now + 15s, 0};
  EXPECT_DOUBLE_EQ(running.remainingFraction(now), 0.25);
  ActivityContent::Countdown ended{std::nullopt, 60, now - 5s, 0};
  // Five seconds past the end would give a negative fraction; it stops at 0.
  EXPECT_EQ(ended.remainingFraction(now), 0);
  // No end date means held: the fraction then comes from the stored 30 s of 60 s and does not
  // change with the date.
  ActivityContent::Countdown held{TimerPhase::work, 60, std::nullopt, 30};
  EXPECT_TRUE(held.isHeld());
  EXPECT_DOUBLE_EQ(held.remainingFraction(now), 0.5);
  // A total of 0 would mean dividing by zero, so the fraction is 0 whatever time is left.
  EXPECT_EQ((ActivityContent::Countdown{std::nullopt, 0, std::nullopt, 30}).remainingFraction(now), 0);
}

// A feature's record compares by its value: the same notice posted twice is one content.
TEST(LiveActivityModel, FeatureRecordsCompareByValue) {
  const TeamNotice notice{"n1", "Deploy freeze", {}, std::nullopt};
  TeamNotice other = notice;
  other.text = "Deploy freeze until Monday";
  EXPECT_EQ(ActivityContent(notice), ActivityContent(TeamNotice(notice)));
  EXPECT_NE(ActivityContent(notice), ActivityContent(other));
  EXPECT_EQ(ActivityContent(other).as<TeamNotice>()->text, "Deploy freeze until Monday");
  // Asking for another type than the one held gives a null pointer, so callers must check it
  // before use.
  EXPECT_EQ(ActivityContent(notice).as<QuotaWarning>(), nullptr);
  EXPECT_EQ(ActivityContent(notice).kind(), ActivityContent::Kind::teamNotice);
}

TEST(LiveActivityModel, ActivitiesDifferingOnlyInHoldAreNotEqual) {
  LiveActivity a{"x", 1, ActivityContent::Listening{}, {}, {}, false, 2.0, false};
  LiveActivity b = a;
  EXPECT_EQ(a, b);
  b.hold = 3.0;
  // The hold is part of equality, so two activities that look the same but end at different times
  // are told apart.
  EXPECT_NE(a, b);
  EXPECT_EQ(ActivityOutcome::refused("r"), ActivityOutcome::refused("r"));
  EXPECT_NE(ActivityOutcome::refused("r"), ActivityOutcome::acted());
}
