#include "feedback/FeedbackApi.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "feedback/FeedbackStore.hpp"

namespace halvo {
namespace {

// A byte cut off its character, as a paste or a damaged draft leaves it.
const std::string kCut = "caf\xC3";
const std::string kReplaced = "caf\xEF\xBF\xBD";

nlohmann::json bodyOf(const platform::HttpRequest& r) {
  auto j = nlohmann::json::parse(r.body, nullptr, false);
  EXPECT_TRUE(j.is_object()) << r.body;
  return j;
}

TEST(FeedbackApiBodies, TextThatIsNotUTF8IsSentReplacedAndTheRestKept) {
  const FeedbackApi api{AccountOrigins{}};
  FeedbackOutboxItem item;
  item.id = "aaaa-1";
  item.account = "me@example.com";
  item.subject = kCut;
  item.details = "fine";
  item.text = kCut + " and more";
  item.diagnostics = kCut;
  platform::HttpRequest report;
  ASSERT_NO_THROW(report = api.report(item, "s"));
  const auto sent = bodyOf(report);
  EXPECT_EQ(sent.value("subject", ""), kReplaced);
  EXPECT_EQ(sent.value("details", ""), "fine");
  EXPECT_EQ(sent.value("text", ""), kReplaced + " and more");
  EXPECT_EQ(sent.value("diagnostics", ""), kReplaced);
  EXPECT_EQ(sent.value("id", ""), "aaaa-1");
  EXPECT_EQ(sent.value("email", ""), "me@example.com");

  struct Case {
    std::string answer;
    std::optional<std::string> detail;
    std::string answerSent;
    nlohmann::json detailSent;
  };
  const Case cases[] = {
      {"friend", kCut, "friend", kReplaced},
      {kCut, std::nullopt, kReplaced, nullptr},
      {"search", "a blog", "search", "a blog"},
  };
  for (const auto& c : cases) {
    platform::HttpRequest howFound;
    ASSERT_NO_THROW(howFound = api.howFound("aaaa-1", c.answer, c.detail, "s")) << c.answer;
    const auto answered = bodyOf(howFound);
    EXPECT_EQ(answered.value("id", ""), "aaaa-1");
    EXPECT_EQ(answered.value("answer", ""), c.answerSent);
    EXPECT_EQ(answered["detail"], c.detailSent) << c.answer;
  }
}

}  // namespace
}  // namespace halvo
