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

// The list of past reports: a row for each well-formed entry; any entry not as the service
// writes it, or a body that is not JSON, loses the whole list.
TEST(FeedbackApiList, ReadsWellFormedRowsAndRefusesAnyOtherShape) {
  using Row = FeedbackReportRow;
  using S = Row::Status::Kind;
  const auto row = [](std::string id, std::string ref, FeedbackKind kind, std::string subject, long long ms, S status) {
    Row r;
    r.id = std::move(id);
    r.ref = std::move(ref);
    r.kind = kind;
    r.subject = std::move(subject);
    r.date = FeedbackTime(std::chrono::milliseconds(ms));
    r.status.kind = status;
    return r;
  };
  const std::string entry = R"({"id":"b001-x","kind":"suggestion","subject":"Dark","date":1772200000000,"status":"read"})";
  struct Case {
    std::string body;
    std::optional<std::vector<Row>> rows;
  };
  const Case cases[] = {
      {R"({"reports":[)" + entry + "]}", std::vector{row("b001-x", "B001", FeedbackKind::suggestion, "Dark", 1772200000000, S::read)}},
      // An unknown kind reads as other, any status but "read" as received, a whole-number date of any JSON number type.
      {R"({"reports":[{"id":"ab","kind":"poem","subject":"","date":5.9,"status":"new"}]})",
       std::vector{row("ab", "AB", FeedbackKind::other, "", 5, S::received)}},
      {R"({"reports":[{"id":"c","kind":"bug","subject":"s","date":true,"status":"read"}]})",
       std::vector{row("c", "C", FeedbackKind::bug, "s", 1, S::read)}},
      // The entries of an object are read as a list; none at all is an empty list.
      {R"({"reports":{"k":)" + entry + "}}", std::vector{row("b001-x", "B001", FeedbackKind::suggestion, "Dark", 1772200000000, S::read)}},
      {R"({"reports":null})", std::vector<Row>{}},
      {R"({"reports":[]})", std::vector<Row>{}},
      {"not json", std::nullopt},
      {R"({"reports":[]} trailing)", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"rows":[]})", std::nullopt},
      {R"({"reports":"x"})", std::nullopt},
      {R"({"reports":[)" + entry + R"(,5]})", std::nullopt},
      {R"({"reports":[{"id":"","kind":"bug","subject":"s","date":1,"status":"read"}]})", std::nullopt},
      {R"({"reports":[{"id":")" + std::string(65, 'a') + R"(","kind":"bug","subject":"s","date":1,"status":"read"}]})", std::nullopt},
      {R"({"reports":[{"id":7,"kind":"bug","subject":"s","date":1,"status":"read"}]})", std::nullopt},
      {R"({"reports":[{"id":"a","kind":null,"subject":"s","date":1,"status":"read"}]})", std::nullopt},
      {R"({"reports":[{"id":"a","kind":"bug","date":1,"status":"read"}]})", std::nullopt},
      {R"({"reports":[{"id":"a","kind":"bug","subject":"s","date":"1","status":"read"}]})", std::nullopt},
      {R"({"reports":[{"id":"a","kind":"bug","subject":"s","date":1,"status":0}]})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FeedbackApi::parseList(c.body), c.rows) << c.body;
  // Sixty-four characters is the longest id.
  const auto longest = FeedbackApi::parseList(R"({"reports":[{"id":")" + std::string(64, 'a') +
                                              R"(","kind":"bug","subject":"s","date":1,"status":"read"}]})");
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 1u);
}

}  // namespace
}  // namespace halvo
