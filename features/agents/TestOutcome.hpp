#pragma once
// A test run's result as the agents' working line tells it: read from the tail of a shell
// command's output, after a gate on the command line that says whether it ran tests.
// Pure; the patterns are compiled once per process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvo {

struct TestOutcome {
  struct Failure {
    enum class Kind { tests, errors, issues, suites };
    std::int64_t count = 1;
    Kind kind = Kind::tests;
    std::string phrase() const;
    bool operator==(const Failure&) const = default;
  };
  struct Passed {
    std::int64_t count = 1;
    bool operator==(const Passed&) const = default;
  };
  struct Failed {
    std::vector<Failure> failures{};
    bool operator==(const Failed&) const = default;
  };
  std::variant<Passed, Failed> value;

  static TestOutcome passed(std::int64_t n) { return {Passed{n}}; }
  static TestOutcome failed(std::vector<Failure> f = {}) { return {Failed{std::move(f)}}; }

  static bool isTestCommand(std::string_view command);
  // Only the last `outputTailChars` user-perceived characters are read.
  static std::optional<TestOutcome> read(std::string_view output, bool isError);
  std::string summary() const;
  bool operator==(const TestOutcome&) const = default;

  static constexpr std::size_t outputTailChars = 4000;
};

}  // namespace halvo
