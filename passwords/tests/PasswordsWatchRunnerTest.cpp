#include <gtest/gtest.h>

#include <map>

#include "passwords/vault/PasswordsWatchRunner.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::testing {
namespace {

using Outcome = PasswordsWatchRunner::Outcome;

// The service in memory: what it was sent, and its answer for each prefix.
struct MemoryTransport : PwnedRangeTransport {
  std::vector<PwnedRangeRequest> sent;
  std::map<std::string, platform::Result<PwnedRangeAnswer, PwnedRangeError>> answers;
  bool hold = false;  // keep the answers until released
  std::vector<std::pair<platform::Completion<platform::Result<PwnedRangeAnswer, PwnedRangeError>>, std::string>> held;

  platform::Task<platform::Result<PwnedRangeAnswer, PwnedRangeError>> send(PwnedRangeRequest request) override {
    sent.push_back(request);
    auto start = [this, prefix = request.prefix](platform::Completion<platform::Result<PwnedRangeAnswer, PwnedRangeError>> done,
                                                std::stop_token) {
      if (hold) held.emplace_back(done, prefix);
      else done(answerFor(prefix));
    };
    auto answer = co_await platform::awaitCompletion<platform::Result<PwnedRangeAnswer, PwnedRangeError>>(std::move(start));
    co_return answer;
  }
  platform::Result<PwnedRangeAnswer, PwnedRangeError> answerFor(const std::string& prefix) const {
    auto found = answers.find(prefix);
    return found == answers.end() ? platform::Result<PwnedRangeAnswer, PwnedRangeError>(PwnedRangeAnswer{200, ""})
                                  : found->second;
  }
  void release() {
    auto now = std::move(held);
    for (auto& [done, prefix] : now) done(answerFor(prefix));
  }
};

class PasswordsWatchRunnerTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<MemoryTransport> transport = std::make_shared<MemoryTransport>();
  bool on = true;
  int askedOff = 0;
  std::shared_ptr<PasswordsWatchRunner> runner = PasswordsWatchRunner::make(
      {transport, "Halvo-Passwords/1.0"}, [this] { ++askedOff; return on; }, loop, [this] { return clock.wallNow(); });

  template <class T>
  std::shared_ptr<std::optional<T>> start(platform::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    platform::spawn(loop, std::move(task), [out](T v) { *out = std::move(v); });
    return out;
  }
  template <class T>
  T run(platform::Task<T> task) {
    auto out = start(std::move(task));
    loop.runUntilIdle();
    EXPECT_TRUE(out->has_value());
    return std::move(**out);
  }
  static std::string suffixOf(const std::string& password) { return PwnedRangeClient::sha1Hex(password).substr(5); }
  static std::string prefixOf(const std::string& password) { return PwnedRangeClient::sha1Hex(password).substr(0, 5); }
};

TEST_F(PasswordsWatchRunnerTest, OnlyPrefixesAndTheAgentLeaveAndTheCountsLand) {
  EXPECT_EQ(PwnedRangeClient::sha1Hex("password"), "5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8");
  transport->answers[prefixOf("password")] = PwnedRangeAnswer{
      200, "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n" + suffixOf("password") + ":3861493\r\n"};
  const std::vector<PwnedRangeEntry> entries{
      {"a", "password"}, {"b", "correct horse battery staple"}, {"c", "password"}, {"d", "caf\u00E9"}};
  const auto before = clock.wallNow();
  auto outcome = run(runner->check(entries));
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(**outcome, (PwnedRangeCounts{{"a", 3861493}, {"b", 0}, {"c", 3861493}, {"d", 0}}));

  // One request a prefix, each only its 5 digits, each with the agent.
  ASSERT_EQ(transport->sent.size(), 3u);
  for (const auto& request : transport->sent) {
    EXPECT_EQ(request.prefix.size(), 5u);
    EXPECT_EQ(request.prefix.find_first_not_of("0123456789ABCDEF"), std::string::npos) << request.prefix;
    EXPECT_EQ(request.userAgent, "Halvo-Passwords/1.0");
  }
  EXPECT_EQ(transport->sent[0].prefix, "5BAA6");

  auto last = run(runner->last());
  EXPECT_EQ(last.counts, **outcome);
  ASSERT_TRUE(last.checked);
  EXPECT_EQ(*last.checked, before);
}

// A failed check gives its error and leaves the last result as it was.
TEST_F(PasswordsWatchRunnerTest, FailuresGiveTheirErrorAndKeepTheLastResult) {
  ASSERT_TRUE(run(runner->check({{"a", "first"}}))->has_value());
  const auto first = run(runner->last());
  clock.advance(std::chrono::minutes(5));
  struct Case {
    const char* name;
    platform::Result<PwnedRangeAnswer, PwnedRangeError> answer;
    PwnedRangeError error;
  };
  const std::vector<Case> cases{
      {"a status that is not success", PwnedRangeAnswer{503, "busy"}, PwnedRangeError::http(503)},
      {"a not found", PwnedRangeAnswer{404, ""}, PwnedRangeError::http(404)},
      {"offline", std::unexpected(PwnedRangeError::offline("no network")), PwnedRangeError::offline("no network")},
      {"the transport", std::unexpected(PwnedRangeError::transport("reset")), PwnedRangeError::transport("reset")},
      {"a body that is not suffixes", PwnedRangeAnswer{200, "<html>"}, PwnedRangeError::badBody("line 1 is not SUFFIX:COUNT")},
      {"a count that is not a number", PwnedRangeAnswer{200, suffixOf("x") + ":12\n" + suffixOf("x") + ":many"},
       PwnedRangeError::badBody("line 2 is not SUFFIX:COUNT")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport->answers[prefixOf("x")] = c.answer;
    auto outcome = run(runner->check({{"a", "x"}}));
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error(), c.error);
    auto last = run(runner->last());
    EXPECT_EQ(last.counts, first.counts);
    EXPECT_EQ(last.checked, first.checked);
  }
  EXPECT_EQ(PwnedRangeError::http(503).description(), "http 503");
  EXPECT_NE(PwnedRangeError::http(503), PwnedRangeError::http(404));
  EXPECT_NE(PwnedRangeError::offline("x"), PwnedRangeError::transport("x"));
}

TEST_F(PasswordsWatchRunnerTest, SwitchedOffNothingIsSent) {
  on = false;
  auto outcome = run(runner->check({{"a", "password"}}));
  EXPECT_FALSE(outcome.has_value());
  EXPECT_TRUE(transport->sent.empty());
  EXPECT_EQ(run(runner->last()).checked, std::nullopt);
  EXPECT_EQ(askedOff, 1);
}

// A check asked for while one runs waits for it: the service is asked once, both hear.
TEST_F(PasswordsWatchRunnerTest, ACheckDuringACheckSharesIt) {
  transport->hold = true;
  transport->answers[prefixOf("password")] = PwnedRangeAnswer{200, suffixOf("password") + ":7"};
  auto first = start(runner->check({{"a", "password"}}));
  loop.runUntilIdle();
  auto second = start(runner->check({{"a", "password"}}));
  loop.runUntilIdle();
  EXPECT_FALSE(first->has_value());
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(run(runner->last()).checked, std::nullopt) << "no result before the check finishes";
  transport->release();
  loop.runUntilIdle();
  ASSERT_TRUE(first->has_value() && second->has_value());
  const auto& one = **first;
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(**one, (PwnedRangeCounts{{"a", 7}}));
  EXPECT_EQ(one, **second);
  EXPECT_EQ(run(runner->last()).counts, (PwnedRangeCounts{{"a", 7}}));
}

}  // namespace
}  // namespace halvo::testing
