// Test outcomes read from an agent's command output, and the gate on test commands.
#include <gtest/gtest.h>

#include "features/agents/TestOutcome.hpp"

namespace halvo {
namespace {

struct OutcomeCase {
  const char* name;
  std::string output;
  bool isError;
  std::optional<std::string> summary;  // none: no outcome
};

TEST(TestOutcome, RunnersSummaries) {
  const std::vector<OutcomeCase> cases{
      {"cargo, two executables", "test result: ok. 3 passed; 0 failed; 0 ignored\nmore\ntest result: FAILED. 5 passed; 2 failed;",
       false, "2 failed"},
      {"cargo passing", "test result: ok. 3 passed; 0 failed; 0 ignored", false, "3 passed"},
      {"xctest counts the last line", "Executed 4 tests, with 4 failures\nExecuted 10 tests, with 0 failures", false, "10 passed"},
      {"test run passed", "Test run with 12 tests in 3 suites passed after 0.2 seconds.", false, "12 passed"},
      {"test run with an issue", "Test run with 5 tests failed after 0.1 seconds with 1 issue.", false, "1 issue"},
      {"jest tests and suites", "Test Suites: 1 failed, 4 passed, 5 total\nTests:       2 failed, 30 passed, 32 total\n", false,
       "2 failed, 1 suite failed"},
      {"pytest closing line", "==== 1 failed, 9 passed, 2 errors in 0.31s ====", false, "1 failed, 2 errors"},
      {"pytest passing", "============ 9 passed in 1.20s ============", false, "9 passed"},
      {"rspec", "14 examples, 3 failures", false, "3 failed"},
      {"mocha", "  7 passing (20ms)\n  1 failing\n", false, "1 failed"},
      {"unittest failed", "Ran 10 tests in 0.004s\n\nFAILED (failures=2, errors=1)", false, "2 failed, 1 error"},
      {"unittest ok", "Ran 10 tests in 0.004s\n\nOK", false, "10 passed"},
      {"nothing about tests", "compiled 3 files", false, std::nullopt},
      {"nothing about tests, but the command failed", "compiled 3 files", true, "failed"},
      {"passing output of a failed command", "Ran 3 tests in 0.1s\n\nOK", true, "failed"},
      {"zero passed and no failures", "Ran 0 tests in 0.000s\n\nOK", false, std::nullopt},
      {"a count beyond 64 bits reads as 0", "test result: ok. 99999999999999999999 passed; 0 failed", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = TestOutcome::read(c.output, c.isError);
    ASSERT_EQ(got.has_value(), c.summary.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->summary(), *c.summary) << c.name;
    }
  }
}

TEST(TestOutcome, OnlyTheTailIsRead) {
  const std::string summary = "Ran 5 tests in 0.1s\n\nOK\n";
  EXPECT_FALSE(TestOutcome::read(summary + std::string(4000, 'x'), false));
  EXPECT_TRUE(TestOutcome::read(summary + std::string(3900, 'x'), false));
  // Characters, not bytes: 3990 two-byte letters still leave the summary inside.
  std::string wide;
  for (int i = 0; i < 3900; ++i) wide += "é";
  EXPECT_TRUE(TestOutcome::read(summary + wide, false));
  // A letter with its accent is one character, though two code points: 3970 of them leave
  // "Ran 5 tests" inside, 4000 do not.
  std::string accented;
  for (int i = 0; i < 3970; ++i) accented += "e\u0301";
  EXPECT_TRUE(TestOutcome::read(summary + accented, false));
  for (int i = 0; i < 30; ++i) accented += "e\u0301";
  EXPECT_FALSE(TestOutcome::read(summary + accented, false));
}

TEST(TestOutcome, PhrasesAndFailedShape) {
  using F = TestOutcome::Failure;
  EXPECT_EQ((TestOutcome::failed({{1, F::Kind::tests}, {1, F::Kind::errors}, {2, F::Kind::issues}, {1, F::Kind::suites}})).summary(),
            "1 failed, 1 error, 2 issues, 1 suite failed");
  EXPECT_EQ((TestOutcome::failed({{3, F::Kind::suites}})).summary(), "3 suites failed");
  EXPECT_EQ(TestOutcome::failed().summary(), "failed");
  const auto sorted = TestOutcome::read("==== 2 errors, 1 failed in 1s", false);
  ASSERT_TRUE(sorted);
  EXPECT_EQ(*sorted, (TestOutcome::failed({{1, F::Kind::tests}, {2, F::Kind::errors}})));
}

TEST(TestOutcome, TheTestCommandGate) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"npm test", true},         {"go test ./...", true},
      {"cargo test", true},       {"yarn test:unit", true},
      {"./run_tests.sh", true},   {"bundle exec rspec spec/models/user_spec.rb", true},
      {"/usr/local/bin/pytest -q", true}, {"cd app && npm test", true},
      {"nox -s lint", true},      {"RSPEC", true},
      {"echo latest", false},     {"contest", false},
      {"testing", false},         {"make check", false},
      {"", false},                {"ctest --output-on-failure", true},
      // Any white space parts words, and case is lowered in every script.
      {"npm\u00A0test", true},    {"PYTEST\u3000-q", true},
      {"T\u00CBST", false},       {"make\u2028t\u00C9sts", false},
  };
  for (const auto& [command, isTest] : cases) EXPECT_EQ(TestOutcome::isTestCommand(command), isTest) << command;
}

}  // namespace
}  // namespace halvo
