#include <gtest/gtest.h>

#include "codes/CodesMath.hpp"

namespace halvo {
namespace {

TEST(CodesMathTest, ShortHashIsTheTailOfFNV1a64) {
  struct Case {
    const char* text;
    const char* hash;
  };
  for (const auto& c : {Case{"", "84222325"}, Case{"a", "8601ec8c"}, Case{"foobar", "f73967e8"},
                        Case{"00112233445566778899aabbccddeeff", "461381c9"}}) {
    EXPECT_EQ(CodesMath::shortHash(c.text), c.hash) << c.text;
  }
}

}  // namespace
}  // namespace halvo

namespace {
using namespace std::chrono;
system_clock::time_point atSeconds(double s) {
  return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(s)));
}
}  // namespace

TEST(CodesMathArithmetic, CountdownsGroupsAndMasks) {
  using halvo::CodesMath::countdown;
  EXPECT_FALSE(countdown(std::nullopt, atSeconds(100)));
  EXPECT_FALSE(countdown(0, atSeconds(100)));
  const auto c = countdown(30, atSeconds(1'800'000'025.5));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->secondsLeft, 5);
  EXPECT_TRUE(c->isLate);
  EXPECT_NEAR(c->fraction, 4.5 / 30, 1e-6);
  EXPECT_EQ(c->step, 60'000'000);
  EXPECT_EQ(countdown(30, atSeconds(1'800'000'000))->secondsLeft, 30);

  using halvo::CodesItemKind;
  using halvo::CodesMath::groupedCode;
  const std::vector<std::tuple<std::string, CodesItemKind, std::string>> groups = {
      {"123456", CodesItemKind::totp, "123 456"}, {"1234567", CodesItemKind::totp, "1234 567"},
      {"12345678", CodesItemKind::hotp, "1234 5678"}, {"12345", CodesItemKind::totp, "12345"},
      {"2BC4F", CodesItemKind::steam, "2BC4F"},
  };
  for (const auto& [code, kind, want] : groups) EXPECT_EQ(groupedCode(code, kind), want) << code;
  EXPECT_EQ(halvo::CodesMath::maskedCode(6), "\u2022\u2022\u2022 \u2022\u2022\u2022");
  EXPECT_EQ(halvo::CodesMath::maskedCode(7), "\u2022\u2022\u2022\u2022 \u2022\u2022\u2022");
  EXPECT_EQ(halvo::CodesMath::maskedCode(0), "\u2022");
  EXPECT_EQ(halvo::CodesMath::markIndex("GitHub", 8), halvo::CodesMath::markIndex("github", 8));
  EXPECT_EQ(halvo::CodesMath::markIndex("x", 0), 0u);
  EXPECT_EQ(halvo::CodesMath::initial("  #github"), "G");
  EXPECT_EQ(halvo::CodesMath::initial("--"), "?");
  EXPECT_EQ(halvo::CodesMath::daysLeft(atSeconds(0), atSeconds(86'400 * 29.5), 30), 1);
  EXPECT_EQ(halvo::CodesMath::daysLeft(atSeconds(0), atSeconds(86'400 * 31), 30), 0);
}

TEST(CodesMathWording, SkewListsAndSentences) {
  using namespace halvo::CodesMath;
  EXPECT_EQ(notableSkew(14.9), std::nullopt);
  EXPECT_EQ(notableSkew(-15.5), -16);
  EXPECT_EQ(notableSkew(std::nullopt), std::nullopt);
  EXPECT_EQ(skewSentence(-1), "This Mac's clock is 1 second off.");
  EXPECT_EQ(skewSentence(90), "This Mac's clock is 90 seconds off.");
  EXPECT_EQ(skewSentence(150), "This Mac's clock is 2 minutes off.");
  EXPECT_EQ(numberList({}), "");
  EXPECT_EQ(numberList({4}), "4");
  EXPECT_EQ(numberList({1, 2, 3}), "1, 2 and 3");
  EXPECT_EQ(nameList({"A", "B"}), "A and B");
  EXPECT_EQ(nameList({"A", "B", "C"}), "A, B and C");
  EXPECT_EQ(nameList({"A", "B", "C", "D", "E"}), "A, B and 3 more");
  EXPECT_EQ(detailParts(6, 30), (std::pair<std::string, std::string>{"6 digits", "every 30 s"}));
  EXPECT_EQ(detailSentence(8, 60), "8 digits, a new code every 60 seconds");
  EXPECT_EQ(deleteForeverQuestion(1), "Delete 1 code for good?");
  EXPECT_EQ(deleteForeverQuestion(3), "Delete 3 codes for good?");
  EXPECT_EQ(passwordHint(), "Use at least 12 characters.");
}
