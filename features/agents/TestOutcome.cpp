/*
 * Turns a shell command's output into a pass count or a list of failures, and judges separately,
 * from the command line alone, whether tests were run. read cuts the output to its tail, tally
 * runs the summary patterns over it and sums their numbers, and read then lets failures outrank
 * passes. read does not call isTestCommand, so applying that gate is up to the caller. The
 * compiled patterns are filled in on demand and shared by later calls.
 */
#include "features/agents/TestOutcome.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Log.hpp"
#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using Kind = TestOutcome::Failure::Kind;

// The values index patternTexts and both arrays in pattern(), so a new entry needs the same place
// in both lists, and patternCount has to stay last. The P patterns search the whole tail; the Q
// patterns search only a text that P5, P6, P7 or P11 captured.
enum Pattern { P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, Q1, Q2, Q3, Q4, Q5, patternCount };

// tally picks groups by number, so another capturing group in one of these would shift its counts;
// (?:...) groups without that effect.
constexpr std::array<const char*, patternCount> patternTexts{
    R"(Test run with (\d+) tests?(?: in \d+ suites?)? (passed|failed after .*? with (\d+) issues?))",
    R"(Executed (\d+) tests?, with (\d+) failures?)",
    R"(test result: \w+\. (\d+) passed; (\d+) failed)",
    R"((\d+) examples?, (\d+) failures?)",
    R"((?m)^[ \t]*Tests:?[ \t]+(\d[^\n]*)$)",
    R"((?m)^[ \t]*Test (?:Suites:|Files)[ \t]+(\d[^\n]*)$)",
    R"((?m)^[= \t]*(\d+ (?:failed|passed|errors?|skipped|xfailed|xpassed|warnings?|deselected|rerun)(?:, \d+ (?:failed|passed|errors?|skipped|xfailed|xpassed|warnings?|deselected|rerun))*) in [\d.]+ ?s)",
    R"((?m)^[ \t]*(\d+) passing\b)",
    R"((?m)^[ \t]*(\d+) failing\b)",
    R"((?m)^Ran (\d+) tests? in [\d.]+ ?s)",
    R"((?m)^FAILED \(([^)\n]*)\))",
    R"((\d+) passed\b)",
    R"((\d+) failed\b)",
    R"((\d+) errors?\b)",
    R"(failures=(\d+))",
    R"(errors=(\d+))",
};

// Each pattern compiled once, on first use; one that does not compile stays absent.
const platform::TextPattern* pattern(Pattern p) {
  static std::array<std::once_flag, patternCount> once;
  static std::array<std::optional<platform::TextPattern>, patternCount> compiled;
  // A failed compile still returns normally, which marks the flag as done: the log line appears
  // once and the pattern is null from then on.
  std::call_once(once[p], [p] {
    auto made = platform::TextPattern::compile(patternTexts[p]);
    if (!made) {
      platform::Log::line(std::string("Halvo agents: a test summary pattern does not compile (") + patternTexts[p] + ")");
      return;
    }
    compiled[p] = std::move(*made);
  });
  return compiled[p] ? &*compiled[p] : nullptr;
}

// Every group's text, empty for one that took no part.
using Match = std::vector<std::string>;

std::vector<Match> allMatches(const platform::TextPattern* pat, const std::string& text) {
  std::vector<Match> out;
  if (!pat) return out;
  for (const auto& m : pat->allMatches(text)) {
    Match match;
    for (std::size_t g = 0; g < m.groups.size(); ++g) match.push_back(m.text(g));
    out.push_back(std::move(match));
  }
  return out;
}

// The later summary wins when two runs print the same format.
std::optional<Match> lastMatch(Pattern p, const std::string& text) {
  auto all = allMatches(pattern(p), text);
  if (all.empty()) return std::nullopt;
  return std::move(all.back());
}

// The whole group must be a number that fits 64 bits. An absent or empty group, stray characters
// or an overflow give 0, which Tally then ignores.
std::int64_t groupInt(std::size_t index, const Match& m) {
  if (index >= m.size()) return 0;
  const auto& s = m[index];
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return 0;
  return v;
}

std::string groupText(std::size_t index, const Match& m) { return index < m.size() ? m[index] : std::string(); }

// The group 1 number of the last match of an inner pattern in a captured text, or 0.
std::int64_t inner(Pattern p, const std::string& text) {
  auto m = lastMatch(p, text);
  return m ? groupInt(1, *m) : 0;
}

// Counts below 1 are dropped, so a key in failures means at least one failure of that kind.
struct Tally {
  std::int64_t passed = 0;
  std::map<Kind, std::int64_t> failures;
  void add(Kind k, std::int64_t n) {
    if (n >= 1) failures[k] += n;
  }
  void pass(std::int64_t n) {
    if (n >= 1) passed += n;
  }
};

// The formats are not exclusive: numbers found by different patterns add up in one Tally.
Tally tally(const std::string& text) {
  Tally t;
  if (auto m = lastMatch(P1, text)) {
    // A failed run tells its issues but not its passes: "Test run with 5 tests failed after 0.1
    // seconds with 2 issues" adds 2 issues and no passes.
    if (groupText(2, *m).starts_with("passed")) t.pass(groupInt(1, *m));
    else t.add(Kind::issues, groupInt(3, *m));
  }
  if (auto m = lastMatch(P2, text)) {
    // The first number includes the failures: "Executed 10 tests, with 3 failures" gives 7 passed
    // and 3 failed. max floors the difference at 0 should failures outnumber tests.
    t.pass(std::max<std::int64_t>(groupInt(1, *m) - groupInt(2, *m), 0));
    t.add(Kind::tests, groupInt(2, *m));
  }
  // Here all matches count, not just the last. Lines with "4 passed; 1 failed" and "6 passed; 0
  // failed" together give 10 passed and 1 failed.
  for (const auto& m : allMatches(pattern(P3), text)) {
    t.pass(groupInt(1, m));
    t.add(Kind::tests, groupInt(2, m));
  }
  if (auto m = lastMatch(P4, text)) {
    t.pass(std::max<std::int64_t>(groupInt(1, *m) - groupInt(2, *m), 0));
    t.add(Kind::tests, groupInt(2, *m));
  }
  if (auto m = lastMatch(P5, text)) {
    // The counts are looked up by their word, so their order is free: "Tests: 1 failed, 4 passed,
    // 5 total" gives 4 passed and 1 failed.
    const auto line = groupText(1, *m);
    t.pass(inner(Q1, line));
    t.add(Kind::tests, inner(Q2, line));
  }
  // Passed suites are left out, since passes are counted in tests.
  if (auto m = lastMatch(P6, text)) t.add(Kind::suites, inner(Q2, groupText(1, *m)));
  if (auto m = lastMatch(P7, text)) {
    // Skipped, xfailed and the like belong to the matched list but add nothing; "2 xfailed" is no
    // hit for Q2, which wants "failed" right after the blank.
    const auto list = groupText(1, *m);
    t.pass(inner(Q1, list));
    t.add(Kind::tests, inner(Q2, list));
    t.add(Kind::errors, inner(Q3, list));
  }
  if (auto m = lastMatch(P8, text)) t.pass(groupInt(1, *m));
  if (auto m = lastMatch(P9, text)) t.add(Kind::tests, groupInt(1, *m));
  // This format spreads over two lines. "Ran 10 tests in 0.1s" with "FAILED (failures=2,
  // errors=1)" gives 7 passed, 2 failed and 1 error; with no FAILED line, words is empty and all
  // 10 count as passed.
  auto ran = lastMatch(P10, text);
  if (!ran) return t;
  const std::int64_t total = groupInt(1, *ran);
  auto failedLine = lastMatch(P11, text);
  const std::string words = failedLine ? groupText(1, *failedLine) : std::string();
  const std::int64_t f = inner(Q4, words), e = inner(Q5, words);
  t.pass(std::max<std::int64_t>(total - f - e, 0));
  t.add(Kind::tests, f);
  t.add(Kind::errors, e);
  return t;
}

// The last `limit` user-perceived characters of a text, each ill-formed sequence one U+FFFD.
std::string tail(std::string_view output, std::size_t limit) {
  const std::string text = platform::withReplacementCharacters(output);
  return std::string(platform::lastCharacters(text, limit));
}

bool isRunnerName(const std::string& name) {
  // Names the word search in gateHit can miss: "pytest" has a letter right before "test", and
  // "jest" or "tox" hold none of its words.
  static const std::set<std::string> names{"pytest", "py.test", "unittest", "jest",    "vitest",
                                           "mocha",  "rspec",   "phpunit",  "tox",     "nox",
                                           "ava",    "karma",   "ctest",    "nextest", "xctest"};
  return names.count(name) > 0;
}

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

// "(^|[^a-z])(test|tests|spec|specs)([^a-z]|$)" as a plain search.
bool gateHit(const std::string& name) {
  // Expects lowercased text. "run-tests.sh" hits, while "latest" and "testing" do not, because a
  // letter touches the word. The search goes on one character past a miss, so "latest-test" still
  // hits at its second "test".
  for (const std::string_view word : {"tests", "test", "specs", "spec"}) {
    for (std::size_t at = name.find(word); at != std::string::npos; at = name.find(word, at + 1)) {
      const bool before = at == 0 || !isLowerLetter(name[at - 1]);
      const std::size_t end = at + word.size();
      const bool after = end == name.size() || !isLowerLetter(name[end]);
      if (before && after) return true;
    }
  }
  return false;
}

}  // namespace

// Any token may hit, not just the first, so "npm test" and "cd app && pytest" both pass.
bool TestOutcome::isTestCommand(std::string_view command) {
  const std::string text = platform::lowercased(command);
  std::vector<std::string> tokens;
  std::string token;
  auto flush = [&] {
    if (!token.empty()) tokens.push_back(token);
    token.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = i;
    // Only this call moves i forward. An ill-formed sequence is judged as U+FFFD, no separator, so
    // its bytes stay in the token.
    const char32_t c = platform::nextCodePoint(text, i).value_or(U'\uFFFD');
    const bool separator = platform::isUnicodeWhiteSpace(c) || c == ';' || c == '&' || c == '|' || c == '(' ||
                           c == ')' || c == '`' || c == '\'' || c == '"';
    if (separator) {
      flush();
      continue;
    }
    token.append(text, from, i - from);
  }
  flush();
  for (auto& t : tokens) {
    // Only the last path component is judged: "/usr/bin/pytest" becomes "pytest" and "./tests/"
    // becomes "tests".
    std::string name = t;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const auto slash = name.rfind('/'); slash != std::string::npos && name.size() > 1) name = name.substr(slash + 1);
    if (isRunnerName(name) || gateHit(name)) return true;
  }
  return false;
}

std::optional<TestOutcome> TestOutcome::read(std::string_view output, bool isError) {
  const Tally t = tally(tail(output, outputTailChars));
  std::vector<Failure> failures;
  // This fixed order is the order summary() prints, and it keeps equal results equal, as the
  // failures are compared as a vector.
  for (const Kind k : {Kind::tests, Kind::errors, Kind::issues, Kind::suites}) {
    auto it = t.failures.find(k);
    if (it != t.failures.end() && it->second >= 1) failures.push_back({it->second, k});
  }
  // One failure discards the pass count. An error with no recognised summary still gives a failed
  // outcome, with an empty list; without an error, nothing recognised means no outcome.
  if (!failures.empty() || isError) return failed(std::move(failures));
  if (t.passed >= 1) return passed(t.passed);
  return std::nullopt;
}

std::string TestOutcome::Failure::phrase() const {
  const std::string n = std::to_string(count);
  const bool one = count == 1;
  switch (kind) {
    case Kind::tests: return n + " failed";
    case Kind::errors: return n + (one ? " error" : " errors");
    case Kind::issues: return n + (one ? " issue" : " issues");
    case Kind::suites: return n + (one ? " suite failed" : " suites failed");
  }
  return n;
}

// Joins the phrases, as in "2 failed, 1 error"; an empty failure list reads just "failed".
std::string TestOutcome::summary() const {
  if (const auto* p = std::get_if<Passed>(&value)) return std::to_string(p->count) + " passed";
  const auto& f = std::get<Failed>(value).failures;
  if (f.empty()) return "failed";
  std::string out;
  for (const auto& one : f) {
    if (!out.empty()) out += ", ";
    out += one.phrase();
  }
  return out;
}

}  // namespace halvo
