#pragma once
// Regular expressions over UTF-8 texts, with ICU's syntax and rules: \s \w \d and \b read
// all of Unicode, case-insensitive matching folds every script. A text that is not
// well-formed is read as `withReplacementCharacters` repairs it; offsets and groups are
// then of the repaired text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"

namespace halvo::platform {

struct TextPatternError {
  // ICU's name for what went wrong ("U_REGEX_RULE_SYNTAX"), and the offset into the
  // pattern where it went wrong (-1 when ICU does not know it).
  std::string reason;
  int offset = -1;
  bool operator==(const TextPatternError&) const = default;
};

struct TextMatch {
  // Bytes [start, end) of the text the match covers.
  std::size_t start = 0, end = 0;
  // Group 0 is the whole match; a group that took no part in it is none.
  std::vector<std::optional<std::string>> groups;
  // The group's text, empty when it took no part (or the pattern has no such group).
  std::string text(std::size_t group) const;
};

// The same in UTF-16 code units, for a text already held as UTF-16.
struct TextMatch16 {
  struct Span {
    std::size_t start = 0, end = 0;
  };
  Span whole;
  std::vector<std::optional<Span>> groups;  // group 0 is the whole match
};

class TextPattern {
 public:
  struct Options {
    bool caseInsensitive = false;
    // Each match gives up after this many of ICU's matcher steps (near a millisecond
    // each); 0 for no limit. A search that gives up ends with the matches found so far.
    std::int32_t matchTimeLimit = 0;
  };
  static Result<TextPattern, TextPatternError> compile(std::string_view pattern, Options options);
  static Result<TextPattern, TextPatternError> compile(std::string_view pattern) { return compile(pattern, Options{}); }

  // The whole text matches.
  bool matches(std::string_view text) const;
  std::optional<TextMatch> wholeMatch(std::string_view text) const;
  // Some part of the text matches.
  bool finds(std::string_view text) const;
  std::optional<TextMatch> firstMatch(std::string_view text) const;
  // Every match, each search going on where the last match ended.
  std::vector<TextMatch> allMatches(std::string_view text) const;
  // Every match replaced by the template: $1 is group 1's text, a backslash takes the
  // character after it as it is. A template naming a group the pattern lacks is an error.
  Result<std::string, TextPatternError> replaceAll(std::string_view text, std::string_view replacement) const;
  // Every match for which `with` gives a text replaced by it (as it is, no template);
  // other matches stay.
  std::string replaceEach(std::string_view text,
                          const std::function<std::optional<std::string>(std::string_view found)>& with) const;
  // Matches within the code units [from, to) of a UTF-16 text, as if the text were just
  // those: ^ and $ match at their ends and look-arounds see nothing past them. At most
  // `most` matches.
  std::vector<TextMatch16> allMatches(std::u16string_view text, std::size_t from, std::size_t to,
                                      std::size_t most = static_cast<std::size_t>(-1)) const;

  struct Compiled;

 private:
  TextPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace halvo::platform
