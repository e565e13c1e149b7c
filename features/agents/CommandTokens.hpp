#pragma once
// A shell command split into the pieces the command well colours: the first word of a
// line, other words, flags, quoted words and here-document bodies, blanks and line
// breaks. Display only: nothing is run, checked or rewritten, and the pieces spell the
// command exactly.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvo::CommandWell {

struct Token {
  enum class Kind { program, argument, flag, string, space, newline };
  Kind kind = Kind::argument;
  std::string text{};  // empty for a newline
  bool operator==(const Token& o) const { return kind == o.kind && (kind == Kind::newline || text == o.text); }
};

std::vector<Token> tokens(std::string_view command);
// A word such as "<<EOF" or "<<-'END'": its delimiter and whether body lines lose their
// leading tabs before the comparison.
std::optional<std::pair<std::string, bool>> heredocMarker(std::string_view word);

}  // namespace halvo::CommandWell

namespace halvo {

// The pieces of a text between single spaces, line feeds or tabs, split at most
// `maxSplits` times from the left.
std::vector<std::string> commandWords(std::string_view text, std::int64_t maxSplits = std::numeric_limits<std::int64_t>::max(),
                                      bool omitEmpty = true);

}  // namespace halvo
