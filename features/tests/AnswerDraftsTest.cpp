/*
 * Checks how a draft of answers to numbered questions takes picks and typed text, chooses the next
 * step and reads back as an answer. A second suite checks when the store of drafts notifies its
 * listeners, and which drafts it hands back or drops.
 */
#include <gtest/gtest.h>

#include "features/agents/AnswerDrafts.hpp"

using namespace halvo;

namespace {

TEST(AnswerDraftTest, PicksTypingAndTheReview) {
  auto d = AnswerDraft::fresh(3);
  d.toggle(2, false);
  d.toggle(3, false);
  EXPECT_EQ(d.picks[0], (std::set<int>{3})) << "a single choice keeps the last pick";
  d.step = 1;
  d.toggle(1, true);
  d.toggle(3, true);
  d.toggle(1, true);
  EXPECT_EQ(d.picks[1], (std::set<int>{3}));
  d.setTyped("   ");
  EXPECT_EQ(d.picks[1], (std::set<int>{3})) << "a blank text leaves the picks";
  d.setTyped(std::string(100, 'a') + "\r\n" + std::string(99, 'b'));
  EXPECT_TRUE(d.picks[1].empty());
  // The CRLF becomes one space and the cut falls at 120 characters: 100 + 1 + 19, so 80 of the b's
  // are lost.
  EXPECT_EQ(d.typed[1], std::string(100, 'a') + " " + std::string(19, 'b'));
  d.typing = true;
  d.toggle(2, true);
  EXPECT_TRUE(d.typed[1].empty());
  EXPECT_FALSE(d.typing);
  const std::vector<QuestionOption> options{{"A", ""}, {"B", ""}, {"C", ""}};
  d.step = 2;
  d.setTyped("  ");
  EXPECT_EQ(d.answerText(2, options), "Not answered");
  d.picks[0] = {3, 1};
  EXPECT_EQ(d.answerText(0, options), "A, C");
  EXPECT_EQ(d.nextStep(0), 1);
  d.fromReview = true;
  // Question 0 has picks and question 1 got pick 2 above, which leaves 2 as the first without an
  // answer.
  EXPECT_EQ(d.nextStep(0), 2) << "back to the first open question";
  d.picks[2] = {1};
  EXPECT_EQ(d.nextStep(0), 3) << "all answered: the review";
  const auto a = d.answers();
  EXPECT_EQ(a.indices[0], (std::vector<int>{1, 3}));
  EXPECT_EQ(a.texts[1], std::nullopt);
}

// The typed answer keeps 120 characters as a person sees them, and a text of Unicode
// spaces alone is no answer.
TEST(AnswerDraftTest, TypedAnswersCountCharactersAsSeen) {
  auto d = AnswerDraft::fresh(1);
  std::string accented;
  for (int i = 0; i < 130; ++i) accented += "e\u0301";
  d.setTyped(accented);
  // Each character seen takes three bytes, one for the e and two for the accent, so 120 of them
  // fill 360.
  EXPECT_EQ(d.typed[0].size(), 120u * 3);
  d.setTyped("a\u2028b\r\nc");
  EXPECT_EQ(d.typed[0], "a b c");
  d.picks[0] = {1};
  d.setTyped("\u00a0\u00a0");
  EXPECT_EQ(d.picks[0], (std::set<int>{1})) << "only spaces leave the picks";
  EXPECT_EQ(d.typedAnswer(0), std::nullopt);
}

TEST(AnswerDraftStoreTest, FreshForAnotherQuestionCountAndPrunedWithItsPrompt) {
  AnswerDraftStore store;
  int notices = 0;
  auto sub = store.changed().connect([&] { ++notices; });
  auto d = AnswerDraft::fresh(2);
  d.trustSession = true;
  store.put("p1", d);
  store.put("p1", d);
  EXPECT_EQ(notices, 1) << "an equal draft notifies nobody";
  EXPECT_TRUE(store.draft("p1", 2).trustSession);
  EXPECT_EQ(store.draft("p1", 3), AnswerDraft::fresh(3));
  store.put("p2", AnswerDraft::fresh(0));
  store.keepOnly({"p2"});
  EXPECT_EQ(store.drafts().size(), 1u);
  // The first put of p1, the put of p2 and the dropping of p1 notify once each; the lookups add
  // nothing.
  EXPECT_EQ(notices, 3);
}

}  // namespace
