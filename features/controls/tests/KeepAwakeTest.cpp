// Keep-awake on the in-memory inhibitor: one hold however often it is asked, let go when
// off, a refusal published each time and logged once per state, asked again on the next set,
// and an answer for a hold let go in the meantime dropped.
#include <gtest/gtest.h>

#include "features/controls/KeepAwake.hpp"
#include "platform/IdleInhibitor.hpp"

namespace halvo::controls {
namespace {

struct KeepAwakeFixture : ::testing::Test {
  platform::MemoryIdleInhibitor inhibitor;
  std::vector<std::string> lines;
  KeepAwake awake{inhibitor, [this](const std::string& l) { lines.push_back(l); }};
};

TEST_F(KeepAwakeFixture, OnHoldsOnceAndOffLetsGo) {
  awake.set(false);
  EXPECT_EQ(inhibitor.asks, 0);
  awake.set(true);
  awake.set(true);
  EXPECT_EQ(inhibitor.asks, 1);
  EXPECT_TRUE(inhibitor.held());
  EXPECT_TRUE(awake.held.peek());
  awake.set(false);
  EXPECT_FALSE(inhibitor.held());
  EXPECT_FALSE(awake.held.peek());
  EXPECT_TRUE(lines.empty());
}

TEST_F(KeepAwakeFixture, ARefusalIsPublishedEachTimeLoggedOncePerStateAndTheNextSetAsksAgain) {
  const std::string denied = "Halvo Controls: keep-awake was refused (Access denied)";
  inhibitor.refusal = "Access denied";
  awake.set(true);
  awake.set(true);
  awake.set(true);
  EXPECT_EQ(inhibitor.asks, 3) << "a refused hold is asked again";
  EXPECT_FALSE(awake.held.peek());
  ASSERT_TRUE(awake.problem.peek());
  EXPECT_EQ(awake.problem.peek()->sentence, "Halvo couldn't keep your Mac awake.");
  EXPECT_EQ(awake.refusals.peek(), 3) << "the repeat is seen too";
  EXPECT_EQ(lines, std::vector<std::string>{denied}) << "the same refusal again is no news";
  // Another reason is news; so is a refusal after the hold was taken, or after off.
  inhibitor.refusal = "No session bus";
  awake.set(true);
  EXPECT_EQ(lines.back(), "Halvo Controls: keep-awake was refused (No session bus)");
  inhibitor.refusal.reset();
  awake.set(true);
  EXPECT_TRUE(awake.held.peek());
  EXPECT_EQ(awake.problem.peek(), std::nullopt);
  awake.set(false);
  inhibitor.refusal = "Access denied";
  awake.set(true);
  EXPECT_EQ(lines, (std::vector<std::string>{denied, "Halvo Controls: keep-awake was refused (No session bus)", denied}));
}

TEST_F(KeepAwakeFixture, AnAnswerForAHoldLetGoMeanwhileIsDropped) {
  inhibitor.answersLater = true;
  awake.set(true);
  awake.set(true);
  EXPECT_EQ(inhibitor.asks, 1) << "one question in flight";
  awake.set(false);
  inhibitor.answer();
  EXPECT_FALSE(inhibitor.held());
  EXPECT_FALSE(awake.held.peek());
  // Asked again, the new answer counts.
  awake.set(true);
  inhibitor.answer();
  EXPECT_TRUE(awake.held.peek());
}

}  // namespace
}  // namespace halvo::controls
